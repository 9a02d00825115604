/*
 * Sets up and tears down the process-wide state the GUI tests share. CleanState joins any worker
 * still running, points the settings file, port directory and data folder into its temporary
 * directory, resets CommSettings, registered ports, the busy flag, PackStatus and the time source,
 * and puts the core on its FastClock; its destructor joins again and undoes the ports, flag, time
 * source and clock. BoardOnPort joins the worker before its board goes away. WaitFor pumps events
 * so the worker's queued signals reach the page.
 */
#include "gui_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QWidget>

#include "link/comm_settings.h"
#include "link/pack_status.h"
#include "link/serial_port.h"
#include "link/worker_slot.h"
#include "platform/local_clock.h"
#include "platform/port_names.h"

namespace kxr::gui::test {

namespace {
constexpr int kWaitSliceMs = 5;
}

CleanState::CleanState() {
    // Joined first, so a worker from an earlier test cannot touch the state reset below.
    JoinLatestWorker();
    qputenv("KXR_COMFIG", ComfigFile().toLocal8Bit());
    // Nothing of the machine's own ports may leak into a test.
    qputenv("KXR_PORT_DIR", dir_.filePath(QStringLiteral("ports")).toLocal8Bit());
    // Nor may a write's backup reach the user's data folder.
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toLocal8Bit());
    CommSettings = CommSettingsRecord{};
    ClearRegisteredPorts();
    ClearPortBusy();
    g_PackStatus = PackStatus{};
    SetLocalTimeSource({});
    InstallClock(&clock_);
}

CleanState::~CleanState() {
    JoinLatestWorker();
    ClearRegisteredPorts();
    ClearPortBusy();
    SetLocalTimeSource({});
    InstallClock(nullptr);
}

BoardOnPort::BoardOnPort(int portNumber, const sim::PackConfig& config)
    : board(std::make_unique<sim::InProcessBoard>(config)), port(portNumber) {
    board->AttachAsCom(portNumber);
}

BoardOnPort::~BoardOnPort() {
    JoinLatestWorker();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitSliceMs);
        QTest::qSleep(1);
    }
    return true;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

void PressKey(QWidget* window, int key) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, static_cast<Qt::Key>(key));
}

}  // namespace kxr::gui::test
