// A save that never finishes: a writer killed at a random point (a few hundred child
// processes, each killed by the write fault hook somewhere in its write) or stopped by a
// full disk always leaves a slot file that loads, holding the old save or, once the new file
// was renamed into place, the new one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "foundation/log.h"
#include "platform/system/fs.h"
#include "shell/saves/save_file.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

SaveData Image(uint8_t fill, size_t size) {
    SaveData data;
    data.header.SetTitle(fill == 1 ? "old" : "new");
    data.payload.assign(size, fill);
    return data;
}

class InterruptedSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        fs::create_directories(vorn_test::GameDir() + "save");
        path_ = vorn_test::GamePath("save/save03.dat");
        ASSERT_TRUE(WriteSaveFile(path_.c_str(), old_));
    }
    void TearDown() override { platform::SetWriteFaultForTesting({}); }

    // The slot holds one of the two saves whole; which one.
    std::string Loaded() {
        SaveData read;
        if (!ReadSaveFile(path_.c_str(), &read)) return "nothing";
        if (read.payload == old_.payload && read.header.Title() == "old") return "old";
        if (read.payload == new_.payload && read.header.Title() == "new") return "new";
        return "a mixture";
    }
    // Temporary files of killed writers: nothing reads them; the test clears them away.
    static void RemoveTemporaries() {
        for (const auto& entry : fs::directory_iterator(vorn_test::GameDir() + "save"))
            if (entry.path().filename().string().find(".tmp") != std::string::npos)
                fs::remove(entry.path());
    }

    std::string path_;
    const SaveData old_ = Image(1, 65536);
    const SaveData new_ = Image(2, 70000);
};

TEST_F(InterruptedSaveTest, AWriterKilledAnywhereLeavesALoadableSlot) {
    std::mt19937 random(26);
    const size_t file_size = kSaveFileMinSize + new_.payload.size();
    const platform::WriteFaultStage stages[] = {
        platform::WriteFaultStage::kData, platform::WriteFaultStage::kSync,
        platform::WriteFaultStage::kRename, platform::WriteFaultStage::kFolderSync};
    int runs_by_stage[4] = {};
    for (int run = 0; run < 300; ++run) {
        // Most kills fall inside the data, at any byte.
        const int stage = random() % 8 < 5 ? 0 : 1 + static_cast<int>(random() % 3);
        const size_t byte = random() % (file_size + 1);
        SCOPED_TRACE("run " + std::to_string(run) + " stage " + std::to_string(stage) + " byte " +
                     std::to_string(byte));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::SetWriteFaultForTesting({platform::WriteFault::kKill, stages[stage], byte});
            WriteSaveFile(path_.c_str(), new_);
            _exit(3);  // not reached: the fault kills the writer
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ++runs_by_stage[stage];
        const std::string loaded = Loaded();
        // Only once the new file was renamed over the old one does the slot hold it.
        EXPECT_EQ(loaded, stage == 3 ? "new" : "old");
        if (loaded == "new") {
            ASSERT_TRUE(WriteSaveFile(path_.c_str(), old_));
        }
        RemoveTemporaries();
    }
    for (int count : runs_by_stage) EXPECT_GT(count, 0);
}

TEST_F(InterruptedSaveTest, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
    const size_t file_size = kSaveFileMinSize + new_.payload.size();
    struct Case {
        platform::WriteFaultStage stage;
        size_t byte;
    } cases[] = {
        {platform::WriteFaultStage::kData, 0},
        {platform::WriteFaultStage::kData, 111},
        {platform::WriteFaultStage::kData, file_size / 2},
        {platform::WriteFaultStage::kData, file_size},
        {platform::WriteFaultStage::kSync, 0},
        {platform::WriteFaultStage::kRename, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.stage)) + " " + std::to_string(c.byte));
        ResetLogState();
        platform::SetWriteFaultForTesting({platform::WriteFault::kDiskFull, c.stage, c.byte});
        EXPECT_FALSE(WriteSaveFile(path_.c_str(), new_));
        platform::SetWriteFaultForTesting({});
        EXPECT_EQ(Loaded(), "old");
        EXPECT_NE(vorn_test::ReadLog().find("save error. code:00000070(112)"), std::string::npos);
        for (const auto& entry : fs::directory_iterator(vorn_test::GameDir() + "save"))
            EXPECT_EQ(entry.path().filename(), "save03.dat");  // the temporary file is gone
    }
    EXPECT_TRUE(WriteSaveFile(path_.c_str(), new_));
    EXPECT_EQ(Loaded(), "new");
}

}  // namespace
