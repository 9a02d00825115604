// The "Update" dialog: UPDATE opens it modally; "..." and "Download" through the prompt
// recorder against the virtual board's loader; refused files, a busy port, the outcomes; no
// close while a download runs.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <vector>

#include "../support/hex_text.h"
#include "bms_tool_dlg.h"
#include "dialog_template.h"
#include "firmware/firmware_image.h"
#include "gui_test_support.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "percent_bar.h"
#include "platform/tick.h"
#include "prompt_recorder.h"
#include "sim/loader_mode.h"
#include "template_builder.h"
#include "update_dlg.h"

using namespace kxr;
using namespace kxr::gui;
using namespace kxr::gui::updatedlg;
namespace gt = kxr::gui::test;
namespace hex = kxr::test;

namespace {

// The board sits on COM11. CommSettings keeps the port number minus one, so 10 is written for it.
constexpr int kBoardPort = 11;
constexpr int kNoDevicePort = 231;  // nothing is registered behind it
// This is the time allowed for a whole real-time download, or for its outcome message to appear.
constexpr int kDownloadTimeoutMs = 60000;

// The button is found by its template control id and clicked with the left mouse button.
void Click(CUpdateDlg& d, int id) {
    QTest::mouseClick(Control<QPushButton>(&d, id), Qt::LeftButton);
}
// Both buttons enabled means the dialog is idle, with no download running.
bool ButtonsEnabled(const CUpdateDlg& d) {
    return FindControl(&d, kBrowse)->isEnabled() && FindControl(&d, kDownload)->isEnabled();
}

// 4 blocks of a program: 3 whole ones and a part of the fourth.
std::vector<uint8_t> Program() {
    // 3 * block size + 40 bytes gives four blocks, the last one partial. The pattern i*7+3, taken
    // mod 256, makes any shifted or swapped block show up when the loader's memory is compared.
    std::vector<uint8_t> bytes(3 * kFirmwareBlockSize + 40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// An Update dialog shown on its own, a virtual board on COM11 and the recorder; the HEX file
// is picked with "...".
struct DialogOnBoard {
    // Members are built in declaration order and destroyed in reverse. So the recorder is
    // installed before the dialog exists and removed only after the dialog is gone, and the board
    // outlives both.
    gt::CleanState clean;
    gt::BoardOnPort board{kBoardPort};
    gt::PromptRecorder prompts;
    CUpdateDlg dlg;
    DialogOnBoard() {
        CommSettings.CommPortNum = kBoardPort - 1;
        CommSettings.BaudRate = 9600;
        dlg.show();
    }
    QString File(const char* name) const {
        return QDir(clean.Dir()).filePath(QString::fromUtf8(name));
    }
    // The queued path answers the file dialog that "..." opens, so the path field gets filled
    // without a user.
    void Pick(const QString& path) {
        prompts.QueueFile(path);
        Click(dlg, kBrowse);
    }
    bool WaitMessage(int timeoutMs = kDownloadTimeoutMs) {
        // The wait ends as soon as the recorder holds any message box.
        return gt::WaitFor([&] { return !prompts.messages.empty(); }, timeoutMs);
    }
    sim::LoaderState Loader() { return sim::LoaderSnapshot(board.board->Board()); }
};

}  // namespace

class UpdateDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void openingState() {
        gt::CleanState clean;
        CUpdateDlg dlg;
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8(kUpdateTitle));
        QSet<QString> labels;
        for (const QLabel* l : dlg.findChildren<QLabel*>()) labels << l->text();
        QVERIFY(labels.contains(QString::fromUtf8(kPathLabel)));
        QVERIFY(labels.contains(QString::fromUtf8(kTimeLabel)));
        QCOMPARE(Control<QPushButton>(&dlg, kBrowse)->text(), QString::fromUtf8(kBrowseLabel));
        QCOMPARE(Control<QPushButton>(&dlg, kDownload)->text(), QString::fromUtf8(kDownloadLabel));
        QVERIFY(Control<QLineEdit>(&dlg, kPath)->isReadOnly());
        // The progress bar is drawn in the colour (26, 255, 26), and the accessor returns the same
        // control as the template's kProgress id.
        QCOMPARE(dlg.ProgressBar()->GetBarColor(), QColor(26, 255, 26));
        QCOMPARE(dlg.ProgressBar(), Control<CPercentBar>(&dlg, kProgress));
        QVERIFY(FindControl(&dlg, kCloseNote)->isHidden());
        QVERIFY(ButtonsEnabled(dlg));
        // No two controls of the template on top of each other.
        const DialogTemplate& t = LoadDialogTemplate(QStringLiteral("update_143"));
        QCOMPARE(t.id, kUpdateTemplateId);
        // Every pair of control rectangles is compared, so any overlap names both ids.
        for (size_t i = 0; i < t.controls.size(); ++i)
            for (size_t j = i + 1; j < t.controls.size(); ++j) {
                const TemplateControl& a = t.controls[i];
                const TemplateControl& b = t.controls[j];
                QVERIFY2(!QRect(a.x, a.y, a.w, a.h).intersects(QRect(b.x, b.y, b.w, b.h)),
                         qPrintable(QStringLiteral("%1 and %2").arg(a.id).arg(b.id)));
            }
    }

    void updateOpensTheDialogModally() {
        gt::CleanState clean;
        CBmsToolDlg w;
        QString title;
        bool modal = false;
        // A zero-delay timer runs inside the modal loop that the click starts. It reads the dialog
        // and closes it with done(0), which lets mouseClick return. If there is no modal dialog,
        // the title stays empty and the comparison fails.
        QTimer::singleShot(0, &w, [&] {
            auto* dlg = qobject_cast<CUpdateDlg*>(QApplication::activeModalWidget());
            if (!dlg) return;
            title = dlg->windowTitle();
            modal = dlg->isModal();
            dlg->done(0);
        });
        QTest::mouseClick(Control<QPushButton>(&w, mainwnd::kUpdateButton), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Update"));
        QVERIFY(modal);
    }

    // A download against the loader: "..." fills the path, "Download" disables the buttons,
    // the bar moves, the seconds count, a close is refused meanwhile, and the outcome message
    // ends it.
    void downloadAgainstTheBoard() {
        DialogOnBoard s;
        // The bar is watched while blocks go out, so the session runs on the real clock rather
        // than the test clock.
        s.clean.UseRealTime();  // the bar is watched while the blocks go out
        const std::vector<uint8_t> program = Program();
        const QString hex = s.File("fw.hex");
        gt::WriteFile(hex, QByteArray::fromStdString(hex::HexFile(program)));
        s.Pick(hex);
        // "..." must ask for exactly one file: an open dialog whose filter and defaults are
        // checked word for word.
        QCOMPARE(s.prompts.fileRequests.size(), size_t(1));
        const FileDialogSpec& r = s.prompts.fileRequests[0];
        QVERIFY(!r.save);
        QCOMPARE(QString::fromStdString(r.filter),
                 QStringLiteral("SBData files(*.hex)|*.hex|All files(*.*)|*.*||"));
        QCOMPARE(QString::fromStdString(r.initialName), QStringLiteral("*.hex"));
        QCOMPARE(QString::fromStdString(r.defaultExtension), QStringLiteral("hex"));
        QVERIFY(r.mustExist && r.resizable && !r.promptOverwrite && !r.promptCreate &&
                !r.hideReadOnly);
        QCOMPARE(Control<QLineEdit>(&s.dlg, kPath)->text(), hex);

        // Both buttons must be disabled at once by the click, before the worker reaches its
        // Running phase.
        Click(s.dlg, kDownload);
        QVERIFY(!FindControl(&s.dlg, kBrowse)->isEnabled() &&
                !FindControl(&s.dlg, kDownload)->isEnabled());
        // Waiting for Running makes sure the close attempt below falls inside the download.
        QVERIFY(gt::WaitFor(
            [&] { return s.dlg.Session().GetPhase() == UpdateSession::Phase::Running; }, 2000));

        // Closing now is refused, and the window says why.
        s.dlg.close();
        QVERIFY(s.dlg.isVisible());
        auto* note = Control<QLabel>(&s.dlg, kCloseNote);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString::fromUtf8(kCloseRefusedNote));

        // Each change of bar position is recorded. The run must end at 100, never go back, and
        // show at least one step strictly between 0 and 100.
        std::vector<int> seen;  // bar positions as the window shows them
        QVERIFY(gt::WaitFor(
            [&] {
                const int pos = s.dlg.ProgressBar()->GetPos();
                if (seen.empty() || seen.back() != pos) seen.push_back(pos);
                return !s.prompts.messages.empty();
            },
            kDownloadTimeoutMs));
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QCOMPARE(s.prompts.messages[0].text, QStringLiteral("升级成功!"));
        QCOMPARE(s.prompts.messages[0].caption, QStringLiteral("OK"));
        QCOMPARE(s.prompts.messages[0].icon, PromptIcon::Information);
        QCOMPARE(seen.back(), 100);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY2(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }),
                 "the bar never showed a step between 0 and 100");
        // The time label reads three spaces, a single digit and " S", so the download must have
        // taken under ten seconds.
        QVERIFY(QRegularExpression(QStringLiteral("^ {3}\\d S$"))
                    .match(Control<QLabel>(&s.dlg, kTime)->text())
                    .hasMatch());
        QVERIFY(ButtonsEnabled(s.dlg));
        // The note line now says that the board came back, with its program's version.
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().startsWith(
                     QStringLiteral("The board is running again: software version ")),
                 qPrintable(note->text()));

        const sim::LoaderState l = s.Loader();
        // The loader's memory must begin with the program bytes in order.
        QVERIFY(std::equal(program.begin(), program.end(), l.memory.begin()));
        // Once the port is free the download is over, and the close that was refused before is now
        // accepted.
        QVERIFY(gt::WaitFor([] { return IsPortFree() != 0; }, 2000));
        s.dlg.close();
        QVERIFY(!s.dlg.isVisible());
    }

    void failedDownloads_data() {
        // Both rows set the same loader fault. In the first row the port points at COM231, where
        // nothing is registered, so opening the device fails. In the second row the loader stays
        // silent.
        QTest::addColumn<bool>("noDevice");
        QTest::addColumn<QString>("message");
        QTest::newRow("port that does not open") << true << QStringLiteral("打开设备失败!");
        QTest::newRow("loader never answers") << false << QStringLiteral("升级失败，请重试!");
    }
    void failedDownloads() {
        QFETCH(bool, noDevice);
        QFETCH(QString, message);
        DialogOnBoard s;
        if (noDevice) CommSettings.CommPortNum = kNoDevicePort - 1;
        s.board.board->Board().WithState(
            [](sim::BoardState& b) { b.loader.faults.silentQueries = -1; });
        const QString hex = s.File("fw.hex");
        gt::WriteFile(hex, QByteArray::fromStdString(hex::HexFile(Program())));
        s.Pick(hex);
        Click(s.dlg, kDownload);
        QVERIFY(s.WaitMessage());
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QCOMPARE(s.prompts.messages[0].text, message);
        QCOMPARE(s.prompts.messages[0].caption, QStringLiteral("错误"));
        QCOMPARE(s.prompts.messages[0].icon, PromptIcon::Error);
        QVERIFY(ButtonsEnabled(s.dlg));
        // Neither failure may write a single block.
        QCOMPARE(s.Loader().blocksWritten, 0);
    }

    // Refused before anything is sent: no wait, no worker, the buttons stay.
    void refusedFiles_data() {
        // An empty row means nothing is picked, so the path stays empty. That case gets the
        // caption "Error", while bad files get the other caption.
        QTest::addColumn<QByteArray>("bytes");  // empty: no file chosen
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no file chosen")
            << QByteArray() << QStringLiteral("文件路径为空，请选择HEX文件!")
            << QStringLiteral("Error");
        // The record's bytes 04 00 00 00 01 02 03 04 sum to 0x0E, so a matching checksum would be
        // 0xF2. The F0 given makes the file fail to read.
        QTest::newRow("wrong record checksum")
            << QByteArray(":0400000001020304F0\r\n:00000001FF\r\n")
            << QStringLiteral("打开文件错误!") << QStringLiteral("错误");
        QTest::newRow("not a HEX file")
            << QByteArray("hello\n") << QStringLiteral("打开文件错误!") << QStringLiteral("错误");
    }
    void refusedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        DialogOnBoard s;
        if (!bytes.isEmpty()) {
            const QString path = s.File("bad.hex");
            gt::WriteFile(path, bytes);
            s.Pick(path);
        }
        Click(s.dlg, kDownload);
        // The message is already there right after the click, without any wait, because the
        // refusal happens before a worker starts.
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QCOMPARE(s.prompts.messages[0].text, message);
        QCOMPARE(s.prompts.messages[0].caption, caption);
        QCOMPARE(s.prompts.messages[0].icon, PromptIcon::Error);
        QCOMPARE(s.dlg.Session().GetPhase(), UpdateSession::Phase::Idle);
        QVERIFY(ButtonsEnabled(s.dlg));
        // The short wait gives any download that did start time to reach the loader; none may have
        // entered it.
        QTest::qWait(100);
        QCOMPARE(s.Loader().entries, 0);
    }

    void busyPortGivesUpAfterFiveSeconds() {
        DialogOnBoard s;
        const QString hex = s.File("fw.hex");
        gt::WriteFile(hex, QByteArray::fromStdString(hex::HexFile(Program())));
        s.Pick(hex);
        // While the port is marked busy, the download waits for it to come free, for at most
        // kDownloadPortWaitMs.
        SetPortBusy();  // another exchange holds the line
        const uint32_t t0 = TickCount();
        // Once the wait has ticked a few times, the core's clock moves to its limit.
        QTimer::singleShot(
            50, [&] { s.clean.Advance(std::chrono::milliseconds(kDownloadPortWaitMs)); });
        Click(s.dlg, kDownload);
        QVERIFY(s.WaitMessage(10000));
        const uint32_t waited = TickCount() - t0;
        // TickCount follows the advanced clock, so the measured wait must pass the limit by less
        // than 2 s.
        QVERIFY2(waited > kDownloadPortWaitMs && waited < kDownloadPortWaitMs + 2000,
                 qPrintable(QString::number(waited)));
        QCOMPARE(s.prompts.messages[0].text, QStringLiteral("通讯端口被占用，请稍后重试."));
        QCOMPARE(s.prompts.messages[0].caption, QStringLiteral("错误"));
        QCOMPARE(s.prompts.messages[0].icon, PromptIcon::Question);
        QVERIFY(ButtonsEnabled(s.dlg));
        QCOMPARE(s.Loader().entries, 0);
        ClearPortBusy();
    }
};

// QTEST_MAIN creates the application object and runs every private slot. The moc include supplies
// the meta-object code for the Q_OBJECT class defined in this file.
QTEST_MAIN(UpdateDialogTest)
#include "update_dialog_test.moc"
