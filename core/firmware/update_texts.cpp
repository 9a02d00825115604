/*
 * Builds the texts that the update window and the command line show: the seconds display, the hex
 * open-file request, the prompt for a download's result code, and the line about whether the board
 * answered afterwards. Each function reads only its argument and the shared constants.
 */
#include "firmware/update_texts.h"

#include <cstdio>

#include "firmware/download_worker.h"

namespace kxr {
namespace {

constexpr const char* kCaptionOk = "OK";
constexpr const char* kSuccessText = "升级成功!";
constexpr const char* kOpenFailedText = "打开设备失败!";
constexpr const char* kFailedText = "升级失败，请重试!";

}  // namespace

// The buffer is large enough for "%4d S". For example, 7 gives "   7 S", and even INT_MIN needs
// only 14 bytes with the terminator.
std::string FormatSeconds(int seconds) {
    char buf[24];
    std::snprintf(buf, sizeof buf, kSecondsFormat, seconds);
    return buf;
}

FileDialogSpec HexFileDialogSpec() {
    FileDialogSpec s;
    s.filter = kHexFilter;
    s.defaultExtension = kHexDefaultExtension;
    s.initialName = kHexInitialName;
    s.mustExist = true;
    return s;
}

// Only results 0 and 1 have their own texts. Result 2 and any other code, such as 7, fall to the
// default case and show the retry prompt.
Prompt DownloadOutcomePrompt(int result) {
    switch (result) {
        case kDownloadOk:
            return Prompt{kSuccessText, std::string(kCaptionOk), PromptIcon::Information};
        case kDownloadOpenFailed:
            return Prompt{kOpenFailedText, std::string(kCaptionChineseError), PromptIcon::Error};
        default:
            return Prompt{kFailedText, std::string(kCaptionChineseError), PromptIcon::Error};
    }
}

// A NotChecked report gives an empty line, and so does a value outside the three cases, through
// the return after the switch.
std::string ComeBackText(const DownloadReport& report) {
    switch (report.comeBack) {
        case ComeBack::NotChecked:
            return "";
        case ComeBack::Answered:
            return "The board is running again: software version " + report.softVersion + " Hex.";
        case ComeBack::Silent:
            // The limit is divided in whole seconds, so it is truncated: a limit of 2500 ms would
            // read as 2 s.
            return "The board did not answer within " + std::to_string(kComeBackLimitMs / 1000) +
                   " s after the download: check its power and wiring; if it stays silent, flash "
                   "it again.";
    }
    return "";
}

}  // namespace kxr
