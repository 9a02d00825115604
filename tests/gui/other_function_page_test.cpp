// The "OtherFunction" page against the virtual board through the prompt recorder: the board
// commands and what the board does with them, the MODBUS test's request and reply boxes,
// refused input, failed exchanges, and the two port waits running side by side.
#include "other_function_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui_test_support.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "prompt_recorder.h"
#include "service/control_texts.h"
#include "service/service_port.h"
#include "sim/service_registers.h"
#include "template_builder.h"

using namespace kxr;
using namespace kxr::gui;
using namespace kxr::gui::otherfunc;

namespace {

constexpr int kBoardPort = 7;
constexpr int kExchangeTimeoutMs = 8000;
constexpr int kCommandButtons[] = {kEditCapacity,    kControlMos,      kOpenOddBalance,
                                   kOpenEvenBalance, kCloseAllBalance, kExitMode};

// Looks up the page's child line edit by its control id; the other small helpers do the same for
// buttons and the MODBUS reply box.
QLineEdit* Box(const QWidget& page, int id) {
    return Control<QLineEdit>(&page, id);
}
QString BoxText(const QWidget& page, int id) {
    return Box(page, id)->text();
}
QPushButton* Button(const QWidget& page, int id) {
    return Control<QPushButton>(&page, id);
}
QPlainTextEdit* Reply(const QWidget& page) {
    return Control<QPlainTextEdit>(&page, kModbusReply);
}

// True only when every one of the six command buttons matches `enabled`, so a single button in the
// other state makes it false.
bool CommandButtonsEnabled(const QWidget& page, bool enabled) {
    for (int id : kCommandButtons)
        if (Button(page, id)->isEnabled() != enabled) return false;
    return true;
}

// Builds a page talking to the virtual board on port 7. Members are built in declaration order, so
// the clean state and the board exist before the recorder and the page, and the page is destroyed
// first.
struct PageOnBoard {
    PageOnBoard() {
        // The constructor body runs after all members are built, so the board is already up here.
        // Freezing it keeps the state the tests set from changing on its own.
        Board().SetFrozen(true);
        // The settings hold the port number one below the board's port, so port 7 is stored as 6.
        CommSettings.CommPortNum = kBoardPort - 1;
    }
    sim::VirtualBoard& Board() { return board.board->Board(); }
    void Type(int id, const QString& text) { Box(page, id)->setText(text); }
    // Writes the four MODBUS boxes as decimal text, exactly as a user would type them.
    void SetModbus(int address, int command, int reg, int length) {
        Type(kModbusAddress, QString::number(address));
        Type(kModbusCommand, QString::number(command));
        Type(kModbusRegister, QString::number(reg));
        Type(kModbusLength, QString::number(length));
    }
    // Clicks `id` and waits until the page's exchanges have ended and `prompts` more messages
    // have come.
    bool Run(int id, size_t more = 1) {
        // The count is taken before the click because a refusal can prompt during the click
        // itself; taking it afterwards would wait for one message too many.
        const size_t before = prompts.messages.size();
        Button(page, id)->click();
        // Returns false when the 8000 ms limit passes before both exchanges have ended and the
        // messages have come.
        return test::WaitFor(
            [&] {
                return !page.CommandBusy() && !page.ModbusBusy() &&
                       prompts.messages.size() >= before + more;
            },
            kExchangeTimeoutMs);
    }
    const test::PromptRecorder::Message& Last() const { return prompts.messages.back(); }

    test::CleanState clean;
    test::BoardOnPort board{kBoardPort};
    test::PromptRecorder prompts;
    COtherFunctionPage page;
};

}  // namespace

// Each slot builds its own page, so no state carries from one test to the next.
class OtherFunctionPageTest : public QObject {
    Q_OBJECT

  private slots:
    void boxesStartAtTheirFieldsAndTakeDigitsOnly() {
        test::CleanState clean;
        COtherFunctionPage page;
        QCOMPARE(BoxText(page, kModbusAddress), QStringLiteral("3"));
        QCOMPARE(BoxText(page, kModbusCommand), QStringLiteral("3"));
        QCOMPARE(BoxText(page, kModbusRegister), QStringLiteral("0"));
        QCOMPARE(BoxText(page, kModbusLength), QStringLiteral("1"));
        QCOMPARE(BoxText(page, kRemainingCapacity), QStringLiteral("0"));
        QVERIFY(Box(page, kModbusRequest)->isReadOnly());
        QCOMPARE(Reply(page)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!Control<QCheckBox>(&page, kChargeOff)->isChecked());
        QVERIFY(!Control<QCheckBox>(&page, kDischargeOff)->isChecked());
        // The label has two spaces between its words, and the comparison checks for both.
        QCOMPARE(Button(page, kExitMode)->text(), QStringLiteral("Exit  Mode"));

        // Typed and pasted text keeps only what a digits-only box takes.
        for (int id :
             {kRemainingCapacity, kModbusAddress, kModbusCommand, kModbusRegister, kModbusLength}) {
            QLineEdit* box = Box(page, id);
            box->clear();
            // Key by key, the letters, minus sign, space and dot are dropped, so "1a-2 .3" leaves
            // "123".
            QTest::keyClicks(box, QStringLiteral("1a-2 .3"));
            QCOMPARE(box->text(), QStringLiteral("123"));
            // An insert is checked as a whole. "123-5" is not digits only, so the box keeps "123"
            // rather than taking just the "5".
            box->insert(QStringLiteral("-5"));
            QCOMPARE(box->text(), QStringLiteral("123"));
        }
    }

    // Each command's message, and the board doing what it was told.
    void boardCommandsReachTheBoard() {
        PageOnBoard p;
        // Copies the board state inside WithState, so each call returns a snapshot taken at that
        // moment rather than a live reference.
        auto state = [&] {
            sim::BoardState copy(sim::PackConfig{});
            p.Board().WithState([&](sim::BoardState& s) { copy = s; });
            return copy;
        };

        // The board stores the typed capacity divided by ten: 15009 becomes 1500, and the last
        // digit is dropped.
        p.Type(kRemainingCapacity, QStringLiteral("15009"));
        QVERIFY(p.Run(kEditCapacity));
        QCOMPARE(p.Last().text, QStringLiteral("编辑容量成功"));
        QCOMPARE(p.Last().caption, QStringLiteral("Prompt"));
        QCOMPARE(p.Last().icon, gui::PromptIcon::Information);
        QCOMPARE(p.Board().Pack().remainCapacity, uint16_t(1500));
        // Editing the capacity leaves the board out of the setting mode afterwards.
        QVERIFY(!state().params.settingMode);

        Control<QCheckBox>(&p.page, kChargeOff)->setChecked(true);
        Control<QCheckBox>(&p.page, kDischargeOff)->setChecked(true);
        QVERIFY(p.Run(kControlMos));
        QCOMPARE(p.Last().text, QStringLiteral("控制MOS管成功"));
        // With both boxes ticked, both FETs go off and the status is 0. Unticking charge-off alone
        // sets only bit 0.
        QCOMPARE(p.Board().Pack().fetStatus, uint8_t(0));
        Control<QCheckBox>(&p.page, kChargeOff)->setChecked(false);
        QVERIFY(p.Run(kControlMos));
        QCOMPARE(p.Board().Pack().fetStatus, uint8_t(0x01));  // only the charge FET back on

        // Balancing keeps the board in the setting mode until "Exit  Mode".
        QVERIFY(p.Run(kOpenOddBalance));
        QCOMPARE(p.Last().text, QStringLiteral("打开均衡成功"));
        QCOMPARE(state().service.balance, sim::ForcedBalance::OddCells);
        QVERIFY(state().params.settingMode);
        QVERIFY(p.Run(kOpenEvenBalance));
        QCOMPARE(state().service.balance, sim::ForcedBalance::EvenCells);
        QVERIFY(p.Run(kCloseAllBalance));
        QCOMPARE(p.Last().text, QStringLiteral("关闭均衡成功"));
        QCOMPARE(state().service.balance, sim::ForcedBalance::Closed);
        QVERIFY(p.Run(kExitMode));
        QCOMPARE(p.Last().text, QStringLiteral("退出成功"));
        QVERIFY(!state().params.settingMode);
        QCOMPARE(state().service.balance, sim::ForcedBalance::Automatic);
        // After the board leaves the setting mode, every command button is enabled again.
        QVERIFY(CommandButtonsEnabled(p.page, true));
    }

    void refusedAndFailedCommands() {
        PageOnBoard p;
        // Beyond what the register holds: refused before anything starts.
        p.Type(kRemainingCapacity, QStringLiteral("655351"));
        Button(p.page, kEditCapacity)->click();
        // The size is checked right after the click with no wait: the refusal is prompted
        // synchronously and no exchange starts.
        QCOMPARE(p.prompts.messages.size(), size_t(1));
        QCOMPARE(p.Last().text, QStringLiteral("剩余容量数值超出范围最大655350!"));
        QCOMPARE(p.Last().caption, QStringLiteral("Error"));
        QCOMPARE(p.Last().icon, gui::PromptIcon::Error);
        QVERIFY(!p.page.CommandBusy());
        // An empty box is not an unsigned number, so it gets the shared not-unsigned message.
        p.Type(kRemainingCapacity, QString());
        Button(p.page, kEditCapacity)->click();
        QCOMPARE(p.Last().text, QString::fromUtf8(kNotUnsignedText));
        QVERIFY(!p.page.CommandBusy());

        // A refused command write, and a board that does not take the setting mode.
        p.Board().AddFault(sim::Fault{sim::FaultKind::ErrorStatus, 0, 0xE1, 1});
        // Under this injected fault, the MOS write fails with a "Prompt" caption, not an "Error".
        QVERIFY(p.Run(kControlMos));
        QCOMPARE(p.Last().text, QStringLiteral("控制MOS管失败，请重试"));
        QCOMPARE(p.Last().caption, QStringLiteral("Prompt"));
        // This second fault makes the setting-mode step of Exit Mode fail. The message for that
        // carries the "Error" caption.
        p.Board().AddFault(sim::Fault{sim::FaultKind::ErrorStatus, 0, 0x00, 1});
        QVERIFY(p.Run(kExitMode));
        QCOMPARE(p.Last().text, QStringLiteral("与BMS通讯失败，无法进入设置模式!"));
        QCOMPARE(p.Last().caption, QStringLiteral("Error"));
        QVERIFY(CommandButtonsEnabled(p.page, true));
        // Even after the failed exchanges, the port is reported free, so neither failure keeps it
        // held.
        QCOMPARE(IsPortFree(), 1);
    }

    // The request box shows what is sent; the reply box what came back.
    void modbusSendShowsRequestAndReply() {
        PageOnBoard p;
        // Register 0x10 is 16 in decimal, so the query for register 16 below reads this value,
        // 0x0064.
        p.Board().WithState([](sim::BoardState& s) { s.params.SetReg(0x10, 0x0064); });
        p.SetModbus(3, 3, 16, 1);
        Button(p.page, kModbusSend)->click();
        // The request shows as hex bytes, each followed by two spaces: address, function, register
        // high and low, length high and low, then the two CRC bytes. It is filled in at the click,
        // before any reply comes.
        QCOMPARE(BoxText(p.page, kModbusRequest),
                 QStringLiteral("03  03  00  10  00  01  84  2D  "));
        // Send stays disabled while the exchange runs, and is enabled again once ModbusBusy
        // clears.
        QVERIFY(!Button(p.page, kModbusSend)->isEnabled());
        QVERIFY(test::WaitFor([&] { return !p.page.ModbusBusy(); }, kExchangeTimeoutMs));
        // Reply: address 03, function 03, byte count 02, then the value 00 64 and its CRC. A good
        // reply prompts no message.
        QCOMPARE(Reply(p.page)->toPlainText(), QStringLiteral("03  03  02  00  64  C0  6F  "));
        QVERIFY(p.prompts.messages.empty());
        QVERIFY(Button(p.page, kModbusSend)->isEnabled());

        // The defaults ask for register 0, which the board does not have: an exception.
        p.SetModbus(3, 3, 0, 1);
        QVERIFY(p.Run(kModbusSend));
        QCOMPARE(BoxText(p.page, kModbusRequest),
                 QStringLiteral("03  03  00  00  00  01  85  E8  "));
        // The exception reply is written as packed hex with no separators, unlike a normal reply.
        // The function byte 83 is 03 with its top bit set.
        QCOMPARE(Reply(p.page)->toPlainText(), QStringLiteral("03830261"));
        QCOMPARE(p.Last().text, QStringLiteral("返回错误代码"));
        QCOMPARE(p.Last().caption, QStringLiteral("Prompt"));

        // Address 1, and the boxes written back as the numbers they hold.
        p.Type(kModbusAddress, QStringLiteral("001"));
        p.Type(kModbusRegister, QStringLiteral("0016"));
        Button(p.page, kModbusSend)->click();
        QCOMPARE(BoxText(p.page, kModbusAddress), QStringLiteral("1"));
        QCOMPARE(BoxText(p.page, kModbusRegister), QStringLiteral("16"));
        QVERIFY(BoxText(p.page, kModbusRequest).startsWith(QStringLiteral("01  03  00  10  ")));
        QVERIFY(test::WaitFor([&] { return !p.page.ModbusBusy(); }, kExchangeTimeoutMs));
        QVERIFY(Reply(p.page)->toPlainText().startsWith(QStringLiteral("01  03  02  00  64  ")));
    }

    void modbusRefusalsSendNothing_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("address 2") << int(kModbusAddress) << "2"
                                   << "设备地址不对!"
                                   << "Error";
        // Only address 3 and function 3 are accepted. Each refusal names its field and carries the
        // "Error" caption.
        QTest::newRow("command 16") << int(kModbusCommand) << "16"
                                    << "功能码不对，目前只支持0x03(查询命令)!"
                                    << "Error";
        QTest::newRow("empty length") << int(kModbusLength) << "" << kNotUnsignedText
                                      << QApplication::applicationDisplayName();
        // 4294967296 is 2^32, one past the largest 32-bit unsigned value, so it fails the unsigned
        // parse. That refusal's caption is the application display name rather than "Error".
        QTest::newRow("register beyond 32 bits")
            << int(kModbusRegister) << "4294967296" << kNotUnsignedText
            << QApplication::applicationDisplayName();
    }
    void modbusRefusalsSendNothing() {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        PageOnBoard p;
        p.Type(box, typed);
        Button(p.page, kModbusSend)->click();
        QCOMPARE(p.prompts.messages.size(), size_t(1));
        QCOMPARE(p.Last().text, text);
        QCOMPARE(p.Last().caption, caption);
        QVERIFY(!p.page.ModbusBusy() && Button(p.page, kModbusSend)->isEnabled());
        // The request box stays empty, which shows no frame was built.
        QCOMPARE(BoxText(p.page, kModbusRequest), QString());
        // The short wait gives the board time to count any request that did go out. The count must
        // still be 0.
        QTest::qWait(100);
        int requests = -1;
        p.Board().WithState([&](sim::BoardState& s) { requests = s.service.modbusRequests; });
        QCOMPARE(requests, 0);
    }

    // A reply that does not come, or comes wrong: the message, and the reply box keeps its
    // previous text unless bytes were read.
    void modbusFailures_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("param");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reply");
        QTest::newRow("silent") << int(sim::FaultKind::Silence) << 0 << "读取长度失败,请重试!"
                                << "previous";
        // One bit of the first CRC byte is changed (C0 becomes C1). The bytes are still read, so
        // they are shown along with the CRC message.
        QTest::newRow("wrong CRC") << int(sim::FaultKind::BadChecksum) << 0 << "CrC校验错误,请确认"
                                   << "03  03  02  00  64  C1  6F  ";
        // Only the first 5 bytes arrive, and the reply box shows just those.
        QTest::newRow("cut after 5 bytes")
            << int(sim::FaultKind::Truncate) << 5 << "读取数据失败,请重试!"
            << "03  03  02  00  64  ";
    }
    void modbusFailures() {
        QFETCH(int, fault);
        QFETCH(int, param);
        QFETCH(QString, text);
        QFETCH(QString, reply);
        PageOnBoard p;
        p.Board().WithState([](sim::BoardState& s) { s.params.SetReg(0x10, 0x0064); });
        p.Board().AddFault(
            sim::Fault{sim::FaultKind(fault), uint32_t(param), sim::kAllRegisters, 1});
        // The reply box is seeded with "previous". The silent case proves that a reply with no
        // bytes leaves this text in place.
        Reply(p.page)->setPlainText(QStringLiteral("previous"));
        p.SetModbus(3, 3, 16, 1);
        QVERIFY(p.Run(kModbusSend));
        QCOMPARE(p.Last().text, text);
        // Every failure in this table comes with the "Prompt" caption and the Information icon.
        QCOMPARE(p.Last().caption, QStringLiteral("Prompt"));
        QCOMPARE(p.Last().icon, gui::PromptIcon::Information);
        QCOMPARE(Reply(p.page)->toPlainText(), reply);
        QVERIFY(Button(p.page, kModbusSend)->isEnabled());
    }

    // A command and a MODBUS query pressed together each wait for the port on their own timer
    // and both run; with the port held elsewhere, each gives up after its own limit.
    void commandAndModbusWaitIndependently() {
        PageOnBoard p;
        p.Board().WithState([](sim::BoardState& s) { s.params.SetReg(0x10, 0x0064); });
        p.SetModbus(3, 3, 16, 1);
        // The command is clicked without waiting. Run then waits on both busy flags, so by its end
        // the command has finished too.
        Button(p.page, kExitMode)->click();
        QVERIFY(p.Run(kModbusSend, 1));
        QVERIFY(test::WaitFor([&] { return !p.page.CommandBusy(); }, kExchangeTimeoutMs));
        QCOMPARE(p.prompts.messages.size(), size_t(1));  // a good reply has no message
        QCOMPARE(p.Last().text, QStringLiteral("退出成功"));
        QCOMPARE(Reply(p.page)->toPlainText(), QStringLiteral("03  03  02  00  64  C0  6F  "));

        // With the port marked busy, each exchange can only time out. TickCount follows the clock
        // that clean.Advance moves, so elapsed measures that clock, not real time.
        SetPortBusy();
        const uint32_t t0 = TickCount();
        auto elapsed = [&] { return TickCount() - t0; };
        // The core's clock moves past the MODBUS limit, and later past the command's.
        QTimer::singleShot(50, [&] { p.clean.Advance(std::chrono::milliseconds(2000)); });
        Button(p.page, kExitMode)->click();
        Button(p.page, kModbusSend)->click();
        QVERIFY(CommandButtonsEnabled(p.page, false) && !Button(p.page, kModbusSend)->isEnabled());
        QVERIFY(test::WaitFor([&] { return !p.page.ModbusBusy(); }, kExchangeTimeoutMs));
        // The MODBUS wait ended at or after the 2000 ms step, before the 3000 ms advance that
        // comes later.
        QVERIFY(elapsed() >= 2000 && elapsed() < 5000);
        // The command is still waiting, so its buttons stay disabled even though Send is enabled
        // again.
        QVERIFY(p.page.CommandBusy() && CommandButtonsEnabled(p.page, false));
        QVERIFY(Button(p.page, kModbusSend)->isEnabled());
        QCOMPARE(p.prompts.messages.size(), size_t(2));
        QCOMPARE(p.Last().text, QStringLiteral("串口已经被占用, 请重试!"));
        // This brings the total to 5000 ms, which passes the command's limit as well. Its busy
        // message is the third one and carries the "Error" caption.
        p.clean.Advance(std::chrono::milliseconds(3000));
        QVERIFY(test::WaitFor([&] { return !p.page.CommandBusy(); }, kExchangeTimeoutMs));
        QVERIFY(elapsed() >= 5000);
        QCOMPARE(p.prompts.messages.size(), size_t(3));
        QCOMPARE(p.Last().text, QStringLiteral("串口已经被占用, 请重试!"));
        QCOMPARE(p.Last().caption, QStringLiteral("Error"));
        QVERIFY(CommandButtonsEnabled(p.page, true));
        // The port is released so it is free for whatever runs after this test.
        ClearPortBusy();
    }
};

QTEST_MAIN(OtherFunctionPageTest)
#include "other_function_page_test.moc"
