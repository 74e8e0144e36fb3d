// The text form of stage event files: every record kind and directive round trips byte for
// byte, records the kinds cannot express list as raw words, damaged files list as raw
// bytes, and bad sources report their line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/ved/ved_source.h"

namespace {

VedFile Parse(const std::string& text) {
    // EXPECT is used because gtest's ASSERT macros cannot return from a function that has a value.
    // After a failed parse the caller still gets the file, and the test is already marked failed.
    VedFile file;
    std::string errors;
    EXPECT_TRUE(ParseVedSource(text, "s.txt", &file, &errors)) << errors;
    return file;
}

// Builds, reads, lists, builds the listing: the same bytes; listing again the same text.
std::string RoundTrip(const std::string& text) {
    const std::vector<uint8_t> bytes = WriteVed(Parse(text));
    const std::string listing = ListVed(ReadVed(bytes));
    // The bytes are compared rather than the text, since a listing may order and print values
    // differently from the source. The listing itself must then be stable when it is built and
    // listed again.
    EXPECT_EQ(WriteVed(Parse(listing)), bytes) << listing;
    EXPECT_EQ(ListVed(ReadVed(WriteVed(Parse(listing)))), listing);
    return listing;
}

uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    // Copied rather than read through a cast, because words sit at odd offsets: with the name "ab"
    // the count starts at byte 11. The caller must make sure four bytes are there.
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(VedSourceTest, EveryKindRoundTrips) {
    const std::string listing = RoundTrip(
        ".field \"河堤\"\n"
        "player x=1.5 y=0 z=20 scale=2\n"
        "unit 3 race=10 x=-30 z=80 controller=100 start=1 value=-4 counter=2 drop=4\n"
        "unit 9 race=26 y=1\n"
        "inert\n"
        "zone z=0 speed=12\n"
        "boss_start z=300 speed=4\n"
        "boss_end z=360\n"
        "boss_trigger z=bits:0x7FC00001\n"
        "hold z=160 half=20 speed=12 tag=-2147483648\n"
        "bright z=200 half=40 level=50\n"
        "record 13 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
        "zone z=5 speed=1\n");
    // The source gives race before x, and -30. The listing uses its own value order and float
    // form.
    EXPECT_NE(listing.find("unit 3 x=-3e+01"), std::string::npos) << listing;
    EXPECT_NE(listing.find("record 0x0000000D 0x00000001"), std::string::npos) << listing;
}

TEST(VedSourceTest, RecordWordsAndDefaults) {
    const std::vector<uint8_t> b =
        WriteVed(Parse(".field \"ab\"\nunit 2 race=7 start=1\nhold z=1 tag=3\n"));
    // Head of 8, "ab" with its NUL 3, count 4, two records of 64: 143 bytes. ASSERT, because the
    // reads below would run past a shorter buffer.
    ASSERT_EQ(b.size(), 8u + 3 + 4 + 2 * 64);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VED ");
    EXPECT_EQ(WordAt(b, 4), 0x100u);
    EXPECT_EQ(WordAt(b, 11), 2u) << "the count follows the name's NUL at once";
    // 8 + 3 + 4: the first record follows the count without padding.
    const size_t unit = 15;
    EXPECT_EQ(WordAt(b, unit), 2u);
    EXPECT_EQ(WordAt(b, unit + 3 * 4), 0x7FC00000u) << "y left out: stood on the ground";
    EXPECT_EQ(WordAt(b, unit + 5 * 4), 0x7FC00000u) << "scale left out: the race's own";
    EXPECT_EQ(WordAt(b, unit + 7 * 4), 4u) << "the start flag is bit 2 of w7";
    EXPECT_EQ(WordAt(b, unit + 8 * 4), 7u);
    const size_t hold = unit + 64;
    EXPECT_EQ(WordAt(b, hold), 11u);
    EXPECT_EQ(WordAt(b, hold + 8 * 4), 5u);
    EXPECT_EQ(WordAt(b, hold + 10 * 4), 3u);
}

TEST(VedSourceTest, DamagedFilesRoundTrip) {
    struct Case {
        const char* name;
        std::string text;
        size_t size;
    } cases[] = {
        {"eight bytes", ".field \"\"\n.cut 8\n", 8},
        {"a short head", ".raw x\"5645\"\n", 2},
        {"no count", ".field \"x\"\n.cut 11\n", 11},
        {"a count beyond the records",
         ".field \"\"\n.count 3\nzone z=1\nzone z=2\n.bytes x\"0102\"\n", 8 + 1 + 4 + 128 + 2},
        {"another magic and version", ".magic \"ABCD\"\n.version 0x200\n.field \"\"\n", 13},
        {"bytes after the records", ".field \"\"\nzone z=1\n.bytes x\"FF00FF\"\n", 13 + 64 + 3},
        {"a record the kinds cannot name", ".field \"\"\nrecord 11 0 0 0 0 0 0 0 1 0 0 0 0 0 0 9\n",
         13 + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RoundTrip compares builds with one another and would pass if a directive were ignored,
        // so the size is checked apart. For "no count", 8 + 2 + 4 = 14 bytes are cut to 11,
        // leaving one byte of the count.
        EXPECT_EQ(WriteVed(Parse(c.text)).size(), c.size);
        RoundTrip(c.text);
    }
}

TEST(VedSourceTest, BadSourcesReportTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"zone z=1\nfog z=2\n", "s.txt:2: unknown record kind fog"},
        {"zone q=1\n", "s.txt:1: zone has no value q"},
        {"unit 0 race=1\n", "s.txt:1:"},
        {"zone z=1 z=2\n", "s.txt:1: z is given twice"},
        {"unit 1 start=2\n", "s.txt:1:"},
        {".magic \"VE\"\n", "s.txt:1: the magic takes four bytes"},
        {".bytes x\"00\"\nzone z=1\n", "s.txt:2: records after .bytes"},
        {".raw x\"00\"\nzone z=1\n", "a .raw file holds nothing else"},
        {".speed 3\n", "s.txt:1: unknown directive .speed"},
        {"inert 5\n", "s.txt:1:"},
    };
    // Messages are looked for as substrings, so a case that gives just "s.txt:1:" checks the line
    // and leaves the wording free.
    for (const Case& c : cases) {
        VedFile file;
        std::string errors;
        EXPECT_FALSE(ParseVedSource(c.text, "s.txt", &file, &errors)) << c.text;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.text << errors;
    }
}

}  // namespace
