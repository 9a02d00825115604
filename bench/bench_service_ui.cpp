// The UI thread while the service pages' exchanges run. The real main window scans a virtual
// board with line timing at 9600 baud (a pass every second, as in the field); an iteration
// presses "Calibration " with one cell reference, the MODBUS "Send", or both at once, and runs
// the event loop until every outcome has been shown. The calibration waits for the port
// between passes and takes over a second on the line (most of it the board's store wait); the
// window must keep answering all along.
//
// Counters, per repetition (take the medians of several):
//   stall_ms  the longest single event dispatch on the UI thread (the longest time the window
//             could not react); target under 20 ms
//   late_ms   the worst lateness of a 5 ms heartbeat timer on the UI thread
// The "idle" case measures the scanning window with nothing pressed, and the heartbeat alone
// (no window) shows the machine's own jitter: the floors under both counters. On a loaded or
// virtual machine a single dispatch can be stretched by the thread losing its processor, so
// compare medians over repetitions, not single runs.
//
//   bench_service_ui --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//   bench_service_ui shots <dir>   saves the two service tabs after a calibration and a query
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "bms_tool_dlg.h"
#include "calibration_page.h"
#include "demo_board.h"
#include "link/comm_settings.h"
#include "link/pack_status.h"
#include "monitor/monitor_pass.h"
#include "other_function_page.h"
#include "page_tab_ctrl.h"
#include "prompt.h"
#include "service/calibration_texts.h"
#include "service/control_texts.h"
#include "sim/line_timing.h"
#include "sim/pty_board.h"
#include "sim/virtual_board.h"
#include "template_builder.h"

using namespace kxr;
using namespace kxr::gui;

namespace {

constexpr int kBaud = 9600;
constexpr int kHeartbeatMs = 5;
constexpr int kPollMs = 5;
constexpr int kFirstDataLimitMs = 10000;
constexpr int kExchangeLimitMs = 15000;
constexpr int kIdleRunMs = 1500;  // the idle case: a pass and a half
constexpr int kCalibratedCell = 2;
// References near the demo cells' own voltage, a different one at every press.
constexpr int kReferenceBaseMv = 3300;
constexpr int kReferenceSpreadMv = 50;
constexpr int kCalibrationTab = 2;
constexpr int kOtherFunctionTab = 3;
// A holding register the board has, so the query's reply is a good one (no message).
constexpr int kModbusRegister = 0x10;
constexpr uint16_t kModbusRegisterValue = 0x0064;

enum Case : int64_t { kIdle = 0, kCalibration = 1, kModbus = 2, kBoth = 3 };

long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The benchmark's own timers (heartbeat, polls) are named so, and left out of the stalls: the
// stalls are the window's.
const QString kBenchObjectName = QStringLiteral("bench");

// Times every event dispatched from the UI thread's event loop.
class TimedApp : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        const long long t0 = NowNs();
        const bool r = QApplication::notify(receiver, event);
        const long long dt = NowNs() - t0;
        --depth_;
        if (dt > longestNs && receiver->objectName() != kBenchObjectName) longestNs = dt;
        return r;
    }
    long long longestNs = 0;

  private:
    int depth_ = 0;
};

// Message boxes are remembered, never shown: a modal box would stop the measured loop.
class RecordingPrompter : public Prompter {
  public:
    void MessageBox(QWidget*, const Prompt& prompt) override {
        texts << QString::fromStdString(prompt.text);
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogSpec&) override { return {}; }
    QStringList texts;
};

// Runs the event loop (never a busy wait) until `done` holds or `limitMs` passes.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    QEventLoop loop;
    QTimer poll;
    poll.setObjectName(kBenchObjectName);
    QElapsedTimer t;
    t.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > limitMs) loop.quit();
    });
    poll.start(kPollMs);
    if (!done()) loop.exec();
    return done();
}

// The scanning window and the board, made once for the whole program.
class Rig {
  public:
    bool Start(QString* why) {
        qputenv("KXR_COMFIG", dir_.filePath(QStringLiteral("Comfig.ini")).toLocal8Bit());
        qputenv("KXR_PORT_DIR", dir_.filePath(QStringLiteral("ports")).toLocal8Bit());
        SetPrompter(&prompter);
        window = std::make_unique<CBmsToolDlg>();
        window->SetPersistSettings(false);
        if (!board_.Start(why)) return false;  // selects the board as the port
        CommSettings.BaudRate = kBaud;
        window->ShowPortStatus();
        board_.Board()->SetLineTiming(true, sim::kDefaultTurnaroundMs);
        board_.Board()->Board().WithState(
            [](sim::BoardState& s) { s.params.SetReg(kModbusRegister, kModbusRegisterValue); });
        calibration = window->findChild<CCalibrationPage*>();
        other = window->findChild<COtherFunctionPage*>();
        window->show();
        Control<QPushButton>(window.get(), mainwnd::kStartButton)->click();
        if (!RunUntil([this] { return window->ReadStatus() == kReadStatusSuccess; },
                      kFirstDataLimitMs)) {
            *why = QStringLiteral("the window showed no data");
            return false;
        }
        Control<QLineEdit>(other, otherfunc::kModbusRegister)
            ->setText(QString::number(kModbusRegister));
        return true;
    }

    // Presses the case's buttons and waits for their outcomes; false with the reason when an
    // outcome is not the good one.
    bool Run(Case what, QString* why) {
        prompter.texts.clear();
        if (what == kIdle) {
            Pump(kIdleRunMs);
            return true;
        }
        if (what & kCalibration) {
            const int mv = kReferenceBaseMv + (++presses_ % kReferenceSpreadMv);
            Control<QLineEdit>(calibration, calib::CellReferenceId(kCalibratedCell))
                ->setText(QString::number(mv));
            Control<QPushButton>(calibration, calib::kCalibrate)->click();
        }
        if (what & kModbus) Control<QPushButton>(other, otherfunc::kModbusSend)->click();
        const int expected = (what & kCalibration) ? 1 : 0;
        const bool ended = RunUntil(
            [&] {
                return !calibration->Busy() && !other->ModbusBusy() &&
                       prompter.texts.size() >= expected;
            },
            kExchangeLimitMs);
        if (!ended) {
            *why = QStringLiteral("an exchange did not end");
            return false;
        }
        const QStringList good = (what & kCalibration)
                                     ? QStringList{QString::fromUtf8(kCalibrationDoneText)}
                                     : QStringList{};
        if (prompter.texts != good) {
            *why = QStringLiteral("outcome: ") + prompter.texts.join(QStringLiteral(" | "));
            return false;
        }
        return true;
    }

    void Stop() {
        if (window) Control<QPushButton>(window.get(), mainwnd::kStopButton)->click();
        window.reset();
        board_.Stop();
        SetPrompter(nullptr);
    }

    static void Pump(int ms) {
        QElapsedTimer t;
        t.start();
        RunUntil([&] { return t.elapsed() >= ms; }, ms + kPollMs);
    }

    RecordingPrompter prompter;
    std::unique_ptr<CBmsToolDlg> window;
    CCalibrationPage* calibration = nullptr;
    COtherFunctionPage* other = nullptr;

  private:
    QTemporaryDir dir_;
    DemoBoard board_;
    int presses_ = 0;
};

std::unique_ptr<Rig> g_rig;

Rig* TheRig(QString* why) {
    if (!g_rig) {
        g_rig = std::make_unique<Rig>();
        if (!g_rig->Start(why)) {
            g_rig.reset();
            return nullptr;
        }
    }
    return g_rig.get();
}

// A 5 ms heartbeat on an event loop with no window at all: the machine's own scheduling
// jitter, the floor under late_ms. Runs before the window is made.
void BM_HeartbeatFloor(benchmark::State& state) {
    long long lateNs = 0;
    for (auto _ : state) {
        QTimer beat;
        beat.setObjectName(kBenchObjectName);
        beat.setTimerType(Qt::PreciseTimer);
        long long last = NowNs();
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const long long now = NowNs();
            lateNs = std::max(lateNs, now - last - kHeartbeatMs * 1000000LL);
            last = now;
        });
        beat.start(kHeartbeatMs);
        Rig::Pump(kIdleRunMs);
    }
    state.counters["late_ms"] = lateNs / 1e6;
}
BENCHMARK(BM_HeartbeatFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServiceUiStall(benchmark::State& state) {
    const auto what = static_cast<Case>(state.range(0));
    QString why;
    Rig* rig = TheRig(&why);
    if (!rig) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    auto* app = static_cast<TimedApp*>(qApp);
    long long stallNs = 0;
    long long lateNs = 0;
    for (auto _ : state) {
        QTimer beat;
        beat.setObjectName(kBenchObjectName);
        beat.setTimerType(Qt::PreciseTimer);
        long long last = NowNs();
        long long worst = 0;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const long long now = NowNs();
            worst = std::max(worst, now - last - kHeartbeatMs * 1000000LL);
            last = now;
        });
        beat.start(kHeartbeatMs);
        app->longestNs = 0;
        const bool ok = rig->Run(what, &why);
        beat.stop();
        if (!ok) {
            state.SkipWithError(qPrintable(why));
            break;
        }
        stallNs = std::max(stallNs, app->longestNs);
        lateNs = std::max(lateNs, worst);
    }
    state.counters["stall_ms"] = stallNs / 1e6;
    state.counters["late_ms"] = lateNs / 1e6;
}
BENCHMARK(BM_ServiceUiStall)
    ->ArgName("case")
    ->Arg(kIdle)
    ->Arg(kCalibration)
    ->Arg(kModbus)
    ->Arg(kBoth)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int Shots(const QString& dir) {
    QString why;
    Rig* rig = TheRig(&why);
    if (!rig || !rig->Run(kBoth, &why)) {
        std::fprintf(stderr, "bench_service_ui: %s\n", qPrintable(why));
        return 1;
    }
    // The pages as a technician leaves them: a reference typed and stored, a query answered,
    // and a pass after the calibration showing its result.
    Rig::Pump(2 * kScanPeriodMs);
    QDir().mkpath(dir);
    bool ok = true;
    CPageTabCtrl* tabs = rig->window->TabCtrl();
    for (int tab : {kCalibrationTab, kOtherFunctionTab}) {
        tabs->SetCurSel(tab);
        rig->window->repaint();
        QApplication::processEvents();
        const QString file =
            QStringLiteral("%1/service-%2.png").arg(dir, tabs->Title(tab).trimmed().toLower());
        ok = rig->window->grab().save(file) && ok;
        std::printf("%s\n", qPrintable(file));
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp app(argc, argv);
    int rc = 0;
    if (argc == 3 && QByteArray(argv[1]) == "shots") {
        rc = Shots(QString::fromLocal8Bit(argv[2]));
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (g_rig) g_rig->Stop();
    g_rig.reset();
    return rc;
}
