// A program folder whose name CP932 cannot hold: the program works there as
// anywhere else, from its working folders to a message saved in SAVE/.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/TestSeams.h"
#include "platform/gui/MessageBox.h"
#include "settings/Scramble.h"
#include "support/Pop3Mailbox.h"
#include "ui_MainWindow.h"

namespace {

using testing_support::Pop3Mailbox;

namespace fs = std::filesystem;

TEST(ProgramFolder, AFolderNamedOutsideCp932ReadsSettingsReceivesAndSaves) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // "é" has no place in CP932; the path is the system's own bytes.
    const fs::path folder = fs::path(dir.path().toStdString()) / "café";
    ASSERT_TRUE(fs::create_directory(folder));
    // The trailing slash matters because file names are appended straight to this string, as in
    // program + "mfdmain.ini".
    const std::string program = folder.string() + "/";
    // This is set before any settings file is written or the window is built, so every path the
    // program makes lies under the café folder.
    platform::SetProgramFolderForTesting(program);
    std::vector<platform::ShownMessageBox> boxes;
    // Every box is recorded and answered OK, so no confirmation stops the run; the three expected
    // at the end are counted from this list.
    platform::SetMessageBoxAnswerer([&boxes](const platform::ShownMessageBox& box) {
        boxes.push_back(box);
        return platform::IdOk;
    });
    // Any reply wait in this test gives up after five seconds; the longer wait is put back after
    // the window is gone.
    platform::SetReplyTimeout(std::chrono::milliseconds(5000));

    Pop3Mailbox mailbox({Pop3Mailbox::Message("uid-1", "A <a@example.test>", "first",
                                              "Mon, 01 Jan 2024 10:00:00 +0000"),
                         Pop3Mailbox::Message("uid-2", "B <b@example.test>", "second",
                                              "Mon, 01 Jan 2024 11:00:00 +0000")});
    // The port comes from the local mailbox server, the password is stored scrambled as the
    // settings file expects, and TIME_OUT=25 is read back and checked below.
    ASSERT_TRUE(platform::WriteFileBytes(
        program + "mfdmain.ini",
        "[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=user\r\nPOP3Password=" +
            ScramblePassword("secret") + "\r\nPORT_NO=" + std::to_string(mailbox.Port()) +
            "\r\n[DEBUG]\r\nTIME_OUT=25\r\n"));
    ASSERT_TRUE(platform::WriteFileBytes(program + "kestra.ini", "[OPTION]\r\nS1=1\r\n"));
    {
        // The window lives only in this block, so it is destroyed before SAVE/, LOG/999999 and
        // kestra.ini are read, and whatever it writes on closing is already on disk.
        Tmfdkestra window;
        window.show();
        // Folders made, both settings files read.
        for (const char* sub : {"TEMP", "SAVE", "LOG", "LOG/999999"})
            EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
        QAction* account = window.ui()->AC01;
        ASSERT_TRUE(account->isVisible());
        EXPECT_TRUE(account->isEnabled());
        EXPECT_EQ(account->text().toStdString(), "&1. <127.0.0.1> 接続");
        EXPECT_EQ(window.Settings().debug.timeOut, 25);
        EXPECT_TRUE(window.ui()->S1->isChecked());

        // Connect, tick the second message, receive it.
        account->trigger();
        ASSERT_EQ(window.State().activity == WindowActivity::kConnected, true);
        ASSERT_EQ(window.ListModel()->Count(), 2);
        // Row 1 counts from zero, so it is the second message, which the server must then be asked
        // for with RETR 2.
        window.ListModel()->SetChecked(1, true);
        window.ui()->G1->trigger();
        EXPECT_TRUE(mailbox.ReceivedLineStartingWith("RETR 2"));
        // The handler is called directly to disconnect; the state check after it proves the
        // session ended.
        window.Q1Click();
        ASSERT_EQ(window.State().activity == WindowActivity::kNotConnected, true);
        EXPECT_TRUE(window.close());
    }
    platform::SetMessageBoxAnswerer({});
    platform::SetReplyTimeout(std::chrono::milliseconds(60000));

    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(folder / "SAVE")) saved.push_back(entry.path());
    // Only the ticked message was received, so exactly one file is expected in SAVE/.
    ASSERT_EQ(saved.size(), 1u);
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileBytes(saved[0].string(), bytes));
    EXPECT_NE(bytes.find("Subject: second"), std::string::npos);
    // The saved file keeps the CRLF dot CRLF line that ends a POP3 reply, so its last five bytes
    // are that line.
    EXPECT_EQ(bytes.substr(bytes.size() - 5), "\r\n.\r\n");
    // The emergency copy, and the options written back beside the settings.
    std::size_t copies = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "LOG/999999"))
        ++copies;
    EXPECT_EQ(copies, 1u);
    std::string options;
    ASSERT_TRUE(platform::ReadFileBytes(program + "kestra.ini", options));
    EXPECT_NE(options.find("Version=2.2"), std::string::npos);
    EXPECT_NE(options.find("S1=1"), std::string::npos);
    // The two confirmations and the summary, none of them a failure.
    EXPECT_EQ(boxes.size(), 3u);
    for (const platform::ShownMessageBox& box : boxes) {
        // Masking the flags with 0xF0 leaves the icon part alone, so other flag bits do not affect
        // the warning and error comparison.
        const unsigned icon = box.flags & 0xF0;
        EXPECT_TRUE(icon != platform::MbIconWarning && icon != platform::MbIconError)
            << platform::Cp932ToUtf8(box.text);
    }
}

}  // namespace
