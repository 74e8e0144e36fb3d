// Slot files: the header fields and their cuts, the payload scramble (against the save
// writer's own), whole files written and read back, and the refusal of damaged files.
#include "shell/saves/save_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/log.h"
#include "tests/support/test_env.h"
#include "tools/savefile/save_writer.h"

namespace {

// Checks the save file code against a second implementation, the save writer: whatever the game
// serializes or scrambles must equal the writer's bytes, and files the writer makes, whole or
// damaged, are fed to the game's parser. Parsing checks the layout and fills the header but leaves
// a keyed payload scrambled, so a reader must apply ScramblePayload with the header's key
// afterwards. The payloads come from this function, whose values run 1, 8, 15 and on modulo 256.
// As 7 is odd, no value recurs within 256 bytes, so a moved or lost byte shows.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

TEST(SaveScramble, MatchesTheWriterAndUndoesItself) {
    for (uint32_t key : {0u, 1u, 0x1234567u, 0xDEADBEEFu, 0x80000000u}) {
        // Sizes 0 and 3 hold no whole word, 4 is exactly one, 6 leaves two bytes over, and 1025 is
        // 256 words and one byte.
        for (size_t size : {0u, 3u, 4u, 6u, 1025u}) {
            SCOPED_TRACE(std::to_string(key) + " " + std::to_string(size));
            const std::vector<uint8_t> plain = Counting(size);
            std::vector<uint8_t> ours = plain;
            ScramblePayload(key, ours);
            savefile::Bytes theirs = plain;
            savefile::Scramble(key, theirs);
            EXPECT_EQ(ours, theirs);
            // The bytes that fill no word stay as they were.
            for (size_t i = size / 4 * 4; i < size; ++i) EXPECT_EQ(ours[i], plain[i]);
            // Key 0 changes nothing, which is why a file with key 0 has a plain payload.
            if (key == 0) {
                EXPECT_EQ(ours, plain);
            }
            // There is no separate descrambling: a second pass with the same key restores the
            // bytes.
            ScramblePayload(key, ours);
            EXPECT_EQ(ours, plain);
        }
    }
    EXPECT_EQ(NextSaveKey(0x1234567u), savefile::NextKey(0x1234567u));
}

// The key step ORs the key with itself: bits are only ever added, so the key settles.
TEST(SaveScramble, TheKeyKeepsEveryBitItOnceHad) {
    uint32_t key = 0x00010001u;
    // 30 bits are still clear at the start and a step that changes the key sets at least one, so
    // there can be at most 30 changes. 64 steps are more than enough to reach the settled key.
    for (int i = 0; i < 64; ++i) {
        const uint32_t next = NextSaveKey(key);
        EXPECT_EQ(next & key, key);
        key = next;
    }
    EXPECT_EQ(NextSaveKey(key), key);
}

TEST(SaveHeader, TitlesAndLabelsAreCutOnACharacterBoundary) {
    const std::string a62(62, 'a');
    const std::string gb = "\xD0\xC7";  // one double-byte character
    // A field keeps one byte for its NUL, so 63 or 31 bytes of text fit. 62 letters and a
    // double-byte character make 64 bytes: cutting at 63 would leave half a character, so 62 are
    // kept. With 61 letters the character ends at byte 63 and stays.
    struct Case {
        std::string text;
        size_t field;
        std::string kept;
    } cases[] = {
        {std::string(63, 't'), 64, std::string(63, 't')},
        {std::string(70, 't'), 64, std::string(63, 't')},
        {a62 + gb, 64, a62},  // 64 bytes: the character does not fit whole
        {a62.substr(0, 61) + gb, 64, a62.substr(0, 61) + gb},
        {std::string(30, 'l') + gb, 32, std::string(30, 'l')},
        {std::string(40, 'l'), 32, std::string(31, 'l')},
        {"", 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SaveData data;
        if (c.field == 64) {
            data.header.SetTitle(c.text.c_str());
            EXPECT_EQ(data.header.Title(), c.kept);
        } else {
            data.header.SetLabel(c.text.c_str());
            EXPECT_EQ(data.header.Label(), c.kept);
        }
        // Nothing spills into the neighbouring fields.
        const std::vector<uint8_t> file = SerializeSaveFile(data);
        // The title takes bytes 8 to 71 and the label 72 to 103. The last byte of each must be
        // NUL, and the field at 104 must still be 0.
        EXPECT_EQ(file[8 + 63], 0);
        EXPECT_EQ(file[72 + 31], 0);
        EXPECT_EQ(savefile::GetU32(file, 104), 0u);
    }
}

TEST(SaveHeader, AFieldWithoutItsNulIsReadToItsEnd) {
    savefile::Bytes file = savefile::WriteSaveFile({"", "", 0, 1, {}, {}, {}});
    // Fills title and label to the brim, leaving no NUL in either. Reading the title as a plain C
    // string would run on into the label.
    std::fill(file.begin() + 8, file.begin() + 104, 'x');
    SaveData data;
    ASSERT_TRUE(ParseSaveFile(file, &data, nullptr));
    EXPECT_EQ(data.header.Title(), std::string(64, 'x'));
    EXPECT_EQ(data.header.Label(), std::string(32, 'x'));
}

TEST(SaveFile, TheGameAndTheWriterWriteTheSameBytes) {
    // 37 bytes are nine words and one byte, so the keyed part below also covers a byte outside any
    // word.
    const savefile::Bytes payload = Counting(37);
    SaveData data;
    data.header.SetTitle("\xBC\xAF\xCA\xD0 T");
    data.header.SetLabel("market");
    data.payload = payload;
    const savefile::Bytes theirs =
        savefile::WriteSaveFile({"\xBC\xAF\xCA\xD0 T", "market", 0, 1, payload, {}, {}});
    // The key and the version are never set on `data`, so this also fixes their defaults at the 0
    // and 1 given to the writer.
    EXPECT_EQ(SerializeSaveFile(data), theirs);
    SaveData read;
    std::string why;
    ASSERT_TRUE(ParseSaveFile(theirs, &read, &why)) << why;
    EXPECT_EQ(read.header.Title(), "\xBC\xAF\xCA\xD0 T");
    EXPECT_EQ(read.header.Label(), "market");
    EXPECT_EQ(read.header.key, 0u);
    EXPECT_EQ(read.payload, payload);

    // A keyed file keeps its payload as stored: descrambling is the reader's next step.
    const savefile::Bytes keyed = savefile::WriteSaveFile({"T", "", 77, 1, payload, {}, {}});
    ASSERT_TRUE(ParseSaveFile(keyed, &read, &why)) << why;
    EXPECT_EQ(read.header.key, 77u);
    // Makes sure the payload really is scrambled; otherwise the check after ScramblePayload would
    // prove little.
    EXPECT_NE(read.payload, payload);
    ScramblePayload(77, read.payload);
    EXPECT_EQ(read.payload, payload);
}

TEST(SaveFile, DamagedFilesAreRefusedWithTheReason) {
    // The header takes 112 bytes, so this file has 112 + 20 = 132. The cases capture it by
    // reference and damage copies of it.
    const savefile::SaveFile good{"T", "L", 0, 1, Counting(20), {}, {}};
    struct Case {
        const char* name;
        std::function<savefile::Bytes()> make;
        const char* why;
    } cases[] = {
        {"empty", [] { return savefile::Bytes{}; }, "only 0 bytes"},
        {"111 bytes",
         [&] {
             // One byte short of a header.
             savefile::Bytes b = savefile::WriteSaveFile(good);
             b.resize(111);
             return b;
         },
         "only 111 bytes"},
        {"cut inside the payload",
         [&] {
             savefile::Bytes b = savefile::WriteSaveFile(good);
             // Leaves 8 of the 20 payload bytes.
             b.resize(120);
             return b;
         },
         "payload length 20 in a file of 120 bytes"},
        {"bytes after the payload",
         [&] {
             savefile::Bytes b = savefile::WriteSaveFile(good);
             b.push_back(0);
             return b;
         },
         "payload length 20 in a file of 133 bytes"},
        {"a length that wraps round in 32 bits",
         [&] {
             savefile::SaveFile f = good;
             // 112 + 4294967280 comes to 96 in 32 bits, which is less than the 132 bytes there
             // are. A 32-bit test for running past the end would let it through.
             f.length_field = 0xFFFFFFF0u;
             return savefile::WriteSaveFile(f);
         },
         "payload length 4294967280 in a file of 132 bytes"},
        {"size field",
         [&] {
             savefile::SaveFile f = good;
             f.size_field = 131;
             return savefile::WriteSaveFile(f);
         },
         "size field 131"},
        {"version",
         [&] {
             savefile::SaveFile f = good;
             f.version = 2;
             return savefile::WriteSaveFile(f);
         },
         "version 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveData data;
        // Starts with a payload so that the check below can tell a refusal that empties it from
        // one that leaves it alone.
        data.payload = {1, 2, 3};
        std::string why;
        EXPECT_FALSE(ParseSaveFile(c.make(), &data, &why));
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(data.payload.empty());
    }
    // A file of 112 bytes is whole: its payload is empty.
    SaveData data;
    // Also shows that the reason may be left out by passing null.
    EXPECT_TRUE(
        ParseSaveFile(savefile::WriteSaveFile({"T", "", 0, 1, {}, {}, {}}), &data, nullptr));
    EXPECT_TRUE(data.payload.empty());
}

TEST(SaveFile, AWrittenFileReadsBackAndARefusalIsLogged) {
    vorn_test::ClearGameDir();
    // The log must start empty, so that the refusal found below is this test's own.
    ResetLogState();
    const std::string path = vorn_test::GamePath("save05.dat");
    SaveData data;
    data.header.SetTitle("T");
    data.payload = Counting(9);
    ASSERT_TRUE(WriteSaveFile(path.c_str(), data));
    SaveData read;
    ASSERT_TRUE(ReadSaveFile(path.c_str(), &read));
    EXPECT_EQ(read.payload, data.payload);
    EXPECT_EQ(read.header.Title(), "T");

    // 115 zero bytes are enough for a header, so the file is not refused as too short. Three bytes
    // too many follow its payload of length 0, yet the version is what gets reported: it is
    // checked before the payload length.
    vorn_test::WriteGameFile("save05.dat", std::string(115, '\0'));
    EXPECT_FALSE(ReadSaveFile(path.c_str(), &read));
    EXPECT_NE(vorn_test::ReadLog().find("saveload:error: ReadSaveFile: refused (version 0)."),
              std::string::npos);
    vorn_test::WriteGameFile("save05.dat", "");
    EXPECT_FALSE(ReadSaveFile(path.c_str(), &read));  // an empty file is an unused slot
}

}  // namespace
