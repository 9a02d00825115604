#include "link/register_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/tick.h"
#include "support/pty_peer.h"

namespace kxr {
namespace {

using Bytes = std::vector<uint8_t>;
using test::PtyPeer;

Bytes Response(uint8_t reg, uint8_t status, Bytes data) {
    Bytes out(data.size() + 7);
    BuildResponse(reg, status, data.data(), static_cast<uint8_t>(data.size()), out.data());
    return out;
}

class RegisterIo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(port.OpenPath(peer.Path(), 9600, 0), 1); }

    // Runs `op` on this thread while the peer answers the request of `requestSize` bytes.
    template <typename Op>
    int WithAnswer(size_t requestSize, const Bytes& answer, Op op, Bytes* request = nullptr) {
        auto peerSide = std::async(std::launch::async, [&] {
            Bytes got = peer.Receive(requestSize, 2000);
            peer.Send(answer);
            return got;
        });
        const int r = op();
        Bytes got = peerSide.get();
        if (request) *request = got;
        return r;
    }

    PtyPeer peer;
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
        EXPECT_EQ(WithAnswer(9, c.answer, [&] { return WriteRegister(port, 0x10, 100, &why); },
                             &request),
                  c.expected);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(request, (Bytes{0xDD, 0x5A, 0x10, 0x02, 0x00, 0x64, 0xFF, 0x8A, 0x77}));
    }
}

TEST_F(RegisterIo, ReadRegisterAssemblesTheValue) {
    uint16_t value = 0;
    EXPECT_EQ(WithAnswer(7, Response(0x2E, 0, {0x9D, 0x68}),
                         [&] { return ReadRegister(port, 0x2E, &value); }),
              1);
    EXPECT_EQ(value, 0x9D68);
}

TEST_F(RegisterIo, ReadBlockDeliversDataAndTellsWhetherTheChecksumMatched) {
    uint8_t buf[kBlockBufferSize];
    bool ck = false;
    Bytes answer = Response(0x05, 0, {'A', 'B', 'C'});
    EXPECT_EQ(WithAnswer(7, answer, [&] { return ReadBlock(port, 0x05, buf, &ck); }), 1);
    EXPECT_TRUE(ck);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{3, 'A', 'B', 'C'}));

    answer[answer.size() - 2] ^= 0x55;  // corrupt the checksum: still delivered, flagged
    EXPECT_EQ(WithAnswer(7, answer, [&] { return ReadBlock(port, 0x05, buf, &ck); }), 1);
    EXPECT_FALSE(ck);
    EXPECT_EQ(buf[0], 3);

    EXPECT_EQ(WithAnswer(7, Response(0x05, 0x81, {'A'}), [&] { return ReadBlock(port, 0x05, buf); }),
              0);
}

TEST_F(RegisterIo, ReadBlockCapsAnnouncedLengthAt64) {
    Bytes answer = {0xDD, 0x04, 0x00, 100};
    for (int i = 0; i < 64; ++i) answer.push_back(static_cast<uint8_t>(i));
    answer.insert(answer.end(), {0x11, 0x22, 0x77});
    uint8_t buf[kBlockBufferSize];
    bool ck = true;
    EXPECT_EQ(WithAnswer(7, answer, [&] { return ReadBlock(port, 0x04, buf, &ck); }), 1);
    EXPECT_EQ(buf[0], 64);
    EXPECT_EQ(buf[64], 63);
    EXPECT_FALSE(ck);
}

TEST_F(RegisterIo, DeadlineRestartsAfterTheBlockHeader) {
    const Bytes answer = Response(0x05, 0, {'x', 'y'});
    auto peerSide = std::async(std::launch::async, [&] {
        peer.Receive(7, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1400));
        peer.Send(Bytes(answer.begin(), answer.begin() + 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(1400));
        peer.Send(Bytes(answer.begin() + 4, answer.end()));
    });
    uint8_t buf[kBlockBufferSize];
    EXPECT_EQ(ReadBlock(port, 0x05, buf), 1);
    peerSide.get();
    EXPECT_EQ(buf[0], 2);
}

TEST_F(RegisterIo, SilentBoardFailsAfterTheDeadlineNotBefore) {
    uint16_t value = 0;
    Error why = Error::None;
    const uint32_t t0 = TickCount();
    EXPECT_EQ(ReadRegister(port, 0x10, &value, &why), 0);
    const uint32_t elapsed = TickCount() - t0;
    EXPECT_EQ(why, Error::Timeout);
    EXPECT_GE(elapsed, kFrameDeadlineMs);
    EXPECT_LT(elapsed, 3000u);  // one more port read timeout at most
}

TEST_F(RegisterIo, AnswerFragmentsAreCollected) {
    const Bytes answer = Response(0x10, 0, {0x01, 0x02});
    auto peerSide = std::async(std::launch::async, [&] {
        peer.Receive(7, 2000);
        for (uint8_t b : answer) {
            peer.Send({b});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    uint16_t value = 0;
    EXPECT_EQ(ReadRegister(port, 0x10, &value), 1);
    peerSide.get();
    EXPECT_EQ(value, 0x0102);
}

TEST_F(RegisterIo, StaleInputIsDiscardedBeforeEachRequest) {
    // A late answer to an earlier request is waiting on the line.
    peer.Send(Response(0x10, 0, {0xAA, 0xBB}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint16_t value = 0;
    EXPECT_EQ(WithAnswer(7, Response(0x11, 0, {0x00, 0x05}),
                         [&] { return ReadRegister(port, 0x11, &value); }),
              1);
    EXPECT_EQ(value, 5);
}

TEST_F(RegisterIo, VanishedDeviceFailsAtOnce) {
    auto peerSide = std::async(std::launch::async, [&] {
        peer.Receive(7, 2000);
        peer.HangUp();
    });
    uint8_t buf[kBlockBufferSize];
    Error why = Error::None;
    const uint32_t t0 = TickCount();
    EXPECT_EQ(ReadBlock(port, 0x03, buf, nullptr, &why), 0);
    peerSide.get();
    EXPECT_EQ(why, Error::DeviceGone);
    EXPECT_LT(TickCount() - t0, 500u);
    // Writing to the dead line fails as well, without hanging.
    EXPECT_EQ(WriteRegister(port, 0x10, 1, &why), 0);
}

}  // namespace
}  // namespace kxr
