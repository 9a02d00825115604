#pragma once
#include <string>

#include "link/pack_status.h"
#include "monitor/monitor_pass.h"
#include "platform/local_clock.h"

namespace kxr::cli {

// "2024-03-05T09:07:02+08:00": a local time with its offset from UTC (ISO 8601).
std::string IsoLocalTime(const LocalTime& t, long utcOffsetSeconds);
// The local time now, as IsoLocalTime writes it.
std::string IsoLocalTimeNow();

// One monitoring pass as one line of JSON: its number, time, read status, which blocks are
// fresh, and the pack's figures, null for every value of a block not read in this pass.
std::string PassJson(long long passNumber, const std::string& isoTime,
                     const MonitorPassResult& pass, const PackStatus& s);
// One monitoring pass as a readable block with the pack view's figures and formats; a block
// not read in this pass is marked "not read this pass (cause)".
std::string PassText(long long passNumber, const MonitorPassResult& pass, const PackStatus& s);
// For a pass that opened the port and read neither 0x03 nor 0x04: "read nothing: 0x03 no
// answer within 1500 ms, 0x04 ..."; empty for any other pass.
std::string NothingReadText(const MonitorPassResult& pass);

}  // namespace kxr::cli
