/*
 * Checks the profile-string helpers against real files in a temporary directory: writes by reading
 * the raw bytes back, reads by feeding hand-written files. Each test makes its own TempDir, so no
 * file carries over between tests.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(IniFile, WriteCreatesFileSectionsAndKeysInFirstWrittenOrder) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    ASSERT_TRUE(WriteProfileString("One", "A", "1", path));
    ASSERT_TRUE(WriteProfileString("Two", "B", "2", path));
    ASSERT_TRUE(WriteProfileString("One", "C", "3", path));  // joins its section
    ASSERT_TRUE(WriteProfileString("one", "a", "10",
                                   path));  // replaced in place; the key keeps its first name
    // Lines end in CR LF, and the lowercase "one" write lands under the existing [One] instead of
    // opening a new section.
    EXPECT_EQ(ReadFileBytes(path), "[One]\r\nA=10\r\nC=3\r\n[Two]\r\nB=2\r\n");
}

TEST(IniFile, ReadsValuesIgnoringCaseAndBlanks) {
    TempDir dir;
    const std::string path = dir.File("b.ini");
    WriteFileBytes(path, "; note\n[SerilSet]\n  commportnum = 4 \n[Other]\nCommPortNum=9\n");
    EXPECT_EQ(ReadProfileInt("SerilSet", "CommPortNum", -1, path), 4);
    EXPECT_EQ(ReadProfileInt("Other", "CommPortNum", -1, path), 9);
    EXPECT_EQ(ReadProfileInt("SerilSet", "Missing", 77, path), 77);
    EXPECT_EQ(ReadProfileInt("Nope", "CommPortNum", 5, path), 5);
    EXPECT_EQ(ReadProfileInt("SerilSet", "CommPortNum", 5, dir.File("absent.ini")), 5);
}

TEST(IniFile, IntegerParsing) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"-1", -1},
        {"+12", 12},
        {"9600abc", 9600},
        {"abc", 0},
        {"", 42},
        {"  ", 42},
        {"-", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    // Blank text gives the default 42, text without leading digits gives 0, digits stop at the
    // first other character, and results past 32 bits clamp to the int limits.
    for (const Case& c : cases) EXPECT_EQ(ParseProfileInt(c.text, 42), c.expected) << c.text;
}

TEST(IniFile, UnwritableFileReportsFailure) {
    EXPECT_FALSE(WriteProfileString("S", "K", "V", "/nonexistent-dir/x.ini"));
}

}  // namespace
}  // namespace kxr
