/*
 * Connects a window to the download worker. The constructor points the job at the session's own
 * image and result. Download loads the file and gives portJob_ a call to DownloadWorker.
 * OnDownloadDone marks that job finished and turns the stored result into a prompt.
 */
#include "firmware/update_session.h"

namespace kxr {

UpdateSession::UpdateSession(std::function<void(int)> progressBar,
                             std::function<void(int)> ownerWindow) {
    job_.progressBar = std::move(progressBar);
    job_.ownerWindow = std::move(ownerWindow);
    job_.image = &image_;
    job_.result = &result_;
}

std::optional<Prompt> UpdateSession::Load(const std::string& path) {
    if (path.empty()) {
        loadResult_ = kLoadHexCannotOpen;
        loadReason_ = "no file chosen";
        return kPromptPathEmpty;
    }
    loadResult_ = image_.LoadHex(path, &loadReason_);
    if (loadResult_ != kLoadHexOk) return kPromptOpenFileError;
    return std::nullopt;
}

std::optional<Prompt> UpdateSession::Download(const std::string& path, uint32_t now) {
    // While a download is running, a second request starts nothing and shows no prompt.
    if (!portJob_.Idle()) return std::nullopt;
    if (auto refused = Load(path)) return refused;
    portJob_.Begin(now, [this] { DownloadWorker(job_); });
    return std::nullopt;
}

bool UpdateSession::DownloadHere() {
    if (!TakePortWithin(kDownloadPortWaitMs)) return false;
    // Another program holding the device is waited for as long as the window waits for its
    // own busy flag.
    job_.heldWaitMs = kDownloadPortWaitMs;
    DownloadWorker(job_);
    // Reset to 0, so a later download started from the window fails at once on a device that
    // another program holds.
    job_.heldWaitMs = 0;
    return true;
}

std::string UpdateSession::StartSecondsText() {
    seconds_ = 1;
    return FormatSeconds(0);
}

std::string UpdateSession::NextSecondsText() {
    return FormatSeconds(seconds_++);
}

Prompt UpdateSession::OnDownloadDone() {
    portJob_.Finished();
    return DownloadOutcomePrompt(result_);
}

}  // namespace kxr
