#pragma once
#include "commands.h"

namespace kxr::cli {

// kxr params diff FILE | diff A.fig B.fig, and kxr params write FILE.
int ParamsDiff(Args args);
int ParamsWrite(Args args);
extern const char* const kParamsWriteHelp;

}  // namespace kxr::cli
