/*
 * Checks that ShellOpen fails quietly on a missing file and resolves a bare name against the
 * working folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/gui/Shell.h"

TEST(Shell, MissingFileFailsQuietly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A path to a file that does not exist returns false.
    EXPECT_FALSE(platform::ShellOpen((dir.path() + "/kestra.txt").toStdString()));
}

TEST(Shell, NameWithoutFolderIsTakenFromTheWorkingFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    std::string asked;
    platform::SetShellOpenerForTesting([&](const std::string& path) {
        asked = path;
        return true;
    });
    // The opener is replaced, so nothing is launched. Both the opener and the working folder are
    // restored before the check, so a failure leaves neither changed.
    EXPECT_TRUE(platform::ShellOpen("kestra.txt"));
    platform::SetShellOpenerForTesting({});
    QDir::setCurrent(before);
    EXPECT_EQ(asked, QDir(dir.path()).absoluteFilePath("kestra.txt").toStdString());
}
