// The "Calibration " page: its rows, the readings from the status record (and from the main
// window's passes), and its buttons against the virtual board through the prompt recorder:
// references that the board reports after storing, refused input, failed exchanges, the port
// wait, and a window that keeps running its event loop while the exchange runs.
#include "calibration_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "bms_tool_dlg.h"
#include "gui_test_support.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "link/worker_slot.h"
#include "prompt_recorder.h"
#include "service/calibration_texts.h"
#include "service/service_port.h"
#include "sim/service_registers.h"
#include "template_builder.h"

using namespace kxr;
using namespace kxr::gui;
using namespace kxr::gui::calib;

namespace {

constexpr int kBoardPort = 7;
constexpr int kExchangeTimeoutMs = 8000;
constexpr int kPassTimeoutMs = 8000;
constexpr int kRowsPerColumn = 8;

QLineEdit* Box(const QWidget& page, int id) {
    return Control<QLineEdit>(&page, id);
}
QString BoxText(const QWidget& page, int id) {
    return Box(page, id)->text();
}
void Type(QWidget& page, int id, const QString& text) {
    Box(page, id)->setText(text);
}
QPushButton* Button(const QWidget& page, int id) {
    return Control<QPushButton>(&page, id);
}

constexpr int kButtons[] = {kCalibrate, kIdle, kChargeCurrent, kDischargeCurrent};

bool ButtonsEnabled(const QWidget& page) {
    for (int id : kButtons)
        if (!Button(page, id)->isEnabled()) return false;
    return true;
}
bool ButtonsDisabled(const QWidget& page) {
    for (int id : kButtons)
        if (Button(page, id)->isEnabled()) return false;
    return true;
}

sim::PackConfig Pack(int cells, int sensors) {
    sim::PackConfig c;
    c.cells = cells;
    c.sensors = sensors;
    return c;
}

// A page on COM7 with a frozen virtual board behind it.
struct PageOnBoard {
    explicit PageOnBoard(const sim::PackConfig& config = Pack(4, 2)) : board(kBoardPort, config) {
        board.board->Board().SetFrozen(true);
        CommSettings.CommPortNum = kBoardPort - 1;
    }
    sim::VirtualBoard& Board() { return board.board->Board(); }
    sim::PackState Reported() {
        sim::PackState p;
        Board().WithState([&](sim::BoardState& s) { p = sim::ReportedPack(s); });
        return p;
    }
    // Clicks `id` and waits for the exchange's outcome.
    bool Run(int id) {
        const size_t before = prompts.messages.size();
        Button(page, id)->click();
        return test::WaitFor([&] { return !page.Busy() && prompts.messages.size() > before; },
                             kExchangeTimeoutMs);
    }
    const test::PromptRecorder::Message& Last() const { return prompts.messages.back(); }

    test::CleanState clean;
    test::BoardOnPort board;
    test::PromptRecorder prompts;
    CCalibrationPage page;
};

}  // namespace

class CalibrationPageTest : public QObject {
    Q_OBJECT

  private slots:
    // Four columns of eight cells and a fifth of NTC rows: each row its label, a read-only
    // reading and a reference box, left to right on one line; rows and columns in order.
    void rowsSitInTheirColumns() {
        test::CleanState clean;
        CCalibrationPage page;
        const QList<QLabel*> labels = page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        // The nearest label to the left of a box, on its line.
        auto labelLeftOf = [&](const QWidget* box) {
            const QLabel* nearest = nullptr;
            for (const QLabel* l : labels)
                if (l->geometry().right() < box->x() && l->geometry().bottom() > box->y() &&
                    l->y() < box->geometry().bottom() && (!nearest || l->x() > nearest->x()))
                    nearest = l;
            return nearest ? nearest->text() : QString();
        };
        struct Row {
            int reading, reference;
            QString label;
        };
        std::vector<std::vector<Row>> columns(5);
        for (int n = 1; n <= kMaxCells; ++n)
            columns[(n - 1) / kRowsPerColumn].push_back(
                {CellReadingId(n), CellReferenceId(n), QString::fromStdString(CellLabel(n))});
        for (int k = 1; k <= kMaxTemps; ++k)
            columns[4].push_back(
                {NtcReadingId(k), NtcReferenceId(k), QString::fromStdString(NtcLabel(k))});
        for (size_t c = 0; c < columns.size(); ++c) {
            for (size_t r = 0; r < columns[c].size(); ++r) {
                const Row& row = columns[c][r];
                QLineEdit* reading = Box(page, row.reading);
                QLineEdit* reference = Box(page, row.reference);
                QVERIFY2(reading && reference, qPrintable(row.label));
                QVERIFY(reading->isReadOnly() && !reference->isReadOnly());
                QCOMPARE(reference->y(), reading->y());
                QVERIFY(reading->geometry().right() < reference->x());
                QCOMPARE(labelLeftOf(reading), row.label);
                // One line per row across the columns, one x per column.
                QCOMPARE(reading->y(), Box(page, columns[0][r].reading)->y());
                QCOMPARE(reading->x(), Box(page, columns[c][0].reading)->x());
                if (r > 0)
                    QVERIFY(reading->y() >
                            Box(page, columns[c][r - 1].reading)->geometry().bottom());
                if (c > 0)
                    QVERIFY(reading->x() >
                            Box(page, columns[c - 1][r].reference)->geometry().right());
            }
        }
        for (int n = 1; n <= kMaxCells; ++n)
            QCOMPARE(BoxText(page, CellReferenceId(n)), QStringLiteral("0"));
        for (int k = 1; k <= kMaxTemps; ++k) QCOMPARE(BoxText(page, NtcReferenceId(k)), QString());

        QVERIFY(Box(page, kCurrentReading)->isReadOnly());
        QCOMPARE(labelLeftOf(Box(page, kCurrentReading)), QStringLiteral("Current"));
        QCOMPARE(BoxText(page, kChargeReference), QStringLiteral("0"));
        QCOMPARE(BoxText(page, kDischargeReference), QStringLiteral("0"));
        QCOMPARE(Button(page, kCalibrate)->text(), QStringLiteral("Calibration "));
        QCOMPARE(Button(page, kIdle)->text(), QStringLiteral("Idle"));
        QCOMPARE(Button(page, kChargeCurrent)->text(), QStringLiteral("Charge Current"));
        QCOMPARE(Button(page, kDischargeCurrent)->text(), QStringLiteral("Discharge Current"));
    }

    void showReadingsFillsUpToTheCounts_data() {
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("temps");
        QTest::addColumn<int>("rawCurrent");
        QTest::addColumn<QString>("current");
        QTest::newRow("13 cells, 3 sensors, charging") << 13 << 3 << 250 << "2500";
        QTest::newRow("more than the rows, discharging") << 40 << 9 << 0xFFF6 << "-100";
    }
    void showReadingsFillsUpToTheCounts() {
        QFETCH(int, cells);
        QFETCH(int, temps);
        QFETCH(int, rawCurrent);
        QFETCH(QString, current);
        test::CleanState clean;
        CCalibrationPage page;
        PackStatus s;
        for (int i = 0; i < kMaxCells; ++i) s.CellVoltage[i] = static_cast<uint16_t>(3000 + i);
        for (int k = 0; k < kMaxTemps; ++k)
            s.Temperature[k] = static_cast<uint16_t>(2731 - 5 + 100 * k);
        s.CellCount = static_cast<uint8_t>(cells);
        s.TempCount = static_cast<uint8_t>(temps);
        s.Current = static_cast<uint32_t>(rawCurrent);
        // A full record first, so that the rows beyond the counts must be emptied.
        PackStatus full = s;
        full.CellCount = kMaxCells;
        full.TempCount = kMaxTemps;
        page.ShowReadings(full);
        page.ShowReadings(s);
        for (int n = 1; n <= kMaxCells; ++n)
            QCOMPARE(BoxText(page, CellReadingId(n)),
                     n <= cells ? QStringLiteral("%1mV").arg(3000 + n - 1) : QString());
        const QStringList ntc = {"-0.5C", "9.5C",  "19.5C", "29.5C",
                                 "39.5C", "49.5C", "59.5C", "69.5C"};
        for (int k = 1; k <= kMaxTemps; ++k)
            QCOMPARE(BoxText(page, NtcReadingId(k)), k <= temps ? ntc[k - 1] : QString());
        QCOMPARE(BoxText(page, kCurrentReading), current);
    }

    // The main window's passes fill the page; a cell reference typed there is written, stored,
    // and the next pass shows the board reporting it.
    void aReferenceCalibratesAndThePassesShowIt() {
        test::CleanState clean;
        test::BoardOnPort board(kBoardPort, Pack(5, 2));
        board.board->Board().SetFrozen(true);
        test::PromptRecorder prompts;
        CBmsToolDlg w;
        CommSettings.CommPortNum = kBoardPort - 1;  // after the window has read its settings
        auto* page = w.findChild<CCalibrationPage*>();
        QVERIFY(page);
        const sim::PackState pack = board.board->Board().Pack();
        QCOMPARE(BoxText(*page, CellReadingId(1)), QString());
        Control<QPushButton>(&w, mainwnd::kStartButton)->click();
        QVERIFY(test::WaitFor([&] { return !BoxText(*page, CellReadingId(1)).isEmpty(); },
                              kPassTimeoutMs));
        QCOMPARE(BoxText(*page, CellReadingId(5)), QStringLiteral("%1mV").arg(pack.cellMv[4]));
        QCOMPARE(BoxText(*page, CellReadingId(6)), QString());
        QCOMPARE(BoxText(*page, NtcReadingId(2)),
                 QString::asprintf("%0.1fC", (pack.temperature[1] - 2731) * 0.1));
        QCOMPARE(BoxText(*page, kCurrentReading), QString::number(pack.current * 10));
        QVERIFY(pack.cellMv[2] != 3300);

        // The page waits for a free port between passes.
        Type(*page, CellReferenceId(3), QStringLiteral("3300"));
        Button(*page, kCalibrate)->click();
        QVERIFY(ButtonsDisabled(*page));
        QVERIFY(test::WaitFor([&] { return !prompts.messages.empty(); }, kExchangeTimeoutMs));
        QCOMPARE(prompts.messages[0].text, QStringLiteral("校准成功!"));
        QCOMPARE(prompts.messages[0].caption, QStringLiteral("Prompt"));
        QCOMPARE(prompts.messages[0].icon, gui::PromptIcon::Information);
        QVERIFY(ButtonsEnabled(*page));
        QVERIFY(test::WaitFor(
            [&] { return BoxText(*page, CellReadingId(3)) == QStringLiteral("3300mV"); },
            kPassTimeoutMs));
        QCOMPARE(BoxText(*page, CellReferenceId(3)),
                 QStringLiteral("3300"));  // the reference stays
        Control<QPushButton>(&w, mainwnd::kStopButton)->click();
    }

    // NTC rows take the set bits of the board's mask in order: with mask 0x05, row 1 is sensor 1
    // and row 2 is sensor 3; an empty row is skipped.
    void ntcRowsFollowTheMask() {
        PageOnBoard p(Pack(4, 3));
        p.Board().WithState([](sim::BoardState& s) { s.params.SetReg(0x2E, 0x05); });
        const uint16_t sensor2 = p.Reported().temperature[1];
        Type(p.page, NtcReferenceId(1), QStringLiteral("25.0"));
        Type(p.page, NtcReferenceId(2), QStringLiteral("30.5"));
        QVERIFY(p.Run(kCalibrate));
        QCOMPARE(p.Last().text, QStringLiteral("校准成功!"));
        const sim::PackState after = p.Reported();
        QCOMPARE(after.temperature[0], uint16_t(2981));
        QCOMPARE(after.temperature[1], sensor2);
        QCOMPARE(after.temperature[2], uint16_t(3036));
    }

    // What the board refuses, and a port that is not there, come back as the page's messages;
    // the buttons work again afterwards.
    void failedExchangesAreReported() {
        PageOnBoard p(Pack(4, 2));
        // Cells 3 and 7 on a 4-cell board: cell 7 is refused, and the last failure is shown.
        Type(p.page, CellReferenceId(3), QStringLiteral("3300"));
        Type(p.page, CellReferenceId(7), QStringLiteral("3300"));
        QVERIFY(p.Run(kCalibrate));
        QCOMPARE(p.Last().text, QStringLiteral("校准第7节失败!"));
        QCOMPARE(p.Last().caption, QStringLiteral("Prompt"));
        QCOMPARE(p.Reported().cellMv[2], uint16_t(3300));  // the other write still counted
        QVERIFY(ButtonsEnabled(p.page));

        // Nothing to write: the setting mode is entered and left all the same.
        Type(p.page, CellReferenceId(3), QStringLiteral("0"));
        Type(p.page, CellReferenceId(7), QStringLiteral("0"));
        QVERIFY(p.Run(kCalibrate));
        QCOMPARE(p.Last().text, QStringLiteral("所有数值都为0，校准无效"));

        // The board does not confirm leaving the setting mode: that hides everything else.
        p.Board().AddFault(sim::Fault{sim::FaultKind::ErrorStatus, 0, 0x01, 1});
        QVERIFY(p.Run(kIdle));
        QCOMPARE(p.Last().text, QStringLiteral("Unkown error occured!"));

        CommSettings.CommPortNum = 199;  // COM200: no device behind it
        QVERIFY(p.Run(kIdle));
        QCOMPARE(p.Last().text, QStringLiteral("打开串口失败, 请重试!"));
        QCOMPARE(p.Last().caption, QStringLiteral("Error"));
        QCOMPARE(p.Last().icon, gui::PromptIcon::Error);
        QVERIFY(ButtonsEnabled(p.page));
        QCOMPARE(IsPortFree(), 1);
    }

    // Refused presses show their message and start nothing: no wait, no frame.
    void refusedInputStartsNothing_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rawCurrent");  // -1: no reading has arrived
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        const QString app = QApplication::applicationDisplayName();
        const int error = int(gui::PromptIcon::Error);
        QTest::newRow("letters in a cell box")
            << kCalibrate << CellReferenceId(5) << "33a0" << 0 << kNotUnsignedText << app
            << int(gui::PromptIcon::Warning);
        QTest::newRow("empty discharge box")
            << kChargeCurrent << int(kDischargeReference) << "" << 0 << kNotUnsignedText << app
            << int(gui::PromptIcon::Warning);
        QTest::newRow("NTC text without a number")
            << kCalibrate << NtcReferenceId(2) << "abc" << 0 << "NTC2参考温度不是有效数字!"
            << "Error" << error;
        QTest::newRow("charge reference 99")
            << kChargeCurrent << int(kChargeReference) << "99" << 0 << "不能使用0电流校准"
            << "????" << error;
        QTest::newRow("charging while discharging")
            << kChargeCurrent << int(kChargeReference) << "2000" << 0xFFFF
            << "正在放电中，不能校准充电电流！"
            << "????" << error;
        QTest::newRow("discharge reference 0")
            << kDischargeCurrent << int(kDischargeReference) << "0" << 0 << "不能使用0电流校准"
            << "????" << error;
        QTest::newRow("discharging while charging")
            << kDischargeCurrent << int(kDischargeReference) << "2000" << 11
            << "正在充电中，不能校准放电电流！"
            << "????" << error;
        QTest::newRow("no reading yet") << kDischargeCurrent << int(kDischargeReference) << "2000"
                                        << -1 << kNoCurrentReadingText << "????" << error;
    }
    void refusedInputStartsNothing() {
        QFETCH(int, button);
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(int, rawCurrent);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        PageOnBoard p;
        if (rawCurrent >= 0) {
            PackStatus s;
            s.Current = static_cast<uint32_t>(rawCurrent);
            p.page.ShowReadings(s);
        }
        Type(p.page, CellReferenceId(1), QStringLiteral("3300"));
        Type(p.page, box, typed);
        Button(p.page, button)->click();
        QCOMPARE(p.prompts.messages.size(), size_t(1));
        QCOMPARE(p.Last().text, text);
        QCOMPARE(p.Last().caption, caption);
        QCOMPARE(int(p.Last().icon), icon);
        QVERIFY(!p.page.Busy() && ButtonsEnabled(p.page));
        QTest::qWait(100);
        int writes = -1;
        bool setting = true;
        p.Board().WithState([&](sim::BoardState& s) {
            writes = s.service.calibrationWrites + s.service.refusedWrites;
            setting = s.params.settingMode;
        });
        QCOMPARE(writes, 0);
        QVERIFY(!setting);
    }

    // Another exchange holds the port: the page waits and runs once it is free, or gives up
    // after five seconds.
    void theButtonWaitsForTheBusyPort() {
        PageOnBoard p;
        SetPortBusy();
        Button(p.page, kIdle)->click();
        QTest::qWait(300);
        QVERIFY(p.page.Busy() && ButtonsDisabled(p.page) && p.prompts.messages.empty());
        ClearPortBusy();
        QVERIFY(test::WaitFor([&] { return !p.prompts.messages.empty(); }, kExchangeTimeoutMs));
        QCOMPARE(p.Last().text, QStringLiteral("校准成功!"));

        SetPortBusy();
        const uint32_t t0 = TickCount();
        // Once the wait has ticked a few times, the core's clock moves to its limit.
        QTimer::singleShot(50, [&] { p.clean.Advance(std::chrono::milliseconds(5000)); });
        Button(p.page, kIdle)->click();
        QVERIFY(
            test::WaitFor([&] { return p.prompts.messages.size() == 2; }, 2 * kExchangeTimeoutMs));
        QVERIFY(TickCount() - t0 >= 5000);
        QCOMPARE(p.Last().text, QStringLiteral("串口已经被占用, 请重试!"));
        QCOMPARE(p.Last().caption, QStringLiteral("Error"));
        QVERIFY(!p.page.Busy() && ButtonsEnabled(p.page));
        ClearPortBusy();
    }

    // Closing the window mid-exchange: the page waits for its worker, which releases the
    // port, and the completion queued to the page is dropped with it.
    void thePageCanCloseDuringAnExchange() {
        test::CleanState clean;
        clean.UseRealTime();  // the page closes while the exchange runs
        test::BoardOnPort board(kBoardPort);
        CommSettings.CommPortNum = kBoardPort - 1;
        test::PromptRecorder prompts;
        auto page = std::make_unique<CCalibrationPage>();
        Button(*page, kIdle)->click();
        QVERIFY(test::WaitFor([] { return IsPortFree() == 0; }, kExchangeTimeoutMs));
        page.reset();
        QCOMPARE(IsPortFree(), 1);
        QVERIFY(!LatestWorkerRunning());
        QTest::qWait(50);
        QVERIFY(prompts.messages.empty());
    }

    // The exchange runs on a worker: a timer on the window's thread keeps firing while it runs
    // (it takes over a second, most of it the board's store wait).
    void theWindowKeepsRunningDuringACalibration() {
        PageOnBoard p;
        p.clean.UseRealTime();  // the window's timer is counted while the exchange runs
        Type(p.page, CellReferenceId(2), QStringLiteral("3350"));
        QTimer beat;
        int beats = 0;
        qint64 longestGapMs = 0;
        QElapsedTimer sinceBeat;
        connect(&beat, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceBeat.restart());
            ++beats;
        });
        QElapsedTimer run;
        run.start();
        sinceBeat.start();
        beat.start(10);
        QVERIFY(p.Run(kCalibrate));
        beat.stop();
        QCOMPARE(p.Last().text, QStringLiteral("校准成功!"));
        QVERIFY(run.elapsed() >= 1000);
        // Generous bounds: an exchange on this thread would stop the timer for over a second.
        QVERIFY2(longestGapMs < 500, qPrintable(QString::number(longestGapMs)));
        QVERIFY(beats >= 20);
    }
};

QTEST_MAIN(CalibrationPageTest)
#include "calibration_page_test.moc"
