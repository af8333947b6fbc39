/*
 * Tests password scrambling, loading account and mailbox settings from mfdmain.ini, and reading
 * and writing kestra.ini. The HostFolder fixture gives each test an empty temporary program folder
 * and writes CP932 files into it before LoadHostSettings, ReadAddonSettings or WriteAddonSettings
 * runs. Loading fills an account table and a 20-item connect menu, with slots 0 to 9 for accounts
 * and 10 to 19 for mailboxes. ApplyPlaceholder and CompleteMailboxes are later steps a caller runs
 * on that menu.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/TestSeams.h"
#include "settings/AddonSettings.h"
#include "settings/HostSettings.h"
#include "settings/Scramble.h"

using platform::Cp932;
using platform::Cp932ToUtf8;
using platform::Utf8ToCp932;

namespace {

// Each byte is written as two hex digits and the whole text is reversed. For "abc", the bytes 61
// 62 63 give "616263", which reversed is "362616". Read back the same way, C559 is 0x95 0x5C, a
// CP932 pair whose trail byte is a backslash.
TEST(Scramble, HexDigitsReversed) {
    EXPECT_EQ(ScramblePassword("abc"), "362616");
    EXPECT_EQ(ScramblePassword(""), "");
    // Bytes from 0x80 up (a CP932 password) are written as two digits too.
    EXPECT_EQ(ScramblePassword(Utf8ToCp932("表")), "C559");
    for (const std::string& plain : {std::string("abc"), std::string("P@ss w0rd!"),
                                     Utf8ToCp932("パスワード表"), std::string("\x7f\xff", 2)})
        EXPECT_EQ(UnscramblePassword(ScramblePassword(plain)), plain);
}

// Unscrambling reverses the text and reads it in pairs, first character high. "160026" reversed is
// "620061", so 0x62 gives "b" and the zero pair stops the result before 0x61.
TEST(Scramble, UnscrambleFollowsTheHostProductsRule) {
    struct Case {
        std::string scrambled;
        std::string plain;
    } cases[] = {
        {"362616", "abc"},
        {"", ""},
        // Odd length: the last character pairs with the zero byte (-0x30):
        // 1 * 16 - 0x30 = -32 = 0xE0.
        {"163", "6\xE0"},
        // A pair that decodes to zero ends the result.
        {"160026", "b"},
        // Not a hexadecimal digit: 'a' counts 0x61 - 0x37; 6 * 16 + 42 = 0x8A.
        {"a6", "\x8A"},
        // A code from 0x80 counts code - 0x30: 0x50 * 16 + 1 = 0x501 -> 0x01.
        {"1\x80", "\x01"},
    };
    for (const Case& c : cases) EXPECT_EQ(UnscramblePassword(c.scrambled), c.plain) << c.scrambled;
}

// Both assertions together pin kMaxScrambleBytes at 499: 600 bytes scramble to 998 digits and
// unscramble to 499 bytes.
TEST(Scramble, OverlongTextsAreCutNotOverrun) {
    // 600 bytes to scramble: only the first 499 count.
    EXPECT_EQ(ScramblePassword(std::string(600, 'a')).size(), 2 * kMaxScrambleBytes);
    EXPECT_EQ(UnscramblePassword(ScramblePassword(std::string(600, 'a'))), std::string(499, 'a'));
    // A double-byte character across the 499-byte limit is left out whole.
    std::string dbcs = std::string(498, 'a') + Utf8ToCp932("表");
    EXPECT_EQ(UnscramblePassword(ScramblePassword(dbcs)), std::string(498, 'a'));
    // 1000 characters to unscramble: the 999th is the last, paired with zero (0xE0).
    std::string longText;
    for (int i = 0; i < 500; ++i) longText += "16";
    EXPECT_EQ(UnscramblePassword(longText), std::string(499, '\x16') + "\xE0");
}

// A program folder of its own with "mfdmain.ini", "kestra.ini" and mailbox
// folders, as the host product leaves them.
class HostFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // An ASCII path: the same bytes as a path and as the host
        // product's CP932 text in MBOX_PATH.
        folder_ = dir_.path().toStdString() + "/";
    }
    // DebugValuesAndTimeOutFloor sets a 1234 ms reply time-out; putting 60 s back keeps it from
    // reaching later tests.
    void TearDown() override { platform::SetReplyTimeout(std::chrono::seconds(60)); }

    // Names are CP932 text, as the host product names its folders.
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(platform::WriteFileBytes(platform::NativePath(folder_ + name), bytes)) << name;
    }
    std::string Read(const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileBytes(platform::NativePath(folder_ + name), bytes)) << name;
        return bytes;
    }
    // A mailbox folder, and its MBOX_PATH written the host product's way,
    // with backslashes.
    std::string Mailbox(const std::string& name) {
        EXPECT_TRUE(platform::CreateDirectory(platform::NativePath(folder_ + name)));
        std::string path = folder_ + name;
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    // Loads into `settings_`; the count of usable accounts.
    int Load(ConnectMenu& menu) {
        for (int i = 0; i < 20; ++i) menu[static_cast<size_t>(i)] = {true, true, "item"};
        settings_ = LoadHostSettings(folder_, menu);
        return settings_.usableAccounts;
    }

    QTemporaryDir dir_;
    std::string folder_;
    HostSettings settings_;
};

// The sections are HOST_1 complete, HOST_2 with a host starting '=', host_3 in lower case, HOST_4
// with a host starting with a full-width '＝', HOST_5 without a user, and HOST_A in slot 9 with a
// port that is not a number and a mailbox folder that does not exist. Only slots 0 and 2 are
// usable, so a lower-case section and key still match.
TEST_F(HostFolder, ConnectMenuListsUsableAccountsOnly) {
    const std::string box1 = Mailbox("box1");
    const std::string box2 = Mailbox(Utf8ToCp932("受信箱表"));
    Write("box1/_PASS_.CFG", "abc\r\nsecond line\nthird\r\n");
    Write(Utf8ToCp932("受信箱表/_PASS_.CFG"), "PASS~" + ScramblePassword("mbox2") + "\r\n");
    Write("mfdmain.ini",
          "[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u1\r\nPOP3Password=" +
              ScramblePassword("pw1") + "\r\nPOP3Display=" + Cp932("営業部") +
              "\r\nUSE_APOP=1\r\nPORT_NO=995\r\nCOUNT_RV=1\r\nUIDL_NON=1\r\nMBOX_PATH=" + box1 +
              "\\\r\n"
              "[HOST_2]\r\nPOP3HostName==pop2\r\nPOP3UserName=u2\r\nPOP3Password=" +
              ScramblePassword("hidden") + "\r\nMBOX_PATH=" + box2 +
              "\r\n"
              "[host_3]\r\npop3hostname=pop3.example.jp\r\nPOP3UserName=u3\r\nPOP3Password=" +
              ScramblePassword("pw3") +
              "\r\n"
              "[HOST_4]\r\nPOP3HostName=" +
              Cp932("＝pop4") + "\r\nPOP3UserName=u4\r\nPOP3Password=" + ScramblePassword("pw4") +
              "\r\n"
              "[HOST_5]\r\nPOP3HostName=pop5\r\nPOP3Password=" +
              ScramblePassword("pw5") +
              "\r\n"
              "[HOST_A]\r\nPOP3HostName=pop10\r\nPOP3UserName=u10\r\nPOP3Password=" +
              ScramblePassword("pw10") + "\r\nPORT_NO=abc\r\nMBOX_PATH=" + folder_ +
              "no-such-folder\r\n");
    ConnectMenu menu;
    EXPECT_EQ(Load(menu), 2);
    // With two usable accounts the placeholder leaves the menu as loading made it.
    ApplyPlaceholder(2, menu);

    // A caption is "&", the slot number plus one, the display name if there is one, the host in
    // angle brackets, and the word for connect. host_3 has no display name, so none appears.
    const std::string expected[10] = {Cp932("&1. 営業部 <pop.example.jp> 接続"),
                                      "",
                                      Cp932("&3. <pop3.example.jp> 接続"),
                                      "",
                                      "",
                                      "",
                                      "",
                                      "",
                                      "",
                                      ""};
    for (int i = 0; i < 10; ++i) {
        const ConnectMenuItem& item = menu[static_cast<size_t>(i)];
        // Loading only hides items: every one stays enabled, the left-out ones included.
        EXPECT_EQ(item.visible, !expected[i].empty()) << i;
        EXPECT_TRUE(item.enabled) << i;
        if (!expected[i].empty()) {
            EXPECT_EQ(item.caption, expected[i]) << i;
        }
    }

    const AccountTable& table = settings_.accounts;
    EXPECT_EQ(table[0].password, "pw1");
    EXPECT_EQ(table[0].apop, 1);
    EXPECT_EQ(table[0].port, 995);
    EXPECT_EQ(table[0].countRv, 1);
    EXPECT_EQ(table[0].uidlNon, 1);
    EXPECT_EQ(table[0].displayName, Cp932("営業部"));
    EXPECT_EQ(table[1].password, "hidden");  // hidden, but still a password
    EXPECT_EQ(table[2].apop, 0);
    // A port that is no number is left out rather than taken for 110: the
    // user meant some port, and it is not that one.
    EXPECT_EQ(table[9].port, 110);

    // Each account the file names but the menu leaves out, with its reason;
    // nothing for one the file does not name.
    const std::pair<int, const char*> leftOut[] = {
        {1, "使わない設定です"},
        {3, "使わない設定です"},
        {4, "ユーザー名 (POP3UserName) がありません"},
        {9, "ポート番号 (PORT_NO=abc) が 1 から 65535 までの数ではありません"},
        {19, "no-such-folder) がありません"},
    };
    // Each slot's reason is CP932 and is compared in UTF-8 by containment. Slots the file never
    // names, and slot 12, whose account simply has no MBOX_PATH, must have no reason at all.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::string why = Cp932ToUtf8(settings_.leftOut[static_cast<size_t>(slot)]);
        const char* want = nullptr;
        for (const auto& [s, text] : leftOut)
            if (s == slot) want = text;
        if (want)
            EXPECT_NE(why.find(want), std::string::npos) << slot << ": " << why;
        else
            EXPECT_EQ(why, "") << slot;
    }

    // Mailboxes: folder name (a final backslash makes no difference, a
    // double-byte name ending in a 0x5C trail byte stays whole), password,
    // APOP on, UIDL_NON of the account; host and port come later.
    EXPECT_EQ(settings_.mailboxPaths[0], box1 + "\\");
    // A mailbox item and its table row take the folder's name as caption and user. The password is
    // the first line of the folder's _PASS_.CFG, here the plain "abc".
    EXPECT_EQ(menu[10].caption, "box1");
    EXPECT_EQ(table[10].user, "box1");
    EXPECT_EQ(table[10].password, "abc");
    EXPECT_EQ(table[10].apop, 1);
    EXPECT_EQ(table[10].uidlNon, 1);
    EXPECT_EQ(table[10].host, "");
    // 表 ends in a 0x5C trail byte, yet the name is not cut there. Its password file holds "PASS~"
    // and a scrambled text, and that text is unscrambled.
    EXPECT_EQ(menu[11].caption, Utf8ToCp932("受信箱表"));
    EXPECT_EQ(table[11].password, "mbox2");
    EXPECT_EQ(table[12].user, "");  // no MBOX_PATH
    EXPECT_EQ(table[19].user, "");  // folder does not exist
    EXPECT_EQ(menu[19].caption, "item");
}

// The first load reads the plain first line and rewrites the file: that line becomes "PASS~" plus
// the scramble of "abc", and every line, the last included, ends in CRLF. A second load reads the
// scrambled form and writes nothing new.
TEST_F(HostFolder, PlainMailboxPasswordIsScrambledIntoItsFileOnce) {
    const std::string box = Mailbox("box");
    Write("box/_PASS_.CFG", "abc\nsecond\r\n\r\nlast");
    Write("mfdmain.ini", "[HOST_1]\nMBOX_PATH=" + box + "\n");
    ConnectMenu menu;
    Load(menu);
    EXPECT_EQ(settings_.accounts[10].password, "abc");
    const std::string once = Read("box/_PASS_.CFG");
    EXPECT_EQ(once, "PASS~362616\r\nsecond\r\n\r\nlast\r\n");
    Load(menu);
    EXPECT_EQ(settings_.accounts[10].password, "abc");
    EXPECT_EQ(Read("box/_PASS_.CFG"), once);
}

// The four mailboxes have an empty password file, a file whose first line is blank, no file, and a
// file whose rewrite is made to fail. None of them gets a password. The blank one is not
// rewritten, and the failed one keeps its plain line without that line being used.
TEST_F(HostFolder, UnusablePasswordFilesLeaveTheMailboxWithoutPassword) {
    Write("mfdmain.ini", "[HOST_1]\nMBOX_PATH=" + Mailbox("empty") + "\n[HOST_2]\nMBOX_PATH=" +
                             Mailbox("blank") + "\n[HOST_3]\nMBOX_PATH=" + Mailbox("none") +
                             "\n[HOST_4]\nMBOX_PATH=" + Mailbox("locked") + "\n");
    Write("empty/_PASS_.CFG", "");
    Write("blank/_PASS_.CFG", "\r\nsecret\r\n");
    Write("locked/_PASS_.CFG", "plain\r\n");
    // The rewrite fails (as on a full disk); the file keeps what it held.
    platform::FailWritesAfterForTesting(0, platform::WriteError::kDiskFull);
    ConnectMenu menu;
    Load(menu);
    platform::ClearWriteFailureForTesting();
    for (int i = 10; i < 14; ++i)
        EXPECT_EQ(settings_.accounts[static_cast<size_t>(i)].password, "") << i;
    EXPECT_EQ(Read("locked/_PASS_.CFG"), "plain\r\n");
    EXPECT_EQ(Read("blank/_PASS_.CFG"), "\r\nsecret\r\n");
    // Without passwords, and with no MBOX_PATH for slots 14 to 19, completion shows none of the
    // ten mailbox items.
    CompleteMailboxes("127.0.0.1", 110, settings_.accounts, menu);
    for (int i = 10; i < 20; ++i) EXPECT_FALSE(menu[static_cast<size_t>(i)].visible) << i;
}

// With no mfdmain.ini nothing is usable. ApplyPlaceholder(0, …) shows item 0 disabled with the
// no-account caption and hides the other nine. The debug values fall back to no coordinates, a 60
// s time-out and both flags off.
TEST_F(HostFolder, NoSettingsFileGivesDefaultsAndThePlaceholder) {
    ConnectMenu menu;
    EXPECT_EQ(Load(menu), 0);
    ApplyPlaceholder(0, menu);
    EXPECT_TRUE(menu[0].visible);
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[0].caption, Cp932("（アカウント未登録）"));
    for (int i = 1; i < 10; ++i) EXPECT_FALSE(menu[static_cast<size_t>(i)].visible) << i;
    const HostDebugValues& values = settings_.debug;
    EXPECT_FALSE(values.dskcX);
    EXPECT_FALSE(values.dskcY);
    EXPECT_EQ(values.timeOut, 60);
    EXPECT_FALSE(values.listDraw);
    EXPECT_FALSE(values.adminPass);
}

// [debug] matches DEBUG whatever the case. TIME_OUT=5 is raised to 20, LIST_DRAW=0x1 is on, and
// ADMIN_PASS is read from [OTHER].
TEST_F(HostFolder, DebugValuesAndTimeOutFloor) {
    Write("mfdmain.ini", "[debug]\nDSKC_X=400\nTIME_OUT=5\nLIST_DRAW=0x1\n[OTHER]\nADMIN_PASS=1\n");
    ConnectMenu menu;
    // Loading only reads: applying the time-out is the caller's step.
    platform::SetReplyTimeout(std::chrono::milliseconds(1234));
    Load(menu);
    const HostDebugValues& values = settings_.debug;
    EXPECT_EQ(values.timeOut, 20);
    EXPECT_EQ(platform::ReplyTimeout(), std::chrono::milliseconds(1234));
    EXPECT_TRUE(values.listDraw);
    EXPECT_TRUE(values.adminPass);
    int left = 0, top = 0;
    // The window is centred on DSKC_X: left is 400 - 584/2 = 108. DSKC_Y is unset, so top is
    // -999999 - 441/2 = -999999 - 220.
    ASSERT_TRUE(PlacementFor(values, 584, 441, left, top));
    EXPECT_EQ(left, 400 - 292);
    EXPECT_EQ(top, -999999 - 220);

    Write("mfdmain.ini", "[DEBUG]\nTIME_OUT=45\n");
    Load(menu);
    EXPECT_EQ(settings_.debug.timeOut, 45);
}

// Halves are truncated: 441/2 = 220 gives 300 - 220 = 80, 585/2 is 292, and 3/2 = 1 gives -10 - 1
// = -11. With neither coordinate set, nothing is placed.
TEST(Placement, CentreOnTheGivenPointTruncatingHalves) {
    struct Case {
        std::optional<int> x, y;
        int width, height;
        bool placed;
        int left, top;
    } cases[] = {
        {std::nullopt, std::nullopt, 584, 441, false, 0, 0},
        {500, 300, 584, 441, true, 208, 80},
        // The host product's default for the coordinate not set: far off.
        {std::nullopt, 300, 585, 441, true, -999999 - 292, 80},
        {-10, -10, 3, 3, true, -11, -11},
    };
    for (const Case& c : cases) {
        HostDebugValues values;
        values.dskcX = c.x;
        values.dskcY = c.y;
        int left = 0, top = 0;
        EXPECT_EQ(PlacementFor(values, c.width, c.height, left, top), c.placed);
        if (c.placed) {
            EXPECT_EQ(left, c.left);
            EXPECT_EQ(top, c.top);
        }
    }
}

// Load still counts the account as usable. The expected caption is 5 + 1018 = 1023 bytes and ends
// on a whole character, with nothing of the host part after it.
TEST_F(HostFolder, OverlongCaptionIsCutAtACharacterBoundary) {
    std::string display;
    for (int i = 0; i < 600; ++i) display += Cp932("表");
    Write("mfdmain.ini", "[HOST_1]\nPOP3HostName=h\nPOP3UserName=u\nPOP3Password=" +
                             ScramblePassword("p") + "\nPOP3Display=x" + display + "\n");
    ConnectMenu menu;
    ASSERT_EQ(Load(menu), 1);
    // "&1. x" is five bytes, so 509 whole characters fit and half of one
    // would be the 1023rd byte.
    EXPECT_EQ(menu[0].caption, "&1. x" + display.substr(0, 2 * 509));
}

// Passwords are compared byte for byte, so case and a trailing space matter. An empty entry never
// matches empty typed text, and the mailbox slot 12's password is not accepted.
TEST(AdminGate, OnlyNonEmptyAccountPasswordsMatchByteForByte) {
    AccountTable table;
    table[1].password = "Secret";
    table[2].password = "";
    table[12].password = "mailbox";
    struct Case {
        const char* typed;
        bool accepted;
    } cases[] = {
        {"Secret", true}, {"secret", false}, {"", false}, {"mailbox", false}, {"Secret ", false}};
    for (const Case& c : cases)
        EXPECT_EQ(AdminPasswordMatches(table, c.typed), c.accepted) << c.typed;
}

// Without kestra.ini the flags are the defaults passed in, and the mailbox server gets a default
// address on port 110. The first write uses CRLF lines: the version section, then each option key
// as 0 or 1. The mailbox server keys are not written.
TEST_F(HostFolder, AddonDefaultsWithoutFileAndTheFirstWrite) {
    AddonValues values = ReadAddonSettings(folder_, kDesignedOptions);
    EXPECT_EQ(values.flags, kDesignedOptions);
    EXPECT_EQ(values.mboxAddr, "127.0.0.1");
    EXPECT_EQ(values.mboxPort, 110);
    ASSERT_TRUE(WriteAddonSettings(folder_, values.flags));
    EXPECT_EQ(Read("kestra.ini"),
              "[Mirefold Kestra]\r\nVersion=2.2\r\n[OPTION]\r\nF2=0\r\nH0=1\r\nH1=0\r\nH2=0\r\n"
              "H3=0\r\nS1=0\r\nT1=0\r\n");
}

// The expected arrays line up as F2, H0, H1, H2, H3, S1 and T1. H0 to H3 act as one choice: with
// H1 and H3 both set only H3 stays on, H0=0 alone leaves all four off, and any H key set displaces
// the default H0. The first of a duplicated key counts, and "yes" is no number, so T1 keeps its
// off default.
TEST_F(HostFolder, AddonFlagsFollowTheRadioRule) {
    struct Case {
        const char* file;
        OptionFlags expected;
    } cases[] = {
        {"[OPTION]\nH1=1\nH3=1\n", {false, false, false, false, true, false, false}},
        {"[OPTION]\nH0=0\n", {false, false, false, false, false, false, false}},
        {"[OPTION]\nH2=1\nH2=0\nF2=0x1\nS1=2\nT1=yes\n",
         {true, false, false, true, false, true, false}},
        {"[OPTION]\nH0=1\nH1=0\nH3=0\n", {false, true, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        Write("kestra.ini", c.file);
        EXPECT_EQ(ReadAddonSettings(folder_, kDesignedOptions).flags, c.expected) << c.file;
    }
}

// MBOX_ADDR and MBOX_PORT are read (0x6F is 111) and stay exactly as typed. S1 is changed in place
// and the missing option keys follow it at the end of [OPTION]. The version section goes at the
// end of the file, and writing twice gives the same bytes.
TEST_F(HostFolder, HandWrittenMailboxServerSurvivesEveryWrite) {
    const std::string original =
        "; " + Cp932("手書き") + "\n[OPTION]\nMBOX_ADDR=192.168.1.5\nMBOX_PORT=0x6F\nS1=1\n";
    Write("kestra.ini", original);
    AddonValues values = ReadAddonSettings(folder_, kDesignedOptions);
    EXPECT_EQ(values.mboxAddr, "192.168.1.5");
    EXPECT_EQ(values.mboxPort, 111);
    EXPECT_TRUE(values.flags[OptS1]);
    values.flags[OptS1] = false;
    ASSERT_TRUE(WriteAddonSettings(folder_, values.flags));
    ASSERT_TRUE(WriteAddonSettings(folder_, values.flags));
    EXPECT_EQ(Read("kestra.ini"), "; " + Cp932("手書き") +
                                      "\n[OPTION]\nMBOX_ADDR=192.168.1.5\nMBOX_PORT=0x6F\nS1=0\n"
                                      "F2=0\nH0=1\nH1=0\nH2=0\nH3=0\nT1=0\n"
                                      "[Mirefold Kestra]\nVersion=2.2\n");
}

// When every value already matches, the layout is not kept and the column widths are the designed
// ones, a write changes no byte.
TEST_F(HostFolder, LayoutIsKeptInItsOwnSectionAndTheOtherKeysStayByteForByte) {
    const std::string original = "; " + Cp932("手書き") +
                                 "\n[OPTION]\nF2=0\nH0=1\nH1=0\nH2=0\nH3=0\nS1=0\nT1=0\n"
                                 "MBOX_PORT=0x6F\n[Mirefold Kestra]\nVersion=2.2\n";
    Write("kestra.ini", original);
    // A user who never moved the window: nothing new in the file.
    ASSERT_TRUE(WriteAddonSettings(folder_, kDesignedOptions));
    EXPECT_EQ(Read("kestra.ini"), original);
    EXPECT_FALSE(ReadAddonSettings(folder_, kDesignedOptions).layout.kept);

    WindowLayout layout;
    layout.kept = true;
    layout.left = -1200;  // a screen left of the first one
    layout.top = 40;
    layout.width = 900;
    layout.height = 700;
    layout.maximized = true;
    layout.logPaneHeight = 210;
    // A kept layout adds a [WINDOW] section at the end with all six values, the negative left
    // included, and reads back equal.
    ASSERT_TRUE(WriteAddonSettings(folder_, kDesignedOptions, kDesignedColumnWidths,
                                   kDesignedColumnWidths, layout));
    EXPECT_EQ(Read("kestra.ini"), original +
                                      "[WINDOW]\nLEFT=-1200\nTOP=40\nWIDTH=900\nHEIGHT=700\n"
                                      "MAXIMIZED=1\nLOG_PANE_HEIGHT=210\n");
    EXPECT_EQ(ReadAddonSettings(folder_, kDesignedOptions).layout, layout);
}

// Width 0, a height too large, a left that is not a number and a missing left each make the whole
// layout not kept.
TEST_F(HostFolder, DamagedLayoutIsNoLayout) {
    const char* files[] = {
        "[WINDOW]\nLEFT=10\nTOP=10\nWIDTH=0\nHEIGHT=300\n",
        "[WINDOW]\nLEFT=10\nTOP=10\nWIDTH=400\nHEIGHT=99999\n",
        "[WINDOW]\nLEFT=x\nTOP=10\nWIDTH=400\nHEIGHT=300\n",
        "[WINDOW]\nTOP=10\nWIDTH=400\nHEIGHT=300\n",
    };
    for (const char* file : files) {
        Write("kestra.ini", file);
        EXPECT_FALSE(ReadAddonSettings(folder_, kDesignedOptions).layout.kept) << file;
    }
    // A damaged pane height alone leaves the rest kept.
    Write("kestra.ini", "[WINDOW]\nLEFT=10\nTOP=10\nWIDTH=400\nHEIGHT=300\nLOG_PANE_HEIGHT=-4\n");
    const WindowLayout layout = ReadAddonSettings(folder_, kDesignedOptions).layout;
    EXPECT_TRUE(layout.kept);
    EXPECT_EQ(layout.logPaneHeight, 0);
}

// A layout whose top edge shows enough on some screen is kept. Any other is centred on the first
// screen, shrunk to fit, with maximized and the pane height kept. A body showing below a title bar
// above every screen is moved, and so is a 4-pixel sliver. Coordinates near INT_MAX do not wrap
// onto a screen.
TEST(WindowPlacement, AWindowOffEveryScreenComesBackOntoTheFirst) {
    const std::vector<ScreenArea> two = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        int left, top, width, height;
        std::vector<ScreenArea> screens;
        bool stays;
    } cases[] = {
        {"on the first screen", 100, 100, 600, 400, two, true},
        {"on the second screen", 2000, 300, 600, 400, two, true},
        {"across both", 1700, 300, 600, 400, two, true},
        {"mostly off the right edge, title bar still there", 3100, 300, 600, 400, two, true},
        {"where a third screen was", 3300, 300, 600, 400, two, false},
        {"above every screen", 100, -700, 600, 400, two, false},
        {"below every screen", 100, 1100, 600, 400, two, false},
        {"title bar off the top, body showing", 100, -300, 600, 800, two, false},
        {"left of a screen that went", -1300, 100, 600, 400, two, false},
        {"only a sliver showing", 1916, 100, 600, 400, {{0, 0, 1920, 1040}}, false},
        {"far away, near the int limits", 2147480000, 2147480000, 600, 400, two, false},
        {"larger than the screen it lands on", 5000, 5000, 4000, 3000, two, false},
    };
    for (const Case& c : cases) {
        WindowLayout saved;
        saved.kept = true;
        saved.left = c.left;
        saved.top = c.top;
        saved.width = c.width;
        saved.height = c.height;
        saved.maximized = true;
        saved.logPaneHeight = 120;
        const WindowLayout placed = OnScreen(saved, c.screens);
        if (c.stays) {
            EXPECT_EQ(placed, saved) << c.what;
            continue;
        }
        // Centred on the first screen, no larger than it, the rest as kept.
        const ScreenArea& first = c.screens.front();
        EXPECT_LE(placed.width, first.width) << c.what;
        EXPECT_LE(placed.height, first.height) << c.what;
        EXPECT_EQ(placed.left, first.left + (first.width - placed.width) / 2) << c.what;
        EXPECT_EQ(placed.top, first.top + (first.height - placed.height) / 2) << c.what;
        EXPECT_TRUE(placed.maximized) << c.what;
        EXPECT_EQ(placed.logPaneHeight, 120) << c.what;
    }
    // Kept larger than the screen it stands on (1200 × 700 on a 1280 × 900
    // screen at a scale of 1.5): no larger than that screen, and inside it.
    {
        WindowLayout saved;
        saved.kept = true;
        saved.left = 40;
        saved.top = 30;
        saved.width = 1200;
        saved.height = 700;
        // 1200 × 700 is cut to the 853 × 573 area, and centring then gives 0, 0.
        const WindowLayout placed = OnScreen(saved, {{0, 0, 853, 573}});
        EXPECT_EQ(placed.width, 853);
        EXPECT_EQ(placed.height, 573);
        EXPECT_EQ(placed.left, 0);
        EXPECT_EQ(placed.top, 0);
    }
    // With no screen known there is nothing to go by.
    WindowLayout saved;
    saved.kept = true;
    saved.left = 99999;
    saved.width = saved.height = 100;
    EXPECT_EQ(OnScreen(saved, {}), saved);
}

// Names are compared in upper case because the INI reader ignores case. The column and option
// defaults must agree with the designed values. A numbered key is spelt with an underscore and the
// number.
TEST(AddonKeyTable, EveryKeyIsSpeltOnceAndInItsOwnRow) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < kAddonKeys.size(); ++i) {
        const AddonKeyInfo& info = kAddonKeys[i];
        // The enum indexes the table.
        EXPECT_EQ(static_cast<std::size_t>(info.id), i) << info.key;
        std::string name = std::string(info.section) + "/" + info.key;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    // The widths' defaults are the form's.
    for (int c = 0; c < kListColumnCount; ++c)
        EXPECT_EQ(AddonKeyDefault(kColumnKeys[static_cast<std::size_t>(c)]),
                  kDesignedColumnWidths[static_cast<std::size_t>(c)]);
    for (int k = 0; k < OptionCount; ++k)
        EXPECT_EQ(AddonKeyDefault(kOptionKeys[static_cast<std::size_t>(k)]) != 0,
                  kDesignedOptions[static_cast<std::size_t>(k)]);
    EXPECT_EQ(AddonKeyName(AddonKey::kSecurityPin, 19), "PIN_19");
}

TEST_F(HostFolder, AddonWriteFailureIsReported) {
    EXPECT_FALSE(WriteAddonSettings(folder_ + "missing/", kDesignedOptions));
}

// Completion puts the given host and port into each mailbox row and into its caption after the
// folder name. Item 12, whose password is empty, stays hidden.
TEST(Mailboxes, CompletionNumbersAndOffersByAddressPortAndPassword) {
    AccountTable table;
    ConnectMenu menu;
    for (int i = 0; i < 10; ++i) {
        table[static_cast<size_t>(10 + i)].password = i == 2 ? "" : "pw";
        menu[static_cast<size_t>(10 + i)].caption = "box" + std::to_string(i + 1);
    }
    CompleteMailboxes("127.0.0.1", 110, table, menu);
    EXPECT_EQ(menu[10].caption, Cp932("&b. box1 <127.0.0.1:110> 接続"));
    EXPECT_EQ(menu[15].caption, Cp932("&10. box6 <127.0.0.1:110> 接続"));
    EXPECT_EQ(menu[19].caption, Cp932("&14. box10 <127.0.0.1:110> 接続"));
    EXPECT_FALSE(menu[12].visible);
    EXPECT_TRUE(menu[10].visible);
    EXPECT_EQ(table[10].host, "127.0.0.1");
    EXPECT_EQ(table[10].port, 110);

    // An empty address or port 0 leaves all ten mailbox items hidden in a fresh menu.
    for (auto [addr, port] : {std::pair<const char*, int>{"", 110}, {"127.0.0.1", 0}}) {
        ConnectMenu again;
        CompleteMailboxes(addr, port, table, again);
        for (int i = 10; i < 20; ++i) EXPECT_FALSE(again[static_cast<size_t>(i)].visible) << i;
    }
}

}  // namespace
