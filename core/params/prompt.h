#pragma once
// The prompt types now live in platform/prompt.h; this header remains for the files that
// still include it from here.
#include "platform/prompt.h"
