#include "link/register_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/tick.h"
#include "support/scripted_line.h"

namespace kxr {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ScriptedLine;
using Step = ScriptedLine::Step;

Bytes Response(uint8_t reg, uint8_t status, Bytes data) {
    Bytes out(data.size() + 7);
    BuildResponse(reg, status, data.data(), static_cast<uint8_t>(data.size()), out.data());
    return out;
}

// Exchanges against a scripted peer on an in-process line, on a clock that moves only when
// the exchange waits, so deadlines are exact and take no wall time.
class RegisterIo : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(port.OpenPath(peer.Name(), 9600, 0), 1); }

    // Runs `op` while the peer answers its request at once; the request as the peer saw it.
    template <typename Op>
    int WithAnswer(const Bytes& answer, Op op, Bytes* request = nullptr) {
        const size_t before = peer.Writes().size();
        peer.AnswerNow(answer);
        const int r = op();
        const auto writes = peer.Writes();
        if (request) *request = writes.size() > before ? writes[before] : Bytes{};
        return r;
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    ScriptedLine peer;
    CSerialPort port;
};

TEST_F(RegisterIo, WriteRegisterSendsTheFrameAndChecksTheAnswer) {
    struct Case {
        Bytes answer;
        int expected;
        Error why;
    } cases[] = {
        {{0xDD, 0x10, 0x00, 0x00, 0x00, 0x00, 0x77}, 1, Error::None},
        {Response(0x10, 0x01, {}), 1, Error::None},  // any status below 0x80 is success
        {Response(0x10, 0x80, {}), 0, Error::ErrorStatus},
        {{0xDD, 0x10, 0x80, 0x00, 0x00, 0x00, 0x77}, 0, Error::ErrorStatus},
        {{0xDD, 0x10, 0x00, 0x00, 0x00, 0x01, 0x77}, 0, Error::Checksum},
    };
    for (const Case& c : cases) {
        Bytes request;
        Error why = Error::Io;
        EXPECT_EQ(WithAnswer(
                      c.answer, [&] { return WriteRegister(port, 0x10, 100, &why); }, &request),
                  c.expected);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(request, (Bytes{0xDD, 0x5A, 0x10, 0x02, 0x00, 0x64, 0xFF, 0x8A, 0x77}));
    }
}

TEST_F(RegisterIo, ReadRegisterAssemblesTheValue) {
    uint16_t value = 0;
    EXPECT_EQ(WithAnswer(Response(0x2E, 0, {0x9D, 0x68}),
                         [&] { return ReadRegister(port, 0x2E, &value); }),
              1);
    EXPECT_EQ(value, 0x9D68);
}

TEST_F(RegisterIo, ReadBlockDeliversDataAndTellsWhetherTheChecksumMatched) {
    uint8_t buf[kBlockBufferSize];
    bool ck = false;
    Bytes answer = Response(0x05, 0, {'A', 'B', 'C'});
    EXPECT_EQ(WithAnswer(answer, [&] { return ReadBlock(port, 0x05, buf, &ck); }), 1);
    EXPECT_TRUE(ck);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{3, 'A', 'B', 'C'}));

    answer[answer.size() - 2] ^= 0x55;  // corrupt the checksum: still delivered, flagged
    EXPECT_EQ(WithAnswer(answer, [&] { return ReadBlock(port, 0x05, buf, &ck); }), 1);
    EXPECT_FALSE(ck);
    EXPECT_EQ(buf[0], 3);

    Error why = Error::None;
    EXPECT_EQ(WithAnswer(Response(0x05, 0x81, {'A'}),
                         [&] { return ReadBlock(port, 0x05, buf, &ck, &why); }),
              0);
    EXPECT_EQ(why, Error::ErrorStatus);
}

TEST_F(RegisterIo, ReadBlockTakesAnUnframedAnswerForACorruptOneNotARefusal) {
    // Noise whose third byte has the status bit set, and a frame whose sum happens to match
    // but whose start or end byte is wrong: both delivered unchecked, never "refused".
    Bytes good = Response(0x03, 0, {1, 2});
    Bytes badStart = good, badEnd = good;
    badStart[0] = 0x55;
    badEnd.back() = 0x00;
    const Bytes noise = {0x55, 0x03, 0x80, 0x02, 1, 2, 0, 0, 0x77};
    for (const Bytes& answer : {noise, badStart, badEnd}) {
        uint8_t buf[kBlockBufferSize];
        bool ck = true;
        Error why = Error::None;
        EXPECT_EQ(WithAnswer(answer, [&] { return ReadBlock(port, 0x03, buf, &ck, &why); }), 1);
        EXPECT_FALSE(ck);
        EXPECT_EQ(why, Error::Checksum);
    }
}

TEST_F(RegisterIo, ReadBlockCapsAnnouncedLengthAt64) {
    Bytes answer = {0xDD, 0x04, 0x00, 100};
    for (int i = 0; i < 64; ++i) answer.push_back(static_cast<uint8_t>(i));
    answer.insert(answer.end(), {0x11, 0x22, 0x77});
    uint8_t buf[kBlockBufferSize];
    bool ck = true;
    EXPECT_EQ(WithAnswer(answer, [&] { return ReadBlock(port, 0x04, buf, &ck); }), 1);
    EXPECT_EQ(buf[0], 64);
    EXPECT_EQ(buf[64], 63);
    EXPECT_FALSE(ck);
}

TEST_F(RegisterIo, DeadlineRestartsAfterTheBlockHeader) {
    // Header after 1400 ms, the rest 1400 ms later: 2800 ms in all, each part within 1500 ms.
    const Bytes answer = Response(0x05, 0, {'x', 'y'});
    peer.Answer({Step{1400, Bytes(answer.begin(), answer.begin() + 4)},
                 Step{2800, Bytes(answer.begin() + 4, answer.end())}});
    uint8_t buf[kBlockBufferSize];
    EXPECT_EQ(ReadBlock(port, 0x05, buf), 1);
    EXPECT_EQ(buf[0], 2);

    // An answer that has not begun when the deadline is next tested fails: at 9600 baud the
    // header's reads end after 1008 and 2016 ms.
    peer.Answer({Step{2100, answer}});
    Error why = Error::None;
    EXPECT_EQ(ReadBlock(port, 0x05, buf, nullptr, &why), 0);
    EXPECT_EQ(why, Error::Timeout);
}

TEST_F(RegisterIo, SilentBoardFailsAfterTheDeadlineNotBefore) {
    uint16_t value = 0;
    Error why = Error::None;
    const uint32_t t0 = TickCount();
    EXPECT_EQ(ReadRegister(port, 0x10, &value, &why), 0);
    const uint32_t elapsed = TickCount() - t0;
    EXPECT_EQ(why, Error::Timeout);
    EXPECT_GE(elapsed, kFrameDeadlineMs);
    // The deadline is tested between reads: the read under way runs to the port's own total
    // timeout (1000 ms + 2 ms per byte at 9600 baud) and no further.
    EXPECT_LE(elapsed, kFrameDeadlineMs + 1000u + 2u * 9u);
}

TEST_F(RegisterIo, AnswerFragmentsAreCollected) {
    const Bytes answer = Response(0x10, 0, {0x01, 0x02});
    std::vector<Step> steps;
    for (size_t i = 0; i < answer.size(); ++i)
        steps.push_back(Step{static_cast<uint32_t>(5 * i), {answer[i]}});
    peer.Answer(steps);
    uint16_t value = 0;
    EXPECT_EQ(ReadRegister(port, 0x10, &value), 1);
    EXPECT_EQ(value, 0x0102);
}

TEST_F(RegisterIo, StaleInputIsDiscardedBeforeEachRequest) {
    // The answer to a first request comes after it has failed (its reads end at 2036 ms) and
    // is waiting on the line when the next request goes out.
    peer.Answer({Step{2100, Response(0x10, 0, {0xAA, 0xBB})}});
    uint16_t value = 0;
    EXPECT_EQ(ReadRegister(port, 0x10, &value), 0);
    SleepMs(200);
    EXPECT_EQ(WithAnswer(Response(0x11, 0, {0x00, 0x05}),
                         [&] { return ReadRegister(port, 0x11, &value); }),
              1);
    EXPECT_EQ(value, 5);
}

TEST_F(RegisterIo, VanishedDeviceFailsAtOnce) {
    peer.Answer({Step{10, {}, true}});
    uint8_t buf[kBlockBufferSize];
    Error why = Error::None;
    const uint32_t t0 = TickCount();
    EXPECT_EQ(ReadBlock(port, 0x03, buf, nullptr, &why), 0);
    EXPECT_EQ(why, Error::DeviceGone);
    EXPECT_EQ(TickCount() - t0, 10u);
    // Writing to the dead line fails as well, without hanging.
    EXPECT_EQ(WriteRegister(port, 0x10, 1, &why), 0);
    EXPECT_EQ(why, Error::DeviceGone);
}

}  // namespace
}  // namespace kxr
