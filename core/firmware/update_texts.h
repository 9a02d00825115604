#pragma once
#include <string>

#include "firmware/download_worker.h"
#include "platform/error.h"
#include "platform/prompt.h"

namespace kxr {

// Everything the "Update" window shows, kept here so that the window and `kxr flash` use the
// same words.

constexpr const char* kUpdateTitle = "Update";
constexpr int kUpdateTemplateId = 143;

// Labels of the window.
constexpr const char* kPathLabel = "Path:";
constexpr const char* kBrowseLabel = "...";
constexpr const char* kTimeLabel = "Time:";
constexpr const char* kDownloadLabel = "Download";

// The open-file dialog of "...".
constexpr const char* kHexDefaultExtension = "hex";
constexpr const char* kHexInitialName = "*.hex";
constexpr const char* kHexFilter = "SBData files(*.hex)|*.hex|All files(*.*)|*.*||";
// The whole request: these, an existing file only, resizable.
FileDialogSpec HexFileDialogSpec();

// The time display: whole seconds since the download started.
constexpr const char* kSecondsFormat = "%4d S";
std::string FormatSeconds(int seconds);

// A close is refused while a download is under way (the worker uses the window's image, result
// and bar until it has reported); this note in the window says why.
constexpr const char* kCloseRefusedNote =
    "A download is under way: the window can be closed when it has ended.";

// Refusals before anything is sent.
constexpr const char* kCaptionChineseError = "错误";
inline const Prompt kPromptPathEmpty{"文件路径为空，请选择HEX文件!", std::string(kCaptionError),
                                     PromptIcon::Error};
inline const Prompt kPromptOpenFileError{"打开文件错误!", std::string(kCaptionChineseError),
                                         PromptIcon::Error};
inline const Prompt kPromptPortBusy{"通讯端口被占用，请稍后重试.",
                                    std::string(kCaptionChineseError), PromptIcon::Question};

// The outcome of a download by its result (0 success, 1 the port could not be opened,
// 2 the download failed); any other value is reported as a failed download.
Prompt DownloadOutcomePrompt(int result);

// One more line after a download that succeeded: whether the board's own program answered
// afterwards, with its software version; empty when it was not checked.
std::string ComeBackText(const DownloadReport& report);

}  // namespace kxr
