/*
 * Tests the round trip of the serial settings record through an INI-style file, and the two status
 * lines built from it. SaveCommSettings writes six keys in a fixed order with CRLF endings and an
 * empty CommPort key. LoadCommSettings takes any number it finds as it is, and falls back to
 * defaults for absent or unusable values. The status lines show the stored zero-based port number
 * plus one.
 */
#include "link/comm_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(CommSettings, SavedFileHoldsTheSixKeysInOrder) {
    TempDir dir;
    CommSettingsRecord s;
    s.CommPortNum = 2;  // COM3
    // Saving into a file that does not exist yet creates it with both sections.
    ASSERT_TRUE(SaveCommSettings(s, dir.File("Comfig.ini")));
    EXPECT_EQ(ReadFileBytes(dir.File("Comfig.ini")),
              "[Communication]\r\nCommPort=\r\n[SerilSet]\r\nCommPortNum=2\r\nBaudRate=9600\r\n"
              "ParityBit=0\r\nDataBit=8\r\nStopBit=0\r\n");
    // Saving again replaces the values in place.
    s.CommPortNum = -1;
    s.BaudRate = 1200;
    ASSERT_TRUE(SaveCommSettings(s, dir.File("Comfig.ini")));
    EXPECT_EQ(ReadFileBytes(dir.File("Comfig.ini")),
              "[Communication]\r\nCommPort=\r\n[SerilSet]\r\nCommPortNum=-1\r\nBaudRate=1200\r\n"
              "ParityBit=0\r\nDataBit=8\r\nStopBit=0\r\n");
}

TEST(CommSettings, LoadingTakesValuesUncheckedAndDefaultsForMissingOnes) {
    TempDir dir;
    const std::string path = dir.File("Comfig.ini");
    CommSettingsRecord s;
    s.CommPortNum = 7;
    // The value 7 set above is overwritten, which shows a failed load resets every field rather
    // than leaving the old one.
    LoadCommSettings(s, path);  // no file: defaults
    EXPECT_EQ(s.CommPortNum, -1);
    EXPECT_EQ(s.BaudRate, 9600);
    EXPECT_EQ(s.DataBit, 8);

    // StopBit=junk has no usable number and reads as 0. ParityBit is absent and takes its default.
    // The line of non-text bytes is passed over without failing the load.
    WriteFileBytes(path, "[SerilSet]\nCommPortNum=4\nBaudRate=115200\nStopBit=junk\n\x01\xff=\n");
    LoadCommSettings(s, path);
    EXPECT_EQ(s.CommPortNum, 4);
    EXPECT_EQ(s.BaudRate, 115200);  // not in the dialog's list, used as it is
    EXPECT_EQ(s.StopBit, 0);
    EXPECT_EQ(s.ParityBit, 0);
}

TEST(CommSettings, StatusLines) {
    CommSettingsRecord s;
    // With the default port of -1, both wordings report that there is no valid port.
    EXPECT_EQ(PortStatusAtStart(s), "Invalid Comm Port!");
    EXPECT_EQ(PortStatusAfterOk(s), "无有效串口!");
    s.CommPortNum = 4;
    s.BaudRate = 19200;
    // Index 4 shows as COM5 because one is added to the stored zero-based number.
    EXPECT_EQ(PortStatusAtStart(s), "Comm:COM5,Baudrate:19200,Data:8");
    EXPECT_EQ(PortStatusAfterOk(s), "串口号:COM5,波特率:19200,数据位:8");
    s.CommPortNum = 2147483647;  // hand-edited extreme: no overflow
    EXPECT_EQ(PortStatusAtStart(s), "Comm:COM2147483648,Baudrate:19200,Data:8");
}

}  // namespace
}  // namespace kxr
