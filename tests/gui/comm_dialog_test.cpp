// The port settings dialog: both scans, OK's parsing and trial open, CANCEL, and the
// settings file that the main window writes after OK.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "bms_tool_dlg.h"
#include "comm_set_dlg.h"
#include "gui_test_support.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "template_builder.h"

using namespace kxr;
using namespace kxr::gui;
using namespace kxr::gui::commset;

namespace {

// Returns a scanner that yields the same list on every call. The lambda captures the vector by
// value, so it stays valid after the argument is gone.
PortScanner Ports(std::vector<FoundPort> ports) {
    return [ports] { return ports; };
}
// Two ports with the numbers 3 and 12. The tests expect the settings to store each one as the
// number minus one: COM3 becomes 2 and COM12 becomes 11.
const std::vector<FoundPort> kTwoPorts = {{3, "/dev/ttyS2"}, {12, "/dev/ttyS11"}};

QComboBox* List(const CCommSetDlg& d, int id) {
    return Control<QComboBox>(&d, id);
}
// Collects the item texts in list order, so whole lists can be compared with QCOMPARE.
QStringList Entries(const QComboBox* box) {
    QStringList l;
    for (int i = 0; i < box->count(); ++i) l << box->itemText(i);
    return l;
}
void Click(const QWidget* window, int id) {
    QTest::mouseClick(Control<QPushButton>(window, id), Qt::LeftButton);
}

// Runs `act` on the modal dialog that the next exec() opens.
void OnNextModal(std::function<void(CCommSetDlg*)> act) {
    // exec() blocks until the dialog closes, so the action has to come from a timer started before
    // the call. The timer runs inside the dialog's own event loop and polls every 5 ms. It has no
    // parent and is freed with deleteLater once it has fired for a dialog.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* d = qobject_cast<CCommSetDlg*>(QApplication::activeModalWidget());
        // Until the dialog is the active modal widget, the timer keeps polling.
        if (!d) return;
        // The timer is stopped before `act` runs, so an action that closes the dialog cannot be
        // run a second time by a later timeout.
        timer->stop();
        timer->deleteLater();
        act(d);
    });
    timer->start(5);
}

}  // namespace

class CommDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void openingScanListsPortsAndMayChooseTheFirst() {
        test::CleanState clean;
        QLabel status;
        CCommSetDlg d(nullptr, &status, Ports(kTwoPorts));
        QCOMPARE(Entries(List(d, kPortList)),
                 QStringList({QStringLiteral("COM3 (ttyS2)"), QStringLiteral("COM12 (ttyS11)")}));
        QCOMPARE(List(d, kPortList)->currentIndex(), 0);
        // Opening picks the first entry, COM3, and stores index 2 at once. Cancel does not undo
        // this.
        QCOMPARE(CommSettings.CommPortNum, 2);  // chosen at once, even if cancelled
        QCOMPARE(List(d, kBaudList)->currentText(), QStringLiteral("9600"));
        QCOMPARE(Entries(List(d, kBaudList)).size(), 6);
        // Parity, data bits and stop bits start disabled, each at its first entry.
        for (int id : {kParityList, kDataBitList, kStopBitList}) {
            QVERIFY(!List(d, id)->isEnabled());
            QCOMPARE(List(d, id)->currentIndex(), 0);
        }
        Click(&d, kCancel);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(CommSettings.CommPortNum, 2);
        // Cancel leaves the status label that was passed in untouched, so it is still empty.
        QCOMPARE(status.text(), QString());
    }

    // At opening the entries read "COM12 (ttyS11)". After Refresh they read "COM 12 …". OK has to
    // parse both forms to 11. A stored 6 (COM7) is not among the two ports: at opening the first
    // entry is chosen (2), while after Refresh nothing is chosen, so OK stores -1 and writes the
    // no-valid-port line.
    void okParsesBothLabelFormsAndWritesTheStatusLine_data() {
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("line");
        QTest::newRow("COM12 at opening")
            << false << 11 << 11 << QStringLiteral("串口号:COM12,波特率:9600,数据位:8");
        QTest::newRow("COM 12 after Refresh")
            << true << 11 << 11 << QStringLiteral("串口号:COM12,波特率:9600,数据位:8");
        // A stored port that is gone: the first entry at opening, no entry after Refresh.
        QTest::newRow("gone, at opening")
            << false << 6 << 2 << QStringLiteral("串口号:COM3,波特率:9600,数据位:8");
        QTest::newRow("gone, after Refresh") << true << 6 << -1 << QStringLiteral("无有效串口!");
    }
    void okParsesBothLabelFormsAndWritesTheStatusLine() {
        QFETCH(bool, refresh);
        QFETCH(int, stored);
        QFETCH(int, expected);
        QFETCH(QString, line);
        test::CleanState clean;
        // Set before construction, because the dialog picks its initial entry from the stored
        // index.
        CommSettings.CommPortNum = stored;
        QLabel status;
        CCommSetDlg d(nullptr, &status, Ports(kTwoPorts));
        if (refresh) {
            Click(&d, kRefresh);
            // After Refresh, the label has a space after "COM", which is the second form OK must
            // parse.
            QVERIFY(List(d, kPortList)->itemText(0).startsWith(QStringLiteral("COM 3")));
            QVERIFY(Control<QPushButton>(&d, kRefresh)->isEnabled());
        }
        Click(&d, kOk);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(CommSettings.CommPortNum, expected);
        QCOMPARE(status.text(), line);
    }

    // An empty scan gives a single "Invalid" entry with nothing selected and every list disabled.
    // Refresh keeps it that way. OK then stores -1 and writes the no-valid-port line.
    void withoutPortsEverythingIsInvalid() {
        test::CleanState clean;
        QLabel status;
        CCommSetDlg d(nullptr, &status, Ports({}));
        QCOMPARE(Entries(List(d, kPortList)), QStringList{QStringLiteral("Invalid")});
        QCOMPARE(List(d, kPortList)->currentIndex(), -1);
        QVERIFY(!List(d, kPortList)->isEnabled() && !List(d, kBaudList)->isEnabled());
        Click(&d, kRefresh);
        for (int id : {kPortList, kBaudList, kParityList, kDataBitList, kStopBitList})
            QVERIFY(!List(d, id)->isEnabled());
        Click(&d, kOk);
        QCOMPARE(CommSettings.CommPortNum, -1);
        QCOMPARE(status.text(), QStringLiteral("无有效串口!"));
    }

    // 115200 is not among the six baud entries, so the list falls back to 1200. Choosing the
    // second port makes OK store 1200 and 11.
    void aBaudRateNotInTheListBecomes1200() {
        test::CleanState clean;
        CommSettings.CommPortNum = 2;
        CommSettings.BaudRate = 115200;
        CCommSetDlg d(nullptr, nullptr, Ports(kTwoPorts));
        QCOMPARE(List(d, kBaudList)->currentText(), QStringLiteral("1200"));
        List(d, kPortList)->setCurrentIndex(1);
        Click(&d, kOk);
        QCOMPARE(CommSettings.BaudRate, 1200);
        QCOMPARE(CommSettings.CommPortNum, 11);
    }

    // The keys go to a shown dialog whose focus is on a combo box. The visibility check is what
    // proves the dialog did not close.
    void enterAndEscapeDoNotEndTheDialog() {
        test::CleanState clean;
        CCommSetDlg d(nullptr, nullptr, Ports(kTwoPorts));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        List(d, kBaudList)->setFocus();
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) test::PressKey(&d, key);
        // Gives the queued key events time to be handled before the check.
        QTest::qWait(20);
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), 0);
    }

    // OnComm with Cancel must leave no settings file behind. With OK, the file is written in the
    // exact layout below.
    void mainWindowSavesTheFileOnlyAfterOk() {
        test::CleanState clean;
        test::BoardOnPort board(3);
        CBmsToolDlg w;
        // A single port numbered 3, so OK stores index 2 and the status line shows COM3.
        w.SetPortScanner(Ports({{3, "/dev/pts/9"}}));

        // The action is queued before OnComm because OnComm opens the dialog modally and returns
        // only after it closes.
        OnNextModal([](CCommSetDlg* d) { Click(d, kCancel); });
        w.OnComm();
        QVERIFY(!QFile::exists(clean.ComfigFile()));

        // The port is marked busy before OK is clicked. Once OnComm returns, the check below
        // expects the port to be free again.
        SetPortBusy();
        OnNextModal([](CCommSetDlg* d) { Click(d, kOk); });
        w.OnComm();
        QFile f(clean.ComfigFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Byte-exact with CRLF line endings: an empty CommPort key under [Communication], then the
        // zero-based port index and the serial fields under [SerilSet].
        QCOMPARE(f.readAll(), QByteArray("[Communication]\r\nCommPort=\r\n[SerilSet]\r\n"
                                         "CommPortNum=2\r\nBaudRate=9600\r\nParityBit=0\r\n"
                                         "DataBit=8\r\nStopBit=0\r\n"));
        QVERIFY(IsPortFree());
        // The main window's status line names the port by its number, COM3, not by the stored
        // index.
        QCOMPARE(Control<QLabel>(&w, mainwnd::kPortStatusLine)->text(),
                 QStringLiteral("串口号:COM3,波特率:9600,数据位:8"));
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(CommDialogTest)
#include "comm_dialog_test.moc"
