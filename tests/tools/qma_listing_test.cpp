// qmalist's listing: every level and field printed so that qmabuild gives the same bytes back,
// names and scripts that need quotes, and files whose layout the text form cannot repeat.
#include "tools/qma/qma_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sprite/qma/qma_file.h"
#include "tools/qma/qma_source.h"
#include "tools/qma/qma_writer.h"

namespace {

// Returns a string rather than a byte vector, so tests can compare it, insert into it and hand it
// to QmaListingRoundTrips directly.
std::string Write(const QmaFile& f) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteQma(f, &bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

QmaFile Read(const std::string& bytes) {
    QmaFile f;
    std::string error;
    EXPECT_TRUE(
        ReadQmaFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &f, &error))
        << error;
    return f;
}

// A small file that can be written at each level from 0 to 3, flat or 3D; tests add the points or
// transforms their level allows. The cells stay in page order, two on page 0 and one on page 1,
// and the images cover a mode of 0 and a mode that must be spelled out.
QmaFile Base(int level, bool is3D) {
    QmaFile f;
    f.level = level;
    f.is3D = is3D;
    f.pageCount = 2;
    f.images = {{"sheet.png", 0}, {"glow.png", 2}};
    f.cells = {{0, 0, 0, 0, 32, 32, -16, -32},
               {1, 0, 32, 0, 32, 32, -16, -32},
               {0, 1, 0, 32, 16, 8, 4, 5}};
    // There is one list of points for each page, so a page without points still needs its empty
    // list.
    f.points.assign(2, {});
    f.labels = {{"stand", "S100P0 1"}, {"hit", "P0A1(hit)0M30,0"}};
    return f;
}

}  // namespace

TEST(QmaListingTest, EveryLevelAndFieldBuildsBackToTheSameBytes) {
    struct Case {
        const char* what;
        QmaFile file;
    };
    std::vector<Case> cases;
    // Four levels in two kinds give eight plain cases before the special ones.
    for (int level = 0; level < 4; ++level)
        for (bool is3D : {false, true}) cases.push_back({"plain", Base(level, is3D)});
    QmaFile points = Base(1, false);
    // A level 1 page has room for two points. Page 0 fills both and page 1 only one, so an absent
    // point must not come back as a real one.
    points.points = {{PackQmaPoint(-3, 4), PackQmaPoint(5, -6)}, {PackQmaPoint(7, 8)}};
    cases.push_back({"level-1 points", points});
    QmaFile many = Base(2, true);
    // In a level 1 file the pair 32767 32767 marks a missing point, but level 2 counts its points,
    // so here it is an ordinary one and must survive.
    many.points = {{PackQmaPoint(1, 2), PackQmaPoint(3, 4), PackQmaPoint(32767, 32767)}, {}};
    cases.push_back({"level-2 points", many});
    QmaFile turned = Base(3, true);
    turned.points = {{PackQmaPoint(-32768, 0)}, {}};
    // The floats are ones that careless printing would change: a negative zero, a tiny value, and
    // angles that need many digits.
    turned.transforms = {{0, 1, {3.14159265f, -0.0f, 1e-8f}, {2, 0.5f, 1}},
                         {1, 0, {0, 0, -1.5707964f}, {1, 1, 1}}};
    cases.push_back({"transforms", turned});
    QmaFile odd = Base(1, false);
    odd.images[0].file = "my sheet.png";
    // Unquoted, these would be changed or cut: outer blanks are trimmed, a semicolon starts a
    // comment and a line break ends the line. The bytes case holds 0x5C, the value of a backslash,
    // inside a run of bytes that are not ASCII.
    odd.labels = {{"two words", " leading blank"},
                  {"semi", "P0;1"},
                  {"lines", "P0\nP1\r\n\tS50"},
                  {"quotes", "\"P0\\1\""},
                  {"bytes", std::string("P0(\xB5\xC6\xD5\x5C)\x01\x7F\xFF")},
                  {"empty", ""},
                  {"@CLOTH", "[ORDER,1,2][HIDE,3]"}};
    cases.push_back({"names and scripts that need quotes", odd});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " level " + std::to_string(c.file.level) +
                     (c.file.is3D ? " 3d" : ""));
        const std::string bytes = Write(c.file);
        // The listing is made from the bytes read back, not from the case's own structure, so it
        // depends only on what the file stores.
        const QmaFile read = Read(bytes);
        const std::string listing = ListQma(read);
        QmaFile built;
        std::string errors;
        ASSERT_TRUE(ParseQmaSource(listing, "listing", &built, &errors)) << errors << listing;
        EXPECT_EQ(Write(built), bytes) << listing;
        EXPECT_EQ(ListQma(Read(Write(built))), listing);
        std::string reason;
        EXPECT_TRUE(QmaListingRoundTrips(read, bytes, &reason)) << reason;
    }
}

TEST(QmaListingTest, TheListingReadsAsTheTextForm) {
    // Shows what the listing leaves out and adds: mode 0 is omitted, pages are numbered, a
    // transform follows the cells of its page, and only the name and the script that need quotes
    // get them.
    QmaFile f = Base(3, true);
    f.images[1].file = "a b.png";
    f.transforms = {{0, 1, {0.5f, 0, 0}, {2, 2, 1}}};
    f.labels = {{"stand", "S100P0 1"}, {"semi", "P0;1"}};
    EXPECT_EQ(ListQma(Read(Write(f))),
              "level 3\n"
              "3d\n"
              "image sheet.png\n"
              "image \"a b.png\" 2\n"
              "page 0\n"
              "cell 0 0 0 32 32 -16 -32\n"
              "cell 1 32 0 32 32 -16 -32\n"
              "transform 1 0.5 0 0 2 2 1\n"
              "page 1\n"
              "cell 0 0 32 16 8 4 5\n"
              "label stand S100P0 1\n"
              "label semi \"P0;1\"\n");
}

TEST(QmaListingTest, ALayoutOfItsOwnIsListedButNotRepeated) {
    QmaFile f = Base(3, false);
    std::string bytes = Write(f);
    // A gap of four bytes before the label section, its offset moved along.
    const size_t labels_at = static_cast<uint8_t>(bytes[32]) | static_cast<uint8_t>(bytes[33]) << 8;
    bytes.insert(labels_at, 4, '\0');
    // Only the low byte is rewritten, so adding 4 must not carry into byte 33. Here the section
    // starts at 36 + 512 + 8 + 48 + 4 = 608, and 0x260 becomes 0x264.
    bytes[32] = static_cast<char>(labels_at + 4);
    for (size_t i = 0; i < f.labels.size(); ++i) {
        const size_t at = labels_at + 4 + 36 * i + 32;
        // Script offsets count from the start of the file, so each one moves by the same four
        // bytes; both bytes are stored because this sum may carry.
        const uint16_t offset =
            static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
        bytes[at] = static_cast<char>(offset + 4);
        bytes[at + 1] = static_cast<char>((offset + 4) >> 8);
    }
    const QmaFile read = Read(bytes);
    // The shifted file still reads correctly, so the refusal below is about its layout and not
    // about damage.
    EXPECT_EQ(read.labels[1].script, f.labels[1].script);
    std::string reason;
    EXPECT_FALSE(QmaListingRoundTrips(read, bytes, &reason));
    EXPECT_NE(reason.find("layout"), std::string::npos);
    // A mode the text form refuses.
    f.images[0].mode = 9;
    // The writer accepts mode 9, but the text form allows only 0 to 4. The listing therefore fails
    // when it is parsed, a different reason from the gap above.
    const std::string odd = Write(f);
    EXPECT_FALSE(QmaListingRoundTrips(Read(odd), odd, &reason));
    EXPECT_NE(reason.find("refuses"), std::string::npos) << reason;
}
