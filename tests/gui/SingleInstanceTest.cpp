#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWidget>
#include <memory>

#include "platform/SingleInstance.h"
#include "platform/gui/Window.h"

namespace {

// Copies of the real program, each in a program folder of its own, sharing
// one temporary folder (where the lock and the channel live) apart from any
// other run on this machine.
class TwoCopies : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath("tmp"));
    }
    void TearDown() override {
        for (auto& p : processes_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    QString ChannelPath() const {
        return root_.path() + "/tmp/mfdkestra-" + QString::number(::getuid());
    }
    // Starts a copy from the folder `name`; its standard error kept for the
    // test when `keepErrors`.
    QProcess* Start(const QString& name, bool keepErrors = false) {
        const QString folder = root_.path() + "/" + name;
        QDir().mkpath(folder);
        const QString exe = folder + "/mfdkestra";
        if (!QFile::exists(exe)) QFile::copy(QStringLiteral(MFD_BINARY_DIR "/mfdkestra"), exe);
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", root_.path() + "/tmp");
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                                  : QProcess::ForwardedErrorChannel);
        process->start(exe, {});
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }
    // The first copy is up once its start-up has made its last folder.
    bool StartedUp(const QString& name) {
        return QTest::qWaitFor(
            [&] { return QDir(root_.path() + "/" + name + "/LOG/999999").exists(); });
    }
    bool Listening() const {
        QLocalSocket probe;
        probe.connectToServer(ChannelPath());
        return probe.waitForConnected(2000);
    }

    QTemporaryDir root_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(TwoCopies, SecondStartEndsWithCode1AndTheFirstRunsOn) {
    QProcess* first = Start("a");
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(StartedUp("a"));

    QProcess* second = Start("b", true);
    ASSERT_TRUE(second->waitForFinished(2000)) << "the second copy must end within two seconds";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    // It says why it ended.
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardError())
                    .contains(QString::fromUtf8("すでに起動しています")));
    EXPECT_FALSE(QDir(root_.path() + "/b/TEMP").exists()) << "the second copy started up";
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(TwoCopies, CopyThatCrashedLeavesNothingInTheWay) {
    QProcess* crashed = Start("a");
    ASSERT_TRUE(StartedUp("a"));
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(ChannelPath())) << "a killed copy leaves its socket file";

    QProcess* next = Start("b");
    ASSERT_TRUE(StartedUp("b"));
    EXPECT_EQ(next->state(), QProcess::Running);
    EXPECT_TRUE(Listening());

    QProcess* third = Start("c");
    ASSERT_TRUE(third->waitForFinished(2000));
    EXPECT_EQ(third->exitCode(), 1);
}

TEST_F(TwoCopies, StaleFileOnTheChannelNameIsReplaced) {
    {
        QFile stale(ChannelPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    QProcess* first = Start("a");
    ASSERT_TRUE(StartedUp("a"));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(Listening());
}

// The claims below work in a folder of their own, not in the machine's
// temporary folder: a test run leaves nothing behind.
QStringList Entries(const QTemporaryDir& dir) {
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(SingleInstance, LaterClaimAsksTheFirstToComeForward) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString channel = "mfdtest-" + QUuid::createUuid().toString(QUuid::Id128);
    {
        platform::SingleInstance first(channel, dir.path());
        ASSERT_TRUE(first.Claim());
        QSignalSpy asked(&first, &platform::SingleInstance::ActivationRequested);
        {
            platform::SingleInstance second(channel, dir.path());
            EXPECT_FALSE(second.Claim());
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; }));
    }
    EXPECT_EQ(Entries(dir), QStringList()) << "the copies left files behind";
}

TEST(SingleInstance, OwnerThatEndsRemovesItsFilesAndFreesTheChannel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString channel = QStringLiteral("mfdtest");
    {
        platform::SingleInstance gone(channel, dir.path());
        // A lock file left by a copy that crashed holds no lock: taken over.
        {
            QFile stale(gone.LockPath());
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(gone.Claim());
        EXPECT_TRUE(QFile::exists(gone.LockPath()));
        EXPECT_TRUE(QFile::exists(gone.ServerName()));
    }
    EXPECT_EQ(Entries(dir), QStringList()) << "the owner left files behind";

    // The channel is free again, and the new owner's lock holds as the old
    // one did.
    platform::SingleInstance again(channel, dir.path());
    ASSERT_TRUE(again.Claim());
    platform::SingleInstance later(channel, dir.path());
    EXPECT_FALSE(later.Claim());
}

TEST(SingleInstance, RestoreAndRaiseUnminimises) {
    QWidget window;
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }));
    platform::RestoreAndRaise(&window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isMinimized() && window.isVisible(); }));
    platform::RestoreAndRaise(nullptr);  // nothing to do, nothing breaks
}

}  // namespace
