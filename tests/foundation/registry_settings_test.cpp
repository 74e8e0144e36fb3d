/*
 * Checks the registry-style settings calls and the text file that backs them. Each test starts
 * with the settings folder removed, writes through RegWriteValue or RegWriteDword and reads back
 * through the matching calls; some tests change the file directly in between. They cover missing
 * keys, sizes taken from the type, values too large for the buffer and names in another case. The
 * later tests deal with the file itself: damage, re-reading after a change, leftover temporary
 * files and several threads writing at once.
 */
#include "foundation/registry_settings.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation_fixture.h"
#include "platform/system/registry.h"

namespace {

class RegistrySettingsTest : public FoundationTest {
  protected:
    void SetUp() override {
        FoundationTest::SetUp();
        // Values left by an earlier test would otherwise be found by tests that expect a missing
        // key.
        std::filesystem::remove_all(platform::SettingsDirectory());
    }
    static std::string SettingsFile() { return platform::SettingsDirectory() + "/settings"; }
};

TEST_F(RegistrySettingsTest, SettingsLiveInTheTestsConfigFolder) {
    // rfind with position 0 matches at the start of the text alone, so a result of 0 means the
    // folder begins with the test's config path. This matters because SetUp deletes that folder
    // with all its contents.
    EXPECT_EQ(platform::SettingsDirectory().rfind(std::string(std::getenv("XDG_CONFIG_HOME")), 0),
              0u);
}

TEST_F(RegistrySettingsTest, ReadsOfAMissingKeyFailAndTheFirstWriteCreatesTheWholePath) {
    // Start values that a failed read can be checked against: the value must stay 5, while the
    // size must be set from 9 to 0.
    uint32_t value = 5, size = 9;
    EXPECT_EQ(RegReadValue("main", "ScreenWidth", &value, 4, &size), 0);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(RegReadDword("main", "ScreenWidth"), 0u);
    // The failed reads above must not have created any part of the path.
    EXPECT_FALSE(platform::RegistryKeyExists("Software\\Quillmoor", nullptr));

    EXPECT_EQ(RegWriteDword("main", "ScreenWidth", 800), 1);
    EXPECT_TRUE(platform::RegistryKeyExists("Software", nullptr));
    EXPECT_TRUE(platform::RegistryKeyExists("Software\\Quillmoor", nullptr));
    // Key names match in any case, and the reads below show the same for value names.
    EXPECT_TRUE(platform::RegistryKeyExists("software\\quillmoor\\VORN\\Main", nullptr));
    EXPECT_EQ(RegReadDword("main", "ScreenWidth"), 800u);
    EXPECT_EQ(RegReadDword("Main", "screenwidth"), 800u);
    // A value belongs to its own subkey; one that is missing reads as 0.
    EXPECT_EQ(RegReadDword("voice", "ScreenWidth"), 0u);
}

TEST_F(RegistrySettingsTest, SizesFollowTheTypeWhenZero) {
    struct Case {
        uint32_t type;
        std::string data;
        uint32_t size;
        uint32_t stored;
    };
    // With size 0 the length comes from the data. "text" counts 4 characters and its terminator, 5
    // in all. The string list ends at its double terminator, so "a", "bc" and the closing NUL take
    // 2 + 3 + 1 = 6 bytes and the tail is not stored. A DWORD takes 4. Binary data says nothing
    // about its own length, so 0 stores an empty value.
    const Case cases[] = {
        {platform::kRegSz, std::string("text\0", 5), 0, 5},
        {platform::kRegMultiSz, std::string("a\0bc\0\0tail", 10), 0, 6},
        {platform::kRegMultiSz, std::string("\0\0", 2), 0, 2},
        {platform::kRegDword, std::string("\x01\x02\x03\x04", 4), 0, 4},
        {platform::kRegBinary, std::string("abc", 3), 0, 0},
        {platform::kRegBinary, std::string("abc", 3), 3, 3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RegWriteValue("main", "Value", c.type, c.data.data(), c.size), 1);
        char buffer[32] = {};
        uint32_t size = 99;
        ASSERT_EQ(RegReadValue("main", "Value", buffer, sizeof buffer, &size), 1);
        EXPECT_EQ(size, c.stored) << c.type;
        EXPECT_EQ(std::string(buffer, size), c.data.substr(0, c.stored));
    }
}

TEST_F(RegistrySettingsTest, AValueLargerThanTheCapacityCountsAsMissing) {
    const unsigned char rect[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(RegWriteValue("main", "WindowRect", platform::kRegBinary, rect, 16), 1);
    // Neither the value nor the size may keep a trace of the 16 bytes: a read into 4 bytes fails
    // whole, leaves the buffer as it was and sets the size to 0.
    uint32_t small = 0xABCDEF01, size = 5;
    EXPECT_EQ(RegReadValue("main", "WindowRect", &small, 4, &size), 0);
    EXPECT_EQ(small, 0xABCDEF01u);
    EXPECT_EQ(size, 0u);
    unsigned char back[16] = {};
    EXPECT_EQ(RegReadValue("main", "WindowRect", back, 16, &size), 1);
    EXPECT_EQ(std::memcmp(back, rect, 16), 0);
}

TEST_F(RegistrySettingsTest, NullOrEmptySubkeyAddressesTheProductKey) {
    // Null and the empty text name the same key, the one above the subkeys, and a value stored
    // there is not seen through "main".
    ASSERT_EQ(RegWriteDword(nullptr, "Top", 1), 1);
    EXPECT_EQ(RegReadDword("", "Top"), 1u);
    EXPECT_EQ(RegReadDword(nullptr, "Top"), 1u);
    EXPECT_EQ(RegReadDword("main", "Top"), 0u);
}

TEST_F(RegistrySettingsTest, AnyBytesSurviveTheTextFile) {
    std::string bytes;
    // Takes in NUL, line ends and the percent sign, which the text file can hold only in an
    // escaped form.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    ASSERT_EQ(
        RegWriteValue("custom", "Odd name %20 \xB0\xA1", platform::kRegBinary, bytes.data(), 256),
        1);
    char back[256];
    uint32_t size = 0;
    // The literal %20 in the name must come back as those three characters and not as a space,
    // while the letters around it match in another case.
    ASSERT_EQ(RegReadValue("custom", "odd NAME %20 \xB0\xA1", back, 256, &size), 1);
    EXPECT_EQ(std::string(back, size), bytes);
}

TEST_F(RegistrySettingsTest, GarbledOrTornFilesReadAsEmptyWithOneLogLine) {
    ASSERT_EQ(RegWriteDword("main", "A", 1), 1);
    const std::string intact = vorn_test::ReadFile(SettingsFile());
    // The four cases are a file cut at its end, one with no valid first line, one with a bad line
    // put in after the first 10 characters, and an empty one.
    const std::string damaged[] = {
        intact.substr(0, intact.size() - 4),  // torn: no end mark
        "garbage\n",
        intact.substr(0, 10) + "\x01\x02 nonsense\n" + intact.substr(10),
        std::string(),
    };
    for (const std::string& bytes : damaged) {
        vorn_test::WriteFile(SettingsFile(), bytes);
        EXPECT_EQ(RegReadDword("main", "A"), 0u);
    }
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("settings file"), std::string::npos);
    // The first line end found is also the last two characters of the log, so four damaged files
    // gave one line between them.
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;  // only one line

    // A write replaces the damaged file, keeping it aside.
    EXPECT_EQ(RegWriteDword("main", "B", 2), 1);
    EXPECT_EQ(RegReadDword("main", "B"), 2u);
    EXPECT_TRUE(vorn_test::Exists(platform::SettingsDirectory() + "/settings.broken"));
}

TEST_F(RegistrySettingsTest, TheFileIsReadAgainOnlyWhenItChanged) {
    ASSERT_EQ(RegWriteDword("main", "A", 1), 1);
    // The baseline for the counts below, taken after the write.
    const uint64_t reads = platform::RegistryFileReads();
    // What a frame asks: values that are there and bindings that are not.
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_EQ(RegReadDword("main", "A"), 1u);
        uint32_t table[8];
        // The size pointer may be null when the caller does not need the size.
        EXPECT_EQ(RegReadValue("custom", "KeyCustom", table, sizeof table, nullptr), 0);
    }
    EXPECT_EQ(platform::RegistryFileReads(), reads);  // the write left what it wrote

    // Another program (the set-up tool) replaces the file as every writer does.
    std::string text = vorn_test::ReadFile(SettingsFile());
    // A DWORD is written low byte first with each byte escaped, so 1 appears as %01%00%00%00.
    // Changing the first escape to %07 makes it 7 and keeps the length of the file, so a check of
    // the length alone would miss the change.
    const size_t at = text.find("%01%00%00%00");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 3, "%07");
    vorn_test::WriteFile(SettingsFile() + ".other", text);
    std::filesystem::rename(SettingsFile() + ".other", SettingsFile());
    for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(RegReadDword("main", "A"), 7u);
    // One read serves the hundred frames after the replacement.
    EXPECT_EQ(platform::RegistryFileReads(), reads + 1);

    // Rewritten in place with another length, and removed.
    vorn_test::WriteFile(SettingsFile(), "VORNREG 1\nend\n");
    EXPECT_EQ(RegReadDword("main", "A"), 0u);
    vorn_test::RemoveFile(SettingsFile());
    EXPECT_EQ(RegReadDword("main", "A"), 0u);
    // The replaced file and the shortened one cost one read each; finding that the file is gone
    // costs none.
    EXPECT_EQ(platform::RegistryFileReads(), reads + 2);
}

TEST_F(RegistrySettingsTest, AWriteClearsTemporaryFilesThatKilledWritersLeft) {
    ASSERT_EQ(RegWriteDword("main", "A", 1), 1);
    const std::string dir = platform::SettingsDirectory();
    // Two leftovers with different number endings, one of them empty, and a file whose name does
    // not follow the pattern.
    vorn_test::WriteFile(dir + "/settings.tmp4194303", "half a file");
    vorn_test::WriteFile(dir + "/settings.tmp12", "");
    vorn_test::WriteFile(dir + "/notes.txt", "not ours");
    // This write does the clearing, and it must keep both the unrelated file and the value A
    // stored earlier.
    ASSERT_EQ(RegWriteDword("main", "B", 2), 1);
    EXPECT_FALSE(vorn_test::Exists(dir + "/settings.tmp4194303"));
    EXPECT_FALSE(vorn_test::Exists(dir + "/settings.tmp12"));
    EXPECT_TRUE(vorn_test::Exists(dir + "/notes.txt"));
    EXPECT_EQ(RegReadDword("main", "A"), 1u);
    EXPECT_EQ(RegReadDword("main", "B"), 2u);
}

TEST_F(RegistrySettingsTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // thread runs.
        writers.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                std::string name = "V" + std::to_string(t) + "_" + std::to_string(i);
                // Each value tells which thread and step wrote it: thread 2 at step 7 stores 207
                // in V2_7. The 100 values share one file, so a writer that replaced it from an
                // outdated reading would drop values of the others.
                RegWriteDword("custom", name.c_str(), static_cast<uint32_t>(t * 100 + i));
            }
        });
    }
    for (auto& w : writers) w.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) {
            std::string name = "V" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(RegReadDword("custom", name.c_str()), static_cast<uint32_t>(t * 100 + i));
        }
}

}  // namespace
