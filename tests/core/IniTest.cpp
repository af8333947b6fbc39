/*
 * Tests platform::IniFile, which reads CP932 profile files and writes keys back while leaving the
 * rest of the text as it was. Paths are passed as CP932 bytes. The reading tests cover
 * case-insensitive names, trimming, comments, the first of duplicate sections and keys, integers
 * limited to 32 bits, quotes, booleans and a 2047-byte value limit. The writing tests cover edits
 * in place, additions at the end, values with line breaks and failed saves.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Ini.h"

using platform::IniFile;
using platform::Utf8ToCp932;

namespace {

class IniTest : public ::testing::Test {
  protected:
    // IniFile and the file helpers take CP932 paths, so the UTF-8 temporary path is converted
    // first.
    std::string PathOf(const char* name) const {
        return Utf8ToCp932(dir_.path().toStdString() + "/" + name);
    }
    std::string Write(const char* name, const std::string& bytes) const {
        std::string path = PathOf(name);
        EXPECT_TRUE(platform::WriteFileBytes(path, bytes));
        return path;
    }
    std::string Contents(const std::string& path) const {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileBytes(path, bytes));
        return bytes;
    }
    QTemporaryDir dir_;
};

// A key before any section and a ';' line are ignored, and names match whatever their case and
// surrounding spaces. 0XfFfFfFfF wraps to -1. 2147483648 and 0x100000000 are out of range, and
// "0x", "0x-1", "0x1g" and "12abc" are not numbers, so each gives the default; leading hex zeros
// still read as 255. An empty value is "" as a string but the default as an integer. Matching
// quotes are stripped, while a lone quote is kept.
TEST_F(IniTest, ReadsByTheProfileRules) {
    // "ゾ" is 0x83 0x5D in CP932: its trail byte is "]".
    const std::string path = Write("a.ini", Utf8ToCp932("top=ignored\r\n"
                                                        "; comment=1\r\n"
                                                        "  [ Host_1 ]  \r\n"
                                                        "  POP3HostName  =  mail.example.jp  \r\n"
                                                        ";PORT_NO=7\r\n"
                                                        "PORT_NO=0x6F\r\n"
                                                        "Neg=-5\r\n"
                                                        "Hex=0XfFfFfFfF\r\n"
                                                        "TooBig=2147483648\r\n"
                                                        "HexTooBig=0x100000000\r\n"
                                                        "NotNumber=12abc\r\n"
                                                        "JustPrefix=0x\r\n"
                                                        "HexSigned=0x-1\r\n"
                                                        "HexJunk=0x1g\r\n"
                                                        "HexZeros=0x00000000ff\r\n"
                                                        "Empty=\r\n"
                                                        "Quoted=\" spaced \"\r\n"
                                                        "Half=\"open\r\n"
                                                        "dup=first\r\n"
                                                        "DUP=second\r\n"
                                                        "[HOST_1]\r\n"
                                                        "Later=section\r\n"
                                                        "[ゾーン]\n"
                                                        "名前=値\n"));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("HOST_1", "top", "def"), "def");
    EXPECT_EQ(ini.ReadString("HOST_1", "comment", "def"), "def");
    EXPECT_EQ(ini.ReadString("host_1", "pop3hostname", ""), "mail.example.jp");
    EXPECT_EQ(ini.ReadInteger("HOST_1", "PORT_NO", 110), 111);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "Neg", 0), -5);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "Hex", 0), -1);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "TooBig", 7), 7);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "HexTooBig", 7), 7);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "NotNumber", 7), 7);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "JustPrefix", 7), 7);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "HexSigned", 7), 7);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "HexJunk", 7), 7);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "HexZeros", 7), 255);
    EXPECT_EQ(ini.ReadInteger("HOST_1", "Empty", 7), 7);
    EXPECT_EQ(ini.ReadString("HOST_1", "Empty", "def"), "");
    EXPECT_EQ(ini.ReadString("HOST_1", "Quoted", ""), " spaced ");
    EXPECT_EQ(ini.ReadString("HOST_1", "Half", ""), "\"open");
    // Of two keys that differ only in case, the first counts.
    EXPECT_EQ(ini.ReadString("HOST_1", "dup", ""), "first");
    // Only the first section of a name counts.
    EXPECT_EQ(ini.ReadString("HOST_1", "Later", "def"), "def");
    // The ']' trail byte stays inside the section name, so the name ends only at the real closing
    // bracket.
    EXPECT_EQ(ini.ReadString(Utf8ToCp932("ゾーン"), Utf8ToCp932("名前"), ""), Utf8ToCp932("値"));
    EXPECT_EQ(ini.ReadString("NOPE", "POP3HostName", "def"), "def");
    // A key is there whatever its value, by the same rules of case, comments
    // and first sections.
    EXPECT_TRUE(ini.HasKey("host_1", "EMPTY"));
    EXPECT_FALSE(ini.HasKey("HOST_1", "comment"));
    EXPECT_FALSE(ini.HasKey("HOST_1", "Later"));
    EXPECT_FALSE(ini.HasKey("NOPE", "POP3HostName"));
}

// ReadBool parses an integer: 0x1, -1 and " 2 " are on, 0 and 0x0 are off, and "yes" or a missing
// key gives the default either way.
TEST_F(IniTest, BooleansAreIntegersNonZeroMeaningOn) {
    const std::string path = Write("b.ini", "[OPTION]\nA=0x1\nB=0\nC=-1\nD=yes\nE= 2 \nF=0x0\n");
    IniFile ini(path);
    struct Case {
        const char* key;
        bool defaultValue;
        bool expected;
    } cases[] = {{"A", false, true},  {"B", true, false}, {"C", false, true}, {"D", true, true},
                 {"D", false, false}, {"E", false, true}, {"F", true, false}, {"G", true, true}};
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadBool("OPTION", c.key, c.defaultValue), c.expected) << c.key;
}

TEST_F(IniTest, MissingFileGivesDefaults) {
    IniFile ini(PathOf("none.ini"));
    EXPECT_EQ(ini.ReadString("DEBUG", "X", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("DEBUG", "TIME_OUT", 60), 60);
    EXPECT_TRUE(ini.ReadBool("OPTION", "H0", true));
}

// The first double-byte character would take bytes 2047 and 2048, so it is dropped whole. A
// default that is too long is cut to 2047 bytes as well.
TEST_F(IniTest, LongValuesAreCutAt2047BytesWithoutSplittingACharacter) {
    std::string ascii(3000, 'x');
    // 2046 single bytes and then a double-byte character that would straddle
    // the limit.
    std::string mixed = std::string(2046, 'y') + Utf8ToCp932("表表");
    const std::string path = Write("c.ini", "[S]\nA=" + ascii + "\nB=" + mixed + "\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "A", ""), std::string(2047, 'x'));
    EXPECT_EQ(ini.ReadString("S", "B", ""), std::string(2046, 'y'));
    EXPECT_EQ(ini.ReadString("S", "C", ascii), std::string(2047, 'x'));
}

// Setting only edits memory until Save, and the section is matched whatever its case. An existing
// key keeps its spelling and the space before '=', and the new value follows '=' directly. A new
// key goes after the section's last key, ahead of its comment and blank line, with an LF ending.
// Reading back trims the spaces again.
TEST_F(IniTest, WritingAKeyLeavesEveryOtherByteAsItWas) {
    const std::string original = Utf8ToCp932(
        "; 設定ファイル\n"
        "[Mirefold Kestra]\n"
        "Version=2.1\n"
        "\n"
        "[OPTION]\r\n"
        "MBOX_ADDR = 192.168.0.9 \r\n"
        "f2 = 1\r\n"
        "; 手で書いた注釈\r\n"
        "\r\n"
        "[その他]\n"
        "キー=表示\n");
    const std::string path = Write("k.ini", original);
    IniFile ini(path);
    ini.SetString("mirefold kestra", "VERSION", "2.2");
    ini.SetInteger("OPTION", "F2", 0);
    ini.SetInteger("OPTION", "H0", 1);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Contents(path), Utf8ToCp932("; 設定ファイル\n"
                                          "[Mirefold Kestra]\n"
                                          "Version=2.2\n"
                                          "\n"
                                          "[OPTION]\r\n"
                                          "MBOX_ADDR = 192.168.0.9 \r\n"
                                          "f2 =0\r\n"
                                          "H0=1\n"
                                          "; 手で書いた注釈\r\n"
                                          "\r\n"
                                          "[その他]\n"
                                          "キー=表示\n"));
    IniFile again(path);
    EXPECT_EQ(again.ReadInteger("OPTION", "F2", 5), 0);
    EXPECT_EQ(again.ReadString("OPTION", "MBOX_ADDR", ""), "192.168.0.9");
}

TEST_F(IniTest, WritingAddsSectionsAndKeysAtTheEnd) {
    // No line end after the last line: the new text must not be glued to it.
    const std::string path = Write("n.ini", "[A]\r\nx=1");
    IniFile ini(path);
    ini.SetString("A", "y", "2");
    ini.SetString("B", "z", "3");
    ASSERT_TRUE(ini.Save());
    // The missing line end after "x=1" is supplied first, and the appended lines end in CRLF.
    EXPECT_EQ(Contents(path), "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");

    IniFile fresh(PathOf("fresh.ini"));
    // WriteString and WriteInteger save at once, creating the file.
    EXPECT_TRUE(fresh.WriteString("S", "k", "v"));
    EXPECT_TRUE(fresh.WriteInteger("S", "n", -3));
    EXPECT_EQ(Contents(PathOf("fresh.ini")), "[S]\r\nk=v\r\nn=-3\r\n");

    // A value never breaks its line.
    fresh.SetString("S", "k", "a\r\n[X]\r\nb");
    EXPECT_EQ(fresh.Bytes(), "[S]\r\nk=a\r\nn=-3\r\n");
}

TEST_F(IniTest, AFailedWriteIsReportedAndLeavesNoFile) {
    const std::string path = PathOf("missing-folder/kestra.ini");
    IniFile ini(path);
    EXPECT_FALSE(ini.WriteString("Mirefold Kestra", "Version", "2.2"));
    EXPECT_FALSE(platform::FileExists(path));
}

}  // namespace
