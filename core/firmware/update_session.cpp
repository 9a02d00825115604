#include "firmware/update_session.h"

#include "link/serial_port.h"
#include "link/worker_slot.h"

namespace kxr {

UpdateSession::UpdateSession(std::function<void(int)> progressBar,
                             std::function<void(int)> ownerWindow) {
    job_.progressBar = std::move(progressBar);
    job_.ownerWindow = std::move(ownerWindow);
    job_.image = &image_;
    job_.result = &result_;
}

UpdateSession::~UpdateSession() {
    // The latest worker is this session's while it runs: no other exchange starts while the
    // busy flag it holds is set.
    if (phase_ == Phase::Running) JoinLatestWorker();
}

std::optional<Prompt> UpdateSession::Download(const std::string& path, uint32_t now) {
    if (phase_ != Phase::Idle) return std::nullopt;
    if (path.empty()) {
        loadResult_ = kLoadHexCannotOpen;
        loadReason_ = "no file chosen";
        return kPromptPathEmpty;
    }
    loadResult_ = image_.LoadHex(path, &loadReason_);
    if (loadResult_ != kLoadHexOk) return kPromptOpenFileError;
    waitStart_ = now;
    phase_ = Phase::WaitingForPort;
    return std::nullopt;
}

UpdateSession::WaitStep UpdateSession::OnWaitTick(uint32_t now) {
    if (phase_ != Phase::WaitingForPort) return phase_ == Phase::Running ? WaitStep::Started
                                                                           : WaitStep::GaveUp;
    if (!IsPortFree()) {
        if (now - waitStart_ > kPortWaitLimitMs) {
            phase_ = Phase::Idle;
            return WaitStep::GaveUp;
        }
        return WaitStep::Waiting;
    }
    SetPortBusy();
    phase_ = Phase::Running;
    seconds_ = 0;
    StartLatestWorker([this] { DownloadWorker(job_); });
    return WaitStep::Started;
}

std::string UpdateSession::StartSecondsText() {
    seconds_ = 1;
    return FormatSeconds(0);
}

std::string UpdateSession::NextSecondsText() { return FormatSeconds(seconds_++); }

Prompt UpdateSession::OnDownloadDone() {
    phase_ = Phase::Idle;
    return DownloadOutcomePrompt(result_);
}

}  // namespace kxr
