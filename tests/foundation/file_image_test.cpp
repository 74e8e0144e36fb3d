// File images (the must-exist rule, the one-shot first load) and the payload scrambling
// (its fixed key stream, the partial last word, the descriptor after save and load).
#include "foundation/file_image.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/resource_paths.h"
#include "foundation_fixture.h"

namespace {

using vorn_test::GamePath;

// Packs the words low byte first by shifting, so the result does not depend on the host's byte
// order: 0x12345678 becomes 78 56 34 12.
std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    return bytes;
}

// The index counts words, not bytes: word 4 is bytes 16 to 19. The caller must keep it in range,
// since nothing here checks it.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t i) {
    uint32_t v = 0;
    // Without the cast the byte would be shifted as a signed int, and a top byte of 0x80 or more
    // would reach the sign bit.
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
    return v;
}

// The key stream itself: on a zero payload every word comes out as its key.
std::vector<uint8_t> KeyStream(uint32_t mode, uint32_t seed, size_t words) {
    // Scrambling XORs a word with its key, and 0 ^ key is the key, so the zeroed buffer comes back
    // holding the stream.
    std::vector<uint8_t> bytes(words * 4, 0);
    bool done = false;
    EXPECT_TRUE(
        ApplyScramble({mode, seed}, static_cast<uint32_t>(bytes.size()), bytes.data(), &done));
    EXPECT_TRUE(done);
    return bytes;
}

TEST(ScrambleTest, TheAddendIsPinnedByKnownBytes) {
    // Files of every build must read alike: these words pin the key stream of the format.
    std::vector<uint8_t> payload = Words({0x00000000, 0x11111111});
    // ~0x12345678 is 0xEDCBA987, so the first word fixes the addend at 0x8C032340 - 0xEDCBA987 =
    // 0x9E3779B9 modulo 2^32. The second key is 0x8C032340 + 0x9E3779B9 = 0x2A3A9CF9, and XORed
    // with 0x11111111 it gives 0x3B2B8DE8.
    ASSERT_TRUE(ApplyScramble({kScrambleBitwiseNot, 0x12345678}, 8, payload.data(), nullptr));
    EXPECT_EQ(WordAt(payload, 0), 0x8C032340u);  // ~seed + addend
    EXPECT_EQ(WordAt(payload, 1), 0x3B2B8DE8u);
    // Logical not keeps just one bit of the seed: !0 is 1 and !5 is 0, so nonzero seeds share one
    // stream in this mode.
    EXPECT_EQ(WordAt(KeyStream(kScrambleLogicalNot, 0, 1), 0), 1 + kScrambleAddend);
    EXPECT_EQ(WordAt(KeyStream(kScrambleLogicalNot, 5, 1), 0), kScrambleAddend);
}

TEST(ScrambleTest, TheKeyIsInvertedBeforeEvery256thWordOnly) {
    for (uint32_t mode : {kScrambleLogicalNot, kScrambleBitwiseNot}) {
        SCOPED_TRACE(mode);
        // 300 words reach past word 256, the one place in this range where the key is inverted
        // again. The loop starts at 1 because word 0 comes from the seed, which the test above
        // pins.
        const std::vector<uint8_t> keys = KeyStream(mode, 0xCAFEF00D, 300);
        for (size_t i = 1; i < 300; ++i) {
            const uint32_t previous = WordAt(keys, i - 1);
            const uint32_t inverted = mode == kScrambleLogicalNot ? (previous == 0) : ~previous;
            EXPECT_EQ(WordAt(keys, i), (i == 256 ? inverted : previous) + kScrambleAddend) << i;
        }
    }
}

TEST(ScrambleTest, PartialWordsStayAndTwiceGivesThePayloadBack) {
    const std::string original = "abcdefghij";  // two whole words and two bytes
    for (uint32_t mode : {kScrambleLogicalNot, kScrambleBitwiseNot}) {
        std::string data = original;
        auto* p = reinterpret_cast<uint8_t*>(data.data());
        // 10 bytes hold two whole words, so bytes 8 and 9 stay as they are. The second call
        // rebuilds the same keys from the same descriptor, and XOR with an equal key cancels out.
        ASSERT_TRUE(ApplyScramble({mode, 77}, 10, p, nullptr));
        EXPECT_NE(data.substr(0, 8), original.substr(0, 8));
        EXPECT_EQ(data.substr(8), "ij");
        ASSERT_TRUE(ApplyScramble({mode, 77}, 10, p, nullptr));
        EXPECT_EQ(data, original);
    }
    std::string six = "123456";
    ASSERT_TRUE(ApplyScramble({kScrambleBitwiseNot, 1}, 6, reinterpret_cast<uint8_t*>(six.data()),
                              nullptr));
    EXPECT_EQ(six.substr(4), "56");
}

TEST(ScrambleTest, ModesSaveAndLoadLeaveTheDescriptorAsTheHeaderMustSay) {
    // The descriptor has to match the state the payload is left in. A save that scrambled nothing
    // leaves {0, 0}, even for an invalid mode, while a load that could not descramble keeps the
    // mode and seed it was given.
    struct Case {
        const char* what;
        ScrambleDescriptor in;
        bool null_payload;
        bool save_result, load_result;
        bool changed;  // the payload was scrambled
        ScrambleDescriptor after_save, after_load;
    };
    const Case cases[] = {
        {"plain", {0, 9}, false, true, true, false, {0, 0}, {0, 0}},
        {"mode 1", {1, 9}, false, true, true, true, {1, 9}, {0, 0}},
        {"mode 2", {2, 9}, false, true, true, true, {2, 9}, {0, 0}},
        {"invalid mode", {3, 9}, false, false, false, false, {0, 0}, {3, 9}},
        {"no payload", {2, 9}, true, false, false, false, {0, 0}, {2, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool load : {false, true}) {
            std::vector<uint8_t> payload = Words({1, 2, 3});
            const std::vector<uint8_t> before = payload;
            ScrambleDescriptor d = c.in;
            // Starts as true, so that a false afterwards shows the call wrote it.
            bool done = true;
            uint8_t* p = c.null_payload ? nullptr : payload.data();
            const bool result =
                load ? DescrambleLoaded(d, 12, p, &done) : ScrambleForSave(d, 12, p, &done);
            EXPECT_EQ(result, load ? c.load_result : c.save_result);
            EXPECT_EQ(done, c.changed);
            EXPECT_EQ(payload != before, c.changed);
            const ScrambleDescriptor expected = load ? c.after_load : c.after_save;
            EXPECT_EQ(d.mode, expected.mode);
            EXPECT_EQ(d.seed, expected.seed);
        }
    }
}

TEST(ScrambleTest, BlocksKeepTheirDescriptorInTheHeader) {
    // The header is 16 bytes with the descriptor in its last 8: mode at offset 8, seed at 12, low
    // byte first. The payload is zero, so descrambling leaves the bare keys in it.
    std::vector<uint8_t> block(16 + 8, 0);
    WriteScrambleDescriptor(block.data() + 8, {2, 0x01020304});
    EXPECT_EQ(block[8], 2);
    EXPECT_EQ(block[12], 0x04);
    EXPECT_EQ(block[15], 0x01);
    ASSERT_TRUE(DescrambleLoadedBlock(block.data(), static_cast<uint32_t>(block.size())));
    EXPECT_EQ(ReadScrambleDescriptor(block.data() + 8).mode, 0u);
    EXPECT_EQ(ReadScrambleDescriptor(block.data() + 8).seed, 0u);
    EXPECT_NE(WordAt(block, 4), 0u);  // the payload was descrambled in place
    EXPECT_FALSE(DescrambleLoadedBlock(block.data(), 15));
}

class FileImageTest : public FoundationTest {};

// A failed first attempt is remembered, so the file written afterwards is not seen until Unload
// clears the attempt.
TEST_F(FileImageTest, AnOptionalMissingFileFailsQuietlyAndIsNotTriedAgain) {
    FileImage image(GamePath("data/later.dat").c_str(), false);
    EXPECT_FALSE(image.EnsureLoaded());
    vorn_test::WriteGameFile("data/later.dat", "now here");
    EXPECT_FALSE(image.EnsureLoaded());
    EXPECT_FALSE(vorn_test::Exists(vorn_test::GameDir() + "vorn.log"));
    EXPECT_TRUE(image.Unload());
    EXPECT_TRUE(image.EnsureLoaded());
    ASSERT_EQ(image.size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data()), 8), "now here");
    EXPECT_EQ(image.data()[8], 0);  // the block ends in a 0 byte
}

TEST_F(FileImageTest, ARequiredMissingFileIsLoggedByTheFileLayer) {
    const std::string path = GamePath("data/gone.dat");
    FileImage image(path.c_str(), true);
    EXPECT_FALSE(image.Load());
    EXPECT_EQ(vorn_test::ReadLog(), "load error. code:00000003(3) " + path + "\r\n");
}

TEST_F(FileImageTest, UnloadFreesTheDataAndTheNextLoadReadsTheFileAgain) {
    vorn_test::WriteGameFile("a.dat", "one");
    FileImage image(GamePath("a.dat").c_str(), true);
    ASSERT_TRUE(image.EnsureLoaded());
    vorn_test::WriteGameFile("a.dat", "two!");
    // Answered from the block in memory: still the 3 bytes of "one", although the disk now holds
    // the 4 bytes of "two!".
    EXPECT_TRUE(image.EnsureLoaded());
    EXPECT_EQ(image.size(), 3u);
    image.Unload();
    EXPECT_EQ(image.data(), nullptr);
    EXPECT_EQ(image.size(), 0u);
    EXPECT_FALSE(image.loadAttempted());
    ASSERT_TRUE(image.EnsureLoaded());
    EXPECT_EQ(image.size(), 4u);
}

TEST_F(FileImageTest, DataImagesNameFilesOfTheDataFolderOnly) {
    struct Case {
        const char* name;
        std::string path;
        const char* file_name;
    };
    const Case cases[] = {
        {"BtEnemy.dat", GamePath("data\\BtEnemy.dat"), "BtEnemy.dat"},
        {"sub/BtRace.dat", GamePath("data\\sub\\BtRace.dat"), "BtRace.dat"},
        {nullptr, "", ""},
        {"..\\..\\..\\outside.dat", "", ""},  // a name from data stays inside the tree
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // None of these files has to exist, because path and name are read without a load. A null
        // name and a name that climbs out of the folder both end as an empty path.
        DataFileImage image(c.name, false);
        EXPECT_EQ(NormalizePathSlashes(image.path().c_str()), c.path);
        EXPECT_STREQ(image.Name(), c.file_name);
    }
    FileImage none(nullptr, false);
    EXPECT_EQ(none.path(), "");
    EXPECT_FALSE(none.EnsureLoaded());
}

}  // namespace
