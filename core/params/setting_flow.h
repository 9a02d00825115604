#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "params/page_values.h"
#include "params/param_file.h"
#include "params/param_record.h"
#include "params/param_write.h"
#include "platform/prompt.h"

namespace kxr {

// The "Setting" page's operations without the window: the window waits for the port, starts
// the worker, shows the prompts these return and pushes the page values to its controls.

// "Read" waits for the port (a PortJob) for at most 3000 ms.
constexpr uint32_t kReadPortWaitMs = 3000;
// The message of a read that failed.
constexpr const char* kReadFailedMessage = "读取参数错误！请重试";
// The message when the wait gives up.
Prompt PortBusyPrompt();
// The read's completion message: with result 1 the record is shown; otherwise the page keeps
// its values and the read-failure message is returned.
std::optional<Prompt> FinishRead(int result, const ParamRecord& record, PageValues& page);

// "Save" and "Open" file dialogs.
FileDialogSpec SaveDialogSpec(const LocalTime& today);
FileDialogSpec OpenDialogSpec();

// "Save" after the user chose `path` (an empty name does nothing): zeroes the record, runs
// CheckAndConvert and writes the file. Returns the prompts to show, in order; none on success.
std::vector<Prompt> SaveParams(const PageValues& page, ParamRecord& record,
                               const std::string& path);
// "Save" from the page's edit texts: takes them into the page values (data exchange) and, only
// when every entry was taken, saves as above. A refused entry ends the save with the
// exchange's message, so a file never holds values older than what the user typed.
std::vector<Prompt> SaveFromEdits(const std::map<int, std::string>& edits, PageValues& page,
                                  ParamRecord& record, const std::string& path);
// "Write" from the page's edit texts: the exchange and the Save checks as for "Save"; on
// success `target` holds the page's values (the counters of `target` are kept) and nothing is
// returned; otherwise the prompts to show, in order.
std::vector<Prompt> TakePageForWrite(const std::map<int, std::string>& edits, PageValues& page,
                                     ParamRecord& target);
// The message a write's outcome ends with: the port messages of "Read", otherwise the
// outcome's lines.
Prompt WriteOutcomePrompt(const WriteOutcome& outcome);

// "Open" after the user chose `path`: zeroes the record, reads the file and, on success,
// shows it on the page (the counters become 0). The prompt to show on failure.
std::optional<Prompt> OpenParams(const std::string& path, ParamRecord& record, PageValues& page);

}  // namespace kxr
