// The serial ports as sysfs, udev's links, /proc and lock files describe them, on a made-up
// tree: a USB adapter with a by-id name held by a program, a legacy UART with nothing behind
// it, a UART with hardware named in a live lock file, a port this user may not open, and the
// consoles and pseudo-terminals that are no serial ports.
#include "platform/port_inventory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace kxr {
namespace {

class PortInventoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        roots = PortRoots{dir.File("sys"), dir.File("dev"), dir.File("proc"), dir.File("lock")};
        // A CH340 on USB: the tty's device is the usb-serial port below the interface below
        // the USB device, which holds the identity.
        const std::string usb = "sys/devices/pci0/usb1/1-2";
        Write(usb + "/idVendor", "1a86\n");
        Write(usb + "/idProduct", "7523\n");
        Write(usb + "/product", "USB Serial\n");
        Write(usb + "/serial", "A1B2\n");
        Dir("sys/bus/usb-serial/drivers/ch341-uart");
        Dir(usb + "/1-2:1.0/ttyUSB0");
        Link(usb + "/1-2:1.0/ttyUSB0/driver", "sys/bus/usb-serial/drivers/ch341-uart");
        Tty("ttyUSB0", usb + "/1-2:1.0/ttyUSB0");
        Dir("dev/serial/by-id");
        Link("dev/serial/by-id/usb-1a86_USB_Serial_A1B2-if00-port0", "dev/ttyUSB0");
        // Held open by a terminal program.
        Dir("proc/4321/fd");
        Write("proc/4321/comm", "minicom\n");
        Link("proc/4321/fd/3", "dev/ttyUSB0");
        // Two 8250 UARTs: one without hardware (type 0), one with, named in a live lock file.
        Dir("sys/bus/platform/drivers/serial8250");
        Dir("sys/devices/platform/serial8250");
        Link("sys/devices/platform/serial8250/driver", "sys/bus/platform/drivers/serial8250");
        Tty("ttyS0", "sys/devices/platform/serial8250");
        Write("sys/class/tty/ttyS0/type", "0\n");
        Write("sys/class/tty/ttyS0/port", "0x0\n");
        Tty("ttyS1", "sys/devices/platform/serial8250");
        Write("sys/class/tty/ttyS1/type", "4\n");
        Write("sys/class/tty/ttyS1/port", "0x2F8\n");
        Write("lock/LCK..ttyS1", "      5555\n");
        Dir("proc/5555");
        Write("proc/5555/comm", "gpsd\n");
        // A stale lock on ttyS2: its process is gone.
        Tty("ttyS2", "sys/devices/platform/serial8250");
        Write("sys/class/tty/ttyS2/type", "4\n");
        Write("sys/class/tty/ttyS2/port", "0x3E8\n");
        Write("lock/LCK..ttyS2", "      7777\n");
        // Not serial ports: a console with no device behind it.
        Dir("sys/class/tty/tty1");
        Write("dev/tty1", "");
    }

    void Dir(const std::string& rel) {
        ASSERT_EQ(std::system(("mkdir -p " + dir.File(rel)).c_str()), 0);
    }
    void Write(const std::string& rel, const std::string& text) {
        Dir(rel.substr(0, rel.find_last_of('/')));
        test::WriteFileBytes(dir.File(rel), text);
    }
    void Link(const std::string& rel, const std::string& target) {
        ASSERT_EQ(::symlink(dir.File(target).c_str(), dir.File(rel).c_str()), 0) << rel;
    }
    // /sys/class/tty/<name> with its device link, and the device node.
    void Tty(const std::string& name, const std::string& device) {
        Dir("sys/class/tty/" + name);
        Link("sys/class/tty/" + name + "/device", device);
        Write("dev/" + name, "");
    }

    test::TempDir dir;
    PortRoots roots;
};

TEST_F(PortInventoryTest, ListsSerialPortsWithIdentityAndState) {
    const std::vector<PortInfo> ports = ListSerialPorts(false, roots, dir.File("ports"));
    ASSERT_EQ(ports.size(), 3u);  // ttyS0 has no hardware; tty1 is no serial port

    const PortInfo& s1 = ports[0];
    EXPECT_EQ(s1.name, "ttyS1");
    EXPECT_EQ(s1.number, 2);
    EXPECT_EQ(s1.driver, "serial8250");
    EXPECT_EQ(s1.state, PortState::Busy);
    EXPECT_EQ(PortStateText(s1), "busy (gpsd, pid 5555)");
    EXPECT_EQ(ports[1].name, "ttyS2");
    EXPECT_EQ(ports[1].state, PortState::Free) << "a lock file of a dead process is stale";

    const PortInfo& usb = ports[2];
    EXPECT_EQ(usb.number, 33);
    EXPECT_EQ(usb.device, dir.File("dev/ttyUSB0"));
    EXPECT_EQ(usb.byId, dir.File("dev/serial/by-id/usb-1a86_USB_Serial_A1B2-if00-port0"));
    EXPECT_EQ(PortIdentity(usb), "1a86:7523 USB Serial, ch341-uart");
    EXPECT_EQ(usb.serial, "A1B2");
    EXPECT_EQ(PortStateText(usb), "busy (minicom, pid 4321)");

    const std::vector<PortInfo> all = ListSerialPorts(true, roots, dir.File("ports"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "ttyS0");
    EXPECT_TRUE(all[0].legacy);
}

TEST_F(PortInventoryTest, AnAliasGivesItsNumber) {
    Dir("ports");
    Link("ports/COM140", "dev/serial/by-id/usb-1a86_USB_Serial_A1B2-if00-port0");
    EXPECT_EQ(AliasNumberFor(dir.File("dev/ttyUSB0"), dir.File("ports")), 140);
    const PortInfo usb = DescribeSerialDevice(dir.File("dev/ttyUSB0"), roots, dir.File("ports"));
    EXPECT_EQ(usb.number, 140);
    EXPECT_TRUE(usb.alias);
}

TEST_F(PortInventoryTest, ADeviceThisUserMayNotOpenIsSaidSo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may open any file";
    ASSERT_EQ(::chmod(dir.File("dev/ttyS2").c_str(), 0), 0);
    const PortInfo s2 = DescribeSerialDevice(dir.File("dev/ttyS2"), roots, dir.File("ports"));
    EXPECT_EQ(s2.state, PortState::NoPermission);
}

}  // namespace
}  // namespace kxr
