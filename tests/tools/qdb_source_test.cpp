// The text form of table files: round trips byte for byte, listings of what a layout cannot
// express, and the errors of bad sources with their line numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/qdb/qdb_source.h"

namespace {

// Parses a source that is expected to be good and shows the parser's messages if it is not. The
// result holds both the file to write and the layout that a listing needs.
QdbSource Parse(const std::string& text) {
    QdbSource source;
    std::string errors;
    EXPECT_TRUE(ParseQdbSource(text, "t.txt", &source, &errors)) << errors;
    return source;
}

// Expects the source to be refused and returns the complete report, one newline-ended message
// after another.
std::string Errors(const std::string& text) {
    QdbSource source;
    std::string errors;
    EXPECT_FALSE(ParseQdbSource(text, "t.txt", &source, &errors)) << text;
    return errors;
}

// Builds the source, lists the file with the source's layout, builds the listing: the same
// bytes, and listing again gives the same text.
std::string RoundTrip(const std::string& text) {
    const QdbSource source = Parse(text);
    const std::vector<uint8_t> bytes = WriteQdb(source.file);
    QdbFile read;
    std::string error;
    // The caller says whether a header is expected, because a table without one has nothing to
    // tell it apart from plain record bytes.
    EXPECT_TRUE(ReadQdb(bytes, source.file.header, &read, &error)) << error;
    const std::string listing = ListQdb(read, source.layout);
    // The listing has to stand alone: it is parsed with no help from the first source, so it must
    // carry the layout, the header settings and the rows.
    const QdbSource again = Parse(listing);
    EXPECT_EQ(WriteQdb(again.file), bytes) << listing;
    EXPECT_EQ(ListQdb(again.file, again.layout), listing);
    return listing;
}

// The columns fill the 24 bytes as id 0 to 3, flags 4, kind 6 to 7, speed 8 to 11, name 12 to 19
// and code 20 to 23; "at 6" leaves byte 5 to no column. The dash holds the place of bit 2, so
// shadowless is bit 3.
const char kRaceLayout[] =
    ".record 24\n"
    ".column id i32\n"
    ".column flags flags8 bits boss leader - shadowless\n"
    ".column kind u16 at 6\n"
    ".column speed f32\n"
    ".column name text:8\n"
    ".column code bytes:4\n";

TEST(QdbSourceTest, SourcesRoundTripByteForByte) {
    // One row names its values and the other gives them in column order. The second also sets a
    // flag bit that has no name, through bit7, and escapes a quote and a backslash within a text.
    const std::string races = std::string(kRaceLayout) +
                              "row id=1 flags=boss|shadowless kind=7 speed=1.5 name=\"小町\" "
                              "code=x\"01\"\n"
                              "row 2, leader|bit7, 65535, -0.25, \"a\\\"b\\\\\", x\"FFFFFFFF\"\n";
    // The integers cover the lowest i32 and a hex value whose bits are those of -1. The floats
    // cover a NaN with its own bits, both infinities and 1e-45, which rounds to the smallest float
    // above zero.
    const std::string specials = std::string(".scramble 1 0xDEADBEEF\n.reserved 0x12345678\n") +
                                 kRaceLayout +
                                 "row id=-2147483648 speed=nan\n"
                                 "row id=0xFFFFFFFF speed=bits:0xFFC00001\n"
                                 "row speed=inf\nrow speed=-inf\nrow speed=1e-45\n";
    // The first text has bytes without a GB2312 form.
    const std::string texts =
        ".record 16\n.column t text:16\nrow \"\\x81\\x7F\\t\"\nrow \"123456789012345\"\n";
    // The edges covered are the largest finite float, a negative zero, two loose bytes after whole
    // 4-byte records, both ends of the small integer types, a table without a header, and an empty
    // source with neither layout nor rows.
    const std::string cases[] = {
        races,
        specials,
        ".scramble 2 7\n.column v f32\nrow 3.4028235e38\nrow -0\n.bytes x\"0102\"\n",
        ".column a i8\n.column b u8\n.column c i16\nrow -128, 255, -32768\nrow 127, 0, 32767\n",
        ".header none\n.column a u32\nrow 1\nrow 2\n",
        texts,
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        RoundTrip(text);
    }
}

TEST(QdbSourceTest, ListingsSpellEachValueOnce) {
    // Zero columns are left out of a listed row, so a record of zeros is a bare "row", and the
    // whole float 2 is spelled 2.0.
    const std::string listing =
        RoundTrip(std::string(kRaceLayout) + "row id=3 flags=boss speed=2 name=\"影\"\nrow\n");
    EXPECT_EQ(listing, std::string(kRaceLayout) +
                           "row id=3 flags=boss speed=2.0 name=\"影\"\n"
                           "row\n");
    // The listing states the record size even though the source left it to be worked out from the
    // columns, 4 + 4 = 8.
    EXPECT_EQ(RoundTrip(".column v f32\n.column n i32\nrow 0.1, -5\n"),
              ".record 8\n.column v f32\n.column n i32\nrow 0.1, -5\n");
}

TEST(QdbSourceTest, RecordsTheLayoutCannotExpressAreListedAsBytes) {
    QdbFile file;
    // Record 0 is fine; record 1 has a byte in the gap at 4..5 and record 2 bytes after the
    // NUL of its text; then a partial record.
    const std::string layout = ".record 16\n.column id i32\n.column t text:8 at 8\n";
    file.payload = WriteQdb(Parse(layout + "row 1, \"ok\"\nrow 2\nrow 3, \"x\"\n").file);
    // Drops the 16-byte header, so only the three 16-byte records remain as the payload.
    file.payload.erase(file.payload.begin(), file.payload.begin() + 16);
    // Record 1 starts at 16. Its id ends before byte 4 and its text starts at byte 8, so byte 5
    // belongs to no column and no row could state it.
    file.payload[16 + 5] = 0x55;
    // Record 2 starts at 32 and its text at 40, so this is the third byte of the text field, after
    // "x" and its NUL.
    file.payload[32 + 10] = 0x66;
    file.payload.push_back(0xAB);
    const QdbSource source = Parse(layout);
    // A stray byte between columns turns the whole record into .bytes, while a stray byte inside a
    // text turns only that field into hex. The field prints as 780066 because the zeros after the
    // last set byte are dropped.
    const std::string listing = ListQdb(file, source.layout);
    EXPECT_EQ(listing, layout +
                           "row 1, \"ok\"\n"
                           ".bytes x\"02000000005500000000000000000000\"\n"
                           "row 3, x\"780066\"\n"
                           ".bytes x\"AB\"\n");
    // Building the listing has to bring back the stray bytes and the partial record too, not only
    // the values that the columns can show.
    EXPECT_EQ(WriteQdb(Parse(listing).file), WriteQdb(file));
    // Without a layout the payload is all bytes.
    EXPECT_EQ(ListQdb(file, {}).substr(0, 7), ".bytes ");
}

TEST(QdbSourceTest, IncludesAreRelativeToTheIncludingFile) {
    // ".include" is relative to the including file; a source without a file cannot find it.
    EXPECT_EQ(Errors(".include \"layout.txt\"\n"), "t.txt:1: cannot read layout.txt\n");
}

TEST(QdbSourceTest, BadSourcesAreReportedWithTheirLines) {
    struct Case {
        std::string text;
        std::string errors;
    };
    // Overlap and fit are checked whichever line comes last, so .record can be the line at fault
    // for a column above it. A text needs room for its NUL, so four letters do not fit text:4. The
    // two characters written as byte escapes are valid UTF-8 without a GB2312 code. A header
    // setting that clashes with .header none is reported without a line number, and the .what case
    // shows that parsing goes on after a bad line.
    const Case cases[] = {
        {"row 1\n", "t.txt:1: a row needs a layout: declare its columns first\n"},
        {".column a i32\nrow 1\n.column b i32\n",
         "t.txt:3: .column after the first row: the layout is fixed by then\n"},
        {".column a i32\n.column a u8\n", "t.txt:2: column a is declared twice\n"},
        {".column a i32\n.column b i32 at 2\n", "t.txt:2: column b overlaps column a\n"},
        {".record 4\n.column a i32\n.column b u8\n",
         "t.txt:3: column b does not fit in the record\n"},
        {".column a i32 at 8\n.record 8\n",
         "t.txt:2: column a does not fit in records of 8 bytes\n"},
        {".column a text\n", "t.txt:1: text needs a size, as text:32\n"},
        {".column a float\n",
         "t.txt:1: expected a column type (i8 u8 i16 u16 i32 u32 f32 flags8 flags16 flags32 "
         "text:N bytes:N), found 'float'\n"},
        {".column a u8 bits x\n", "t.txt:1: only flags columns have named bits\n"},
        {".column a flags8 bits a b c d e f g h i\n",
         "t.txt:1: more bit names than the column has bits\n"},
        {".column a u8\nrow 256\n", "t.txt:2: 256 is out of range for an integer of a\n"},
        {".column a i8\nrow -129\n", "t.txt:2: -129 is out of range for an integer of a\n"},
        {".column a flags8 bits on\nrow off\n", "t.txt:2: a has no flag off\n"},
        {".column a flags8\nrow bit8\n", "t.txt:2: a has no flag bit8\n"},
        {".column t text:4\nrow \"abcd\"\n",
         "t.txt:2: t: the text takes 4 bytes; the field holds 3 and its NUL\n"},
        {".column t text:4\nrow \"a\\x00\"\n", "t.txt:2: a text cannot hold a NUL byte\n"},
        {".column t text:4\nrow \"\xE2\x82\xAC\xF0\x9F\x98\x80\"\n",
         "t.txt:2: the text of t \"\xE2\x82\xAC\xF0\x9F\x98\x80\" cannot be stored as GB2312\n"},
        {".column b bytes:2\nrow x\"010203\"\n",
         "t.txt:2: b: 3 bytes do not fit in the field of 2\n"},
        {".column b bytes:2\nrow x\"0G\"\n",
         "t.txt:2: the bytes of b holds 'G', not a hex digit\n"},
        {".column b bytes:2\nrow x\"012\"\n",
         "t.txt:2: the bytes of b has an odd number of hex digits\n"},
        {".column a i32\nrow 1, 2\n", "t.txt:2: more values than the 1 columns\n"},
        {".column a i32\nrow a=1 a=2\n", "t.txt:2: a is given twice\n"},
        {".column a i32\nrow z=1\n", "t.txt:2: there is no column z\n"},
        {".column v f32\nrow 1e39\n",
         "t.txt:2: 1e39 is not a float within range for a float of v\n"},
        {".column v f32\nrow \"1\"\n", "t.txt:2: expected a float of v, found a string\n"},
        {".header maybe\n", "t.txt:1: expected qdb2 or none, found 'maybe'\n"},
        {".header none\n.scramble 1 2\n",
         "t.txt: a table without a header has no reserved word and no scramble\n"},
        {".scramble 1\n", "t.txt:1: expected the scramble seed, found the end of the line\n"},
        {".record 0\n", "t.txt:1: 0 is out of range for the record size\n"},
        {".what\nrow\n\"s\"\n",
         "t.txt:1: unknown directive .what\nt.txt:2: a row needs a layout: declare its columns "
         "first\nt.txt:3: expected a directive or a row, found a string\n"},
        {".reserved 1 2\n", "t.txt:1: unexpected text at the end of the line, found '2'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Errors(c.text), c.errors);
    }
}

TEST(QdbSourceTest, DamagedFilesAreReadAsTheGameReadsThem) {
    // The header flag is part of the case because the same bytes can be good or bad depending on
    // it.
    struct Case {
        std::vector<uint8_t> bytes;
        bool header;
        const char* error;  // null: read
    };
    const std::vector<uint8_t> good = WriteQdb(Parse(".column a i32\nrow 1\n").file);
    // The copies differ from the good file in one byte each: the first letter of the magic, and
    // the low byte of the scramble mode at offset 8.
    std::vector<uint8_t> magic = good, mode = good;
    magic[0] = 'X';
    mode[8] = 3;
    // Fifteen bytes is one short of a header. The file with the broken magic appears twice: read
    // without a header, its first bytes are ordinary payload and there is nothing to refuse.
    const Case cases[] = {
        {good, true, nullptr},
        {{good.begin(), good.begin() + 15}, true, "the file is shorter than its 16-byte header"},
        {magic, true, "the file does not begin with \"QDB2\""},
        {mode, true, "the scramble mode 3 is not 0, 1 or 2"},
        {magic, false, nullptr},
    };
    for (const Case& c : cases) {
        QdbFile file;
        std::string error;
        EXPECT_EQ(ReadQdb(c.bytes, c.header, &file, &error), c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
