// The read-text flags (slot 90) and the choice history (slot 91): marking and testing,
// their files written and read back (against the save writer's bytes), damaged files
// refused as empty tables, and, in the adventure scene, skip mode stopping at the first
// unread page, pages of command 19 numbered apart, and chosen options coloured.
#include "shell/backlog/read_records.h"

#include <functional>

#include "adv_fixture.h"
#include "shell/adventure/adv_mode.h"
#include "tools/savefile/save_writer.h"

namespace {

// Drives the two record tables first through their own calls and then through scripts run in the
// adventure scene, comparing the files they leave with bytes built by the save writer. Both tables
// are reached through global getters and so outlive a test, which is why they are reset at both
// ends of each one. Reset drops only what is in memory: the next use reads the slot file again,
// and the tests use Reset to stand for a new run of the game. A test that wants an empty table
// must therefore deal with the file as well.
class ReadRecordsTest : public AdvTest {
  protected:
    void SetUp() override {
        AdvTest::SetUp();
        GetReadFlagTable().Reset();
        GetChoiceHistory().Reset();
        InstallReadRecords();
    }
    void TearDown() override {
        GetReadFlagTable().Reset();
        GetChoiceHistory().Reset();
        AdvTest::TearDown();
    }
    // The number is not padded with zeros, so the name suits two-digit slots such as 90 and 91.
    static std::string Slot(int n) {
        return vorn_test::GameDir() + "save/save" + std::to_string(n) + ".dat";
    }
    static savefile::Bytes ReadSlot(int n) {
        const std::string bytes = vorn_test::ReadFile(Slot(n));
        return savefile::Bytes(bytes.begin(), bytes.end());
    }
    // Must build the same name as Slot, or a file written here would not be the one the tables and
    // ReadSlot open.
    static void WriteSlot(int n, const savefile::Bytes& bytes) {
        vorn_test::WriteGameFile("save/save" + std::to_string(n) + ".dat",
                                 std::string(bytes.begin(), bytes.end()));
    }
    // Counts the places where `what` starts in `text`, overlapping ones included, as each search
    // resumes one character further on.
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(ReadRecordsTest, PagesAreMarkedOncePerScriptWhateverItsPathLooksLike) {
    ReadFlagTable& t = GetReadFlagTable();
    EXPECT_TRUE(t.Mark("script\\chapter1.scr", 9));
    ASSERT_EQ(t.entries().size(), 1u);
    EXPECT_EQ(t.entries()[0].name, "chapter1");
    // A page is one bit, lowest bit first: page 9 is byte 9 / 8 = 1, bit 9 % 8 = 1, hence 0x02
    // after an empty byte for pages 0 to 7.
    EXPECT_EQ(t.entries()[0].bits, (std::vector<uint8_t>{0x00, 0x02}));
    EXPECT_TRUE(t.new_bit());
    // The cases share one table and run in order, starting with page 9 already marked. Folder,
    // extension and letter case do not count in a script's name, and page -1 is never new.
    struct Case {
        const char* file;
        int32_t page;
        bool fresh;
    } cases[] = {
        {"script\\chapter1.scr", 9, false},
        {"/elsewhere/CHAPTER1.SA", 9, false},
        {"Chapter1", 9, false},
        {"script/chapter1.scr", 0, true},
        {"script\\chapter1.scr", -1, false},
        {"script\\start.scr", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.page));
        EXPECT_EQ(t.Mark(c.file, c.page), c.fresh);
        // new_bit tells of the last Mark alone: a page already read, or page -1, clears it again.
        EXPECT_EQ(t.new_bit(), c.fresh);
    }
    EXPECT_EQ(t.entries().size(), 2u);
    // Page 0 has added 0x01 to the first byte; page -1 has left no trace.
    EXPECT_EQ(t.entries()[0].bits, (std::vector<uint8_t>{0x01, 0x02}));
}

TEST_F(ReadRecordsTest, TheReadFlagsAreWrittenAfterANewPageAndReadBackNextRun) {
    ReadFlagTable& t = GetReadFlagTable();
    t.Mark("script\\chapter1.scr", 2);
    t.Mark("script\\start.scr", 12);
    t.SaveIfChanged();
    // Page 2 gives 0x04. Page 12 is byte 1, bit 4, so its script needs two bytes, 0x00 and 0x10.
    // Each list is only as long as its highest page requires.
    EXPECT_EQ(ReadSlot(kReadFlagsSlot),
              savefile::WriteReadFlags({{"chapter1", {0x04}}, {"start", {0x00, 0x10}}}));
    // With the file gone, a needless write would show by bringing it back.
    vorn_test::RemoveFile(Slot(kReadFlagsSlot));
    t.SaveIfChanged();  // nothing new: nothing written
    EXPECT_FALSE(vorn_test::Exists(Slot(kReadFlagsSlot)));

    // A stored name in capitals must still match, and an entry without bytes is valid: its list
    // grows when a page is marked.
    WriteSlot(kReadFlagsSlot, savefile::WriteReadFlags({{"CHAPTER1", {0x04}}, {"empty", {}}}));
    t.Reset();
    EXPECT_FALSE(t.Mark("script\\chapter1.scr", 2));
    EXPECT_TRUE(t.Mark("script\\chapter1.scr", 3));
    EXPECT_TRUE(t.Mark("script\\empty.scr", 0));
    t.Reset();
    // Writing the file after Reset works because the table is loaded at the next Mark, not by
    // Reset itself.
    WriteSlot(kReadFlagsSlot, {});
    EXPECT_TRUE(t.Mark("script\\chapter1.scr", 2));  // an empty file is an empty table
}

TEST_F(ReadRecordsTest, ChoicesAreRecordedByScriptOrdinalAndValue) {
    ChoiceHistory& h = GetChoiceHistory();
    // The last argument decides whether the choice is recorded. This call only asks, so the next
    // one must still find nothing.
    EXPECT_FALSE(h.TestAndAdd("script\\chapter1.scr", 3, 1, false));
    EXPECT_FALSE(h.TestAndAdd("script\\chapter1.scr", 3, 1, true));  // new: not chosen before
    // The file is already there without a separate save call, unlike the read flags. A list's
    // position is its ordinal, so ordinals 0 to 2 are filled up with empty lists ahead of {1}.
    EXPECT_EQ(ReadSlot(kChoiceHistorySlot),
              savefile::WriteChoiceHistory({{"chapter1", {{}, {}, {}, {1}}}}));
    struct Case {
        const char* file;
        int32_t choice, value;
        bool before;
    } cases[] = {
        {"script\\chapter1.scr", 3, 1, true},  {"CHAPTER1.scr", 3, 1, true},
        {"script\\chapter1.scr", 2, 1, false}, {"script\\chapter1.scr", 3, 0, false},
        {"script\\start.scr", 3, 1, false},    {"script\\chapter1.scr", -1, 1, false},
    };
    // Every case only asks, so none can change the answer of another.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.choice) + " " +
                     std::to_string(c.value));
        EXPECT_EQ(h.TestAndAdd(c.file, c.choice, c.value, false), c.before);
    }
    // Ordinal 0 already has an empty list from the filling up, and a negative value is kept like
    // any other.
    h.TestAndAdd("script\\chapter1.scr", 0, -5, true);
    h.Reset();
    EXPECT_TRUE(h.TestAndAdd("script\\chapter1.scr", 0, -5, false));  // read from slot 91
    // The second write must have kept the choice recorded before it.
    EXPECT_TRUE(h.TestAndAdd("script\\chapter1.scr", 3, 1, false));
}

TEST_F(ReadRecordsTest, DamagedTableFilesAreRefusedOnceAndTheTablesStartEmpty) {
    // In both files the entry count is at offset 0 and "chapter1" with its NUL at 4 to 12, so the
    // entry's own count is at 13. In the choice file the first value count follows at 17. The
    // offsets patched below depend on the length of this name.
    const savefile::Bytes flags = savefile::WriteReadFlags({{"chapter1", {0xFF}}});
    const savefile::Bytes choices = savefile::WriteChoiceHistory({{"chapter1", {{0, 1}}}});
    // Takes its bytes by value, so each case damages a fresh copy and the two good files stay
    // whole.
    auto changed = [](savefile::Bytes b, std::function<void(savefile::Bytes&)> f) {
        f(b);
        return b;
    };
    struct Case {
        const char* name;
        int slot;
        savefile::Bytes bytes;
        const char* why;
    } cases[] = {
        {"flags: a count beyond the file", kReadFlagsSlot,
         changed(flags, [](auto& b) { savefile::PutU32(b, 0, 0xFFFFFFFF); }),
         "entry count 4294967295 runs past the end"},
        {"flags: a byte count beyond the file", kReadFlagsSlot,
         changed(flags, [](auto& b) { savefile::PutU32(b, 13, 2); }), "entry 0 runs past the end"},
        {"flags: a name without its NUL", kReadFlagsSlot,
         changed(flags, [](auto& b) { b.resize(9); }), "entry 0 runs past the end"},
        {"flags: bytes after the last entry", kReadFlagsSlot,
         changed(flags, [](auto& b) { b.push_back(0); }), "1 bytes after the last entry"},
        {"flags: cut inside the count", kReadFlagsSlot, savefile::Bytes{1, 0},
         "the entry count is missing"},
        {"choices: an ordinal count beyond the file", kChoiceHistorySlot,
         changed(choices, [](auto& b) { savefile::PutU32(b, 13, 0x40000000); }),
         "choice count 1073741824 runs past the end"},
        {"choices: a value count beyond the file", kChoiceHistorySlot,
         changed(choices, [](auto& b) { savefile::PutU32(b, 17, 3); }),
         "value count 3 runs past the end"},
        {"choices: bytes after the last entry", kChoiceHistorySlot,
         changed(choices,
                 [](auto& b) {
                     // The entry count is unchanged, so these two bytes belong to no entry.
                     b.insert(b.end(), {0, 0});
                 }),
         "2 bytes after the last entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case, or the count of refusals below would include those of
        // earlier cases.
        ResetLogState();
        GetReadFlagTable().Reset();
        GetChoiceHistory().Reset();
        WriteSlot(c.slot, c.bytes);
        if (c.slot == kReadFlagsSlot) {
            // The undamaged file has pages 0 to 7 read, so a new page 0 shows that nothing was
            // taken from the damaged one. The second Mark shows that the empty table works as
            // usual.
            EXPECT_TRUE(GetReadFlagTable().Mark("script\\chapter1.scr", 0));
            EXPECT_FALSE(GetReadFlagTable().Mark("script\\chapter1.scr", 0));
            std::vector<ReadFlagEntry> entries;
            std::string why;
            EXPECT_FALSE(ReadFlagTable::Parse(c.bytes, &entries, &why));
            EXPECT_EQ(why, c.why);
        } else {
            // The undamaged file holds both values under ordinal 0. Asking twice also gives the
            // table a second chance to load, which must not log a second refusal.
            EXPECT_FALSE(GetChoiceHistory().TestAndAdd("script\\chapter1.scr", 0, 1, false));
            EXPECT_FALSE(GetChoiceHistory().TestAndAdd("script\\chapter1.scr", 0, 0, false));
            std::vector<ChoiceHistoryEntry> entries;
            std::string why;
            EXPECT_FALSE(ChoiceHistory::Parse(c.bytes, &entries, &why));
            EXPECT_EQ(why, c.why);
        }
        const std::string log = vorn_test::ReadLog();
        // The text starts at "::Load" so that it fits the message of either table.
        EXPECT_EQ(
            Count(log, "::Load: the file is damaged (" + std::string(c.why) + ") and is not used."),
            1)
            << log;
    }
}

// --- In the adventure scene ----------------------------------------------------------------

constexpr char kThreePages[] = R"(
.label "top"
    text "one"
    cmd 2, 0
    pop
    text "two"
    cmd 2, 0
    pop
    text "three"
    cmd 2, 0
    pop
    end
)";

// The first three pages must match kThreePages in number and order: the flags know a page only by
// script name and number.
constexpr char kFourPages[] = R"(
.label "top"
    text "one"
    cmd 2, 0
    pop
    text "two"
    cmd 2, 0
    pop
    text "three"
    cmd 2, 0
    pop
    text "four"
    cmd 2, 0
    pop
    end
)";

TEST_F(ReadRecordsTest, SkipModeRunsOverReadPagesAndStopsAtTheFirstUnreadOne) {
    ASSERT_TRUE(Start("chapter", kThreePages, "top"));
    // Each page takes two frames, one to show it and one with the reader's advance to leave it.
    for (int page = 0; page < 3; ++page) {
        Frame();
        Frame(0.016, Advance());
    }
    Frame();
    ASSERT_FALSE(ScriptRunning());

    // The same chapter with a page more: the three read ones are skipped.
    ASSERT_TRUE(Start("chapter", kFourPages, "top"));
    Frame();
    EXPECT_EQ(canvas_.PageTexts(), std::vector<std::string>{"\xE3\x80\x80one"});
    // Page one was read in the first run, so skip mode may start on it.
    ToggleSkipMode();
    ASSERT_TRUE(Adv().skipMode);
    Frames(5);
    // The literal is split because the "f" of "four" is a hex digit and would be taken into the
    // escape \x80. The three bytes are an ideographic space in UTF-8.
    EXPECT_EQ(canvas_.PageTexts(), std::vector<std::string>{"\xE3\x80\x80"
                                                            "four"});
    EXPECT_FALSE(Adv().skipMode);
    EXPECT_TRUE(Adv().readerWait);
    ToggleSkipMode();  // an unread page does not let skip mode start
    EXPECT_FALSE(Adv().skipMode);
    EXPECT_TRUE(vorn_test::Exists(Slot(kReadFlagsSlot)));

    // With "MsgSkipUnseen" nothing stops skip mode.
    Settings().MsgSkipUnseen = 1;
    // Table and file must both go, or the reset table would load the old flags again.
    GetReadFlagTable().Reset();
    vorn_test::RemoveFile(Slot(kReadFlagsSlot));
    ASSERT_TRUE(Start("fresh", kFourPages, "top"));
    Frame();
    ToggleSkipMode();
    EXPECT_TRUE(Adv().skipMode);
    Frames(6);
    EXPECT_FALSE(ScriptRunning());
}

TEST_F(ReadRecordsTest, PagesEndedByCommandNineteenHaveNumbersOfTheirOwn) {
    // Pages by command: 2, 19, 2. The 19 page follows both 2 pages: numbers 0, 2, 1.
    ASSERT_TRUE(Start("timed", R"(
.label "top"
    text "a"
    cmd 2, 0
    pop
    text "b"
    cmd 19, 0
    pop
    text "c"
    cmd 2, 0
    pop
    end
)",
                      "top"));
    Frame();
    EXPECT_TRUE(GetReadFlagTable().new_bit());
    // Leaves page a; the next frame shows page b, whose bit must be new.
    Frame(0.016, Advance());
    Frame();  // page b: a page of its own, not page a again
    EXPECT_TRUE(GetReadFlagTable().new_bit());
    Frame(0.016, Advance());
    Frame();
    EXPECT_TRUE(GetReadFlagTable().new_bit());
    ASSERT_EQ(GetReadFlagTable().entries().size(), 1u);
    // Page a sets 0x01, b sets 0x04 and c sets 0x02, together 0x07. Had b shared a number with a
    // or c, one new_bit check above would have failed.
    EXPECT_EQ(GetReadFlagTable().entries()[0].bits, std::vector<uint8_t>{0x07});
}

TEST_F(ReadRecordsTest, AnOptionChosenBeforeIsColouredTheNextTime) {
    const char* script = R"(
.label "top"
    push "left"
    push "right"
    cmd 20, 2
    pop
    end
)";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) GetChoiceHistory().Reset();  // a new run reads slot 91
        ASSERT_TRUE(Start("choice", script, "top"));
        Frame();
        ASSERT_EQ(LiveMenuWindows().size(), 1u);
        MenuWindow* menu = LiveMenuWindows()[0];
        EXPECT_EQ(menu->items[0]->colour, 0xFFFFFFFFu);
        // Only the option decided on in the first round changes colour; "left" is never chosen and
        // stays white in both.
        EXPECT_EQ(menu->items[1]->colour, round == 0 ? 0xFFFFFFFFu : 0xFF00C0FFu);
        // The decision goes straight to the menu's procedure, with the selection set by hand, so
        // no input is simulated.
        menu->selected = 1;
        EXPECT_EQ(ChoiceMenuProc(menu, kMenuDecide, 1, nullptr), 1);
        Frame();
        ASSERT_FALSE(ScriptRunning());
    }
    // Ordinal 0 holds the value 1, the index of "right", and holds it once although it was chosen
    // in both rounds.
    EXPECT_EQ(ReadSlot(kChoiceHistorySlot), savefile::WriteChoiceHistory({{"choice", {{1}}}}));
}

}  // namespace
