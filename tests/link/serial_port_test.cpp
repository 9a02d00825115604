/*
 * Checks CSerialPort against a pseudo-terminal peer: the read and write timeouts each baud rate
 * yields, open and close in every state, the error each failed open records, how long reads wait,
 * and what a refused reconfigure does. The last test covers the shared busy flag and DelayMs.
 */
#include "link/serial_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/tick.h"
#include "support/pty_peer.h"

namespace kxr {
namespace {

using test::PtyPeer;

TEST(SerialPort, TimeoutsFollowTheBaudRate) {
    struct Case {
        int baud;
        uint32_t interval, multiplier;
    } cases[] = {{1200, 33, 13}, {9600, 22, 2}, {19200, 21, 1}, {38400, 21, 1}};
    for (const Case& c : cases) {
        const ReadTimeouts r = PortReadTimeouts(c.baud);
        EXPECT_EQ(r.intervalMs, c.interval) << c.baud;
        EXPECT_EQ(r.totalMultiplierMs, c.multiplier) << c.baud;
        // The read total constant is 1000 ms and the write one is 20 ms at every rate in the
        // table.
        EXPECT_EQ(r.totalConstantMs, 1000u);
        EXPECT_EQ(PortWriteTimeouts(c.baud).totalMultiplierMs, c.multiplier);
        EXPECT_EQ(PortWriteTimeouts(c.baud).totalConstantMs, 20u);
    }
}

TEST(SerialPort, OpenCloseStates) {
    PtyPeer peer;
    CSerialPort port;
    port.Close();  // never opened: nothing happens
    ASSERT_EQ(port.OpenPath(peer.Path(), 9600, 0), 1);
    EXPECT_TRUE(port.IsOpen());
    // Open again, even with other arguments: success without reopening.
    EXPECT_EQ(port.OpenPath("/dev/does-not-exist", 1200, 2), 1);
    // The path is still the pty's, so the second open kept the first device.
    EXPECT_EQ(port.DevicePath(), peer.Path());
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    const uint8_t b = 0x55;
    // On a closed port both calls transfer nothing and return 0.
    EXPECT_EQ(port.WriteData(&b, 1), 0);
    uint8_t in[4];
    EXPECT_EQ(port.ReadData(in, 4), 0);
}

TEST(SerialPort, OpenFailuresNameTheirCause) {
    CSerialPort port;
    EXPECT_EQ(port.OpenPath("/dev/kxr-no-such-device", 9600, 0), 0);
    EXPECT_EQ(port.LastError(), Error::NotFound);
    EXPECT_FALSE(port.IsOpen());

    PtyPeer peer;
    EXPECT_EQ(port.OpenPath(peer.Path(), 0, 0), 0);  // a zero baud rate is refused
    EXPECT_EQ(port.LastError(), Error::BadInput);

    // A second object opening the same device must get Busy, so the open is exclusive across
    // objects. Once the holder closes, the refused object can open it.
    CSerialPort holder;
    ASSERT_EQ(holder.OpenPath(peer.Path(), 9600, 0), 1);
    EXPECT_EQ(port.OpenPath(peer.Path(), 9600, 0), 0);  // held by another user of the port
    EXPECT_EQ(port.LastError(), Error::Busy);
    holder.Close();
    EXPECT_EQ(port.OpenPath(peer.Path(), 9600, 0), 1);
}

TEST(SerialPort, ReadWithNothingArrivingWaitsForTheTotalTimeout) {
    PtyPeer peer;
    CSerialPort port;
    ASSERT_EQ(port.OpenPath(peer.Path(), 9600, 0), 1);
    uint8_t buf[10];
    const uint32_t t0 = TickCount();
    EXPECT_EQ(port.ReadData(buf, 10), 0);
    const uint32_t elapsed = TickCount() - t0;
    // Total timeout for 10 bytes at 9600 baud is 1000 + 2 × 10 = 1020 ms. The check allows 2 ms of
    // tolerance below that and scheduling delay up to 1400 ms above.
    EXPECT_GE(elapsed, 1000u + 2 * 10 - 2);
    EXPECT_LT(elapsed, 1400u);
}

TEST(SerialPort, ReadEndsAtAPauseBetweenBytes) {
    PtyPeer peer;
    CSerialPort port;
    // At 19200 baud the interval timeout is 21 ms.
    ASSERT_EQ(port.OpenPath(peer.Path(), 19200, 0), 1);
    peer.Send({1, 2, 3});
    uint8_t buf[10];
    const uint32_t t0 = TickCount();
    EXPECT_EQ(port.ReadData(buf, 10), 3);
    EXPECT_LT(TickCount() - t0, 500u);  // the 21 ms interval ends it, not the total
}

TEST(SerialPort, ReconfigureChangesTheLineSpeed) {
    PtyPeer peer;
    CSerialPort port;
    ASSERT_EQ(port.OpenPath(peer.Path(), 9600, 0), 1);
    EXPECT_EQ(port.Reconfigure(38400, 0), 1);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Reconfigure(12345, 0), 0);  // unsupported speed: the port closes
    EXPECT_FALSE(port.IsOpen());
}

TEST(BusyFlagAndDelay, Contract) {
    EXPECT_EQ(IsPortFree(), 1);
    SetPortBusy();
    EXPECT_EQ(IsPortFree(), 0);
    ClearPortBusy();
    EXPECT_EQ(IsPortFree(), 1);
    for (uint32_t ms : {0u, 1u, 20u}) {
        const uint32_t t0 = TickCount();
        // Even DelayMs(0) must wait at least 1 ms and return more than the requested count.
        const uint32_t got = DelayMs(ms);
        EXPECT_GT(got, ms);
        EXPECT_GE(TickCount() - t0, ms + 1);
    }
}

}  // namespace
}  // namespace kxr
