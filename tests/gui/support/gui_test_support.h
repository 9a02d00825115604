#pragma once
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "sim/pty_board.h"

class QWidget;

namespace kxr::gui::test {

// A fresh settings file and clean process-wide state for one test: CommSettings at its
// defaults, no registered ports, the busy flag clear, no worker running, PackStatus zeroed.
class CleanState {
public:
    CleanState();
    ~CleanState();
    QString Dir() const { return dir_.path(); }
    QString ComfigFile() const { return dir_.filePath(QStringLiteral("Comfig.ini")); }

private:
    QTemporaryDir dir_;
};

// A virtual board on a pseudo-terminal, registered as port `portNumber`.
struct BoardOnPort {
    explicit BoardOnPort(int portNumber, const sim::PackConfig& config = sim::PackConfig{});
    ~BoardOnPort();
    std::unique_ptr<sim::PtyBoard> board;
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
