#include <gtest/gtest.h>

#include <QStatusBar>
#include <QTemporaryDir>

#include "app/Unit1.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

TEST(MainWindow, StartsNotConnectedAndMakesItsFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::SetProgramFolderForTesting(platform::Utf8ToCp932(dir.path().toStdString() + "/"));
    Tmfdkestra window;
    EXPECT_EQ(window.Tag(), 0);
    EXPECT_EQ(window.SessionSocket, -1);
    EXPECT_EQ(platform::Cp932ToUtf8(window.StatusText()), "接続待機中 ...");
    for (const char* sub : {"TEMP", "SAVE", "LOG", "LOG/999999"})
        EXPECT_TRUE(platform::DirectoryExists(platform::Utf8ToCp932(dir.path().toStdString() + "/" + sub)))
            << sub;
}
