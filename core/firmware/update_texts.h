#pragma once
#include <string>

namespace kxr {

// Everything the "Update" window shows, kept here so that the window and `kxr flash` use the
// same words.

enum class UpdateIcon { Information, Error, Question };

struct UpdatePrompt {
    const char* text;
    const char* caption;
    UpdateIcon icon;
};

constexpr const char* kUpdateTitle = "Update";
constexpr int kUpdateTemplateId = 143;

// Controls of the window.
constexpr int kIdcDownload = 1154;
constexpr int kIdcProgress = 1155;
constexpr int kIdcTime = 1157;
constexpr int kIdcBrowse = 1158;
constexpr int kIdcPath = 1159;
constexpr const char* kPathLabel = "Path:";
constexpr const char* kBrowseLabel = "...";
constexpr const char* kTimeLabel = "Time:";
constexpr const char* kDownloadLabel = "Download";

// The progress bar's colour, (red, green, blue).
constexpr int kUpdateBarRed = 26;
constexpr int kUpdateBarGreen = 255;
constexpr int kUpdateBarBlue = 26;

// The open-file dialog of "...".
constexpr const char* kHexDefaultExtension = "hex";
constexpr const char* kHexInitialName = "*.hex";
constexpr const char* kHexFilter = "SBData files(*.hex)|*.hex|All files(*.*)|*.*||";

// The time display: whole seconds since the download started.
constexpr const char* kSecondsFormat = "%4d S";
std::string FormatSeconds(int seconds);

// Refusals before anything is sent.
constexpr UpdatePrompt kPromptPathEmpty = {"文件路径为空，请选择HEX文件!", "Error",
                                           UpdateIcon::Error};
constexpr UpdatePrompt kPromptOpenFileError = {"打开文件错误!", "错误", UpdateIcon::Error};
constexpr UpdatePrompt kPromptPortBusy = {"通讯端口被占用，请稍后重试.", "错误",
                                          UpdateIcon::Question};

// The outcome of a download by its result (0 success, 1 the port could not be opened,
// 2 the download failed); any other value is reported as a failed download.
UpdatePrompt DownloadOutcomePrompt(int result);

}  // namespace kxr
