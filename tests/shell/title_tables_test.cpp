// The title tables: the name, page and balloon tables (good and damaged), the title flags
// with their scrambled file in slot 99, the scenario and picture flags, the page groups,
// and the item record files expanded into items (grids, orders, page filters, gallery
// cells). Files are written into the test's game tree and read back by the loaders.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "shell/title/title_data.h"
#include "shell/title/title_items.h"
#include "tests/support/test_env.h"

namespace {

// Pads each text with NULs to one full record, so the results can be joined back to back like the
// entries of a table file. The record length is 64 bytes here: the tests below treat 63 bytes as
// less than a record and 64 bytes without a NUL as one damaged record. A text of 64 bytes or more
// would lose its terminator in the resize.
std::string Records(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) {
        std::string record = t;
        record.resize(kTitleTextRecord, '\0');
        out += record;
    }
    return out;
}

// Packs numbers as 32-bit little-endian words whatever the byte order of the machine. The cast
// keeps the bits of a negative number, so -1 is stored as FF FF FF FF and must be read back as
// signed.
std::string Words(const std::vector<int32_t>& words) {
    std::string out(words.size() * 4, '\0');
    for (size_t i = 0; i < words.size(); ++i)
        WriteLE32(reinterpret_cast<uint8_t*>(&out[i * 4]), static_cast<uint32_t>(words[i]));
    return out;
}

// The title data is one object shared by the whole process, reached through GetTitleData(), so it
// is reset before and after each test. The log is reset as well, because several tests search it
// for a line that an earlier test could have left there.
class TitleTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        std::filesystem::create_directories(vorn_test::GameDir() + "save");
        ResetLogState();
        ResetTitleData();
    }
    void TearDown() override { ResetTitleData(); }

    static std::string DataPath(const char* name) {
        return vorn_test::GamePath(std::string("data/") + name);
    }
    static std::string FlagPath() { return vorn_test::GamePath("save/save99.dat"); }
    static std::string FlagFile() {
        return vorn_test::ReadFile(vorn_test::GameDir() + "save/save99.dat");
    }
    static bool LogHas(const std::string& text) {
        return vorn_test::ReadLog().find(text) != std::string::npos;
    }
    // Names loaded and the flags cleared, with the flag file's path.
    void Names(const std::vector<std::string>& names) {
        // The names have to be loaded before the flags: there is one flag byte per name, and
        // LoadFlag() fails when there are no names. Its result is ignored because on a first start
        // there is no flag file; it then returns false but still leaves a cleared byte for each
        // name.
        vorn_test::WriteGameFile("data/tiName.dat", Records(names));
        ASSERT_TRUE(LoadName(DataPath("tiName.dat").c_str()));
        LoadFlag(FlagPath().c_str());
    }
    // The flags as the next start finds them.
    void Restart() {
        // The names are copied out first because the reset wipes them, and are put back without
        // reading their file. The flag bytes are not carried over, so whatever a test finds after
        // this call must have come from the saved file.
        std::vector<std::string> names = GetTitleData().names;
        ResetTitleData();
        GetTitleData().names = names;
        LoadFlag(FlagPath().c_str());
    }
};

// The same bytes go through the name loader and the balloon loader, which must agree on the record
// format. Nothing is reset between the cases, so a refused file must also drop the table of the
// case before it: the 63-byte file expects no names although "town" and "a+b" were loaded just
// before.
TEST_F(TitleTablesTest, TextTablesKeepWholeRecordsAndRefuseDamagedOnes) {
    struct Case {
        const char* what;
        std::string file;
        bool ok;
        std::vector<std::string> names;
    } cases[] = {
        {"two records and trailing bytes",
         Records({"town", "a+b"}) + "tail",
         true,
         {"town", "a+b"}},
        {"shorter than a record", std::string(63, 'x'), false, {}},
        {"a record without its NUL", Records({"ok"}) + std::string(64, 'y'), false, {}},
        {"an empty name", Records({""}), true, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vorn_test::WriteGameFile("data/tiName.dat", c.file);
        EXPECT_EQ(LoadName(DataPath("tiName.dat").c_str()), c.ok);
        EXPECT_EQ(GetTitleData().names, c.names);
        vorn_test::WriteGameFile("data/tiBaloon.dat", c.file);
        EXPECT_EQ(LoadBaloon(DataPath("tiBaloon.dat").c_str()), c.ok);
        EXPECT_EQ(GetTitleData().balloons, c.names);
    }
    // Records are counted from 0: "ok" is record 0 and the 64 bytes of 'y' are record 1. The line
    // was logged by the third case and is still there because the log is not reset in the loop.
    EXPECT_TRUE(LogHas("Title: tiName.dat is refused: record 1 has no terminating NUL."));
    // Names are required; balloon texts are not.
    EXPECT_FALSE(LoadName(DataPath("none.dat").c_str()));
    EXPECT_TRUE(LoadBaloon(DataPath("none.dat").c_str()));
    // With no text to show the look-up answers "*", the same mark the item records use for an
    // empty name.
    EXPECT_EQ(GetBalloonText(0), "*");
}

TEST_F(TitleTablesTest, PageCountsAndAFailedPageTableKeepsTheNames) {
    Names({"a", "b"});
    // Two words and two stray bytes make 10 bytes: the whole words are read and the rest is
    // ignored. The -1 is kept as it is, and a group with that count does not step through its
    // pages. The three bytes written further down hold no whole word, so that file is refused.
    vorn_test::WriteGameFile("data/tiPage.dat", Words({3, -1}) + "xy");
    EXPECT_TRUE(LoadPage(DataPath("tiPage.dat").c_str()));
    EXPECT_EQ(GetTitleData().pageCounts, (std::vector<int32_t>{3, -1}));
    vorn_test::WriteGameFile("data/tiPage.dat", "abc");
    EXPECT_FALSE(LoadPage(DataPath("tiPage.dat").c_str()));
    EXPECT_EQ(GetTitleData().names.size(), 2u);  // the gallery still has its names
}

TEST_F(TitleTablesTest, StartUpLogsEachMissingTable) {
    // Loading does not stop at the first table that fails: one call logs all three errors. The
    // balloon table is optional, so its absence is not reported.
    EXPECT_FALSE(LoadTitleData());
    for (const char* line :
         {"Title: LoadName error.", "Title: LoadPage error.", "Title: LoadFlag error."})
        EXPECT_TRUE(LogHas(line)) << line;
    EXPECT_FALSE(LogHas("Title: LoadBaloon error."));

    // Without this the "LoadFlag error" line of the first call would satisfy the check after the
    // second one.
    ResetLogState();
    vorn_test::WriteGameFile("data/tiName.dat", Records({"town"}));
    vorn_test::WriteGameFile("data/tiPage.dat", Words({1}));
    vorn_test::WriteGameFile("data/tiBaloon.dat", Records({"hello"}));
    EXPECT_FALSE(LoadTitleData());  // no flag file yet: every flag starts clear
    EXPECT_TRUE(LogHas("Title: LoadFlag error."));
    EXPECT_EQ(GetTitleData().flagBytes, std::vector<uint8_t>{0});
    EXPECT_EQ(GetBalloonText(0), "hello");
    // Setting the flag also writes the flag file, which is what lets the next LoadTitleData()
    // succeed and find bit 0 of the first byte set.
    EXPECT_TRUE(SetPictureFlag("town", true));
    EXPECT_TRUE(LoadTitleData());  // now with the flag file it wrote
    EXPECT_EQ(GetFlagByte(0), 1);
}

// A name may list several parts joined by '+', and part n owns bit n of that name's byte. "ch1"
// and "ch3" are parts 0 and 2 of the second name, so its byte becomes 1 + 4 = 0b101. "p7" is part
// 7 and gives 0x80. A ninth part would need bit 8, which a byte does not have.
TEST_F(TitleTablesTest, ScenarioPartsFlagTheirBitsAndPersist) {
    Names({"town", "CH1+ch2+ch3", "p0+p1+p2+p3+p4+p5+p6+p7+p8+p9"});
    EXPECT_TRUE(SetMeFlag("ch1", true));  // letter case does not matter
    EXPECT_TRUE(SetMeFlag("ch3", true));
    EXPECT_EQ(GetFlagByte(1), 0b101);
    EXPECT_TRUE(SetMeFlag("ch3", true));  // already set
    // A text that matches no part, the placeholder "*" and an empty text are all refused, while
    // setting a bit that is already set counts as success.
    EXPECT_FALSE(SetMeFlag("nowhere", true));
    EXPECT_FALSE(SetMeFlag("*", true));
    EXPECT_FALSE(SetMeFlag("", true));
    EXPECT_TRUE(SetMeFlag("p7", true));
    EXPECT_EQ(GetFlagByte(2), 0x80);
    // The ninth part is never matched; the scan that reaches it says so.
    EXPECT_FALSE(SetMeFlag("p8", true));
    EXPECT_TRUE(
        LogHas("Title: SetMeFlag error: item(\"p0+p1+p2+p3+p4+p5+p6+p7+p8+p9\") "
               "fname(\"p8\")"));
    Restart();
    EXPECT_EQ(GetFlagByte(0), 0);
    EXPECT_EQ(GetFlagByte(1), 0b101);
    EXPECT_EQ(GetFlagByte(2), 0x80);
    EXPECT_EQ(GetFlagByte(3), 0);  // out of range
}

// Comparing the whole file is enough to prove that nothing was written the second time: each write
// uses a new seed, so even a rewrite of the same flags would change the bytes.
TEST_F(TitleTablesTest, AShownPictureIsFlaggedOnceAndWrittenOnce) {
    Names({"Town", "hill"});
    EXPECT_TRUE(SetPictureFlag("town", true));
    const std::string first = FlagFile();
    ASSERT_FALSE(first.empty());
    // The first word of the file is the mode of the scrambling. It stays readable so that a loader
    // can tell how to undo the rest.
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t*>(first.data())), kTitleFlagMode);
    EXPECT_EQ(first.find("town"), std::string::npos);  // the names are scrambled
    EXPECT_TRUE(SetPictureFlag("TOWN", true));
    EXPECT_EQ(FlagFile(), first);  // nothing written the second time
    EXPECT_FALSE(SetPictureFlag("river", true));
    // A leading '*' makes the name unknown even though the rest of it matches a name in the table.
    EXPECT_FALSE(SetPictureFlag("*town", true));
    Restart();
    EXPECT_EQ(GetTitleData().flagBytes, (std::vector<uint8_t>{1, 0}));
    EXPECT_NE(FlagFile(), first);  // written again with a new seed at the start
}

// SetFlagByte() addresses a byte by the index of its name and replaces the whole value. Had the
// second store been merged with the first, 0x5A and 0x3C would give 0x7E, not 0x3C. Storing 0 at
// index 0 likewise removes the bit that SetMeFlag("a") had set. Index 2 is past the two names and
// is refused.
TEST_F(TitleTablesTest, AFlagByteSetByTheScriptOutlivesTheRun) {
    Names({"a+b", "c"});
    SetMeFlag("a", true);
    EXPECT_TRUE(SetFlagByte(1, 0x5A));
    EXPECT_TRUE(SetFlagByte(1, 0x3C));  // the later value wins
    EXPECT_TRUE(SetFlagByte(0, 0x00));  // and clears bits a name had set
    EXPECT_FALSE(SetFlagByte(2, 1));
    Restart();
    EXPECT_EQ(GetTitleData().flagBytes, (std::vector<uint8_t>{0x00, 0x3C}));
    // LoadFlag() rewrites the file as it starts, so the first restart reads what the setters wrote
    // and the second reads what the first restart wrote. Both must give the same bytes.
    Restart();  // and again: the records were written back as they were
    EXPECT_EQ(GetTitleData().flagBytes, (std::vector<uint8_t>{0x00, 0x3C}));
}

// The file starts with a header of 8 bytes, two words for the mode and the seed, and the flag data
// follows. Files cut at or near the header are accepted as holding no flags, and an unknown mode
// is refused. In both cases the bytes in memory must be cleared to one zero per name, although "b"
// was flagged before the loop.
TEST_F(TitleTablesTest, FlagFilesOfEveryShapeAreReadOrRefused) {
    Names({"a", "b"});
    SetMeFlag("b", true);
    const std::string good = FlagFile();
    struct Case {
        const char* what;
        std::string file;
        bool ok;
        std::vector<uint8_t> flags;
    } cases[] = {
        {"as written", good, true, {0, 1}},
        {"a header alone", good.substr(0, 8), true, {0, 0}},
        {"a header and a byte", good.substr(0, 9), true, {0, 0}},
        {"seven bytes", good.substr(0, 7), true, {0, 0}},
        {"plain names", Words({0, 0}) + std::string("a\0", 2), true, {1, 0}},
        {"an unknown mode", Words({7, 0}) + "abcd", false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is written anew for each case because a successful load may have replaced it.
        // In the case with plain names the mode is 0, so "a" and its NUL are read as they stand,
        // and the string is built with an explicit length to keep that NUL.
        vorn_test::WriteGameFile("save/save99.dat", c.file);
        EXPECT_EQ(LoadFlag(FlagPath().c_str()), c.ok);
        EXPECT_EQ(GetTitleData().flagBytes, c.flags);
    }
    // Without names there is no telling how many flag bytes are needed, so the load fails and the
    // table stays empty rather than holding zeros.
    ResetTitleData();
    EXPECT_FALSE(LoadFlag(FlagPath().c_str()));  // no names, no flags
    EXPECT_TRUE(GetTitleData().flagBytes.empty());
}

TEST_F(TitleTablesTest, TheScramblerIsItsOwnInverseForEveryMode) {
    // 1102 bytes are 275 whole words and 2 bytes left over. The scrambler works on whole words, so
    // the last two bytes must come out unchanged in each mode.
    std::vector<uint8_t> plain(1102);
    // Steps of 7 run through all 256 byte values before they repeat, so neighbouring words differ
    // and a word moved or left alone would show up.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        std::vector<uint8_t> data = plain;
        TitleFlagHeader header{mode, 0x1234};
        ASSERT_TRUE(DescrambleTitleData(header, static_cast<uint32_t>(data.size()), data.data()));
        EXPECT_EQ(header.mode, 0u);
        EXPECT_EQ(data == plain, mode == 0);
        EXPECT_TRUE(std::equal(data.end() - 2, data.end(), plain.end() - 2));  // no whole word
        // The call sets the mode to 0 once the data is done, so the header must be rebuilt before
        // the second pass. Reusing it would run mode 0, which changes nothing, and the data would
        // stay scrambled.
        header = {mode, 0x1234};
        DescrambleTitleData(header, static_cast<uint32_t>(data.size()), data.data());
        EXPECT_EQ(data, plain);
    }
    // An unknown mode is refused, and the header keeps its value so that the caller can still see
    // what was found.
    TitleFlagHeader bad{3, 0};
    EXPECT_FALSE(DescrambleTitleData(bad, 4, plain.data()));
    EXPECT_EQ(bad.mode, 3u);
}

// Pages count from 1 up to the group's page count and wrap at both ends. The current page starts
// at -1, so a first step of +1 reaches 0, which lies below page 1 and wraps to the last page, 3. A
// step from 3 reaches 4 and wraps to 1; from 1, a step of -1 reaches 0 and gives 3 again.
TEST_F(TitleTablesTest, PageGroupsStepAroundTheirPages) {
    GetTitleData().pageCounts = {3};
    EXPECT_EQ(CurrentPage(), -1);  // no group selected
    SelectPageGroup(0);
    EXPECT_EQ(CurrentPage(), -1);  // the group has no current page yet
    struct Step {
        int32_t delta, page;
    } steps[] = {{1, 3}, {1, 1}, {1, 2}, {1, 3}, {1, 1}, {-1, 3}, {-2, 1}, {-1, 3}};
    for (const Step& s : steps) {
        StepCurrentPage(s.delta);
        EXPECT_EQ(CurrentPage(), s.page) << s.delta;
    }
    SetPageCount(-1);
    StepCurrentPage(1);
    EXPECT_EQ(CurrentPage(), 3);  // a group without a page count does not step
    SelectPageGroup(5);           // groups grow on demand
    SetCurrentPage(2);
    EXPECT_EQ(CurrentPage(), 2);
    EXPECT_EQ(SelectedPageGroup(), 5);
    // A negative group number selects no group. The page set next has nowhere to go, and reading
    // it back gives -1 instead of touching group 5.
    SelectPageGroup(-4);
    SetCurrentPage(9);
    EXPECT_EQ(CurrentPage(), -1);
}

// ---------------------------------------------------------------------------------------
// Item record files

TitleItemRecord Grid(int32_t columns, int32_t rows) {
    // A base record that the tests then vary. The steps are larger than the cells, 50 against 40
    // across and 30 against 20 down, so that a mix-up of step and cell size changes the expected
    // numbers. The cell limit equals the full grid and does not cut anything until a test lowers
    // it. The left value counts up from 10, and the right value of -1 means none.
    TitleItemRecord r;
    r.pictures[0] = "button";
    r.columns = columns;
    r.rows = rows;
    r.maxCells = columns * rows;
    r.order = kTitleOrderRows;
    r.cellWidth = 40;
    r.cellHeight = 20;
    r.stepX = 50;
    r.stepY = 30;
    r.x = 100;
    r.y = 200;
    r.sourceX[0] = 0;
    r.script = "title";
    r.label = "_go";
    r.leftValue = 10;
    r.rightValue = -1;
    return r;
}

// Takes the records through their file form and the parser before expanding them, so the tests
// also cover the byte layout. The checks are EXPECT because an ASSERT needs a function that
// returns void; after a failure the caller gets whatever list there is.
std::vector<TitleItemSpec> Expand(const std::vector<TitleItemRecord>& records, int32_t page,
                                  const TitleData& data = TitleData{}) {
    std::vector<uint8_t> file;
    for (const TitleItemRecord& r : records) {
        const std::vector<uint8_t> bytes = WriteTitleItemRecord(r);
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    std::vector<TitleItemRecord> parsed;
    std::string why;
    EXPECT_TRUE(ParseTitleItemRecords(file, &parsed, &why)) << why;
    std::vector<TitleItemSpec> items;
    EXPECT_TRUE(ExpandTitleItems(parsed, page, data, &items, &why)) << why;
    return items;
}

std::vector<std::pair<int32_t, int32_t>> Corners(const std::vector<TitleItemSpec>& items) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const TitleItemSpec& i : items) out.push_back({i.rect.left, i.rect.top});
    return out;
}

TEST(TitleItems, RecordsReadBackWithTheirPlaceholders) {
    TitleItemRecord r = Grid(1, 1);
    r.pictures[1] = "";  // written as "*": no hover picture
    r.script = "chapter1";
    r.label = "";
    const std::vector<uint8_t> bytes = WriteTitleItemRecord(r);
    // This is fatal on failure because the next lines index fixed offsets in the bytes: the second
    // picture name at 32 and the label at 196. Empty texts are stored there as "*", and the parser
    // turns that mark back into an empty text.
    ASSERT_EQ(bytes.size(), kTitleItemRecordSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[32])), "*");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[196])), "*");
    std::vector<uint8_t> file = bytes;
    file.push_back(7);  // a partial record at the end is not read
    std::vector<TitleItemRecord> parsed;
    std::string why;
    ASSERT_TRUE(ParseTitleItemRecords(file, &parsed, &why));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].pictures[0], "button");
    EXPECT_EQ(parsed[0].pictures[1], "");
    EXPECT_EQ(parsed[0].script, "chapter1");
    EXPECT_EQ(parsed[0].label, "");
    // An empty file is valid and holds no records. The output list still has one entry from the
    // parse above, so the parser must clear it first.
    EXPECT_TRUE(ParseTitleItemRecords({}, &parsed, &why));
    EXPECT_TRUE(parsed.empty());
}

// Each damaged record is placed behind a good one. The reason must therefore name record 1, and
// the output must be empty although record 0 could have been read.
TEST(TitleItems, DamagedRecordsRefuseTheWholeFile) {
    struct Case {
        const char* what;
        size_t offset;
        uint8_t byte;
        int32_t word;
        bool as_word;
    } cases[] = {
        {"a picture name without NUL", 0, 'x', 0, false},
        {"a label without NUL", 196, 'x', 0, false},
        {"negative columns", 100, 0, -1, true},
        {"too many rows", 104, 0, kTitleGridLimit + 1, true},
        {"a negative cell width", 116, 0, -40, true},
        {"a huge cell height", 120, 0, kTitleCellLimit + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> good = WriteTitleItemRecord(Grid(2, 2));
        std::vector<uint8_t> bad = good;
        if (c.as_word) {
            WriteLE32(&bad[c.offset], static_cast<uint32_t>(c.word));
        } else {
            // The whole text field is filled, because a single NUL anywhere inside it would still
            // end the name and make the record valid.
            std::fill(bad.begin() + static_cast<long>(c.offset),
                      bad.begin() + static_cast<long>(c.offset + kTitleItemTextField), c.byte);
        }
        good.insert(good.end(), bad.begin(), bad.end());
        std::vector<TitleItemRecord> parsed;
        std::string why;
        EXPECT_FALSE(ParseTitleItemRecords(good, &parsed, &why));
        EXPECT_TRUE(parsed.empty());
        EXPECT_EQ(why.rfind("record 1: ", 0), 0u) << why;
    }
}

// The grid has 3 columns and 2 rows, with corners at 100 + 50 * column and 200 + 30 * row. In the
// diagonal order one number drives both steps, the larger of column and row: the fourth cell,
// column 0 and row 1, lands at (150, 230). An unknown order leaves the cells at the record's
// corner but still makes as many as the limit allows.
TEST(TitleItems, GridsAreFilledInTheirOrder) {
    using Cells = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* what;
        int32_t order, max;
        Cells corners;
    } cases[] = {
        {"row by row",
         kTitleOrderRows,
         6,
         {{100, 200}, {150, 200}, {200, 200}, {100, 230}, {150, 230}, {200, 230}}},
        {"column by column",
         kTitleOrderColumns,
         6,
         {{100, 200}, {100, 230}, {150, 200}, {150, 230}, {200, 200}, {200, 230}}},
        {"stopped at the most cells",
         kTitleOrderRows,
         4,
         {{100, 200}, {150, 200}, {200, 200}, {100, 230}}},
        {"the diagonal",
         kTitleOrderDiagonal,
         6,
         {{100, 200}, {150, 230}, {200, 260}, {150, 230}, {150, 230}, {200, 260}}},
        {"any other order: one spot", 7, 3, {{100, 200}, {100, 200}, {100, 200}}},
        {"no cells", kTitleOrderRows, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TitleItemRecord r = Grid(3, 2);
        r.order = c.order;
        r.maxCells = c.max;
        EXPECT_EQ(Corners(Expand({r}, -1)), c.corners);
    }
}

// The cell in column 1 and row 1 shows the two measures at work. On the screen the steps count:
// 100 + 50 = 150 and 200 + 30 = 230. In the picture the cells lie edge to edge, so the source
// starts at 40 and 20, and for the second picture at 100 + 20 = 120 down.
TEST(TitleItems, CellsCountTheirValuesAndSourceRectangles) {
    TitleItemRecord r = Grid(2, 2);
    r.rightValue = 20;
    r.sourceX[1] = 0;
    r.sourceY[1] = 100;
    const std::vector<TitleItemSpec> items = Expand({r}, -1);
    ASSERT_EQ(items.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].leftValue, 10 + static_cast<int32_t>(i));
        EXPECT_EQ(items[i].rightValue, 20 + static_cast<int32_t>(i));
        EXPECT_EQ(items[i].balloonIndex, -1);
    }
    EXPECT_EQ(items[3].sources[0], (TitleRect{40, 20, 80, 40}));
    EXPECT_EQ(items[3].sources[1], (TitleRect{40, 120, 80, 140}));
    EXPECT_EQ(items[3].rect, (TitleRect{150, 230, 190, 250}));
    // A value of -1 means there is none and must not be counted up, or the second cell would get
    // the value 0.
    r.leftValue = -1;
    for (const TitleItemSpec& item : Expand({r}, -1)) EXPECT_EQ(item.leftValue, -1);
}

// Filter 0 fits each page, a positive filter fits that page alone, and a negative one fits all
// pages but that one. INT32_MIN has no positive counterpart in 32 bits, so it must be handled
// without negating it; it excludes none of the pages tried.
TEST(TitleItems, PageFiltersChooseTheRecordsOfAPage) {
    struct Case {
        int32_t filter;
        std::vector<int32_t> pages;  // used on these of -1, 0, 1, 2, 3
    } cases[] = {
        {0, {-1, 0, 1, 2, 3}},
        {2, {2}},
        {-2, {-1, 0, 1, 3}},
        {INT32_MIN, {-1, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> used;
        for (int32_t page : {-1, 0, 1, 2, 3})
            if (TitleRecordOnPage(c.filter, page)) used.push_back(page);
        EXPECT_EQ(used, c.pages) << c.filter;
    }
}

// A cell is made only for a name that exists and is not "*", and whose flag fits the condition.
// Name 2 is flagged but is "*", and name 4 is past the table, so neither record shows them. That
// leaves names 0 and 3 for the seen record and name 1 for the unseen one.
TEST(TitleItems, GalleryCellsShowWhatWasSeen) {
    TitleData data;
    data.names = {"cg0", "cg1", "*", "cg3"};
    data.flagBytes = {1, 0, 1, 1};
    TitleItemRecord seen = Grid(5, 1);  // cells for names 0 to 4 (4 does not exist)
    seen.leftValue = 0;
    seen.galleryCondition = kGallerySeen;
    TitleItemRecord unseen = seen;
    unseen.galleryCondition = kGalleryUnseen;
    unseen.pictures[0] = "locked";
    const std::vector<TitleItemSpec> items = Expand({seen, unseen}, 1, data);
    std::vector<std::pair<std::string, int32_t>> got;
    for (const TitleItemSpec& i : items) got.push_back({i.pictures[0], i.balloonIndex});
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>{
                       {"button", 0}, {"button", 3}, {"locked", 1}}));
    EXPECT_EQ(items[0].leftValue, 0);
    EXPECT_EQ(items[1].leftValue, 3);   // the value counter steps over cells not made
    EXPECT_EQ(items[2].leftValue, -1);  // a picture not seen yet cannot be clicked
    // On page 0 the name counter starts at -1: the cells are one name behind.
    const std::vector<TitleItemSpec> page0 = Expand({seen}, 0, data);
    // Cell k now stands for name k - 1, so names 0 and 3 fall into cells 1 and 4, at 100 + 50 =
    // 150 and 100 + 200 = 300. Cells that are not made still take up their place in the grid.
    ASSERT_EQ(page0.size(), 2u);
    EXPECT_EQ(page0[0].balloonIndex, 0);
    EXPECT_EQ(page0[0].rect.left, 150);
    EXPECT_EQ(page0[1].balloonIndex, 3);
    EXPECT_EQ(page0[1].rect.left, 300);
}

// Both sides are at the limit a record may have, so it is the total number of cells that is
// refused. The function is called directly because Expand() expects success. No partial list may
// be left behind.
TEST(TitleItems, TooManyItemsAreRefused) {
    TitleItemRecord r = Grid(kTitleGridLimit, kTitleGridLimit);
    std::vector<TitleItemRecord> records = {r};
    std::vector<TitleItemSpec> items;
    std::string why;
    EXPECT_FALSE(ExpandTitleItems(records, -1, TitleData{}, &items, &why));
    EXPECT_TRUE(items.empty());
    EXPECT_NE(why.find("items"), std::string::npos);
}

}  // namespace
