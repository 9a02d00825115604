/*
 * Carries out the Setting page's read finish, save, open and write preparation as functions. Each
 * takes page values, records and chosen paths and returns the prompts to show, leaving all window
 * work to the caller. Save and open zero the record before filling it. Saving from edits and
 * preparing a write first take the edit texts into the page, and they stop with the exchange's
 * message when an entry is refused. WriteOutcomePrompt maps a write's result to its text, caption
 * and icon.
 */
#include "params/setting_flow.h"

#include "params/read_worker.h"

namespace kxr {

Prompt PortBusyPrompt() {
    return Prompt{"通讯口被暂用，稍后在重试！", std::string("Prompt"), PromptIcon::Question};
}

std::optional<Prompt> FinishRead(int result, const ParamRecord& record, PageValues& page) {
    // Only 1 counts as success. Any other result, including the 0 the worker starts with, leaves
    // the page as it was.
    if (result == 1) {
        ShowRecord(record, page);
        return std::nullopt;
    }
    return Prompt{kReadFailedMessage, std::string("Prompt"), PromptIcon::Question};
}

FileDialogSpec SaveDialogSpec(const LocalTime& today) {
    FileDialogSpec s;
    s.filter = kParamFileFilter;
    s.defaultExtension = kParamFileExtension;
    s.initialName = DefaultParamFileName(today);
    s.save = true;
    s.promptOverwrite = true;
    s.promptCreate = true;
    s.hideReadOnly = true;
    return s;
}

FileDialogSpec OpenDialogSpec() {
    FileDialogSpec s;
    s.filter = kParamFileFilter;
    s.defaultExtension = kParamFileExtension;
    s.initialName = kParamFileOpenName;
    s.mustExist = true;
    return s;
}

std::vector<Prompt> SaveParams(const PageValues& page, ParamRecord& record,
                               const std::string& path) {
    std::vector<Prompt> prompts;
    // An empty path returns no prompts and leaves the record untouched.
    if (path.empty()) return prompts;
    // Zeroing first means any field CheckAndConvert does not set is written as 0, not as a
    // left-over value.
    ZeroRecord(record);
    if (!CheckAndConvert(page, record, prompts)) return prompts;
    const ParamFileResult written = WriteParamFile(path, record);
    // Only a failed write that carries a prompt adds one. After a successful write the list stays
    // empty.
    if (!written.ok && written.prompt) prompts.push_back(*written.prompt);
    return prompts;
}

std::vector<Prompt> SaveFromEdits(const std::map<int, std::string>& edits, PageValues& page,
                                  ParamRecord& record, const std::string& path) {
    if (path.empty()) return {};
    if (std::optional<Prompt> refused = TakeEditTexts(edits, page)) return {*refused};
    return SaveParams(page, record, path);
}

std::vector<Prompt> TakePageForWrite(const std::map<int, std::string>& edits, PageValues& page,
                                     ParamRecord& target) {
    if (std::optional<Prompt> refused = TakeEditTexts(edits, page)) return {*refused};
    std::vector<Prompt> prompts;
    // An empty list signals success here: CheckAndConvert's own prompts are the only ones
    // returned.
    CheckAndConvert(page, target, prompts);
    return prompts;
}

Prompt WriteOutcomePrompt(const WriteOutcome& outcome) {
    // A port failure reuses the read's messages: the busy prompt when the port was held, otherwise
    // the plain open failure.
    if (outcome.result == WriteResult::PortFailed)
        return outcome.portBusy ? PortBusyPrompt()
                                : Prompt{kOpenPortFailedMessage, std::nullopt, PromptIcon::None};
    std::string text;
    // Joins the outcome's lines with newlines, with none before the first line or after the last.
    for (const std::string& line : DescribeWriteOutcome(outcome))
        text += (text.empty() ? "" : "\n") + line;
    // Written and NothingToWrite get the information icon, Mismatch gets a warning, and every
    // other result gets a stop.
    PromptIcon icon = PromptIcon::Stop;
    if (outcome.result == WriteResult::Written || outcome.result == WriteResult::NothingToWrite)
        icon = PromptIcon::Information;
    else if (outcome.result == WriteResult::Mismatch)
        icon = PromptIcon::Warning;
    return Prompt{text, std::string("Write"), icon};
}

std::optional<Prompt> OpenParams(const std::string& path, ParamRecord& record, PageValues& page) {
    if (path.empty()) return std::nullopt;
    const ParamFileResult read = ReadParamFile(path, record);  // zeroes the record first
    // On failure the page keeps its values and the file's prompt is returned.
    if (!read.ok) return read.prompt;
    ShowRecord(record, page);
    return std::nullopt;
}

}  // namespace kxr
