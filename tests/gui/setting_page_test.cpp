// The "Setting" page: its controls against the parameter table and its template, Read against
// the virtual board (a full read, failed reads, a busy port), Save and Open through the prompt
// recorder.
#include "setting_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "dialog_template.h"
#include "gui_test_support.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "params/param_file.h"
#include "params/param_table.h"
#include "params/setting_flow.h"
#include "platform/local_clock.h"
#include "platform/tick.h"
#include "prompt_recorder.h"
#include "template_builder.h"

using namespace kxr;
using namespace kxr::gui;

namespace {

// Port number the virtual board is registered under; CommSettings stores it one lower, so the
// fixture selects COM9 with the value 8.
constexpr int kBoardPort = 9;
constexpr int kNoDevicePort = 230;  // nothing is registered behind it
// Upper bound for each WaitFor on a read or write. With the core on a FastClock its own waits pass
// at once, so this limit only catches an exchange that never ends.
constexpr int kReadTimeoutMs = 15000;
// Fixed local date and time: the date fields open as 2026, 12 and 6, and the save dialog proposes
// Viz-20261206.fig.
constexpr LocalTime kToday{2026, 12, 6, 9, 30, 0};

// The message that ends every failed read, compared in both rows of failedReadKeepsThePage.
const char* const kReadFailed = "读取参数错误！请重试";

QString EditText(const CSettingPage& p, int id) {
    return Control<QLineEdit>(&p, id)->text();
}
// Changes only the widget's text; as refusedSave shows, the page takes a typed value into its
// values only when an exchange runs.
void SetEdit(CSettingPage& p, int id, const QString& text) {
    Control<QLineEdit>(&p, id)->setText(text);
}
QString ListText(const CSettingPage& p, int id) {
    return Control<QComboBox>(&p, id)->currentText();
}
void Click(CSettingPage& p, int id) {
    QTest::mouseClick(Control<QPushButton>(&p, id), Qt::LeftButton);
}
// True only when Read, Save and Open are all enabled. NoButtonEnabled is not its negation: it
// needs all three disabled, so a row with some buttons enabled and some disabled fails both.
bool ButtonsEnabled(const CSettingPage& p) {
    return FindControl(&p, ctl::kRead)->isEnabled() && FindControl(&p, ctl::kSave)->isEnabled() &&
           FindControl(&p, ctl::kOpen)->isEnabled();
}
bool NoButtonEnabled(const CSettingPage& p) {
    return !FindControl(&p, ctl::kRead)->isEnabled() && !FindControl(&p, ctl::kSave)->isEnabled() &&
           !FindControl(&p, ctl::kOpen)->isEnabled();
}

// The text of every edit, every list's selection and every check box, to see that nothing
// on the page changed.
QStringList PageState(const CSettingPage& p) {
    QStringList s;
    // Entries follow the order of PageControls, so two snapshots compared as lists show a change
    // in any single control; check boxes are recorded as 0 or 1.
    for (const PageControl& c : PageControls()) {
        if (c.kind == ControlKind::List)
            s << ListText(p, c.control);
        else if (c.kind == ControlKind::CheckBox)
            s << QString::number(Control<QCheckBox>(&p, c.control)->isChecked());
        else
            s << EditText(p, c.control);
    }
    return s;
}

// A page on its own with the date fixed, a virtual board on COM9 and the recorder.
struct PageOnBoard {
    // Members are built in declaration order and destroyed in reverse. The clean state (clock,
    // environment, reset globals) exists before the board and page and outlives both, and the page
    // is destroyed before the board's destructor joins the worker.
    test::CleanState clean;
    test::BoardOnPort board;
    // Collects the page's messages, diff confirmations, file requests and backups; its answers
    // come from QueueConfirm and QueueFile, and a request with nothing queued is declined.
    test::PromptRecorder prompts;
    std::unique_ptr<CSettingPage> page;
    // The page's pack-voltage checks refuse the factory set of packs below 6 cells: a write
    // needs a bigger one.
    explicit PageOnBoard(int cells = 4) : board(kBoardPort, sim::PackConfig{.cells = cells}) {
        // Set before the page is built, so its date fields open on kToday.
        SetLocalTimeSource([] { return kToday; });
        board.board->Board().SetFrozen(true);
        // Zero-based index: 8 selects COM9, where the board is attached.
        CommSettings.CommPortNum = kBoardPort - 1;
        CommSettings.BaudRate = 9600;
        // Built last, after the port and baud rate are in place.
        page = std::make_unique<CSettingPage>();
    }
    // Lets a test set the board's registers, texts and counters before a read.
    void SetBoard(const std::function<void(sim::ParamBoardState&)>& edit) {
        board.board->Board().WithState([&](sim::BoardState& s) { edit(s.params); });
    }
    sim::ParamBoardState BoardParams() {
        // ParamBoardState needs a PackConfig to be built; the default one is replaced by the
        // board's params inside WithState, so the copy reflects the board at the moment of the
        // call.
        sim::ParamBoardState copy{sim::PackConfig{}};
        board.board->Board().WithState([&](sim::BoardState& s) { copy = s.params; });
        return copy;
    }
    // Clicks Write and waits for the worker; false if the page still reports writing after
    // kReadTimeoutMs. Whether anything reaches the board depends on the confirm queued on the
    // recorder.
    bool WriteToEnd() {
        Click(*page, ctl::kWrite);
        return test::WaitFor([&] { return !page->Writing(); }, kReadTimeoutMs);
    }
    bool ReadToEnd() {
        Click(*page, ctl::kRead);
        return test::WaitFor([&] { return !page->Reading(); }, kReadTimeoutMs);
    }
    // Paths land in the clean state's temporary directory, so files saved by one test do not reach
    // the next.
    QString File(const char* name) const {
        return QDir(clean.Dir()).filePath(QString::fromUtf8(name));
    }
};

// Group frames are told apart by their template kind; the overlap test lets them enclose other
// controls.
bool IsGroup(const TemplateControl& c) {
    return c.kind == QLatin1String("GROUPBOX");
}

}  // namespace

class SettingPageTest : public QObject {
    Q_OBJECT

  private slots:
    // Every control of the parameter table is on the page with its kind, label and unit; the
    // lists hold their items and the page opens with the table's defaults.
    void controlsAndOpeningState() {
        test::CleanState clean;
        SetLocalTimeSource([] { return kToday; });
        CSettingPage page;
        // Labels come from direct children only, plus check box texts, since a check box carries
        // its own label instead of a separate QLabel.
        QSet<QString> labels;
        for (const QLabel* l : page.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            labels << l->text();
        for (const QCheckBox* b :
             page.findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly))
            labels << b->text();
        // For each table entry: a widget with that id exists, its class matches the kind (anything
        // not a list or check box must be an edit), and its label and unit appear somewhere on the
        // page.
        for (const PageControl& c : PageControls()) {
            const QString name = QString::number(c.control);
            QWidget* w = FindControl(&page, c.control);
            QVERIFY2(w, qPrintable(name));
            switch (c.kind) {
                case ControlKind::List:
                    QVERIFY2(qobject_cast<QComboBox*>(w), qPrintable(name));
                    break;
                case ControlKind::CheckBox:
                    QVERIFY2(qobject_cast<QCheckBox*>(w), qPrintable(name));
                    break;
                default:
                    QVERIFY2(qobject_cast<QLineEdit*>(w), qPrintable(name));
                    break;
            }
            // A date field's "label" is the part of the date; the "Date" label stands once.
            const bool datePart =
                c.control == ctl::kYear || c.control == ctl::kMonth || c.control == ctl::kDay;
            const QString label = QString::fromUtf8(datePart ? c.group : c.label);
            QVERIFY2(labels.contains(label), qPrintable(name + QStringLiteral(" label ") + label));
            // An empty unit string means no unit label is expected.
            if (*c.unit) QVERIFY2(labels.contains(QString::fromUtf8(c.unit)), qPrintable(name));
            // Counters are shown but cannot be typed into.
            if (c.kind == ControlKind::Counter) QVERIFY(qobject_cast<QLineEdit*>(w)->isReadOnly());
        }
        QSet<QString> groups;
        for (const QGroupBox* g : page.findChildren<QGroupBox*>()) groups << g->title();
        // Titles are compared exactly, the trailing space of "Advanced Protection " included.
        for (const char* group :
             {"Base Settings", "Advanced Protection ", "Functions", "NTC Settings",
              "Balance Setting", "Others Settings", "Capacity Setting", "Protected Count"})
            QVERIFY2(groups.contains(QString::fromUtf8(group)), group);

        // The release time list has 200 items, 0 through 199, and opens on 5.
        auto* release = Control<QComboBox>(&page, ctl::kScReleaseTime);
        QCOMPARE(release->count(), 200);
        QCOMPARE(release->itemText(0), QStringLiteral("0"));
        QCOMPARE(release->itemText(199), QStringLiteral("199"));
        QCOMPARE(release->currentText(), QStringLiteral("5"));
        auto* packNum = Control<QComboBox>(&page, ctl::kPackNum);
        // 28 items starting at 3, so pack counts run from 3 to 30; the page opens on 15.
        QCOMPARE(packNum->count(), 28);
        QCOMPARE(packNum->itemText(0), QStringLiteral("3"));
        QCOMPARE(packNum->currentText(), QStringLiteral("15"));
        QCOMPARE(ListText(page, ctl::kScValue), QStringLiteral("78"));
        QCOMPARE(ListText(page, ctl::kDsgOcpDelay), QStringLiteral("640"));
        QCOMPARE(ListText(page, ctl::kHardUvpDelay), QStringLiteral("8"));

        // The date fields come from kToday, not from the table.
        QCOMPARE(EditText(page, ctl::kYear), QStringLiteral("2026"));
        QCOMPARE(EditText(page, ctl::kMonth), QStringLiteral("12"));
        QCOMPARE(EditText(page, ctl::kDay), QStringLiteral("6"));
        QCOMPARE(EditText(page, ctl::kManufacturer), QStringLiteral("ZORVA"));
        QCOMPARE(EditText(page, ctl::kResistor), QStringLiteral("2.5"));
        QCOMPARE(EditText(page, 1073), QStringLiteral("-10"));    // DsgUTP
        QCOMPARE(EditText(page, 1079), QStringLiteral("10000"));  // DsgOCP
        QVERIFY(Control<QCheckBox>(&page, 1101)->isChecked());    // LoadDetect
        QVERIFY(!Control<QCheckBox>(&page, 1100)->isChecked());
        QVERIFY(!Control<QCheckBox>(&page, ctl::kDoubleProtection)->isChecked());
        QCOMPARE(page.ProgressBar()->orientation(), Qt::Vertical);
        QVERIFY(ButtonsEnabled(page));
    }

    // The template: inside the page, and no two controls on top of each other (a group frame
    // encloses its controls; a list counts one line high).
    void templateControlsDoNotOverlap() {
        const DialogTemplate& t = LoadDialogTemplate(QStringLiteral("setting_130"));
        // A list's template height includes its dropped-down part, so only one line of 12 dialog
        // units takes part in the check.
        constexpr int kListLineDlu = 12;
        auto rect = [&](const TemplateControl& c) {
            return QRect(c.x, c.y, c.w, c.kind == QLatin1String("COMBOBOX") ? kListLineDlu : c.h);
        };
        // Every control, groups included, must lie inside the dialog rectangle; overlap is then
        // checked once for each pair of non-group controls, with j starting after i.
        for (size_t i = 0; i < t.controls.size(); ++i) {
            const TemplateControl& a = t.controls[i];
            QVERIFY2(QRect(0, 0, t.width, t.height).contains(rect(a)),
                     qPrintable(a.text + QString::number(a.id)));
            if (IsGroup(a)) continue;
            for (size_t j = i + 1; j < t.controls.size(); ++j) {
                const TemplateControl& b = t.controls[j];
                if (IsGroup(b)) continue;
                QVERIFY2(!rect(a).intersects(rect(b)),
                         qPrintable(QStringLiteral("%1 \"%2\" and %3 \"%4\"")
                                        .arg(a.id)
                                        .arg(a.text)
                                        .arg(b.id)
                                        .arg(b.text)));
            }
        }
    }

    void readShowsTheBoard() {
        PageOnBoard s;
        // PackOVP is kept in 10 mV units, so 5830 shows as 58300. DsgUTP moves one tenth of a
        // degree per step: 2631 shows as -10 here, and saveThenOpen stores -20 as 2531.
        s.SetBoard([](sim::ParamBoardState& p) {
            p.SetReg(0x24, 4210);    // CellOVP, mV as is
            p.SetReg(0x20, 5830);    // PackOVP, 10 mV
            p.SetReg(0x1E, 2631);    // DsgUTP, -10 degrees
            p.SetReg(0x2F, 16);      // Pack Num
            p.SetReg(0x38, 0x9D68);  // double protection on, SC delay 400, SC value 78 ...
            // Bits 0 and 2 set, bit 1 clear: the first and third NTC boxes end up checked and the
            // second unchecked.
            p.SetReg(0x2E, 0x0005);  // NTC1 and NTC3
            p.texts = {"ACME", "KXR-16S", "BC-1"};
            p.counters = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        });
        // The click returns while the worker reads, so the disabled buttons are checked before
        // waiting.
        Click(*s.page, ctl::kRead);
        QVERIFY(NoButtonEnabled(*s.page));
        QVERIFY(test::WaitFor([&] { return !s.page->Reading(); }, kReadTimeoutMs));
        // A complete read reports nothing.
        QVERIFY(s.prompts.messages.empty());
        QVERIFY(ButtonsEnabled(*s.page));
        QCOMPARE(EditText(*s.page, ctl::kCellOvp), QStringLiteral("4210"));
        QCOMPARE(EditText(*s.page, ctl::kPackOvp), QStringLiteral("58300"));
        QCOMPARE(EditText(*s.page, 1073), QStringLiteral("-10"));
        QCOMPARE(ListText(*s.page, ctl::kPackNum), QStringLiteral("16"));
        QVERIFY(Control<QCheckBox>(s.page.get(), ctl::kDoubleProtection)->isChecked());
        QCOMPARE(ListText(*s.page, ctl::kScDelay), QStringLiteral("400"));
        QCOMPARE(ListText(*s.page, ctl::kDsgOcp2), QStringLiteral("31"));
        QVERIFY(Control<QCheckBox>(s.page.get(), ctl::kFirstNtc)->isChecked());
        QVERIFY(!Control<QCheckBox>(s.page.get(), ctl::kFirstNtc + 1)->isChecked());
        QVERIFY(Control<QCheckBox>(s.page.get(), ctl::kFirstNtc + 2)->isChecked());
        QCOMPARE(EditText(*s.page, ctl::kManufacturer), QStringLiteral("ACME"));
        QCOMPARE(EditText(*s.page, ctl::kModel), QStringLiteral("KXR-16S"));
        QCOMPARE(EditText(*s.page, 1130), QStringLiteral("1"));
        QCOMPARE(EditText(*s.page, 1141), QStringLiteral("11"));
        // The worker's range and positions reached the bar: full from step 50 on.
        QCOMPARE(s.page->ProgressBar()->maximum(), 50);
        QCOMPARE(s.page->ProgressBar()->value(), 50);
        // The read releases the port when it ends.
        QVERIFY(IsPortFree());
    }

    // "Write" shows the diff of the three changed values; Cancel sends nothing, Write stores
    // them, verifies them and shows the board's values afterwards.
    void writeShowsTheDiffFirst() {
        // 16 cells, so the page's pack-voltage checks let the write through.
        PageOnBoard s(16);
        // Reads first, so the page holds the board's values and the diff contains only the three
        // edits below.
        QVERIFY(s.ReadToEnd());
        SetEdit(*s.page, ctl::kCellOvp, QStringLiteral("4200"));
        SetEdit(*s.page, ctl::kCellOvpRelease, QStringLiteral("4100"));
        SetEdit(*s.page, ctl::kCellUvp, QStringLiteral("2700"));

        // No confirm is queued, so the recorder declines the diff and the write stops after
        // showing it.
        QVERIFY(s.WriteToEnd());
        QCOMPARE(s.prompts.diffs.size(), size_t(1));
        const ParamDiff& diff = s.prompts.diffs[0];
        QCOMPARE(diff.registers.size(), size_t(3));
        QCOMPARE(QString::fromStdString(diff.shown[0].name), QStringLiteral("CellOVP"));
        QCOMPARE(QString::fromStdString(diff.shown[0].target), QStringLiteral("4200"));
        // The backup is written before the confirmation, so it exists even though this write was
        // cancelled.
        QVERIFY(s.prompts.backups[0].contains(QStringLiteral("/KXRTools/backups/ZORVA_")));
        QVERIFY(QFile::exists(s.prompts.backups[0]));
        QVERIFY(s.prompts.messages.empty());  // cancelled: nothing to report
        // No store command reached the board, and its working registers still equal the saved
        // ones.
        QCOMPARE(s.BoardParams().stores, 0);
        QCOMPARE(s.BoardParams().regs, s.BoardParams().savedRegs);
        QVERIFY(IsPortFree());
        QVERIFY(ButtonsEnabled(*s.page));

        // This time the recorder accepts the diff.
        s.prompts.QueueConfirm(true);
        QVERIFY(s.WriteToEnd());
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QVERIFY2(
            s.prompts.messages[0].text.startsWith(QStringLiteral("written, stored and read back")),
            qPrintable(s.prompts.messages[0].text));
        QCOMPARE(s.prompts.messages[0].icon, PromptIcon::Information);
        // One store; registers 0x24 and 0x26 now hold the new CellOVP and CellUVP.
        QCOMPARE(s.BoardParams().stores, 1);
        QCOMPARE(s.BoardParams().Reg(0x24), uint16_t(4200));
        QCOMPARE(s.BoardParams().Reg(0x26), uint16_t(2700));
        // After the write the page shows what was read back from the board, and the typed release
        // value is what came back.
        QCOMPARE(EditText(*s.page, ctl::kCellOvpRelease), QStringLiteral("4100"));
        QVERIFY(IsPortFree());
        QVERIFY(ButtonsEnabled(*s.page));
    }

    void failedReadKeepsThePage_data() {
        QTest::addColumn<bool>("noDevice");
        QTest::addColumn<int>("barAfter");
        QTest::addColumn<QStringList>("messages");
        // A board silent from register 0x21 on: enter + 0x10..0x20 are 18 steps.
        QTest::newRow("board silent after 0x20")
            << false << 18 << QStringList{QString::fromUtf8(kReadFailed)};
        // Nothing is registered behind port 230, so opening fails first: the open-port message,
        // then the read-failed one; the bar never leaves 0.
        QTest::newRow("port that does not open")
            << true << 0
            << QStringList{QString::fromUtf8(kOpenPortFailedMessage),
                           QString::fromUtf8(kReadFailed)};
    }
    void failedReadKeepsThePage() {
        QFETCH(bool, noDevice);
        QFETCH(int, barAfter);
        QFETCH(QStringList, messages);
        PageOnBoard s;
        // The silence fault is added in both rows; with no device the read never reaches the
        // board.
        s.board.board->Board().AddFault(
            sim::Fault{sim::FaultKind::Silence, 0, 0x21, sim::kUntilCleared});
        if (noDevice) CommSettings.CommPortNum = kNoDevicePort - 1;
        SetEdit(*s.page, ctl::kCellOvp, QStringLiteral("4111"));  // typed, not yet taken
        // Taken after typing, so a partial read writing to the page or a reset to defaults would
        // show in the comparison.
        const QStringList before = PageState(*s.page);
        QVERIFY(s.ReadToEnd());
        QStringList shown;
        for (const auto& m : s.prompts.messages) shown << m.text;
        QCOMPARE(shown, messages);
        // The last message always has the caption Prompt and the Question icon; the open-port
        // message before it has no icon.
        const auto& last = s.prompts.messages.back();
        QCOMPARE(last.caption, QStringLiteral("Prompt"));
        QCOMPARE(last.icon, PromptIcon::Question);
        if (noDevice) QCOMPARE(s.prompts.messages.front().icon, PromptIcon::None);
        QCOMPARE(PageState(*s.page), before);
        // The bar stays where the read stopped: 18 in the silent-board row, 0 when the port never
        // opened.
        QCOMPARE(s.page->ProgressBar()->value(), barAfter);
        QVERIFY(ButtonsEnabled(*s.page));
        // The port is released after a failure too.
        QVERIFY(IsPortFree());
    }

    void busyPortGivesUpAfterThreeSeconds() {
        PageOnBoard s;
        // The busy flag is process-wide; it is cleared at the end and again by the clean state's
        // destructor.
        SetPortBusy();  // another exchange holds the line
        const uint32_t t0 = TickCount();
        // Once the wait has ticked a few times, the core's clock moves to its limit.
        QTimer::singleShot(50,
                           [&] { s.clean.Advance(std::chrono::milliseconds(kReadPortWaitMs)); });
        QVERIFY(s.ReadToEnd());
        // Counted on TickCount, which includes the jump made at 50 ms, so the wait lands just
        // above kReadPortWaitMs; the 2000 ms margin bounds the real time spent.
        const uint32_t waited = TickCount() - t0;
        QVERIFY2(waited > kReadPortWaitMs && waited < kReadPortWaitMs + 2000,
                 qPrintable(QString::number(waited)));
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QCOMPARE(s.prompts.messages[0].text, QStringLiteral("通讯口被暂用，稍后在重试！"));
        QCOMPARE(s.prompts.messages[0].caption, QStringLiteral("Prompt"));
        QCOMPARE(s.prompts.messages[0].icon, PromptIcon::Question);
        QVERIFY(ButtonsEnabled(*s.page));
        sim::ParamBoardState p{sim::PackConfig{}};
        s.board.board->Board().WithState([&](sim::BoardState& b) { p = b.params; });
        QCOMPARE(p.entries, 0);  // nothing went on the line
        // Cleared here as well as by the clean state, so the flag is down before the fixture is
        // torn down.
        ClearPortBusy();
    }

    // Save takes what is on the page into the file; Open brings a file back onto the page.
    void saveThenOpen() {
        PageOnBoard s;
        const QString path = s.File("set.fig");
        // A cancelled dialog does nothing.
        Click(*s.page, ctl::kSave);
        QCOMPARE(s.prompts.fileRequests.size(), size_t(1));
        const FileDialogSpec& save = s.prompts.fileRequests[0];
        QVERIFY(save.save);
        // The proposed name is built from kToday's date.
        QCOMPARE(QString::fromStdString(save.initialName), QStringLiteral("Viz-20261206.fig"));
        QCOMPARE(QString::fromStdString(save.filter),
                 QStringLiteral("Data files(*.fig)|*.fig|All files(*.*)|*.*||"));
        QCOMPARE(QString::fromStdString(save.defaultExtension), QStringLiteral("fig"));
        QVERIFY(save.promptOverwrite && save.promptCreate && save.hideReadOnly && save.resizable &&
                !save.mustExist);

        SetEdit(*s.page, ctl::kModel, QStringLiteral("ABC"));
        SetEdit(*s.page, ctl::kCellOvp, QStringLiteral("4200"));
        SetEdit(*s.page, 1073, QStringLiteral("-20"));  // DsgUTP
        SetEdit(*s.page, ctl::kResistor, QStringLiteral("0.75"));
        Control<QComboBox>(s.page.get(), ctl::kScValue)->setCurrentIndex(2);  // 44 mV
        Control<QCheckBox>(s.page.get(), ctl::kFirstNtc + 2)->setChecked(true);
        Control<QCheckBox>(s.page.get(), ctl::kDoubleProtection)->setChecked(true);
        s.prompts.QueueFile(path);
        Click(*s.page, ctl::kSave);
        QVERIFY(s.prompts.messages.empty());
        ParamRecord r{};
        // The saved file is read back through ReadParamFile, so the record fields are checked
        // directly.
        QVERIFY(ReadParamFile(path.toStdString(), r).ok);
        QCOMPARE(r.CellOverVoltage, 4200u);
        // -20 degrees is stored as 2531, matching 2631 for -10 in readShowsTheBoard.
        QCOMPARE(r.DisLowTemp, 2531u);
        // The resistor is stored in tenths and 0.75 is cut to 7, which is why the page opens it as
        // 0.7.
        QCOMPARE(r.SenseResistor, 7u);
        QCOMPARE(unsigned(r.HardChgOverCurrent), 0x80u | (3u << 3) | 2u);
        // Only the third NTC box is checked, so only bit 2 is set.
        QCOMPARE(r.NtcConfig, 0x04u);
        QCOMPARE(r.BatteryConfig, 0x02u);  // LoadDetect
        QCOMPARE(r.DeviceName[0], uint16_t(3));
        // Pack Num keeps the page's opening value of 15.
        QCOMPARE(r.PackNum, 15u);

        // Change the page, then load the file back; the counters become 0.
        SetEdit(*s.page, ctl::kModel, QStringLiteral("XYZ"));
        SetEdit(*s.page, ctl::kCellOvp, QStringLiteral("3900"));
        SetEdit(*s.page, 1130, QStringLiteral("7"));
        Control<QComboBox>(s.page.get(), ctl::kScValue)->setCurrentIndex(7);
        s.prompts.QueueFile(path);
        // Open fills the controls from the file, replacing the changes just made.
        Click(*s.page, ctl::kOpen);
        const FileDialogSpec& open = s.prompts.fileRequests.back();
        QVERIFY(!open.save);
        // The open dialog starts with the filter pattern as its name and requires the file to
        // exist.
        QCOMPARE(QString::fromStdString(open.initialName), QStringLiteral("*.fig"));
        QVERIFY(open.mustExist && open.resizable && !open.promptOverwrite && !open.promptCreate &&
                !open.hideReadOnly);
        QVERIFY(s.prompts.messages.empty());
        QCOMPARE(EditText(*s.page, ctl::kModel), QStringLiteral("ABC"));
        QCOMPARE(EditText(*s.page, ctl::kCellOvp), QStringLiteral("4200"));
        QCOMPARE(EditText(*s.page, 1073), QStringLiteral("-20"));
        QCOMPARE(EditText(*s.page, ctl::kResistor), QStringLiteral("0.7"));
        QCOMPARE(ListText(*s.page, ctl::kScValue), QStringLiteral("44"));
        QCOMPARE(EditText(*s.page, 1130), QStringLiteral("0"));
    }

    // A refused save shows one message and writes nothing; the page keeps what was typed. An
    // entry the exchange refuses stops the exchange there: fields before it were taken, fields
    // after it were not.
    void refusedSave_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        // Messages from the page's checks carry an empty caption and the Error icon; the day
        // field's messages come from the field exchange with the application's display name and
        // the Warning icon.
        const QString stop = QString();  // the checks' empty caption
        QTest::newRow("empty model")
            << int(ctl::kModel) << QString() << QString::fromUtf8(kCheckMessages[0]) << stop
            << int(PromptIcon::Error);
        QTest::newRow("PackOVP 150001")
            << int(ctl::kPackOvp) << QStringLiteral("150001")
            << QString::fromUtf8(kCheckMessages[7]) << stop << int(PromptIcon::Error);
        QTest::newRow("Hard CellUVP 1599")
            << int(ctl::kHardCellUvp) << QStringLiteral("1599")
            << QString::fromUtf8(kCheckMessages[10]) << stop << int(PromptIcon::Error);
        // Two ways the day field is refused: 0 is outside 1 to 31, and "x6" is not a number.
        QTest::newRow("day 0") << int(ctl::kDay) << QStringLiteral("0")
                               << QStringLiteral("Please enter an integer between 1 and 31.")
                               << QGuiApplication::applicationDisplayName()
                               << int(PromptIcon::Warning);
        QTest::newRow("day not a number")
            << int(ctl::kDay) << QStringLiteral("x6")
            << QStringLiteral("Please enter a positive integer.")
            << QGuiApplication::applicationDisplayName() << int(PromptIcon::Warning);
    }
    void refusedSave() {
        QFETCH(int, control);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        PageOnBoard s;
        SetEdit(*s.page, ctl::kModel, QStringLiteral("M1"));
        SetEdit(*s.page, ctl::kCellOvp, QStringLiteral("4100"));  // before the day in the exchange
        SetEdit(*s.page, ctl::kYear, QStringLiteral("2030"));     // after it
        // Typed last, so it replaces M1 in the empty-model row.
        SetEdit(*s.page, control, typed);
        const QString path = s.File("refused.fig");
        s.prompts.QueueFile(path);
        Click(*s.page, ctl::kSave);
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QCOMPARE(s.prompts.messages[0].text, message);
        QCOMPARE(s.prompts.messages[0].caption, caption);
        QCOMPARE(int(s.prompts.messages[0].icon), icon);
        // A refused save creates no file.
        QVERIFY(!QFile::exists(path));
        // The refused text stays in its field.
        QCOMPARE(EditText(*s.page, control), typed);
        // CellOVP is taken before the day in every row.
        QCOMPARE(s.page->Values().Number(ctl::kCellOvp), 4100);
        // A refused day stops the exchange before the year, which keeps kToday's 2026; in the
        // other rows the exchange takes every field, 2030 included, and the later checks refuse
        // the save.
        if (control == ctl::kDay)
            QCOMPARE(s.page->Values().Number(ctl::kYear), 2026);
        else
            QCOMPARE(s.page->Values().Number(ctl::kYear), 2030);
    }

    void refusedOpenKeepsThePage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        // A file whose FileCode line holds a different value is refused as the wrong type.
        QTest::newRow("file code 3839")
            << QByteArray("  FileCode               3839\r\r\n  DesignCapacity        1\r\r\n")
            << QStringLiteral("文件类型不对，请重试!") << QStringLiteral("Error");
        // Gone between the dialog and the read.
        QTest::newRow("cannot be opened")
            << QByteArray() << QStringLiteral("打开文件错误") << QStringLiteral("错误");
    }
    void refusedOpenKeepsThePage() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        PageOnBoard s;
        const QString path = s.File("other.fig");
        // An empty byte array means no file is written, so the path from the dialog does not
        // exist.
        if (!bytes.isEmpty()) test::WriteFile(path, bytes);
        const QStringList before = PageState(*s.page);
        s.prompts.QueueFile(path);
        Click(*s.page, ctl::kOpen);
        QCOMPARE(s.prompts.messages.size(), size_t(1));
        QCOMPARE(s.prompts.messages[0].text, message);
        QCOMPARE(s.prompts.messages[0].caption, caption);
        QCOMPARE(s.prompts.messages[0].icon, PromptIcon::Error);
        // A refused open leaves every control as it was.
        QCOMPARE(PageState(*s.page), before);
    }
};

QTEST_MAIN(SettingPageTest)
#include "setting_page_test.moc"
