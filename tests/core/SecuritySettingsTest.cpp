// The connection security of each slot in "kestra.ini": defaults by port,
// damaged values, and a write that leaves every other key as it was.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "settings/SecuritySettings.h"

namespace {

const std::string kPin =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:"
    "89";

class SecuritySettings : public ::testing::Test {
  protected:
    std::string Folder() const { return dir_.path().toStdString() + "/"; }
    void Write(const std::string& text) {
        ASSERT_TRUE(platform::WriteFileBytes(Folder() + "kestra.ini", text));
    }
    std::string Read(const char* name = "kestra.ini") const {
        std::string text;
        platform::ReadFileBytes(Folder() + name, text);
        return text;
    }
    QTemporaryDir dir_;
};

TEST_F(SecuritySettings, MissingModesFollowThePortAndDamagedValuesAreIgnored) {
    AccountTable accounts;
    accounts[0].port = 995;
    accounts[1].port = 110;
    accounts[2].port = 995;
    accounts[3].port = 995;
    Write("[SECURITY]\r\nMODE_2=0\r\nMODE_3=7\r\nMODE_4=1\r\nPIN_4=" + kPin +
          "\r\nPIN_5=not a fingerprint\r\n");
    const SecurityTable table = ReadSecuritySettings(Folder(), accounts).value();
    EXPECT_EQ(table[0].mode, SlotSecurityMode::kTls);   // 995, nothing written
    EXPECT_EQ(table[1].mode, SlotSecurityMode::kNone);  // 110, nothing written
    EXPECT_EQ(table[2].mode, SlotSecurityMode::kNone);  // 995, but plain chosen
    EXPECT_EQ(table[3].mode, SlotSecurityMode::kTls);   // damaged: the port's default
    EXPECT_EQ(table[4].mode, SlotSecurityMode::kStls);
    EXPECT_EQ(table[4].pin, kPin);
    EXPECT_EQ(table[5].pin, "");
}

TEST_F(SecuritySettings, WritingOneSlotKeepsEveryOtherKey) {
    const std::string other =
        "[OPTION]\r\nF2=1\r\nMBOX_PORT=110\r\n; " + platform::Cp932("手書きの注釈") + "\r\n";
    Write(other);
    std::string loose = kPin;
    std::erase(loose, ':');
    ASSERT_TRUE(WriteSlotSecurity(Folder(), 7, {SlotSecurityMode::kStls, loose}));
    const std::string written = Read();
    EXPECT_EQ(written.rfind(other, 0), 0u) << written;
    AccountTable accounts;
    SecurityTable table = ReadSecuritySettings(Folder(), accounts).value();
    EXPECT_EQ(table[7].mode, SlotSecurityMode::kStls);
    EXPECT_EQ(table[7].pin, kPin);
    // Renewing the pin clears it and keeps the mode.
    ASSERT_TRUE(WriteSlotSecurity(Folder(), 7, {SlotSecurityMode::kStls, ""}));
    table = ReadSecuritySettings(Folder(), accounts).value();
    EXPECT_EQ(table[7].mode, SlotSecurityMode::kStls);
    EXPECT_EQ(table[7].pin, "");
    EXPECT_FALSE(platform::FileExists(Folder() + "mfdmain.ini"));
    EXPECT_FALSE(WriteSlotSecurity(Folder(), 20, {}));
}

}  // namespace
