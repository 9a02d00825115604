// The main window: start state, the monitoring cycle against the virtual board, the log
// switch through the prompt recorder, the keyboard, the tabs.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "bms_tool_dlg.h"
#include "dialog_units.h"
#include "gui_test_support.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "link/worker_slot.h"
#include "pack_info_page.h"
#include "page_tab_ctrl.h"
#include "platform/local_clock.h"
#include "platform/port_names.h"
#include "prompt_recorder.h"
#include "template_builder.h"

using namespace kxr;
using namespace kxr::gui;
using namespace kxr::gui::mainwnd;

namespace {

// COM7. The settings store it as index 6.
constexpr int kBoardPort = 7;
// Upper bound for waiting on a single monitoring pass.
constexpr int kPassTimeoutMs = 8000;

QString LabelText(const CBmsToolDlg& w, int id) {
    return Control<QLabel>(&w, id)->text();
}
QString PackEdit(const CBmsToolDlg& w, int id) {
    return Control<QLineEdit>(w.PackInfoPage(), id)->text();
}
// isHidden() reports an explicit hide and does not depend on the parent being shown, so it works
// on a window that was never shown.
bool Hidden(const CBmsToolDlg& w, int id) {
    return FindControl(&w, id)->isHidden();
}
void Click(CBmsToolDlg& w, int id) {
    QTest::mouseClick(Control<QAbstractButton>(&w, id), Qt::LeftButton);
}

// Five cells and two sensors, so the cell list is expected to have five rows.
sim::PackConfig SmallPack() {
    sim::PackConfig c;
    c.cells = 5;
    c.sensors = 2;
    return c;
}

// A window scanning a virtual board on COM7, its pack frozen so the figures can be compared.
struct Scanning {
    // Members are built in declaration order, so the clean state and the board exist before the
    // window is constructed. The window is destroyed first.
    test::CleanState clean;
    test::BoardOnPort board{kBoardPort, SmallPack()};
    test::PromptRecorder prompts;
    CBmsToolDlg w;
    Scanning() {
        // A frozen pack keeps its values between the pass and the comparison, so the figures match
        // exactly.
        board.board->Board().SetFrozen(true);
        // The zero-based index for kBoardPort: 7 − 1 = 6.
        CommSettings.CommPortNum = kBoardPort - 1;
    }
    sim::VirtualBoard& Board() { return board.board->Board(); }
    // Polls the scan status label until it matches `text` or `ms` elapses.
    bool WaitStatus(const char* text, int ms = kPassTimeoutMs) {
        return test::WaitFor(
            [&] { return LabelText(w, kScanStatusLine) == QString::fromUtf8(text); }, ms);
    }
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void startState() {
        test::CleanState clean;
        CBmsToolDlg w;
        QCOMPARE(w.windowTitle(), QStringLiteral("KXRTools V1.1"));
        // The window offers neither a minimise nor a maximise button.
        QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(Hidden(w, kStopButton) && !Hidden(w, kStartButton));
        QCOMPARE(LabelText(w, kScanStatusLine), QStringLiteral("NO Connected!"));
        QCOMPARE(LabelText(w, kPortStatusLine), QStringLiteral("Invalid Comm Port!"));
        // The clock label stays empty until the first one-second tick.
        QCOMPARE(LabelText(w, kClock), QString());  // the first time shows a second after start
        QStringList titles;
        for (int i = 0; i < w.TabCtrl()->GetItemCount(); ++i) titles << w.TabCtrl()->Title(i);
        QCOMPARE(titles, QStringList({QStringLiteral("Pack Info"), QStringLiteral("Setting"),
                                      QStringLiteral("Calibration "),
                                      QStringLiteral("OtherFunction"), QStringLiteral("Trend")}));
        // Every control at its template position, in pixels of the dialog font's units.
        const DluMetrics m = MetricsForFont(w.font());
        // Both unit sizes must be positive, or every converted geometry would collapse to zero.
        QVERIFY(m.cx > 0 && m.cy > 0);
        // The template is 653×375 dialog units, converted with the dialog font's metrics.
        QCOMPARE(w.size(), QSize(DluToPixelsX(653, m), DluToPixelsY(375, m)));
        QCOMPARE(FindControl(&w, kTabCtrl)->geometry(), DluToPixels(0, 38, 653, 318, m));
        QCOMPARE(FindControl(&w, kSaveDataCheck)->geometry(), DluToPixels(482, 19, 52, 10, m));
        QCOMPARE(FindControl(&w, kClock)->geometry(), DluToPixels(553, 360, 98, 8, m));

        // A fixed time source lets the clock text be compared exactly. The 3 s timeout allows for
        // the first tick.
        SetLocalTimeSource([] { return LocalTime{2024, 1, 31, 9, 5, 7}; });
        QTRY_COMPARE_WITH_TIMEOUT(LabelText(w, kClock), QStringLiteral("2024-01-31 09:05:07"),
                                  3000);
    }

    // The file is written before the window is built, because the window reads it on construction.
    // The stored 32 is shown as COM33, in the English label form.
    void portStatusFromTheSettingsFile() {
        test::CleanState clean;
        QFile f(clean.ComfigFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[SerilSet]\r\nCommPortNum=32\r\nBaudRate=115200\r\nDataBit=8\r\n");
        f.close();
        CBmsToolDlg w;
        QCOMPARE(LabelText(w, kPortStatusLine),
                 QStringLiteral("Comm:COM33,Baudrate:115200,Data:8"));
        QCOMPARE(CommSettings.BaudRate, 115200);
    }

    void startWithoutAPortRefuses() {
        test::CleanState clean;
        test::PromptRecorder prompts;
        CBmsToolDlg w;
        Click(w, kStartButton);
        // Exactly one error prompt appears, and the Start/Stop buttons and COM button stay as they
        // were.
        QCOMPARE(prompts.messages.size(), size_t(1));
        QCOMPARE(prompts.messages[0].text,
                 QStringLiteral("Invalid Comm Port,Please Check Comm Port Setting"));
        QCOMPARE(prompts.messages[0].caption, QStringLiteral("Error"));
        QCOMPARE(prompts.messages[0].icon, PromptIcon::Error);
        QVERIFY(!Hidden(w, kStartButton) && Hidden(w, kStopButton));
        QVERIFY(FindControl(&w, kComButton)->isEnabled());
        // After more than a tick interval, ReadStatus is still 0, so no pass ever began.
        QTest::qWait(1300);
        QCOMPARE(w.ReadStatus(), 0);
    }

    void aPassShowsThePack() {
        Scanning s;
        Click(s.w, kStartButton);
        QVERIFY(Hidden(s.w, kStartButton) && !Hidden(s.w, kStopButton));
        QVERIFY(!FindControl(&s.w, kComButton)->isEnabled());
        // No pass at once: the first one comes with the first tick.
        QTest::qWait(600);
        QCOMPARE(s.w.ReadStatus(), 0);
        QVERIFY(s.WaitStatus("Read Success"));
        QTRY_COMPARE(PackEdit(s.w, packinfo::kCycle), QString::number(s.Board().Pack().cycles));

        const sim::PackState pack = s.Board().Pack();
        // The voltage is held in hundredths of a volt, for example 1850 → "18.50".
        QCOMPARE(PackEdit(s.w, packinfo::kPackVoltage),
                 QString::asprintf("%0.2f", pack.packVoltage * 0.01));
        QCOMPARE(PackEdit(s.w, packinfo::kHardwareVersion),
                 QString::fromStdString(pack.hardwareVersion));
        QTableWidget* list = s.w.PackInfoPage()->CellList();
        QCOMPARE(list->rowCount(), 5);
        // Cell voltages are in millivolts and shown with three decimals, for example 3712 →
        // "3.712".
        QCOMPARE(list->item(4, 1)->text(), QString::asprintf("%0.3f", pack.cellMv[4] * 0.001));
        // Temperatures are in tenths of a kelvin, offset by 2731, for example 2981 → (2981 − 2731)
        // × 0.1 = "25.0".
        QCOMPARE(list->item(1, 3)->text(),
                 QString::asprintf("%0.1f", (pack.temperature[1] - 2731) * 0.1));

        // The next pass brings the board's new state.
        s.Board().EditPack([](sim::PackState& p) { p.cycles = 777; });
        QTRY_COMPARE_WITH_TIMEOUT(PackEdit(s.w, packinfo::kCycle), QStringLiteral("777"),
                                  kPassTimeoutMs);
        Click(s.w, kStopButton);
        QCOMPARE(LabelText(s.w, kScanStatusLine), QStringLiteral("Scan Stop!"));
        QVERIFY(!Hidden(s.w, kStartButton) && FindControl(&s.w, kComButton)->isEnabled());
    }

    void stopDuringAPassStillShowsItsData() {
        Scanning s;
        // The delay fault on register 0x03 keeps the pass running long enough for STOP to land
        // inside it, which needs the real clock.
        s.clean.UseRealTime();  // STOP is pressed while the pass runs
        s.Board().AddFault(sim::Fault{sim::FaultKind::Delay, 700, 0x03, sim::kUntilCleared});
        Click(s.w, kStartButton);
        QVERIFY(s.WaitStatus("Reading Data..."));
        Click(s.w, kStopButton);
        // The button writes "Scan Stop!" at once. The pass that was running later replaces it with
        // "Stop Scan!", which is a different string.
        QCOMPARE(LabelText(s.w, kScanStatusLine), QStringLiteral("Scan Stop!"));
        QVERIFY(s.WaitStatus("Stop Scan!"));
        QTRY_COMPARE(PackEdit(s.w, packinfo::kCycle), QString::number(s.Board().Pack().cycles));
        // And no further pass starts.
        JoinLatestWorker();
        QTest::qWait(1300);
        QVERIFY(!LatestWorkerRunning());
        QCOMPARE(LabelText(s.w, kScanStatusLine), QStringLiteral("Stop Scan!"));
    }

    void unreadableAnswersChangeNoView_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("status");
        // Only register 0x05 answers: the pass read nothing of the pack.
        QTest::newRow("silent 0x03 and 0x04") << int(sim::FaultKind::Silence) << "Reading Data...";
        QTest::newRow("bad checksums")
            << int(sim::FaultKind::BadChecksum) << "Read Success, Data CheckSum Error...";
    }
    void unreadableAnswersChangeNoView() {
        QFETCH(int, fault);
        QFETCH(QString, status);
        Scanning s;
        // With bad checksums, "Reading Data..." shows only while the pass runs.
        if (fault == int(sim::FaultKind::BadChecksum)) s.clean.UseRealTime();
        // The same fault kind is applied to both registers 0x03 and 0x04 until it is cleared.
        for (int reg : {0x03, 0x04})
            s.Board().AddFault(sim::Fault{sim::FaultKind(fault), 0, reg, sim::kUntilCleared});
        Click(s.w, kStartButton);
        QVERIFY(s.WaitStatus("Reading Data..."));
        // The pass ends after the 0x05 read: WM_PACK_DATA arrives and shows nothing.
        QVERIFY(
            test::WaitFor([&] { return !LatestWorkerRunning() && IsPortFree(); }, kPassTimeoutMs));
        QTest::qWait(50);
        QCOMPARE(LabelText(s.w, kScanStatusLine), status);
        // Each view keeps its initial value: "0.0", an empty version string and kInitialRows rows.
        QCOMPARE(PackEdit(s.w, packinfo::kPackVoltage), QStringLiteral("0.0"));
        QCOMPARE(PackEdit(s.w, packinfo::kHardwareVersion), QString());
        QCOMPARE(s.w.PackInfoPage()->CellList()->rowCount(), packinfo::kInitialRows);
        Click(s.w, kStopButton);
    }

    void aPortThatCannotBeOpened() {
        test::CleanState clean;
        test::PromptRecorder prompts;
        CBmsToolDlg w;
        // Stored index 199 is COM200.
        CommSettings.CommPortNum = 199;  // COM200: no device behind it
        Click(w, kStartButton);
        QVERIFY(test::WaitFor(
            [&] {
                return LabelText(w, kScanStatusLine) ==
                       QStringLiteral("Open Invalid Comm Port Error");
            },
            3000));
        // Once the device appears, the next tick reads it: the scan went on trying.
        QTest::qWait(1200);
        QCOMPARE(PackEdit(w, packinfo::kPackVoltage), QStringLiteral("0.0"));
        test::BoardOnPort board(200);
        QVERIFY(test::WaitFor(
            [&] { return LabelText(w, kScanStatusLine) == QStringLiteral("Read Success"); },
            kPassTimeoutMs));
        Click(w, kStopButton);
        // A failed open is reported only on the status line, never through a prompt.
        QVERIFY(prompts.messages.empty());
    }

    void aBusyPortSkipsTheTick() {
        Scanning s;
        // While the port is marked busy, each tick is skipped: 2.3 s pass with ReadStatus still 0.
        SetPortBusy();  // another exchange holds the line
        Click(s.w, kStartButton);
        QTest::qWait(2300);
        QCOMPARE(s.w.ReadStatus(), 0);
        ClearPortBusy();
        QVERIFY(s.WaitStatus("Read Success"));
        Click(s.w, kStopButton);
    }

    void saveDataAsksForAFileAndLogsEveryPass() {
        Scanning s;
        // The fixed date gives the suggested file name Record20240131.xls.
        SetLocalTimeSource([] { return LocalTime{2024, 1, 31, 9, 5, 7}; });
        auto* box = Control<QCheckBox>(&s.w, kSaveDataCheck);

        // Cancelled: the box is unticked again, nothing is logged.
        box->click();
        QCOMPARE(s.prompts.fileRequests.size(), size_t(1));
        const FileDialogSpec& r = s.prompts.fileRequests[0];
        QVERIFY(r.save);
        QCOMPARE(QString::fromStdString(r.initialName), QStringLiteral("Record20240131.xls"));
        QCOMPARE(QString::fromStdString(r.defaultExtension), QStringLiteral("xls"));
        QCOMPARE(QString::fromStdString(r.filter),
                 QStringLiteral("Data files(*.xls)|*.xls|All files(*.*)|*.*||"));
        QVERIFY(r.promptOverwrite && r.promptCreate && r.hideReadOnly && r.resizable &&
                !r.mustExist);
        QVERIFY(!box->isChecked() && !s.w.Logging());

        // A file that cannot be created.
        s.prompts.QueueFile(s.clean.Dir() + QStringLiteral("/no/such/dir/log.xls"));
        box->click();
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QCOMPARE(s.prompts.messages[0].text, QStringLiteral("Open file error!"));
        QCOMPARE(s.prompts.messages[0].caption, QStringLiteral("Error"));
        QCOMPARE(s.prompts.messages[0].icon, PromptIcon::Error);
        QVERIFY(!box->isChecked() && !s.w.Logging());

        // A good file, emptied first; then a header and one line per pass with data.
        const QString path = s.clean.Dir() + QStringLiteral("/pack.xls");
        // The old contents must be gone once logging starts: the size check below expects 0.
        test::WriteFile(path, "old contents");
        s.prompts.QueueFile(path);
        box->click();
        QVERIFY(box->isChecked() && s.w.Logging());
        QCOMPARE(QFileInfo(path).size(), 0);
        Click(s.w, kStartButton);
        QVERIFY(test::WaitFor([&] { return s.w.Log().Rows() >= 3; }, 2 * kPassTimeoutMs));
        Click(s.w, kStopButton);
        JoinLatestWorker();
        QTest::qWait(50);
        const QList<QByteArray> lines = test::ReadFile(path).split('\n');
        QVERIFY(lines.size() >= 3);
        QVERIFY(lines[0].startsWith("Date\t"));
        QVERIFY(lines[0].contains("Cell5\tAverage Cell\t"));
        QVERIFY(lines[1].startsWith("2024-01-31\t09:05:07\t"));
        // Each row ends with a tab and CR. Splitting on '\n' leaves the "\r" at the end.
        QVERIFY(lines[1].endsWith("\t\r"));

        // Unticked: logging stops, the file stays.
        const qint64 size = QFileInfo(path).size();
        box->click();
        QVERIFY(!s.w.Logging());
        // Only the three clicks that ticked the box asked for a file. Unticking did not.
        QCOMPARE(s.prompts.fileRequests.size(), size_t(3));
        // A direct OnPackData call after logging stops must leave the file size unchanged.
        s.w.OnPackData();
        QCOMPARE(QFileInfo(path).size(), size);
    }

    // One block fails: the others are shown new, the failed one as it was; the log gets a
    // row only from a pass that read 0x03 and 0x04.
    void aBlockThatFailsLeavesTheOthersShown() {
        Scanning s;
        // Only register 0x05, the version block, fails its checksum.
        s.Board().AddFault(sim::Fault{sim::FaultKind::BadChecksum, 0, 0x05, sim::kUntilCleared});
        const QString path = s.clean.Dir() + QStringLiteral("/pack.xls");
        s.prompts.QueueFile(path);
        Control<QCheckBox>(&s.w, kSaveDataCheck)->click();
        QVERIFY(s.w.Logging());
        Click(s.w, kStartButton);
        // Only the version text failed: the pack is shown and logged, and the status line says
        // a checksum failed.
        QTRY_COMPARE_WITH_TIMEOUT(PackEdit(s.w, packinfo::kCycle),
                                  QString::number(s.Board().Pack().cycles), kPassTimeoutMs);
        QCOMPARE(LabelText(s.w, kScanStatusLine),
                 QStringLiteral("Read Success, Data CheckSum Error..."));
        // The version comes from 0x05, so it stays empty while the other figures are shown.
        QCOMPARE(PackEdit(s.w, packinfo::kHardwareVersion), QString());
        QVERIFY(test::WaitFor([&] { return s.w.Log().RowsWritten() >= 1; }, kPassTimeoutMs));

        // The cells stop answering: new basic figures, the cells as they were, no rows.
        const QString cell1 = s.w.PackInfoPage()->CellList()->item(0, 1)->text();
        s.Board().ClearFaults();
        s.Board().AddFault(sim::Fault{sim::FaultKind::Silence, 0, 0x04, sim::kUntilCleared});
        s.Board().EditPack([](sim::PackState& p) {
            p.cycles = 777;
            // 2500 mV would appear as "2.500 V". Its absence from every line shows that rows from
            // passes with a silent 0x04 were skipped.
            p.cellMv[0] = 2500;
        });
        QTRY_COMPARE_WITH_TIMEOUT(PackEdit(s.w, packinfo::kCycle), QStringLiteral("777"),
                                  kPassTimeoutMs);
        // RowsSkipped counts passes that did not read 0x04.
        QVERIFY(test::WaitFor([&] { return s.w.Log().RowsSkipped() >= 1; }, kPassTimeoutMs));
        Click(s.w, kStopButton);
        JoinLatestWorker();
        QTest::qWait(50);
        QCOMPARE(s.w.PackInfoPage()->CellList()->item(0, 1)->text(), cell1);
        const long long written = s.w.Log().RowsWritten();
        const QList<QByteArray> lines = test::ReadFile(path).split('\n');
        // Rows plus two lines: the header, and the empty piece after the final '\n'.
        QCOMPARE(lines.size(), int(written) + 2);  // the header, the rows, the empty tail
        for (const QByteArray& line : lines) QVERIFY(!line.contains("\t2.500 V\t"));
        QVERIFY(s.prompts.messages.empty());
    }

    // A log that cannot be written: the status line says so with the rows lost, a message box
    // tells the cause once, and monitoring goes on.
    void aLogThatCannotBeWrittenSaysSoOnce() {
        Scanning s;
        // Every write to /dev/full fails with "No space left on device".
        s.prompts.QueueFile(QStringLiteral("/dev/full"));
        Control<QCheckBox>(&s.w, kSaveDataCheck)->click();
        QVERIFY(s.w.Logging());
        const QRect statusGeometry = FindControl(&s.w, kScanStatusLine)->geometry();
        Click(s.w, kStartButton);
        // Waits for at least two lost rows so the "once" check has something to show.
        QVERIFY(test::WaitFor([&] { return s.w.Log().RowsLost() >= 2; }, 3 * kPassTimeoutMs));
        QVERIFY(s.WaitStatus("Log not written: No space left on device (2 rows lost)"));
        Click(s.w, kStopButton);
        // Only one message box appears even though two or more rows were lost.
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QCOMPARE(s.prompts.messages[0].text,
                 QStringLiteral("Cannot write the data log /dev/full: No space left on device.\n"
                                "Monitoring goes on; rows that cannot be written are lost and "
                                "counted on the status line."));
        QCOMPARE(s.prompts.messages[0].caption, QStringLiteral("Error"));
        QCOMPARE(FindControl(&s.w, kScanStatusLine)->toolTip(),
                 QStringLiteral("cannot write the data log /dev/full: No space left on device"));
        // The longer status text must not change the label's geometry. The full cause goes to the
        // tooltip.
        QCOMPARE(FindControl(&s.w, kScanStatusLine)->geometry(), statusGeometry);
        QCOMPARE(s.w.Log().RowsWritten(), 0);
        // Nothing was written, yet logging stays on.
        QVERIFY(s.w.Logging());
    }

    void enterAndEscapeDoNothing() {
        test::CleanState clean;
        CBmsToolDlg w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The keys are sent once with focus on a main-window button and once with focus on a
        // pack-info edit.
        for (int target : {kComButton, packinfo::kPackVoltage}) {
            QWidget* focus = target == kComButton ? FindControl(&w, kComButton)
                                                  : FindControl(w.PackInfoPage(), target);
            focus->setFocus();
            for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) test::PressKey(&w, key);
        }
        QTest::qWait(20);
        QVERIFY(w.isVisible());
        QCOMPARE(w.result(), 0);
    }

    void clickingATabSwitchesThePage() {
        test::CleanState clean;
        CBmsToolDlg w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        CPageTabCtrl* tabs = w.TabCtrl();
        QVERIFY(tabs->Page(0)->isVisible());
        // Clicking the fourth head shows page 3 and hides the first three.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->GetItemRect(3).center());
        QTRY_VERIFY(tabs->Page(3)->isVisible());
        for (int i = 0; i < 3; ++i) QVERIFY(!tabs->Page(i)->isVisible());
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
