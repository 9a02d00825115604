#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "firmware/download_worker.h"
#include "firmware/firmware_image.h"
#include "firmware/update_texts.h"
#include "link/port_job.h"

namespace kxr {

constexpr uint32_t kDownloadPortWaitMs = 5000;  // timer 1, the wait for the port, gives up
constexpr uint32_t kSecondsTickMs = 1000;       // timer 2: the time display

// A firmware download as the "Update" window runs it, without the window, so that the window
// and `kxr flash` share it: "Download" loads the file, the port wait ticks until the port is
// free and then start the worker, the seconds counter runs, and the completion message gives
// the outcome. All calls come from one thread (the window's); the two callbacks are called on
// the worker's thread. The command line loads the file with Load and downloads on its own
// thread with DownloadHere.
class UpdateSession {
  public:
    using Phase = PortJob::Phase;

    // `progressBar` is the bar's SetPos (0 ... 100); `ownerWindow` posts the completion
    // message (WM_DOWNLOAD_DONE) to the window, which then calls OnDownloadDone.
    UpdateSession(std::function<void(int)> progressBar, std::function<void(int)> ownerWindow);
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // "Download" with the path box's text at tick `now`: an empty path or a file that does not
    // load gives the prompt to show and nothing else happens; otherwise the image is loaded,
    // the wait for the port begins (nothing is returned) and the window disables "..." and
    // "Download" and starts the port wait tick. Ignored unless Idle.
    std::optional<Prompt> Download(const std::string& path, uint32_t now);
    // The file part of "Download": the prompt when the file is refused, else nothing.
    std::optional<Prompt> Load(const std::string& path);
    // The loaded image downloaded on the calling thread, once the port is free; false when it
    // stayed busy for longer than the window waits. The outcome is then in Result and Report.
    bool DownloadHere();

    // Port wait tick at `now`. Waiting: the port is busy, tick again. GaveUp: busy for more than
    // 5000 ms; show kPromptPortBusy and enable the buttons again. Started: the busy flag is set,
    // the worker runs, the time display shows StartSecondsText() and the seconds tick begins.
    PortWait OnWaitTick(uint32_t now) { return portJob_.Tick(now); }

    // The time display's text when the worker starts ("   0 S"), and at each seconds tick
    // after it ("   1 S", "   2 S", ...).
    std::string StartSecondsText();
    std::string NextSecondsText();

    // The completion message: the download has ended; the prompt tells its outcome. The window
    // stops the seconds tick and enables the buttons again.
    Prompt OnDownloadDone();

    Phase GetPhase() const { return portJob_.GetPhase(); }
    // The window may close only while no download is under way: the worker uses this object.
    bool CanClose() const { return !portJob_.Running(); }

    // What the last "Download" loaded, and why a file was refused.
    const CFirmwareImage& Image() const { return image_; }
    int LoadResult() const { return loadResult_; }
    const std::string& LoadReason() const { return loadReason_; }
    // The worker's result and account; valid after OnDownloadDone.
    int Result() const { return result_; }
    const DownloadReport& Report() const { return job_.report; }

  private:
    CFirmwareImage image_;
    DownloadJob job_;
    int result_ = kDownloadFailed;
    int seconds_ = 0;
    int loadResult_ = kLoadHexOk;
    std::string loadReason_;
    PortJob portJob_{kDownloadPortWaitMs};  // last: a running download is waited for first
};

}  // namespace kxr
