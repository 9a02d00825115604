// The Trend tab: what the session keeps, the reduction to pixel columns (extremes and pauses
// kept), zoom, pan and Follow, a data log opened with its roll-over file, the picture, and
// `kxrtools --plot`.
#include "trend_page.h"

#include <QBarSet>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "bms_tool_dlg.h"
#include "cell_bar_chart.h"
#include "gui_test_support.h"
#include "monitor/data_log.h"
#include "monitor/monitor_pass.h"
#include "page_tab_ctrl.h"
#include "platform/local_clock.h"
#include "prompt_recorder.h"
#include "trend_chart.h"

using namespace kxr;
using namespace kxr::gui;

namespace {

// This is the index of the Trend tab in the main window's tab control, as SetCurSel takes it.
constexpr int kTrendTab = 4;
constexpr int64_t kSecond = 1000;
// The fixed local start time keeps every timestamp predictable. The expected texts are built from
// it with Stamp, so they follow the local clock format.
const int64_t kT0 = EpochMsOf(LocalTime{2026, 3, 1, 8, 0, 0});

// The pass read successfully and decoded its basic, cell and version data. This is the kind of
// pass the session keeps.
MonitorPassResult FreshPass() {
    MonitorPassResult r;
    r.readStatus = kReadStatusSuccess;
    r.decodedBasic = r.decodedCells = r.decodedVersion = true;
    return r;
}

// With base 3300 the cells are 3300, 3310, 3295 and 3330 mV, so cell 4 is the highest and cell 3
// the lowest. There are two temperature sensors. Balance bit 0x1 marks cell 1, as the bar checks
// below expect.
PackStatus Pack(uint16_t base, uint32_t balance = 0) {
    PackStatus s;
    s.CellCount = 4;
    for (int i = 0; i < 4; ++i) s.CellVoltage[i] = static_cast<uint16_t>(base + 10 * i);
    s.CellVoltage[2] = static_cast<uint16_t>(base - 5);  // the lowest
    s.TempCount = 2;
    s.Temperature[0] = 2981;
    s.Temperature[1] = 2991;
    s.PackVoltage = 1320;
    s.Current = 150;
    s.BalanceStatus = balance;
    return s;
}

// Only the time and the pack voltage are set; every other field of the point keeps its default.
TrendPoint At(int64_t ms, float packV) {
    TrendPoint p;
    p.timeMs = ms;
    p.packV = packV;
    return p;
}

// A NaN y value is how a break in the line shows up in the chart's points, so this count is the
// number of gaps drawn.
int NanCount(const QList<QPointF>& points) {
    int n = 0;
    for (const QPointF& p : points) n += std::isnan(p.y()) ? 1 : 0;
    return n;
}

// Writes `rows` log rows one second apart from `fromMs` through the program's own data log.
void WriteLog(const QString& path, int64_t fromMs, int rows) {
    // The local time source is set before each row so the log stamps exactly fromMs + i seconds.
    // It is reset to nullptr afterwards so later code reads the real clock again.
    DataLog log;
    QVERIFY(log.Begin(QFile::encodeName(path).toStdString()));
    for (int i = 0; i < rows; ++i) {
        const int64_t ms = fromMs + i * kSecond;
        SetLocalTimeSource([ms] { return LocalTimeOfEpochMs(ms); });
        // Row i uses base 3300 + i with balance bit 0x2. After 10 rows the last row has cell 4 at
        // 3309 + 30 = 3339 mV.
        QCOMPARE(log.LogPass(FreshPass(), Pack(static_cast<uint16_t>(3300 + i), 0x2)).outcome,
                 LogRowOutcome::Written);
    }
    SetLocalTimeSource(nullptr);
    log.Stop();
}

// Stamp formats a time the same way the page does, so the expected source line matches on any
// machine.
QString Stamp(int64_t ms) {
    return QString::fromStdString(FormatClock(LocalTimeOfEpochMs(ms)));
}

}  // namespace

class TrendPageTest : public QObject {
    Q_OBJECT

  private slots:
    void sessionKeepsFreshPassesAndDrawsWhenShown() {
        test::CleanState clean;
        CBmsToolDlg w;
        w.show();
        CTrendPage* page = w.TrendPage();
        g_PackStatus = Pack(3300, 0x1);
        // Three good passes one second apart are kept. The fourth failed to decode cells with a
        // timeout, so the session must drop it and stay at 3.
        for (int i = 0; i < 3; ++i) w.ShowPass(FreshPass(), kT0 + i * kSecond);
        MonitorPassResult noCells = FreshPass();
        noCells.decodedCells = false;
        noCells.cellsCause = Error::Timeout;
        w.ShowPass(noCells, kT0 + 3 * kSecond);
        QCOMPARE(page->Session().Size(), size_t(3));
        // The tab is not shown: the points are kept, nothing is drawn.
        QVERIFY(page->Chart()->Points(TrendSeries::PackVoltage).isEmpty());

        // Selecting the tab shows the page, and processEvents lets it draw before the points are
        // checked.
        w.TabCtrl()->SetCurSel(kTrendTab);
        QApplication::processEvents();
        QVERIFY(page->isVisible());
        QVERIFY(!page->Chart()->Points(TrendSeries::PackVoltage).isEmpty());
        QVERIFY(page->SourceLine()->text().startsWith(QStringLiteral("Session: 3 passes")));
        // Two sensors: their boxes only.
        QVERIFY(!page->SeriesCheck(TrendSeries::Temperature1)->isHidden());
        // Temperature1 + 2 is the third sensor's box, which must be hidden when TempCount is 2;
        // this relies on the sensor series being consecutive in the enum.
        QVERIFY(page->SeriesCheck(
                        static_cast<TrendSeries>(static_cast<int>(TrendSeries::Temperature1) + 2))
                    ->isHidden());
        // Bars: cell 4 the highest, cell 3 the lowest, cell 1 balancing, cell 2 plain.
        CCellBarChart* bars = page->Bars();
        // Each cell belongs to exactly one bar set. Cell 4 (3330) is in Highest, cell 3 (3295) in
        // Lowest, cell 1 (3300, bit 0x1) in Balancing and cell 2 in Cells. The last check confirms
        // cell 4 is zero in the other three sets.
        QCOMPARE(bars->Highest()->at(3), 3330.0);
        QCOMPARE(bars->Lowest()->at(2), 3295.0);
        QCOMPARE(bars->Balancing()->at(0), 3300.0);
        QCOMPARE(bars->Cells()->at(1), 3310.0);
        QCOMPARE(bars->Cells()->at(3) + bars->Balancing()->at(3) + bars->Lowest()->at(3), 0.0);

        // A series switched off is not drawn.
        page->SeriesCheck(TrendSeries::Current)->click();
        // Switching a series off must both mark it as not drawn and clear its points.
        QVERIFY(!page->Chart()->Drawn(TrendSeries::Current));
        QVERIFY(page->Chart()->Points(TrendSeries::Current).isEmpty());
    }

    // 86400 one-second points make a day at about 108 points per column. The spike to 60 and the
    // dip to 40 are neighbours in the same column. They survive only if each column keeps both its
    // minimum and its maximum, which is also why the limit is two points per column.
    void aDayIsReducedToPixelColumnsWithItsExtremes() {
        TrendRing ring;
        for (int64_t i = 0; i < 86400; ++i) {
            float v = 50.0f;
            if (i == 43200) v = 60.0f;  // one pass in a day
            if (i == 43201) v = 40.0f;
            ring.Add(At(kT0 + i * kSecond, v));
        }
        CTrendChart chart;
        chart.resize(800, 400);
        chart.show();
        chart.SetSource(&ring);
        chart.ShowAll();
        QApplication::processEvents();
        const QList<QPointF>& pts = chart.Points(TrendSeries::PackVoltage);
        // The plot area's width in pixels is the number of columns; requiring more than 400 makes
        // the reduction from 86400 points a real one.
        const int columns = static_cast<int>(chart.chart()->plotArea().width());
        QVERIFY(columns > 400);
        QVERIFY(pts.size() <= 2 * columns);
        double lo = 1e9, hi = -1e9;
        for (const QPointF& p : pts) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
        QCOMPARE(hi, 60.0);
        QCOMPARE(lo, 40.0);
        QCOMPARE(NanCount(pts), 0);
    }

    // The first run covers 0 to 599 s and the second starts at 2400 s, a 1800 s pause that must
    // give exactly one NaN. The 60 s zoom sees only the first run, so no gap appears there.
    void aPauseInThePassesBreaksTheLine() {
        TrendRing ring;
        for (int64_t i = 0; i < 600; ++i) ring.Add(At(kT0 + i * kSecond, 50));
        for (int64_t i = 0; i < 600; ++i) ring.Add(At(kT0 + (2400 + i) * kSecond, 51));
        CTrendChart chart;
        chart.resize(800, 400);
        chart.show();
        chart.SetSource(&ring);
        chart.ShowAll();
        QApplication::processEvents();
        QCOMPARE(NanCount(chart.Points(TrendSeries::PackVoltage)), 1);
        // Zoomed in so far that columns are narrower than a pass: still one line.
        chart.SetSpan(kT0, kT0 + 60 * kSecond);
        QCOMPARE(NanCount(chart.Points(TrendSeries::PackVoltage)), 0);
    }

    void zoomPanAndFollow() {
        test::CleanState clean;
        CTrendPage page;
        page.resize(1000, 500);
        page.show();
        // This adds one hour of one-second passes, the last at kT0 + 3599 s.
        for (int64_t i = 0; i < 3600; ++i) page.AddPass(Pack(3300), kT0 + i * kSecond);
        QApplication::processEvents();
        CTrendChart* chart = page.Chart();
        const int64_t last = kT0 + 3599 * kSecond;
        // Following: the newest ten minutes.
        QVERIFY(chart->Follow() && page.FollowButton()->isChecked());
        // Following shows exactly the default span, with the newest pass inside it rather than cut
        // off at the edge.
        QCOMPARE(chart->ToMs() - chart->FromMs(), CTrendChart::kDefaultFollowSpanMs);
        QVERIFY(chart->FromMs() < last && chart->ToMs() > last);

        // The wheel zooms and keeps following.
        const QRectF area = chart->chart()->plotArea();
        const QPoint middle = area.center().toPoint();
        // An angle delta of 120 is one wheel notch. One notch must shrink the span to 0.8 of
        // itself, truncated to whole milliseconds, while still following.
        QWheelEvent wheel(middle, chart->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart->viewport(), &wheel);
        QVERIFY(chart->Follow());
        QCOMPARE(chart->ToMs() - chart->FromMs(),
                 static_cast<int64_t>(CTrendChart::kDefaultFollowSpanMs * 0.8));

        // A drag rectangle zooms into the dragged span and ends following.
        const int x1 = static_cast<int>(area.left() + area.width() * 0.25);
        const int x2 = static_cast<int>(area.left() + area.width() * 0.75);
        const int64_t from = chart->FromMs(), span = chart->ToMs() - chart->FromMs();
        QTest::mousePress(chart->viewport(), Qt::LeftButton, {}, QPoint(x1, middle.y()));
        QTest::mouseMove(chart->viewport(), QPoint(x2, middle.y()));
        QTest::mouseRelease(chart->viewport(), Qt::LeftButton, {}, QPoint(x2, middle.y()));
        QVERIFY(!chart->Follow() && !page.FollowButton()->isChecked());
        QVERIFY(std::abs(chart->FromMs() - (from + span / 4)) < span / 100);
        QVERIFY(std::abs(chart->ToMs() - (from + span * 3 / 4)) < span / 100);

        // A pass does not move a span the user chose.
        const int64_t chosen = chart->FromMs();
        // This pass is newer than anything shown, yet the span chosen by the drag must stay put.
        page.AddPass(Pack(3300), last + kSecond);
        QCOMPARE(chart->FromMs(), chosen);

        // Arrow keys pan; Home shows all; "Follow" brings the newest minutes back.
        QTest::keyClick(chart, Qt::Key_Left);
        // The Left arrow moves the span earlier in time.
        QVERIFY(chart->FromMs() < chosen);
        // Home widens the span to cover every pass, from kT0 to the last.
        QTest::keyClick(chart, Qt::Key_Home);
        QVERIFY(chart->FromMs() <= kT0 && chart->ToMs() >= last);
        page.FollowButton()->click();
        QVERIFY(chart->Follow());
        // Follow jumps back to the newest data, including the pass added at last + 1 s.
        QVERIFY(chart->ToMs() > last + kSecond);
    }

    void aLogOpensWithItsRollOverFileAndSkippedLines() {
        test::CleanState clean;
        test::PromptRecorder prompts;
        QTemporaryDir dir;
        // Only the first file is handed to OpenLogs. The page must find "1#-pack.xls" as its
        // roll-over file by itself and read the 10 rows that continue where pack.xls stops.
        const QString first = dir.filePath(QStringLiteral("pack.xls"));
        WriteLog(first, kT0, 10);
        const QString second = dir.filePath(QStringLiteral("1#-pack.xls"));
        WriteLog(second, kT0 + 10 * kSecond, 10);
        QFile f(second);
        QVERIFY(f.open(QIODevice::Append));
        // The appended line is not a log row, so it must be counted as one skipped line rather
        // than fail the whole open.
        f.write("not a line of the log\r\n");
        f.close();

        CTrendPage page;
        page.resize(1000, 500);
        page.show();
        // A session pass is added first so the test can show that opening a log leaves the session
        // untouched.
        page.AddPass(Pack(3300), kT0);
        QString error;
        QVERIFY2(page.OpenLogs({first}, &error), qPrintable(error));
        QVERIFY(page.ShowingLog());
        // 10 + 10 rows run one second apart from kT0, so the span ends at kT0 + 19 s.
        QCOMPARE(page.SourceLine()->text(),
                 QStringLiteral("pack.xls and 1 more file: %1 to %2, 20 lines, 1 line skipped "
                                "as unreadable")
                     .arg(Stamp(kT0), Stamp(kT0 + 19 * kSecond)));
        QVERIFY(page.Chart()->FromMs() <= kT0 && page.Chart()->ToMs() >= kT0 + 19 * kSecond);
        // The bars show the log's last line: 3309 + 30 mV on cell 4.
        QCOMPARE(page.Bars()->Highest()->at(3), 3339.0);
        // Passes go on into the session meanwhile, and "Session" shows them again.
        page.AddPass(Pack(3300), kT0 + kSecond);
        // A pass that arrives while a log is shown goes into the session without switching the
        // view.
        QVERIFY(page.ShowingLog());
        page.ShowSession();
        QVERIFY(!page.ShowingLog());
        // The session holds the pass added before the log and the one added while it was shown.
        QCOMPARE(page.Session().Size(), size_t(2));
        QVERIFY(page.SourceLine()->text().startsWith(QStringLiteral("Session: 2 passes")));
    }

    void aLogThatCannotBeShownKeepsTheSession() {
        test::CleanState clean;
        QTemporaryDir dir;
        CTrendPage page;
        page.AddPass(Pack(3300), kT0);
        QString error;
        // A file that does not exist fails the open, and its name appears in the error.
        QVERIFY(!page.OpenLogs({dir.filePath(QStringLiteral("missing.xls"))}, &error));
        QVERIFY(error.contains(QStringLiteral("missing.xls")));
        const QString junk = dir.filePath(QStringLiteral("junk.xls"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello\nworld\n");
        f.close();
        // Neither of the two lines reads as a log row, so the open fails and the error counts both
        // as skipped.
        QVERIFY(!page.OpenLogs({junk}, &error));
        QCOMPARE(error,
                 QStringLiteral("junk.xls: no readable line (2 lines skipped as unreadable)"));
        QVERIFY(!page.ShowingLog());
        // After both failures the page still shows the session with its single pass.
        QCOMPARE(page.Session().Size(), size_t(1));
    }

    void thePictureIsWrittenOrRefused() {
        test::CleanState clean;
        QTemporaryDir dir;
        CTrendPage page;
        page.resize(900, 500);
        page.show();
        page.AddPass(Pack(3300), kT0);
        QApplication::processEvents();
        QString error;
        const QString png = dir.filePath(QStringLiteral("t.png"));
        // The PNG on disk must have the same size as Picture(); its width above 800 follows from
        // the 900-pixel page.
        QVERIFY(page.SavePicture(png, &error));
        const QImage image(png);
        QCOMPARE(image.size(), page.Picture().size());
        QVERIFY(image.width() > 800);
        // Saving into a directory that does not exist must fail, with the path named in the error.
        QVERIFY(!page.SavePicture(dir.filePath(QStringLiteral("no/such/dir/t.png")), &error));
        QVERIFY(error.contains(QStringLiteral("no/such/dir")));
    }

    void plotWritesThePictureWithoutAWindow() {
        test::CleanState clean;
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("day.xls"));
        WriteLog(log, kT0, 120);
        // This runs the built program in a child process, so its exit codes and files can be
        // checked from outside.
        const QString program = QStringLiteral(KXR_BINARY_DIR "/gui/kxrtools");
        auto run = [&](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Removing QT_QPA_PLATFORM and DISPLAY forces the program to pick its platform itself
            // with no display.
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the program chooses offscreen
            env.remove(QStringLiteral("DISPLAY"));
            p.setProcessEnvironment(env);
            p.start(program, args);
            // run gives -1 if the child does not finish within 30 s or does not exit normally;
            // otherwise it gives the exit code.
            if (!p.waitForFinished(30000)) return -1;
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        const QString png = dir.filePath(QStringLiteral("day.png"));
        QCOMPARE(run({QStringLiteral("--plot"), log, QStringLiteral("--out"), png,
                      QStringLiteral("--size"), QStringLiteral("800x500")}),
                 0);
        // --size sets the picture's size in pixels exactly.
        QCOMPARE(QImage(png).size(), QSize(800, 500));

        const QString none = dir.filePath(QStringLiteral("none.png"));
        QCOMPARE(run({QStringLiteral("--plot"), dir.filePath(QStringLiteral("missing.xls")),
                      QStringLiteral("--out"), none}),
                 4);
        QVERIFY(!QFile::exists(none));
        QCOMPARE(run({QStringLiteral("--plot"), log, QStringLiteral("--out"), none,
                      QStringLiteral("--size"), QStringLiteral("10x10")}),
                 2);
        // Both a 10x10 size and a missing --out give exit code 2.
        QCOMPARE(run({QStringLiteral("--plot"), log}), 2);
    }
};

QTEST_MAIN(TrendPageTest)
#include "trend_page_test.moc"
