// The UI thread's work per monitoring pass, and the Trend chart's redraw, with a day of trend
// memory. A day of passes (32 cells, 8 sensors, one a second) is run through the real main
// window first (the simulated board on the core's clock, seconds of computing); then:
//
//   BM_PassUi/<tab>    one pass brought to the window (pack view, calibration readings, trend
//                      point, log row written to a file) and the repaint it causes, with the
//                      tab shown: 0 "Pack Info", 4 "Trend" (following, so the chart redraws
//                      at every pass)
//   BM_TrendRedraw     the strip chart at 1280 px wide showing the whole day: reduction to
//                      pixel columns, series replaced, repainted
//
// Times are per iteration, from the UI thread's own clock; take the median of repetitions:
//   bench_trend_ui --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "bms_tool_dlg.h"
#include "link/pack_status.h"
#include "monitor/monitor_pass.h"
#include "page_tab_ctrl.h"
#include "sim/simulated_run.h"
#include "trend_chart.h"
#include "trend_page.h"

using namespace kxr;
using namespace kxr::gui;

namespace {

constexpr int kCells = 32;
constexpr int kSensors = 8;
constexpr long long kDayPasses = 86400;
constexpr int kKeptPasses = 600;  // the passes replayed by the iterations
constexpr int kChartWidth = 1280;
constexpr int kChartHeight = 480;

struct Pass {
    MonitorPassResult result;
    PackStatus status;
};

// The window with a day of passes shown, and the last passes kept to be shown again.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<CBmsToolDlg> dlg;
    std::vector<Pass> passes;
    int64_t nowMs = 0;
    size_t next = 0;

    Rig() {
        dlg = std::make_unique<CBmsToolDlg>();
        dlg->show();
        const QString log = dir.filePath(QStringLiteral("bench.xls"));
        // The log row is part of a pass's work: logging is on, as with "Save Data".
        const_cast<DataLog&>(dlg->Log()).Begin(QFile::encodeName(log).toStdString());
        sim::SimulatedRun run;
        run.pack.cells = kCells;
        run.pack.sensors = kSensors;
        run.passes = kDayPasses;
        const int64_t startMs = QDateTime::currentMSecsSinceEpoch() - kDayPasses * 1000;
        sim::RunSimulated(run, [&](const MonitorPassResult& r, const PackStatus& s, int64_t ms) {
            nowMs = startMs + ms;
            g_PackStatus = s;
            dlg->ShowPass(r, nowMs);
            if (kDayPasses - ms / 1000 <= kKeptPasses) passes.push_back({r, s});
        });
        QApplication::processEvents();
    }

    // Shows the next kept pass a second after the last; the time of the pass and its repaint.
    double ShowNext() {
        const Pass& p = passes[next++ % passes.size()];
        g_PackStatus = p.status;
        nowMs += 1000;
        QElapsedTimer t;
        t.start();
        dlg->ShowPass(p.result, nowMs);
        // The repaint the pass asked for, now: what update() left dirty is painted, as the
        // window's next update request would.
        QEvent paintNow(QEvent::UpdateRequest);
        QApplication::sendEvent(dlg.get(), &paintNow);
        return static_cast<double>(t.nsecsElapsed()) / 1e9;
    }
};

std::unique_ptr<Rig> g_rig;

Rig& TheRig() {
    if (!g_rig) g_rig = std::make_unique<Rig>();
    return *g_rig;
}

void BM_PassUi(benchmark::State& state) {
    Rig& rig = TheRig();
    rig.dlg->TabCtrl()->SetCurSel(static_cast<int>(state.range(0)));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    for (auto _ : state) state.SetIterationTime(rig.ShowNext());
    state.counters["trend_points"] = static_cast<double>(rig.dlg->TrendPage()->Session().Size());
}
BENCHMARK(BM_PassUi)->Arg(0)->Arg(4)->Iterations(200)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void BM_TrendRedraw(benchmark::State& state) {
    Rig& rig = TheRig();
    CTrendChart chart;
    chart.resize(kChartWidth, kChartHeight);
    chart.show();
    chart.SetSource(&rig.dlg->TrendPage()->Session());
    chart.ShowAll();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        chart.Refresh();
        chart.viewport()->repaint();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    state.counters["plot_px"] = chart.chart()->plotArea().width();
}
BENCHMARK(BM_TrendRedraw)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_rig.reset();
    return 0;
}
