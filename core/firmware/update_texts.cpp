#include "firmware/update_texts.h"

#include <cstdio>

#include "firmware/download_worker.h"

namespace kxr {
namespace {

constexpr UpdatePrompt kPromptSuccess = {"升级成功!", "OK", UpdateIcon::Information};
constexpr UpdatePrompt kPromptOpenFailed = {"打开设备失败!", "错误", UpdateIcon::Error};
constexpr UpdatePrompt kPromptFailed = {"升级失败，请重试!", "错误", UpdateIcon::Error};

}  // namespace

std::string FormatSeconds(int seconds) {
    char buf[24];
    std::snprintf(buf, sizeof buf, kSecondsFormat, seconds);
    return buf;
}

UpdatePrompt DownloadOutcomePrompt(int result) {
    switch (result) {
        case kDownloadOk: return kPromptSuccess;
        case kDownloadOpenFailed: return kPromptOpenFailed;
        default: return kPromptFailed;
    }
}

}  // namespace kxr
