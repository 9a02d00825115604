#pragma once
#include <string>

#include "link/pack_status.h"
#include "monitor/monitor_pass.h"

namespace kxr::cli {

// One monitoring pass as one line of JSON.
std::string PassJson(const MonitorPassResult& pass, const PackStatus& s);
// One monitoring pass as a readable block with the pack view's figures and formats.
std::string PassText(int passNumber, const MonitorPassResult& pass, const PackStatus& s);

}  // namespace kxr::cli
