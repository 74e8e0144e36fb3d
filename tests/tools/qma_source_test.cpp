// The text form of sprite-animation files: what it builds, byte for byte against the file
// layout, and the bad lines it rejects with their line numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/qma/qma_source.h"
#include "tools/qma/qma_writer.h"

namespace {

// Parses and writes in one step. Both steps are expected to succeed, and each failure shows its
// own message, so a bad source can be told from a file that cannot be written.
std::vector<uint8_t> Build(const std::string& source) {
    QmaFile file;
    std::string errors;
    EXPECT_TRUE(ParseQmaSource(source, "s.txt", &file, &errors)) << errors;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteQma(file, &bytes, &error)) << error;
    return bytes;
}

// Returns the complete report of a source that must be refused, with s.txt at the start of each
// message.
std::string Errors(const std::string& source) {
    QmaFile file;
    std::string errors;
    EXPECT_FALSE(ParseQmaSource(source, "s.txt", &file, &errors)) << source;
    return errors;
}

// Little-endian fields of a written file.
struct Bytes {
    // Only a reference, so the vector must outlive this reader. The number readers go through
    // at(), which throws beyond the end instead of reading past it.
    const std::vector<uint8_t>& b;
    uint32_t U16(size_t at) const { return b.at(at) | b.at(at + 1) << 8; }
    // Narrowing to 16 bits brings the sign back: 0xFFFB reads as -5.
    int32_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
    float F32(size_t at) const {
        const uint32_t v = U32(at);
        float f;
        // Copies the bits, since reading an integer through a float pointer is undefined in C++.
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
    std::string Text(size_t at, size_t n) const {
        // Unlike the number readers this does not check its range, so at + n must lie within the
        // file.
        return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
    }
    // A NUL-padded field.
    std::string Field(size_t at, size_t size) const {
        const std::string t = Text(at, size);
        // Without a NUL, find returns npos and substr keeps the whole field, as for a label name
        // that fills all 32 bytes.
        return t.substr(0, t.find('\0'));
    }
};

// The magic, then the counts of images, cells, pages and labels.
void ExpectHeader(const Bytes& f, const char* magic, uint32_t images, uint32_t cells,
                  uint32_t pages, uint32_t labels) {
    EXPECT_EQ(f.Text(0, 4), magic);
    EXPECT_EQ(f.U16(4), images);
    EXPECT_EQ(f.U16(6), cells);
    EXPECT_EQ(f.U16(8), pages);
    EXPECT_EQ(f.U16(10), labels);
}

void ExpectLabel(const Bytes& f, size_t record, const std::string& name,
                 const std::string& script) {
    EXPECT_EQ(f.Field(record, 32), name);
    // A label record is 36 bytes: the name, then the script's offset from the start of the file
    // and its length. The length marks the end of the script, not a NUL.
    const size_t at = f.U16(record + 32), length = f.U16(record + 34);
    EXPECT_EQ(f.Text(at, length), script) << name;
}

TEST(QmaSourceTest, ALevel1FileHasItsSectionsOneAfterAnother) {
    // The source also mixes in what the parser must skip or tolerate: comments, CRLF line ends,
    // blank lines, indentation, runs of blanks, and a page without its number.
    const std::vector<uint8_t> bytes = Build(
        "; a blinking figure\r\n"
        "level 1\r\n"
        "image sy.png          ; the figure\r\n"
        "image glow.png 2\r\n"
        "\r\n"
        "page 0\r\n"
        "  cell 0  0 0 240 440  -120 -440\r\n"
        "  point -5 -400\r\n"
        "page\r\n"
        "  cell 0  0 0 240 440  -120 -440\r\n"
        "  cell 1  8 448 80 30  -40 -330\r\n"
        "label stand s1000 p0\r\n"
        "label wink   s60 p1, 0 \r\n");
    const Bytes f{bytes};
    ASSERT_GE(bytes.size(), 12u);
    ExpectHeader(f, "QMA3", 2, 3, 2, 2);
    // Images from 12, 256 bytes each.
    EXPECT_EQ(f.Field(12, 252), "sy.png");
    // An image record is 256 bytes, a name field of 252 and the mode; an image given without a
    // mode stores 0.
    EXPECT_EQ(f.U32(12 + 252), 0u);
    EXPECT_EQ(f.Field(268, 252), "glow.png");
    EXPECT_EQ(f.U32(268 + 252), 2u);
    // Points: two packed points a page, absent ones marked.
    const size_t points = 12 + 2 * 256;
    // Page 0 gives one of its two points and page 1 gives none, so three of the four places hold
    // the mark, which is 32767 in both halves.
    EXPECT_EQ(f.I16(points), -5);
    EXPECT_EQ(f.I16(points + 2), -400);
    EXPECT_EQ(f.U32(points + 4), 0x7FFF7FFFu);
    EXPECT_EQ(f.U32(points + 8), 0x7FFF7FFFu);
    EXPECT_EQ(f.U32(points + 12), 0x7FFF7FFFu);
    // Cells in page order: image, page, source x, y, width, height, corner x, y.
    const size_t cells = points + 2 * 8;
    // The second column is the page: the source never states it on a cell line, so it comes from
    // the page the cell was listed under.
    const int expected[3][8] = {{0, 0, 0, 0, 240, 440, -120, -440},
                                {0, 1, 0, 0, 240, 440, -120, -440},
                                {1, 1, 8, 448, 80, 30, -40, -330}};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(f.I16(cells + 16 * c + 2 * k), expected[c][k]) << c << " " << k;
    // Labels, then their scripts as written (trimmed).
    const size_t labels = cells + 3 * 16;
    ExpectLabel(f, labels, "stand", "s1000 p0");
    // The blanks around the script are gone, while those inside it stay, as in "p1, 0".
    ExpectLabel(f, labels + 36, "wink", "s60 p1, 0");
    // The scripts start right after the label records. The offsets run 12, 524 for points, 540 for
    // cells, 588 for labels and 660 for scripts.
    EXPECT_EQ(f.U16(labels + 32), labels + 2 * 36);
    // The scripts are 8 and 9 bytes with no NUL between or after them, so the file ends at 660 +
    // 17 = 677.
    EXPECT_EQ(bytes.size(), labels + 2 * 36 + 8 + 9);
}

TEST(QmaSourceTest, ALevel3FileFindsItsSectionsByTheHeader) {
    // Page 0 has three points, more than level 1 allows, and a transform on its second cell; page
    // 1 has neither, so the test also sees how an empty page is stored.
    const std::vector<uint8_t> bytes = Build(
        "level 3\n"
        "3d\n"
        "image fx.png 4\n"
        "page\n"
        "cell 0 0 0 16 16 -8 -8\n"
        "cell 0 16 0 16 16 -8 -24\n"
        "point 1 2\n"
        "point 3 4\n"
        "point 5 6\n"
        "transform 1  0 0 -1.5  2 2 1\n"
        "page\n"
        "cell 0 32 0 16 16 0 0\n"
        "label spin p0 p1\n");
    const Bytes f{bytes};
    ASSERT_GE(bytes.size(), 36u);
    ExpectHeader(f, "QMX5", 1, 3, 2, 1);
    // At this level the header is 36 bytes and holds the offset of each section from 16 on. The
    // tests below still expect the sections to follow one another without gaps: 36, 292, 312, 360
    // and 392.
    const size_t images = f.U32(16), points = f.U32(20), cells = f.U32(24), transforms = f.U32(28),
                 labels = f.U32(32);
    EXPECT_EQ(images, 36u);
    EXPECT_EQ(f.Field(images, 252), "fx.png");
    EXPECT_EQ(f.U32(images + 252), 4u);
    // Points: a count, then the packed points, a page after another.
    EXPECT_EQ(points, images + 256);
    EXPECT_EQ(f.U32(points), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.I16(points + 4 + 4 * i), 1 + 2 * i);
        EXPECT_EQ(f.I16(points + 6 + 4 * i), 2 + 2 * i);
    }
    // The first page takes 4 + 3 * 4 = 16 bytes. Page 1 has no points but still stores its count
    // of 0, which brings the section to 20 bytes.
    EXPECT_EQ(f.U32(points + 16), 0u);
    EXPECT_EQ(cells, points + 20);
    EXPECT_EQ(f.U16(cells + 2 * 16 + 2), 1u);  // the third cell is on page 1
    EXPECT_EQ(f.I16(cells + 2 * 16 + 4), 32);
    // Transforms: a count, then page, cell within the page, rotation, scale.
    EXPECT_EQ(transforms, cells + 3 * 16);
    EXPECT_EQ(f.U32(transforms), 1u);
    EXPECT_EQ(f.U16(transforms + 4), 0u);
    // The cell number counts within its page, so 1 is the second cell of page 0.
    EXPECT_EQ(f.U16(transforms + 6), 1u);
    const float values[6] = {0, 0, -1.5f, 2, 2, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.F32(transforms + 8 + 4 * i), values[i]) << i;
    // One transform is 28 bytes, two 16-bit numbers and six floats, after the 4-byte count.
    EXPECT_EQ(labels, transforms + 4 + 28);
    ExpectLabel(f, labels, "spin", "p0 p1");
    EXPECT_EQ(bytes.size(), labels + 36 + 5);
}

TEST(QmaSourceTest, EveryMagicByLevelAndKind) {
    // The first index is the kind, flat or 3D, and the second the level. The magic is not the
    // level's number in every case: level 0 is QMA2 flat but QMX0 in 3D.
    const char* const kMagic[2][4] = {{"QMA2", "QMA3", "QMA4", "QMA5"},
                                      {"QMX0", "QMX3", "QMX4", "QMX5"}};
    for (int is3d = 0; is3d < 2; ++is3d)
        for (int level = 0; level < 4; ++level) {
            // One empty page and one label are enough for a valid file, with no image or cell.
            const std::vector<uint8_t> bytes = Build("level " + std::to_string(level) + "\n" +
                                                     (is3d ? "3d\n" : "") + "page\nlabel a p0\n");
            ASSERT_GE(bytes.size(), 4u);
            EXPECT_EQ(Bytes{bytes}.Text(0, 4), kMagic[is3d][level]);
        }
}

TEST(QmaSourceTest, BadLinesAreNamedByTheirLineNumber) {
    // The head leaves one image and page 0 open, so a bad line can be a cell, a point or a second
    // page. The tail ends that line and adds a page and a label, which keeps the errors about the
    // file as a whole out of the report.
    const std::string head = "level 1\nimage a.png\npage\n";  // the bad line is line 4
    const std::string tail = "\npage\nlabel z p0\n";
    // Several cases sit just past a limit: mode 5 where 4 is the last, image 1 when only image 0
    // is given, and a label name of 33 bytes for a field of 32. "page 0" fails because the head
    // already has that page, so the next one must be 1.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"frame 0", "unknown keyword 'frame'"},
        {"level 2", "level must come before images, pages and labels"},
        {"3d", "3d must come before images, pages and labels"},
        {"image b.png 5", "image mode: 5 is outside 0 to 4"},
        {"image", "image takes a file name and an optional mode, 0 to 4"},
        {"page 0", "page 0 is page 1 of the file"},
        {"cell 1 0 0 8 8 0 0", "cell: image 1 is not given (images so far: 1)"},
        {"cell 0 0 0 8 8 0",
         "cell takes 7 numbers: image, source x, source y, width, height, x, y"},
        {"cell 0 0 0 8 8 0 40000", "cell: 40000 is outside -32768 to 32767"},
        {"cell 0 0 0 0 8 0 0", "cell: width and height must be above 0"},
        {"cell 0 -1 0 8 8 0 0", "cell: the source lies outside the image"},
        {"cell 0 0 0 8 8 x 0", "cell: 'x' is not an integer"},
        {"cell 0 0 0 8 8 1.5 0", "cell: '1.5' is not an integer"},
        {"point 32767 32767", "point: 32767 32767 marks a missing point in a level 1 file"},
        {"transform 0 0 0 0 1 1 1", "transform: only a level 3 file has transforms"},
        {"label", "label takes a name and its script"},
        {"label abcdefghijklmnopqrstuvwxyz0123456 p0", "label: the name is longer than 32 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Errors(head + c.line + tail), std::string("s.txt:4: ") + c.message + "\n")
            << c.line;
}

TEST(QmaSourceTest, ErrorsThatDependOnTheLevelOrTheFileAsAWhole) {
    EXPECT_EQ(Errors("level 1\nimage a.png\npage\npoint 0 0\npoint 1 1\npoint 2 2\nlabel a p0\n"),
              "s.txt:6: point: a level 1 page holds at most 2 points\n");
    EXPECT_EQ(Errors("level 0\nimage a.png\npage\npoint 0 0\nlabel a p0\n"),
              "s.txt:4: point: a level 0 file has no points\n");
    // A transform can only refer to cells already listed on its page, so it has to come after its
    // cell.
    EXPECT_EQ(Errors("level 3\nimage a.png\npage\ncell 0 0 0 8 8 0 0\ntransform 1 0 0 0 1 1 "
                     "1\nlabel a p0\n"),
              "s.txt:5: transform: the page has no cell 1 (cells so far: 1)\n");
    EXPECT_EQ(Errors("level 3\nimage a.png\npage\ncell 0 0 0 8 8 0 0\ntransform 0 0 0 0 1 y "
                     "1\nlabel a p0\n"),
              "s.txt:5: transform: 'y' is not a number\n");
    // Nothing but the first level line stands before the second, so this is a repeat and not the
    // "must come before" error.
    EXPECT_EQ(Errors("level 1\nlevel 2\npage\nlabel a p0\n"),
              "s.txt:2: the level is given twice\n");
    // The missing page is reported even though image 0 is known and the cell is otherwise good.
    EXPECT_EQ(Errors("image a.png\ncell 0 0 0 8 8 0 0\npage\nlabel a p0\n"),
              "s.txt:2: cell before the first page\n");
    // Label names are compared without regard to case, and the message keeps the spelling of the
    // second one.
    EXPECT_EQ(Errors("page\nlabel Wink p0\nlabel wINK p1\n"),
              "s.txt:3: label wINK is given twice\n");
    // A missing page or label belongs to no line, so these messages carry only the file name, and
    // both are given.
    EXPECT_EQ(Errors("; nothing\n"), "s.txt: the file has no page\ns.txt: the file has no label\n");
    std::string images;
    for (int i = 0; i < 33; ++i) images += "image i" + std::to_string(i) + ".png\n";
    EXPECT_EQ(Errors(images + "page\nlabel a p0\n"), "s.txt:33: more than 32 images\n");
    // The name field is 252 bytes and keeps its last byte for a NUL, so a name of 252 letters is
    // one too long.
    EXPECT_EQ(Errors("image " + std::string(252, 'n') + "\npage\nlabel a p0\n"),
              "s.txt:1: image: the file name is longer than 251 bytes\n");
    // Every bad line is reported, not only the first.
    EXPECT_EQ(
        Errors("page\nbad\ncell 0 0 0 8 8 0 0\nlabel a p0\n"),
        "s.txt:2: unknown keyword 'bad'\ns.txt:3: cell: image 0 is not given (images so far: 0)\n");
}

}  // namespace
