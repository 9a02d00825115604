// kxrtools_devtool: screenshots and measurements of the real window running against the
// virtual board inside the process (demo mode).
//   screenshots <dir> [hex]    one PNG of the main window per tab (the Setting tab after a
//                              Read), the COM dialog, and the Update dialog after downloading
//                              the HEX file when one is given
//   startup                    prints the monotonic clock (ns) when the window first paints
//   soak <seconds> <log file>  monitors with logging on; prints the UI thread's longest
//                              stall, memory and pass counts
//   trend-demo <seconds> <png> the demo for the given time, then a picture of the Trend tab
//   trend-day <dir>            a simulated day (32 cells, 8 sensors, a pass a second) through
//                              the window: prints memory, saves the Trend tab of the session
//                              (trend-day-session.png), writes the day's data log (day.xls) and
//                              the Trend tab with it opened (trend-day-log.png)
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "bms_tool_app.h"
#include "bms_tool_dlg.h"
#include "comm_set_dlg.h"
#include "monitor/data_log.h"
#include "monitor/monitor_pass.h"
#include "page_tab_ctrl.h"
#include "param_diff_dlg.h"
#include "params/param_table.h"
#include "platform/local_clock.h"
#include "prompt.h"
#include "setting_page.h"
#include "sim/simulated_run.h"
#include "template_builder.h"
#include "trend_chart.h"
#include "trend_page.h"
#include "update_dlg.h"

using namespace kxr;
using namespace kxr::gui;

namespace {

constexpr int kPollMs = 50;
constexpr int kSettleMs = 2500;  // long enough for two passes after the first data
constexpr int kHeartbeatMs = 10;
constexpr int kReportEveryS = 60;
constexpr int kReadLimitMs = 10000;
constexpr int kDownloadLimitMs = 60000;

long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Times every event dispatched from the UI thread's event loop: the longest is the longest
// time the window could not react.
class TimedApp : public CBmsToolApp {
  public:
    using CBmsToolApp::CBmsToolApp;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) return CBmsToolApp::notify(receiver, event);
        ++depth_;
        const long long t0 = MonotonicNs();
        const bool r = CBmsToolApp::notify(receiver, event);
        const long long dt = MonotonicNs() - t0;
        --depth_;
        if (measuring && dt > longestNs) {
            longestNs = dt;
            longestType = event->type();
        }
        return r;
    }
    bool measuring = false;
    long long longestNs = 0;
    int longestType = 0;

  private:
    int depth_ = 0;
};

class FixedPathPrompter : public Prompter {
  public:
    explicit FixedPathPrompter(QString path, bool expectMessages = false)
        : path_(std::move(path)), expectMessages_(expectMessages) {}
    void MessageBox(QWidget*, const Prompt& prompt) override {
        std::fprintf(stderr, "devtool: %s message box: %s\n", expectMessages_ ? "" : "unexpected",
                     prompt.text.c_str());
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogSpec&) override { return path_; }
    // Shows the diff, saves its picture to `diffShot` when set, and cancels the write.
    bool ConfirmWrite(QWidget* parent, const ParamDiff& diff, const QString& backup) override {
        if (diffShot.isEmpty()) return false;
        CParamDiffDlg dlg(diff, backup, parent);
        dlg.show();
        QApplication::processEvents();
        diffShotSaved = dlg.grab().save(diffShot);
        return false;
    }
    QString diffShot;
    bool diffShotSaved = false;

  private:
    QString path_;
    bool expectMessages_;
};

// Runs the event loop until `done` holds or `limitMs` passes.
bool Until(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, kPollMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Waits until the window has shown data, then runs `next`.
void WhenDataShown(CBmsToolDlg& dlg, std::function<void()> next) {
    auto* poll = new QTimer(&dlg);
    CBmsToolDlg* w = &dlg;
    QObject::connect(poll, &QTimer::timeout, w, [w, poll, next] {
        if (w->ReadStatus() != kReadStatusSuccess) return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(kSettleMs, w, next);
    });
    poll->start(kPollMs);
}

int Screenshots(TimedApp& app, const QString& dir, const QString& hexFile) {
    QDir().mkpath(dir);
    bool ok = true;
    FixedPathPrompter prompter(hexFile, true);
    SetPrompter(&prompter);
    app.onMainWindow = [&](CBmsToolDlg& window) {
        CBmsToolDlg* w = &window;  // the window outlives the run; the reference does not
        WhenDataShown(window, [&ok, &prompter, dir, hexFile, w] {
            CBmsToolDlg& dlg = *w;
            CPageTabCtrl* tabs = dlg.TabCtrl();
            for (int i = 0; i < tabs->GetItemCount(); ++i) {
                tabs->SetCurSel(i);
                // The Setting page shows the board's parameters after a Read.
                if (auto* setting = qobject_cast<CSettingPage*>(tabs->Page(i))) {
                    setting->OnRead();
                    if (!Until([setting] { return !setting->Reading(); }, kReadLimitMs)) {
                        std::fprintf(stderr, "devtool: the Setting page's read did not end\n");
                        ok = false;
                    }
                }
                dlg.repaint();
                QApplication::processEvents();
                QString name = tabs->Title(i).trimmed().toLower();
                const QString file =
                    QStringLiteral("%1/main-window-%2-%3.png").arg(dir).arg(i + 1).arg(name);
                ok = dlg.grab().save(file) && ok;
                std::printf("%s\n", qPrintable(file));
            }
            // "Write" with three values changed: the diff it shows before anything is sent.
            for (int i = 0; i < tabs->GetItemCount(); ++i) {
                auto* setting = qobject_cast<CSettingPage*>(tabs->Page(i));
                if (!setting) continue;
                tabs->SetCurSel(i);
                Control<QLineEdit>(setting, ctl::kCellOvp)->setText(QStringLiteral("4200"));
                Control<QLineEdit>(setting, ctl::kCellUvp)->setText(QStringLiteral("2700"));
                Control<QLineEdit>(setting, ctl::kCellOvpRelease)->setText(QStringLiteral("4100"));
                prompter.diffShot = dir + QStringLiteral("/setting-write-diff.png");
                setting->OnWrite();
                Until([setting] { return !setting->Writing(); }, kReadLimitMs);
                ok = prompter.diffShotSaved && ok;
                if (prompter.diffShotSaved) std::printf("%s\n", qPrintable(prompter.diffShot));
            }
            tabs->SetCurSel(0);
            CCommSetDlg com(&dlg, nullptr);
            com.show();
            QApplication::processEvents();
            const QString file = dir + QStringLiteral("/com-settings.png");
            ok = com.grab().save(file) && ok;
            std::printf("%s\n", qPrintable(file));
            // The port list dropped down: each port with what identifies it, held ones as busy.
            if (auto* ports = Control<QComboBox>(&com, commset::kPortList)) {
                ports->showPopup();
                QApplication::processEvents();
                const QString list = dir + QStringLiteral("/com-settings-ports.png");
                ok = ports->view()->window()->grab().save(list) && ok;
                std::printf("%s\n", qPrintable(list));
                ports->hidePopup();
            }
            com.close();
            if (!hexFile.isEmpty()) {
                // The Update dialog after a download of the file, its outcome reported.
                CUpdateDlg update(&dlg);
                update.show();
                update.OnBrowse();
                update.OnDownload();
                QApplication::processEvents();
                const bool ended = Until(
                    [&update] { return update.Session().GetPhase() == UpdateSession::Phase::Idle; },
                    kDownloadLimitMs);
                if (!ended) std::fprintf(stderr, "devtool: the download did not end\n");
                const QString shot = dir + QStringLiteral("/update.png");
                ok = ended && update.grab().save(shot) && ok;
                std::printf("%s\n", qPrintable(shot));
            }
            dlg.done(0);
        });
    };
    CBmsToolApp::Options options;
    options.demo = true;
    app.InitInstance(options);
    SetPrompter(nullptr);
    return ok ? 0 : 1;
}

int Startup(TimedApp& app) {
    app.onMainWindow = [](CBmsToolDlg& dlg) {
        struct FirstPaint : QObject {
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) {
                    std::printf("%lld\n", MonotonicNs());
                    std::fflush(stdout);
                    o->removeEventFilter(this);
                    QTimer::singleShot(0, static_cast<QDialog*>(o),
                                       [o] { static_cast<QDialog*>(o)->done(0); });
                }
                return false;
            }
        };
        dlg.installEventFilter(new FirstPaint);
    };
    CBmsToolApp::Options options;
    options.demo = true;
    return app.InitInstance(options);
}

int Soak(TimedApp& app, int seconds, const QString& logPath) {
    FixedPathPrompter prompter(logPath);
    SetPrompter(&prompter);
    int passesWithData = 0;
    long long heartbeatLateNs = 0;
    app.onMainWindow = [&](CBmsToolDlg& window) {
        CBmsToolDlg* w = &window;  // the window outlives the run; the reference does not
        WhenDataShown(window, [&, w] {
            CBmsToolDlg& dlg = *w;
            Control<QCheckBox>(&dlg, mainwnd::kSaveDataCheck)->click();
            if (!dlg.Logging()) std::fprintf(stderr, "devtool: logging did not start\n");
            std::printf("start: rss %ld kB\n", StatusKb("VmRSS:"));
            std::fflush(stdout);
            app.measuring = true;
            auto* beat = new QTimer(&dlg);
            auto* clock = new QElapsedTimer;
            clock->start();
            auto last = std::make_shared<long long>(MonotonicNs());
            QObject::connect(beat, &QTimer::timeout, &dlg, [&heartbeatLateNs, last] {
                const long long now = MonotonicNs();
                heartbeatLateNs = std::max(heartbeatLateNs, now - *last - kHeartbeatMs * 1000000LL);
                *last = now;
            });
            beat->start(kHeartbeatMs);
            auto* report = new QTimer(&dlg);
            QObject::connect(report, &QTimer::timeout, &dlg, [&app, w, clock] {
                std::printf("t %llds: rss %ld kB, log rows %d, longest event %.2f ms\n",
                            clock->elapsed() / 1000, StatusKb("VmRSS:"), w->Log().Rows(),
                            app.longestNs / 1e6);
                std::fflush(stdout);
            });
            report->start(kReportEveryS * 1000);
            QTimer::singleShot(seconds * 1000, &dlg, [w, &passesWithData] {
                passesWithData = w->Log().Rows() - 1;
                w->done(0);
            });
        });
    };
    CBmsToolApp::Options options;
    options.demo = true;
    app.InitInstance(options);
    app.measuring = false;
    std::printf("end: rss %ld kB, peak rss %ld kB\n", StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    std::printf("logged passes: %d in %d s\n", passesWithData, seconds);
    std::printf("longest UI-thread event: %.2f ms (event type %d)\n", app.longestNs / 1e6,
                app.longestType);
    std::printf("longest heartbeat lateness (%d ms timer): %.2f ms\n", kHeartbeatMs,
                heartbeatLateNs / 1e6);
    SetPrompter(nullptr);
    return passesWithData > 0 ? 0 : 1;
}

constexpr int kTrendTab = 4;

int TrendDemo(TimedApp& app, int seconds, const QString& png) {
    bool saved = false;
    app.onMainWindow = [&](CBmsToolDlg& window) {
        CBmsToolDlg* w = &window;
        WhenDataShown(window, [&, w] {
            w->TabCtrl()->SetCurSel(kTrendTab);
            QTimer::singleShot(seconds * 1000, w, [&, w] {
                for (int i = 0; i < 3; ++i) QApplication::processEvents();
                saved = w->grab().save(png);
                w->done(0);
            });
        });
    };
    CBmsToolApp::Options options;
    options.demo = true;
    app.InitInstance(options);
    return saved ? 0 : 1;
}

int TrendDay(const QString& dir) {
    QDir().mkpath(dir);
    CBmsToolDlg dlg;
    dlg.show();
    QApplication::processEvents();
    // The day ends now; the log's rows carry the simulated local time.
    const int64_t dayStartMs = QDateTime::currentMSecsSinceEpoch() - 24LL * 3600 * 1000;
    int64_t nowMs = dayStartMs;
    SetLocalTimeSource([&nowMs] { return LocalTimeOfEpochMs(nowMs); });
    DataLog log;
    const QString logPath = dir + QStringLiteral("/day.xls");
    QFile::remove(logPath);
    if (!log.Begin(QFile::encodeName(logPath).toStdString())) {
        std::fprintf(stderr, "devtool: cannot write %s\n", qPrintable(logPath));
        return 1;
    }
    std::printf("start: rss %ld kB\n", StatusKb("VmRSS:"));
    sim::SimulatedRun run;
    run.pack.cells = 32;
    run.pack.sensors = 8;
    run.pack.fullCapacity = 10000;       // 100 Ah
    run.pack.phaseMs = 3 * 3600 * 1000;  // three hours charging, three discharging
    run.pack.chargeCurrent = 1500;
    run.pack.dischargeCurrent = 2000;
    long long passes = 0;
    QElapsedTimer t;
    t.start();
    sim::RunSimulated(run, [&](const MonitorPassResult& r, const PackStatus& s, int64_t ms) {
        nowMs = dayStartMs + ms;
        g_PackStatus = s;
        dlg.ShowPass(r, nowMs);
        log.LogPass(r, s);
        if (++passes % 1000 == 0) QApplication::processEvents();
    });
    SetLocalTimeSource(nullptr);
    log.Stop();
    std::printf("%lld passes in %.1f s; trend memory %zu points; rss %ld kB, peak %ld kB\n", passes,
                t.elapsed() / 1000.0, dlg.TrendPage()->Session().Size(), StatusKb("VmRSS:"),
                StatusKb("VmHWM:"));
    dlg.TabCtrl()->SetCurSel(kTrendTab);
    dlg.TrendPage()->Chart()->ShowAll();
    // Charts and the page lay themselves out on later turns of the event loop.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    bool ok = dlg.grab().save(dir + QStringLiteral("/trend-day-session.png"));
    QString error;
    if (!dlg.TrendPage()->OpenLogs({logPath}, &error)) {
        std::fprintf(stderr, "devtool: %s\n", qPrintable(error));
        return 1;
    }
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ok = dlg.grab().save(dir + QStringLiteral("/trend-day-log.png")) && ok;
    std::printf("with the log open: rss %ld kB, peak %ld kB\n", StatusKb("VmRSS:"),
                StatusKb("VmHWM:"));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    TimedApp app(argc, argv);
    const QStringList args = app.arguments();
    int rc = 2;
    if ((args.size() == 3 || args.size() == 4) && args[1] == QLatin1String("screenshots"))
        rc = Screenshots(app, args[2], args.size() == 4 ? args[3] : QString());
    else if (args.size() == 2 && args[1] == QLatin1String("startup"))
        rc = Startup(app);
    else if (args.size() == 4 && args[1] == QLatin1String("soak"))
        rc = Soak(app, args[2].toInt(), args[3]);
    else if (args.size() == 4 && args[1] == QLatin1String("trend-demo"))
        rc = TrendDemo(app, args[2].toInt(), args[3]);
    else if (args.size() == 3 && args[1] == QLatin1String("trend-day"))
        rc = TrendDay(args[2]);
    else
        std::fprintf(
            stderr,
            "usage: kxrtools_devtool screenshots <dir> [hex] | startup | soak <seconds> <log> | "
            "trend-demo <seconds> <png> | trend-day <dir>\n");
    app.ExitInstance();
    return rc;
}
