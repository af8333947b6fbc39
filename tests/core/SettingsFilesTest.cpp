// Settings and host files that are there but cannot be read or parsed:
// each is told apart from a missing one, by name and reason; an unknown
// "kestra.ini" leaves every slot's security unknown, so nothing connects
// (the check included), and no write of the program ever replaces it. The
// files are made unreadable for real: as root the test reads them as an
// unprivileged user.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <string>

#include "check/MailboxReading.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "settings/AddonFlags.h"
#include "settings/ProgramSettings.h"
#include "settings/Scramble.h"
#include "support/Unprivileged.h"

using platform::Cp932;
using platform::Cp932ToUtf8;

namespace {

class SettingsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        NewFolder();
    }
    // A fresh program folder for the next case.
    void NewFolder() {
        const std::string base = dir_.path().toStdString() + "/";
        ASSERT_TRUE(testing_support::OpenFolderToTestUser(base));
        folder_ = base + "case" + std::to_string(++cases_) + "/";
        ASSERT_TRUE(platform::CreateDirectory(folder_));
        ASSERT_TRUE(testing_support::OpenFolderToTestUser(folder_));
    }
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(platform::WriteFileBytes(folder_ + name, bytes)) << name;
    }
    std::string Read(const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileBytes(folder_ + name, bytes)) << name;
        return bytes;
    }
    // Puts `form` of the file in place: its bytes, made unreadable, or a
    // folder in its place.
    struct Form {
        const char* what;
        std::string bytes;
        enum { kBytes, kUnreadable, kFolder, kMissing } how;
        const char* says;  // in the file's problem text (UTF-8)
    };
    void Place(const std::string& name, const Form& form) {
        switch (form.how) {
            case Form::kMissing:
                return;
            case Form::kFolder:
                ASSERT_TRUE(platform::CreateDirectory(folder_ + name));
                return;
            case Form::kBytes:
            case Form::kUnreadable:
                Write(name, form.bytes);
                if (form.how == Form::kUnreadable) {
                    ASSERT_TRUE(testing_support::MakeUnreadable(folder_ + name));
                }
                return;
        }
    }
    ProgramSettings Load() {
        testing_support::UnprivilegedFiles asUser;
        return LoadProgramSettings(folder_, ConnectMenu(), kDesignedOptions,
                                   PasswordFiles::kLeaveAsTheyAre);
    }
    std::string HostIni(int port = 110) const {
        return "[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u\r\nPOP3Password=" +
               ScramblePassword("pw") + "\r\nPORT_NO=" + std::to_string(port) + "\r\n";
    }

    QTemporaryDir dir_;
    std::string folder_;
    int cases_ = 0;
};

const std::string kStls = "[OPTION]\r\nF2=1\r\n[SECURITY]\r\nMODE_0=1\r\n";

TEST_F(SettingsFiles, AnUnknownKestraIniConnectsNothingAndIsNeverWritten) {
    const Form forms[] = {
        {"unreadable", kStls, Form::kUnreadable, "を読み込めませんでした (読み取りの権限がないか"},
        {"a folder in its place", "", Form::kFolder,
         "を読み込めませんでした (ファイルとして開けません"},
        {"NUL bytes", std::string("[SECURITY]\r\nMODE_0=1\r\n\0\0\x01", 25), Form::kBytes,
         "設定ファイルとして読めません (テキストではないデータ"},
        {"UTF-16", std::string("\xFF\xFE[\0S\0]\0", 8), Form::kBytes, "UTF-16 で保存されています"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        NewFolder();
        Write("mfdmain.ini", HostIni());
        Place("kestra.ini", form);
        const std::string before = form.how == Form::kFolder ? std::string() : form.bytes;

        const ProgramSettings settings = Load();
        EXPECT_TRUE(settings.file.Read());
        EXPECT_TRUE(settings.addon.file.Unknown());
        // Port 110 would be plain by default: the unknown mode must not
        // fall back to that.
        EXPECT_FALSE(settings.security);
        EXPECT_FALSE(settings.SecurityOf(0));
        const std::string why = Cp932ToUtf8(SlotProblemText(settings, 0));
        EXPECT_EQ(why.rfind(folder_ + "kestra.ini ", 0), 0u) << why;
        EXPECT_NE(why.find(form.says), std::string::npos) << why;
        EXPECT_NE(why.find("どのアカウントにも接続しません"), std::string::npos) << why;
        EXPECT_EQ(Cp932ToUtf8(AddonProblemText(settings)), why);
        {
            testing_support::UnprivilegedFiles asUser;
            const CheckSettings check = LoadCheckSettings(folder_, 0);
            EXPECT_FALSE(check.usable);
            EXPECT_EQ(Cp932ToUtf8(check.why), why);
            // Every writer of the file refuses, whatever it would write.
            EXPECT_FALSE(WriteSlotSecurity(folder_, 0, {SlotSecurityMode::kNone, ""}));
            EXPECT_FALSE(WriteAddonSettings(folder_, kDesignedOptions));
            EXPECT_FALSE(WriteAddonFlag(folder_, kNoPausesFlag, true));
        }
        if (form.how == Form::kUnreadable) {
            ASSERT_TRUE(testing_support::MakeReadable(folder_ + "kestra.ini"));
        }
        std::string after;
        platform::ReadFileBytes(folder_ + "kestra.ini", after);
        EXPECT_EQ(after, before);
        EXPECT_EQ(platform::DirectoryExists(folder_ + "kestra.ini"), form.how == Form::kFolder);
    }
}

TEST_F(SettingsFiles, AMissingKestraIniKeepsItsDefaultsAndMayBeWritten) {
    Write("mfdmain.ini", HostIni(995));
    const ProgramSettings settings = Load();
    EXPECT_EQ(settings.addon.file.state, FileReadState::kMissing);
    ASSERT_TRUE(settings.security);
    EXPECT_EQ(settings.SecurityOf(0)->mode, SlotSecurityMode::kTls);  // by its port
    EXPECT_EQ(SlotProblemText(settings, 0), "");
    EXPECT_EQ(AddonProblemText(settings), "");
    EXPECT_TRUE(WriteAddonFlag(folder_, kNoPausesFlag, true));
}

TEST_F(SettingsFiles, MfdmainIniMissingUnreadableAndUnparseableAreToldApart) {
    const Form forms[] = {
        {"missing", "", Form::kMissing, "mfdmain.ini が見つかりません。"},
        {"unreadable", HostIni(), Form::kUnreadable,
         "mfdmain.ini を読み込めませんでした (読み取りの権限がないか"},
        {"a folder in its place", "", Form::kFolder,
         "mfdmain.ini を読み込めませんでした (ファイルとして開けません"},
        {"NUL bytes", HostIni() + std::string(4, '\0'), Form::kBytes,
         "mfdmain.ini は設定ファイルとして読めません (テキストではないデータ"},
        {"UTF-16", std::string("\xFF\xFE[\0H\0]\0", 8), Form::kBytes,
         "mfdmain.ini は設定ファイルとして読めません (UTF-16"},
        {"no section", "POP3HostName=pop.example.jp\r\nrandom words\r\n", Form::kBytes,
         "mfdmain.ini は設定ファイルとして読めません ([セクション] の行がひとつもありません"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        NewFolder();
        Place("mfdmain.ini", form);
        Write("kestra.ini", kStls);
        const ProgramSettings settings = Load();
        EXPECT_EQ(settings.usableAccounts, 0);
        // Nothing of a file that was not read counts, not even the part
        // that might have come through.
        EXPECT_EQ(settings.accounts[0].host, "");
        for (const std::string& text :
             {NoAccountText(settings), SlotProblemText(settings, 0), SlotProblemText(settings, 10)})
            EXPECT_EQ(Cp932ToUtf8(text).rfind(folder_ + form.says, 0), 0u) << Cp932ToUtf8(text);
        EXPECT_EQ(Utf8Text(settings.file), "");
        if (form.how == Form::kUnreadable) {
            EXPECT_TRUE(testing_support::MakeReadable(folder_ + "mfdmain.ini"));
        }
    }
}

TEST_F(SettingsFiles, AUtf8MfdmainIniIsReadAndToldAsSuch) {
    Write("mfdmain.ini", HostIni() + "POP3Display=営業部\r\n");
    const ProgramSettings settings = Load();
    EXPECT_EQ(settings.usableAccounts, 1);
    EXPECT_TRUE(settings.file.utf8);
    EXPECT_NE(Cp932ToUtf8(Utf8Text(settings.file)).find("mfdmain.ini は UTF-8 で保存されている"),
              std::string::npos);
    // The same names in CP932 are what the host product writes: no word.
    Write("mfdmain.ini", HostIni() + "POP3Display=" + Cp932("営業部") + "\r\n");
    EXPECT_EQ(Utf8Text(Load().file), "");
}

TEST_F(SettingsFiles, EachAccountLeftOutSaysWhy) {
    Write("mfdmain.ini", HostIni() +
                             "[HOST_2]\r\nPOP3HostName=pop2\r\nPOP3UserName=u2\r\n"
                             "[HOST_3]\r\nPOP3HostName=pop3\r\nPOP3UserName=u3\r\nPOP3Password=" +
                             ScramblePassword("p3") +
                             "\r\nPORT_NO=abc\r\n"
                             "[HOST_4]\r\nMBOX_PATH=" +
                             folder_ + "nowhere\r\n");
    const ProgramSettings settings = Load();
    EXPECT_EQ(settings.usableAccounts, 1);
    EXPECT_EQ(Cp932ToUtf8(LeftOutText(settings)),
              "アカウント 2: パスワード (POP3Password) がありません。\n"
              "アカウント 3: ポート番号 (PORT_NO=abc) が 1 から 65535 までの数ではありません。\n"
              "アカウント 4 のローカルメールボックス: MBOX_PATH のフォルダ (" +
                  folder_ + "nowhere) がありません。");
    const std::string two = Cp932ToUtf8(SlotProblemText(settings, 1));
    EXPECT_NE(two.find("mfdmain.ini の アカウント 2 は使えません: パスワード"), std::string::npos)
        << two;
    EXPECT_NE(Cp932ToUtf8(SlotProblemText(settings, 5)).find("アカウント 6 の設定がありません"),
              std::string::npos);
    EXPECT_EQ(SlotProblemText(settings, 0), "");
}

}  // namespace
