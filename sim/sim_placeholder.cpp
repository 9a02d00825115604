#include "sim/virtual_board.h"
