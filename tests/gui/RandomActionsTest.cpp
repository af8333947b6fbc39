// A user who clicks anything at any moment: a few hundred random actions
// (menus, keys, ticks, handlers called directly, boxes answered either way)
// through the real window, each fired from the event loop so that many land
// inside another handler's wait, against a mailbox server that answers QUIT
// and the keep-alive slowly and stalls one message past the reply time-out.
//
// What must hold whatever happened: no crash, a window that connects and
// lists afterwards, and every message the server deleted lies whole, byte
// for byte, in SAVE/ (the monkey receives, or receives and deletes; it never
// deletes without receiving). The seed is printed with every failure; set
// MFD_RANDOM_SEED to run one seed again.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "support/Pop3Mailbox.h"
#include "support/ProgramFolderFixture.h"
#include "support/WindowTestSupport.h"
#include "ui_MainWindow.h"

namespace {

using testing_support::MailboxMessage;
using testing_support::Pop3Mailbox;

constexpr int kActions = 300;

std::vector<MailboxMessage> Messages() {
    std::vector<MailboxMessage> messages;
    for (int i = 1; i <= 8; ++i) {
        char date[64];
        std::snprintf(date, sizeof date, "Mon, %02d Jan 2024 09:00:00 +0000", i);
        // One message with dot lines, one large enough to take several reads.
        std::string extra = i == 2 ? "X-Dots: yes\r\n" : "";
        MailboxMessage m = Pop3Mailbox::Message(
            "uid-" + std::to_string(i), "s" + std::to_string(i) + "@example.test",
            "subject " + std::to_string(i), date, i == 5 ? 4000 : 5, extra);
        if (i == 2) m.text += ".leading dot\r\n..two dots\r\n";
        messages.push_back(m);
    }
    return messages;
}

class RandomActionsTest : public testing_support::ProgramFolderFixture,
                          public ::testing::WithParamInterface<unsigned> {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(platform::CreateDirectory(folder_ + "HOST"));
        platform::SetReplyTimeout(std::chrono::milliseconds(800));
    }
    void TearDown() override {
        ProgramFolderFixture::TearDown();
        platform::SetReplyTimeout(std::chrono::milliseconds(60000));
    }

    // Every file in SAVE/ by its bytes.
    std::set<std::string> SavedTexts() {
        std::set<std::string> texts;
        for (const auto& entry : std::filesystem::directory_iterator(folder_ + "SAVE/")) {
            std::string bytes;
            if (platform::ReadFileBytes(entry.path().string(), bytes)) texts.insert(bytes);
        }
        return texts;
    }
};

TEST_P(RandomActionsTest, NoCrashNoWedgeAndEveryDeletedMessageIsWholeInSave) {
    unsigned seed = GetParam();
    if (const char* forced = std::getenv("MFD_RANDOM_SEED"))
        seed = std::strtoul(forced, nullptr, 10);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (MFD_RANDOM_SEED=" + std::to_string(seed) +
                 " runs it again)");
    std::mt19937 random(seed);
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };

    const std::vector<MailboxMessage> messages = Messages();
    Pop3Mailbox mailbox(messages);
    std::atomic<bool> stalled{false};
    std::atomic<bool> slow{true};
    mailbox.SetCommandHook([&](const std::string& line) {
        if (!slow) return;
        if (line == "QUIT" || line == "NOOP")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Once, the third message stops in the middle for longer than the
        // reply time-out allows.
        if ((line == "RETR 3" || line == "TOP 3 999999999") && !stalled.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });

    platform::SetMessageBoxAnswerer([&](const platform::ShownMessageBox&) {
        return chance(70) ? platform::IdOk : platform::IdCancel;
    });
    auto window = std::make_unique<Tmfdkestra>();
    window->show();
    QAction* connectItem =
        testing_support::OfferAccount(*window, testing_support::LoopbackAccount(mailbox.Port()));
    const Ui::Tmfdkestra& f = *window->ui();

    int done = 0;
    int depth = 0;  // actions running now, one inside another's wait
    int deepest = 0;
    std::function<void()> act = [&] {
        if (done >= kActions) return;
        ++done;
        // The next one is due while this one may still wait.
        QTimer::singleShot(std::uniform_int_distribution<int>(2, 25)(random), window.get(), act);
        ++depth;
        deepest = std::max(deepest, depth);
        MessageListModel* model = window->ListModel();
        const int rows = model->Count();
        switch (std::uniform_int_distribution<int>(0, 15)(random)) {
            case 0:
            case 1:
                connectItem->trigger();
                break;
            case 2:
            case 3:
                if (rows > 0) {
                    const int row = std::uniform_int_distribution<int>(0, rows - 1)(random);
                    model->SetChecked(row, !model->Row(row).checked);
                }
                break;
            case 4:
                f.G1->trigger();
                break;
            case 5:
                f.J1->trigger();
                break;
            case 6:
                // Not 削除→切断: deleting without receiving is the user's
                // own choice, and would leave nothing to check in SAVE/.
                f.G1->trigger();
                break;
            case 7:
                f.A1->trigger();
                break;
            case 8:
                f.Q1->trigger();
                break;
            case 9:
                window->StopRequestedByKey();
                break;
            case 10:
                window->Timer1Timer();
                break;
            case 11:
                window->ViewHeaderOf(std::uniform_int_distribution<int>(1, 9)(random));
                break;
            case 12:
                window->ViewMessageOf(std::uniform_int_distribution<int>(1, 9)(random));
                break;
            case 13:
                // The handlers themselves, as a queued call would reach them.
                if (chance(50))
                    window->G1Click();
                else
                    window->Q1Click();
                break;
            case 14:
            case 15:
                // The close box and 終了, only while connected or busy: there
                // they must be refused (not connected they would end the run).
                if (window->State().activity != WindowActivity::kNotConnected) {
                    if (chance(50)) {
                        EXPECT_FALSE(window->close());
                    } else {
                        window->X1Click();
                    }
                    EXPECT_TRUE(window->isVisible());
                }
                break;
        }
        --depth;
    };
    QTimer::singleShot(0, window.get(), act);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done >= kActions && depth == 0; }, 180000))
        << done << " actions done";
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy(window->State().activity); }, 30000))
        << ActivityName(window->State().activity);
    EXPECT_GT(deepest, 1) << "no action ever ran inside another's wait";

    // Whatever state it was left in, the window is usable.
    platform::SetMessageBoxAnswerer(
        [](const platform::ShownMessageBox&) { return platform::IdOk; });
    slow = false;
    if (window->State().activity == WindowActivity::kConnected) window->Q1Click();
    EXPECT_EQ(window->State().activity, WindowActivity::kNotConnected);
    EXPECT_FALSE(window->SessionSocket);
    connectItem->trigger();
    EXPECT_EQ(window->State().activity, WindowActivity::kConnected);
    EXPECT_EQ(window->ListModel()->Count(), static_cast<int>(mailbox.RemainingUids().size()));
    window->Q1Click();
    EXPECT_EQ(window->State().activity, WindowActivity::kNotConnected);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Nothing the server deleted is missing or partial in SAVE/.
    const std::vector<std::string> left = mailbox.RemainingUids();
    const std::set<std::string> saved = SavedTexts();
    for (const MailboxMessage& message : messages) {
        if (std::find(left.begin(), left.end(), message.uid) != left.end()) continue;
        // A cut-off copy is no copy at all.
        EXPECT_EQ(saved.count(Pop3Mailbox::WireForm(message.text)), 1u)
            << message.uid << " was deleted without its whole text in SAVE/";
    }
    std::printf(
        "seed %u: %d actions, %d deep at most, %zu of %zu messages deleted, %zu files "
        "in SAVE/\n",
        seed, done, deepest, messages.size() - left.size(), messages.size(), saved.size());
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomActionsTest, ::testing::Values(1u, 20261213u, 4242u));

}  // namespace
