// The MODBUS test: request bytes and CRC, the reply read in its stages, and the exchange against
// the virtual board and against a scripted line.
#include "service/modbus.h"

#include <gtest/gtest.h>

#include <sstream>

#include "service/modbus_exchange.h"
#include "service/service_session.h"
#include "service_test_util.h"
#include "support/scripted_line.h"
#include "tapped_board.h"

namespace kxr {
namespace {

using Bytes = std::vector<uint8_t>;

// Parses hex byte tokens separated by blanks; an empty text gives no bytes.
Bytes Hex(const std::string& text) {
    std::istringstream in(text);
    Bytes out;
    for (std::string b; in >> b;) out.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
    return out;
}

// Fills a request of kModbusRequestSize bytes: address and function one byte each, register and
// length two bytes each high byte first, then the CRC low byte first.
Bytes Request(const ModbusFields& f) {
    Bytes r(kModbusRequestSize);
    BuildModbusRequest(f, r.data());
    return r;
}

Prompt Outcome(const char* text) {
    return Prompt{text, std::string("Prompt"), PromptIcon::Information};
}

// Feeds all bytes to one reply in a single call; taken receives how many Append accepted, which
// can be fewer than were given.
ModbusOutcome Evaluate(const Bytes& bytes, size_t* taken = nullptr) {
    ModbusReply reply;
    const size_t n = reply.Append(bytes.data(), bytes.size());
    if (taken) *taken = n;
    return ModbusReplyOutcome(reply);
}

TEST(ModbusRequest, BytesAndCrc) {
    // The default fields are address 3, function 3, register 0 and length 1.
    EXPECT_EQ(Request(ModbusFields{}), Hex("03 03 00 00 00 01 85 E8"));
    EXPECT_EQ(Request(ModbusFields{1, 3, 0, 1}), Hex("01 03 00 00 00 01 84 0A"));
    EXPECT_EQ(Request(ModbusFields{3, 3, 0x1234, 0x0102}), Hex("03 03 12 34 01 02 80 CF"));
    // Register and length keep their low 16 bits.
    EXPECT_EQ(Request(ModbusFields{3, 3, 0x11234, 0x10002}),
              Request(ModbusFields{3, 3, 0x1234, 0x0002}));

    const std::string check = "123456789";
    // 0x4B37 is the standard check value of CRC-16/MODBUS over '123456789'; an empty input leaves
    // the initial value 0xFFFF.
    EXPECT_EQ(ModbusCrc16(reinterpret_cast<const uint8_t*>(check.data()), 9), 0x4B37);
    EXPECT_EQ(ModbusCrc16(nullptr, 0), 0xFFFF);

    const Bytes defaults = Request(ModbusFields{});
    EXPECT_EQ(FormatModbusBytes(defaults.data(), defaults.size()),
              "03  03  00  00  00  01  85  E8  ");
}

TEST(ModbusRequest, OnlyAddressesOneAndThreeAndFunctionThree) {
    const auto error = [](const char* text) {
        return Prompt{text, std::string("Error"), PromptIcon::Stop};
    };
    EXPECT_EQ(CheckModbusFields({2, 3, 0, 1}), error("设备地址不对!"));
    // 259 is 0x103. The check looks at the whole number, so it is refused although its low byte is
    // 3.
    EXPECT_EQ(CheckModbusFields({259, 3, 0, 1}), error("设备地址不对!"));  // not its low 8 bits
    EXPECT_EQ(CheckModbusFields({3, 16, 0, 1}), error("功能码不对，目前只支持0x03(查询命令)!"));
    // With both fields wrong the address message is given, so the address is checked first.
    EXPECT_EQ(CheckModbusFields({2, 16, 0, 1}), error("设备地址不对!"));
    EXPECT_FALSE(CheckModbusFields({1, 3, 0, 1}));
    // Register and length are not limited by the check; even a length of 0 passes.
    EXPECT_FALSE(CheckModbusFields({3, 3, 65535, 0}));

    ModbusSession session{nullptr};
    // A refused request returns true, starts no exchange and leaves the request text empty.
    EXPECT_TRUE(session.Send({2, 3, 0, 1}, 0));
    EXPECT_TRUE(session.Idle());
    EXPECT_EQ(session.RequestText(), "");
}

// A reply is read as a four-byte head, then the rest of its count plus the CRC. Too few bytes for
// the head give no shown text, and an exception shows its head bytes packed without blanks.
TEST(ModbusReplyReading, OutcomesOfWhatArrived) {
    struct Case {
        const char* bytes;
        ModbusResult result;
        std::optional<std::string> shown;
        const char* message;  // nullptr: none
    };
    const Case cases[] = {
        {"03 03 02 00 64 C0 6F", ModbusResult::Ok, "03  03  02  00  64  C0  6F  ", nullptr},
        {"03 03 02 00 64 C0 70", ModbusResult::CrcError, "03  03  02  00  64  C0  70  ",
         "CrC校验错误,请确认"},
        {"03 83 02 61 31", ModbusResult::Exception, "03830261", "返回错误代码"},
        {"03 03 02 00 64", ModbusResult::DataMissing, "03  03  02  00  64  ",
         "读取数据失败,请重试!"},
        {"03 03 02", ModbusResult::NoLength, std::nullopt, "读取长度失败,请重试!"},
        {"", ModbusResult::NoLength, std::nullopt, "读取长度失败,请重试!"},
    };
    for (const Case& c : cases) {
        const ModbusOutcome out = Evaluate(Hex(c.bytes));
        EXPECT_EQ(out.result, c.result) << c.bytes;
        EXPECT_EQ(out.replyText, c.shown) << c.bytes;
        EXPECT_EQ(out.prompt, c.message ? std::optional<Prompt>(Outcome(c.message)) : std::nullopt)
            << c.bytes;
    }
}

TEST(ModbusReplyReading, StagesAndLimits) {
    // An exception is complete with its four head bytes; the fifth is not taken.
    size_t taken = 0;
    Evaluate(Hex("03 83 02 61 31"), &taken);
    EXPECT_EQ(taken, 4u);

    // A count of 0: the head holds the first CRC byte, one more byte completes it.
    ModbusReply empty;
    // Address, function and a count of 0: the whole frame is five bytes, with the CRC at bytes 3
    // and 4.
    Bytes frame = Hex("03 03 00");
    uint16_t crc = ModbusCrc16(frame.data(), 3);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(empty.Append(frame.data(), 4), 4u);
    EXPECT_EQ(empty.Missing(), 1u);
    empty.Append(frame.data() + 4, 1);
    EXPECT_TRUE(empty.Complete());
    EXPECT_TRUE(empty.CrcMatches());

    // A count above 200 is read as 200: 205 bytes, the CRC over the first 203.
    Bytes big = {0x03, 0x03, 250};
    for (int i = 0; i < 200; ++i) big.push_back(static_cast<uint8_t>(i));
    // 203 fits in a uint8_t, so the cast keeps the length; the CRC covers the count byte as sent,
    // 250.
    crc = ModbusCrc16(big.data(), static_cast<uint8_t>(big.size()));
    big.push_back(static_cast<uint8_t>(crc & 0xFF));
    big.push_back(static_cast<uint8_t>(crc >> 8));
    big.push_back(0xEE);  // never read
    ModbusReply reply;
    // Append stops at kModbusReplySize, which is 3 + 200 + 2 = 205 bytes, so the trailing 0xEE is
    // left.
    EXPECT_EQ(reply.Append(big.data(), big.size()), kModbusReplySize);
    EXPECT_EQ(reply.DataCount(), 200u);
    const ModbusOutcome out = ModbusReplyOutcome(reply);
    EXPECT_EQ(out.result, ModbusResult::Ok);
    // 205 bytes at four characters each make 820.
    EXPECT_EQ(out.replyText->size(), kModbusReplySize * 4);
}

class ModbusExchangeTest : public ::testing::Test {
  protected:
    void TearDown() override { test::ResetPort(); }

    ManualClock clock;  // a reply that never ends costs no wall time
    ScopedClock useClock{clock};

    // Each exchange must release the port once it is done.
    const ModbusOutcome& Send(const ModbusFields& fields) {
        EXPECT_FALSE(session.Send(fields, TickCount()));
        EXPECT_TRUE(test::RunToCompletion(session, done));
        const ModbusOutcome& out = session.OnExchangeDone();
        EXPECT_EQ(IsPortFree(), 1);
        return out;
    }

    test::Completion done;
    ModbusSession session{[this] { done.Notify(); }};
};

TEST_F(ModbusExchangeTest, TheVirtualBoardAnswersItsWordRegisters) {
    test::TappedBoard board;
    test::UsePort(board.Path());
    board.Board().WithState([](sim::BoardState& s) {
        s.params.SetReg(0x10, 0x0064);
        s.params.SetReg(0x11, 0xABCD);
    });

    // Two registers from 0x10: the reply's count is 4, then 0x0064 and 0xABCD high byte first,
    // then the CRC.
    const ModbusOutcome& ok = Send({3, 3, 0x10, 2});
    EXPECT_EQ(session.RequestText(), "03  03  00  10  00  02  C4  2C  ");
    EXPECT_EQ(board.FrameTexts(), (std::vector<std::string>{"M 03 03 00 10 00 02 C4 2C"}));
    EXPECT_EQ(ok.result, ModbusResult::Ok);
    EXPECT_EQ(ok.replyText, "03  03  04  00  64  AB  CD  26  89  ");
    EXPECT_FALSE(ok.prompt);

    // Address 1 passes the field check, but the board answers it with an exception, shown as its
    // four head bytes without blanks.
    const ModbusOutcome& outside = Send({1, 3, 0, 1});
    EXPECT_EQ(outside.result, ModbusResult::Exception);
    EXPECT_EQ(outside.replyText, "018302C0");  // illegal data address, then the CRC's low byte
    EXPECT_EQ(outside.prompt, Outcome("返回错误代码"));

    sim::Fault badCrc;
    badCrc.kind = sim::FaultKind::BadChecksum;
    // With the checksum fault the reply is still shown, but its CRC check fails.
    board.Board().AddFault(badCrc);
    const ModbusOutcome& corrupt = Send({3, 3, 0x10, 1});
    EXPECT_EQ(corrupt.result, ModbusResult::CrcError);
    EXPECT_EQ(corrupt.prompt, Outcome("CrC校验错误,请确认"));
    EXPECT_TRUE(corrupt.replyText);
}

TEST_F(ModbusExchangeTest, AScriptedLineThatStopsShort) {
    test::ScriptedLine line;
    test::UsePort(line.Name());
    struct Case {
        const char* reply;
        ModbusResult result;
        std::optional<std::string> shown;  // none: the reply box keeps its text
    };
    // Each case queues one reply that answers the next default request.
    const Case cases[] = {
        {"03 03 04 00 64", ModbusResult::DataMissing,
         "03  03  04  00  64  "},  // the rest never comes
        {"03 03", ModbusResult::NoLength, std::nullopt},
        {"03 03 02 00 64 C0 6F", ModbusResult::Ok, "03  03  02  00  64  C0  6F  "},
    };
    for (const Case& c : cases) {
        line.AnswerNow(Hex(c.reply));
        const ModbusOutcome& out = Send(ModbusFields{});
        // Every request written is eight bytes, whatever the reply.
        EXPECT_EQ(line.Writes().back().size(), size_t(kModbusRequestSize));
        EXPECT_EQ(out.result, c.result) << c.reply;
        EXPECT_EQ(out.replyText, c.shown) << c.reply;
    }
}

TEST_F(ModbusExchangeTest, APortThatDoesNotOpen) {
    // /dev/null is not a directory, so nothing beneath it can be opened; the outcome is a stop
    // prompt with no reply text.
    test::UsePort("/dev/null/none");
    const ModbusOutcome& out = Send(ModbusFields{});
    EXPECT_EQ(out.result, ModbusResult::OpenFailed);
    EXPECT_EQ(out.prompt, (Prompt{"打开串口失败,请重试!", std::string("Error"), PromptIcon::Stop}));
    EXPECT_FALSE(out.replyText);
}

}  // namespace
}  // namespace kxr
