// The common ground of the widget tests: a program folder of the test's own
// (a temporary folder, set as the program folder), its files read and
// written, and, once RecordBoxes() is called, every message box the code
// under test shows recorded in boxes_ and answered with answer_.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/TestSeams.h"
#include "platform/gui/MessageBox.h"

namespace testing_support {

class ProgramFolderFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString() + "/";
        platform::SetProgramFolderForTesting(folder_);
    }
    void TearDown() override { platform::SetMessageBoxAnswerer({}); }

    void RecordBoxes() {
        platform::SetMessageBoxAnswerer([this](const platform::ShownMessageBox& box) {
            boxes_.push_back(box);
            return answer_;
        });
    }
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(platform::WriteFileBytes(folder_ + name, bytes)) << name;
    }
    std::string Read(const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileBytes(folder_ + name, bytes)) << name;
        return bytes;
    }

    QTemporaryDir dir_;
    std::string folder_;
    std::vector<platform::ShownMessageBox> boxes_;
    int answer_ = platform::IdOk;
};

}  // namespace testing_support
