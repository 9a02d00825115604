#pragma once
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "fast_clock.h"
#include "sim/in_process_board.h"

class QWidget;

namespace kxr::gui::test {

// A fresh settings file and clean process-wide state for one test: CommSettings at its
// defaults, no registered ports, the busy flag clear, no worker running, PackStatus zeroed,
// and the core on a FastClock.
class CleanState {
  public:
    CleanState();
    ~CleanState();
    QString Dir() const { return dir_.path(); }
    QString ComfigFile() const { return dir_.filePath(QStringLiteral("Comfig.ini")); }
    // Moves the core's clock forward, as if that much time had passed.
    void Advance(std::chrono::milliseconds by) { clock_.Advance(by); }
    // Back to the steady clock, for a test that watches an exchange while it runs.
    void UseRealTime() { InstallClock(nullptr); }

  private:
    QTemporaryDir dir_;
    FastClock clock_;
};

// A virtual board on an in-process line, registered as port `portNumber`.
struct BoardOnPort {
    explicit BoardOnPort(int portNumber, const sim::PackConfig& config = sim::PackConfig{});
    ~BoardOnPort();
    std::unique_ptr<sim::InProcessBoard> board;
    int port;
};

// Processes events until `done` holds or `timeoutMs` passes; true when it held.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& bytes);

// Sends a key press and release of `key` to the widget that has the focus in `window`
// (the window itself when nothing has it).
void PressKey(QWidget* window, int key);

}  // namespace kxr::gui::test
