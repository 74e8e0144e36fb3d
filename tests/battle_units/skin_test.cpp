// The skin base: definition records from our writer (by the layout of tools/battletables)
// and damaged ones, the shared tables, the frames a record gives, the sequencer driven by
// explicit step times and animation ends, carried-over play positions, and leaning.
#include "battle/units/skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "battle/stage/battle_tables.h"
#include "foundation/log.h"
#include "tests/support/test_env.h"
#include "tools/qdb/qdb_source.h"

namespace {

// Builds a skin definition file from rows of the skin layout.
std::vector<uint8_t> DefinitionFile(const std::string& rows, ScrambleDescriptor scramble = {}) {
    // The layout is included ahead of the rows, so they can use its column names. A parse error is
    // a non-fatal failure: the test is marked as failed, but a file is still written from whatever
    // was parsed.
    QdbSource source;
    std::string errors;
    const std::string text =
        std::string(".include \"") + VORN_TABLE_LAYOUTS + "/skin.layout.txt\"\n" + rows;
    EXPECT_TRUE(ParseQdbSource(text, "skin.txt", &source, &errors)) << errors;
    // The descriptor belongs to the file, not to the rows, so it has to be set between parsing and
    // writing. The default argument leaves the file with a default descriptor.
    source.file.scramble = scramble;
    return WriteQdb(source.file);
}

// Writes below the data folder of the test's game directory, where a skin looks for its table.
// Call it before the skin is constructed, because the constructor is what loads the table.
void WriteDefinitions(const std::string& name, const std::string& rows) {
    const std::vector<uint8_t> bytes = DefinitionFile(rows);
    vorn_test::WriteGameFile("data\\" + name, std::string(bytes.begin(), bytes.end()));
}

std::string Describe(const std::vector<SkinFrame>& frames) {
    std::string out;
    for (const SkinFrame& f : frames) {
        if (!out.empty()) out += ' ';
        out += (f.name.empty() ? "-" : f.name) + "/" + std::to_string(f.leanRange) + "/";
        // NaN stands for a frame that runs until its animation ends and infinity for an endless
        // one. Both must be caught before the conversion to int, which has no defined result for
        // them. Other durations are seconds, rounded to milliseconds: 0.5 becomes "500".
        if (std::isnan(f.duration))
            out += "end";
        else if (std::isinf(f.duration))
            out += "inf";
        else
            out += std::to_string(static_cast<int>(std::lround(f.duration * 1000)));
    }
    return out;
}

// Counts how often a skin reports the end of a motion. The fixture shares one among its skins, so
// a test that plays several motions in turn resets the count itself.
struct Journal : SkinListener {
    void OnSkinMotionEnded(SKIN*) override { ++ended; }
    int ended = 0;
};

// A skin whose animations are names in a journal: StartFrame records what it starts, the
// test says when an animation has played through. Names listed in `missing` fail to start.
class TestSkin : public SKIN {
  public:
    // The null name given by other skins means no table is wanted, whereas here the name selects
    // the definition file.
    TestSkin(const char* name, SkinListener* listener, std::ostream& errors)
        : SKIN(nullptr, listener, name, errors) {}

    bool IsStatic() override { return false; }
    bool UsesFieldPosition() override { return true; }
    void SetPosition(float, float, float) override {}
    float GetSize() override { return 1; }
    void SetSize(float) override {}
    float GetScale() override { return 1; }
    void SetScale(float) override {}
    void SetColor(uint32_t) override {}
    void SetAlpha(int32_t) override {}
    void SetRenderNumber(int32_t) override {}
    void SetOption(bool) override {}
    // One second for every animation. The sequencer test relies on it when it expects the last
    // picture to be held just short of 1.0.
    double GetMotionLength() override { return 1.0; }
    // Resolves the lean placeholder first, so `missing` and `started` deal in final names such as
    // "walk1". A failed start returns before touching the journal or the time. A successful one
    // rewinds to 0 like a fresh animation, so a position that survives a start must have been put
    // back by the base through SetTime.
    bool StartFrame(const SkinFrame* frame, bool) override {
        const std::string name =
            frame->leanRange ? LeanFrameName(frame->name, leanFrame()) : frame->name;
        if (missing.count(name)) return false;
        started.push_back(name.empty() ? "-" : name);
        time = 0;
        return true;
    }
    double GetTime() override { return time; }
    void SetTime(double seconds) override { time = seconds; }
    void ApplyVisibility() override {}
    // Combines the requested state with IsAnimating, so `playing` goes false once the sequence has
    // ended, even if the caller still asks for playing.
    void ApplyPlaying(bool, bool playing) override { this->playing = playing && IsAnimating(); }

    std::vector<std::string> started;
    std::set<std::string> missing;
    double time = 0;
    bool playing = false;
};

class SkinTest : public ::testing::Test {
  protected:
    // Starts each test with an empty game directory and a fresh log, so files and messages of an
    // earlier test cannot satisfy its checks. The built-in ids are registered here because the
    // tests play motions by them.
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        GetBtText(static_cast<uint32_t>(-1));
        RegisterBuiltInNamedIds();
    }
    void TearDown() override { GetBtText(static_cast<uint32_t>(-1)); }

    // One step of the given length with the sprite group on.
    static BattleStepRecord Step(double seconds) {
        // The record is otherwise default. Tests pass the same one to OnUpdate repeatedly when
        // they want equal steps.
        BattleStepRecord step;
        step.step = seconds;
        step.groups[3] = 1;
        return step;
    }

    std::ostringstream errors;
    Journal journal;
};

TEST_F(SkinTest, RecordsRoundTripAndNamesStayInTheirFields) {
    // The first record uses named columns, the second raw bytes. In hex digits that is 24 + 64 +
    // 336 = 424, or 212 bytes: 12 of zero for the leading numbers, 32 of 0x44 ('D') that fill the
    // first name without a terminator, and 168 of zero.
    const std::vector<uint8_t> file = DefinitionFile(
        "row id=3 count_a=2 flags_a=lean2 name_a=\"jump\" count_b=500 flags_b=lean3 "
        "name_b=\"land\" carry1=\"walk\" carry4=\"run\"\n"
        ".bytes x\"" +
        std::string(24, '0') + std::string(64, '4') + std::string(336, '0') + "\"\n");
    std::vector<SkinDefinition> records;
    std::string reason;
    ASSERT_TRUE(ReadSkinDefinitions(file.data(), file.size(), &records, &reason)) << reason;
    ASSERT_EQ(records.size(), 2u);
    const SkinDefinition& r = records[0];
    EXPECT_EQ(r.id, 3);
    EXPECT_EQ(r.part[0].count, 2);
    EXPECT_EQ(r.part[0].flags, kSkinLean2);
    EXPECT_EQ(SkinName(r.part[0].name), "jump");
    EXPECT_EQ(r.part[1].count, 500);
    EXPECT_EQ(r.part[1].flags, kSkinLean3);
    EXPECT_EQ(SkinName(r.part[1].name), "land");
    EXPECT_EQ(SkinName(r.carryOver[0]), "walk");
    EXPECT_EQ(SkinName(r.carryOver[3]), "run");
    // A name filled to its last byte reads as its 32 bytes, never past the field.
    EXPECT_EQ(SkinName(records[1].part[0].name), std::string(32, 'D'));

    // Encodes the decoded record again and compares it with the file from byte 16, just past the
    // header. Any field lost or moved in either direction shows up as a difference.
    uint8_t bytes[kSkinDefinitionSize];
    EncodeSkinDefinition(r, bytes);
    EXPECT_TRUE(std::equal(bytes, bytes + kSkinDefinitionSize, file.begin() + 16));
}

TEST_F(SkinTest, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = DefinitionFile("row id=1 count_a=1 name_a=\"a\"\n");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool read;
        size_t records;
    };
    std::vector<uint8_t> magic = good;
    // Changes one character of the magic, so the refusal must come from comparing it in full and
    // not just its beginning.
    magic[3] = '3';
    std::vector<uint8_t> partial = good;
    // Keeps the header and 100 bytes of the 212-byte record. That is no error: the incomplete
    // record is dropped and the read succeeds with an empty list.
    partial.resize(16 + 100);
    std::vector<uint8_t> longer = good;
    // Adds 100 bytes, less than one record, so the count stays at 1 and the filler is not decoded.
    longer.resize(good.size() + 100, 0xEE);
    // `read` is the expected return value and `records` the expected count. A refused file must
    // leave the list empty and give a reason. The scrambled case shows that a supported mode is
    // undone while reading, whereas mode 7 is refused.
    const std::vector<Case> cases = {
        {"empty", {}, false, 0},
        {"header only, short", std::vector<uint8_t>(good.begin(), good.begin() + 15), false, 0},
        {"wrong magic", magic, false, 0},
        {"bad scramble mode", DefinitionFile("row id=1\n", {7, 1}), false, 0},
        {"scrambled", DefinitionFile("row id=1\nrow id=2\n", {2, 0x5EED}), true, 2},
        {"partial record ignored", partial, true, 0},
        {"trailing bytes ignored", longer, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SkinDefinition> records;
        std::string reason;
        EXPECT_EQ(ReadSkinDefinitions(c.bytes.data(), c.bytes.size(), &records, &reason), c.read);
        EXPECT_EQ(records.size(), c.records);
        if (!c.read) {
            EXPECT_FALSE(reason.empty());
        }
    }
}

TEST_F(SkinTest, TablesAreSharedByNameAndFreedWithTheLastSkin) {
    WriteDefinitions("hero.dat", "row id=2 count_a=-1 name_a=\"stand\"\n");
    {
        // The two names differ in case and extension, yet both lead to hero.dat. The inner scope
        // destroys both skins before the table list is checked for being empty.
        TestSkin a("hero.qmx", &journal, errors);
        TestSkin b("HERO.txt", &journal, errors);
        ASSERT_NE(a.definitions(), nullptr) << vorn_test::ReadLog();
        EXPECT_EQ(a.definitions(), b.definitions());
        EXPECT_EQ(a.definitions()->refCount, 2);
        EXPECT_EQ(SharedSkinDefinitionTables().size(), 1u);
    }
    EXPECT_TRUE(SharedSkinDefinitionTables().empty());
}

TEST_F(SkinTest, MissingFilesFallBackToTheDefaultTableOrNone) {
    // The fourth text row supplies the name of the default table. The file itself is not written
    // yet, so the first skin below has neither its own table nor a default.
    vorn_test::WriteGameFile("data\\BtText.dat", [] {
        QdbSource source;
        std::string errors;
        EXPECT_TRUE(ParseQdbSource(std::string(".include \"") + VORN_TABLE_LAYOUTS +
                                       "/text.layout.txt\"\nrow \"\"\nrow \"\"\nrow \"\"\n"
                                       "row \"skin\\\\default.dat\"\n",
                                   "t.txt", &source, &errors))
            << errors;
        const std::vector<uint8_t> b = WriteQdb(source.file);
        return std::string(b.begin(), b.end());
    }());
    {
        TestSkin none("nobody", &journal, errors);
        EXPECT_EQ(none.definitions(), nullptr) << "no default file yet";
        // Without a table every motion plays by name.
        EXPECT_TRUE(none.PlayMotion(NamedId(kNamedIdStand)));
        EXPECT_EQ(none.started, std::vector<std::string>{"STAND"});
    }
    // From here the default exists. The earlier failure to find it must not be remembered, or the
    // skins below would still have no table.
    WriteDefinitions("skin\\default.dat", "row id=2 count_a=-1 name_a=\"idle\"\n");
    WriteDefinitions("empty.dat", "");
    // Four ways to end at the default: no such file, a file without records, a path that climbs
    // out of the data folder and an absolute path. The last two are names to refuse, not files to
    // look for.
    for (const char* name : {"nobody", "empty", "..\\data\\x", "/abs"}) {
        SCOPED_TRACE(name);
        TestSkin skin(name, &journal, errors);
        ASSERT_NE(skin.definitions(), nullptr);
        EXPECT_EQ(skin.definitions()->fileName, "skin\\default.dat");
    }
    EXPECT_NE(vorn_test::ReadLog().find("\"..\\data\\x.dat\" is not a name inside the data folder"),
              std::string::npos);
}

// The frames a record gives, as name/lean range/duration in ms ("end": until the animation
// ends, "inf": endless, "-": no picture of its own).
TEST_F(SkinTest, RecordsBecomeFrameSequences) {
    // A small positive count repeats the picture to its end that many times, as 3 gives three
    // "end" frames, while 250, 500 and 1000 are milliseconds. A count of -1 is endless, so nothing
    // after it is reached. With both lean flags set the range is 3. A record that yields no frame
    // falls back to the motion's own name, once, with lean range 1: "ATTACK/1/end".
    struct Case {
        const char* row;
        const char* frames;
    } cases[] = {
        {"count_a=-1 name_a=\"walk\" count_b=1 name_b=\"never\"", "walk/0/inf"},
        {"count_a=2 name_a=\"jump\" count_b=500 name_b=\"land\"",
         "jump/0/end jump/0/end land/0/500"},
        {"count_a=1 name_a=\"*\" count_b=1000 name_b=\"*\"", "ATTACK/1/end"},
        {"count_a=1 name_a=\"hit\" count_b=250 name_b=\"*\"", "hit/0/end -/0/250"},
        {"count_a=1 name_a=\"hit\" count_b=-1 name_b=\"\"", "hit/0/end -/0/inf"},
        {"count_a=0 name_a=\"skipped\" count_b=3 flags_b=lean2 name_b=\"w%d\"",
         "w%d/2/end w%d/2/end w%d/2/end"},
        {"count_a=1 flags_a=lean2|lean3 name_a=\"b%d\"", "b%d/3/end"},
        // A nameless -1 before any frame adds nothing and ends the parsing.
        {"count_a=-1 name_a=\"*\" count_b=1 name_b=\"walk\"", "ATTACK/1/end"},
        // Counts below -1 add nothing; the parsing goes on.
        {"count_a=-2 name_a=\"walk\" count_b=1 name_b=\"run\"", "run/0/end"},
        {"count_a=-5 name_a=\"walk\"", "ATTACK/1/end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The same file is rewritten for each case. This works because the skin of the previous
        // round is gone by then and its shared table with it; a skin kept alive would make the
        // next one see the old rows.
        WriteDefinitions("case.dat", std::string("row id=3 ") + c.row + "\n");
        TestSkin skin("case", &journal, errors);
        ASSERT_NE(skin.definitions(), nullptr);
        // Id 3 in the row is the attack motion, so this call selects the record under test and "*"
        // can resolve to ATTACK.
        ASSERT_TRUE(skin.PlayMotion(NamedId(kNamedIdAttack)));
        EXPECT_EQ(Describe(skin.animation().frames), c.frames);
    }
}

// {2, "jump"} {500, "land"} under the play-once parameters: jump twice (each to its end),
// land for 0.5 s, then the motion ends and the unit is told; under the default parameters
// it starts again at jump.
TEST_F(SkinTest, TheSequencerRunsCountsDurationsAndLoops) {
    WriteDefinitions("seq.dat", "row id=3 count_a=2 name_a=\"jump\" count_b=500 name_b=\"land\"\n");
    for (bool once : {true, false}) {
        SCOPED_TRACE(once ? "play once" : "default");
        TestSkin skin("seq", &journal, errors);
        journal.ended = 0;
        ASSERT_TRUE(skin.PlayMotion(NamedId(kNamedIdAttack),
                                    once ? &kPlayOnceMotionParams : &kDefaultMotionParams));
        // Jump has no duration of its own, so a step of any length leaves it running. Only
        // OnAnimationEnd moves the sequence on.
        BattleStepRecord step = Step(0.25);
        skin.OnUpdate(&step);
        EXPECT_EQ(skin.started, std::vector<std::string>({"jump"})) << "a run waits for its end";
        // False means that another frame was started. The first call repeats jump, the second goes
        // on to land.
        EXPECT_FALSE(skin.OnAnimationEnd());
        EXPECT_FALSE(skin.OnAnimationEnd());
        EXPECT_EQ(skin.started, std::vector<std::string>({"jump", "jump", "land"}));
        // Land is timed, so now the steps count: 0.3 s is short of 0.5 s, and the second step
        // brings it to 0.6 s and ends the sequence.
        step = Step(0.3);
        skin.OnUpdate(&step);
        EXPECT_EQ(skin.started.size(), 3u) << "land lasts 0.5 s";
        skin.OnUpdate(&step);
        if (once) {
            EXPECT_EQ(journal.ended, 1);
            EXPECT_FALSE(skin.IsAnimating());
            EXPECT_FALSE(skin.playing);
            // A stray end without a frame holds the last picture.
            EXPECT_TRUE(skin.OnAnimationEnd());
            // The hold position is the length of 1.0 less one double epsilon, the latest time that
            // still lies inside the animation. At exactly 1.0 it would count as finished.
            EXPECT_DOUBLE_EQ(skin.time, 1.0 - 2.220446e-16);
        } else {
            // Looping is not an end, so the listener hears nothing. The finished round shows in
            // the loop count and in jump having been started again.
            EXPECT_EQ(journal.ended, 0);
            EXPECT_EQ(skin.started.back(), "jump");
            EXPECT_EQ(skin.animation().loopCount, 1);
            EXPECT_TRUE(skin.playing);
        }
    }
}

TEST_F(SkinTest, ATimeLimitStopsTheMotion) {
    WriteDefinitions("walk.dat", "row id=1 count_a=-1 name_a=\"walk\"\n");
    TestSkin skin("walk", &journal, errors);
    // The first value is the limit in seconds. The frame itself is endless, so nothing but the
    // limit can stop this motion.
    const SkinMotionParams limited{0.5, 0};
    ASSERT_TRUE(skin.PlayMotion(NamedId(kNamedIdBasic), &limited));
    BattleStepRecord step = Step(0.2);
    skin.OnUpdate(&step);
    skin.OnUpdate(&step);
    EXPECT_TRUE(skin.IsAnimating());
    // After two steps the clock is at 0.4 s and the motion still runs. The third takes it to 0.6
    // s, and the 0.1 s beyond the limit stays in the event clock.
    skin.OnUpdate(&step);
    EXPECT_FALSE(skin.IsAnimating());
    EXPECT_NEAR(skin.animation().eventClock, 0.1, 1e-12);
    EXPECT_EQ(journal.ended, 0) << "a time limit is no end of the loops";
}

TEST_F(SkinTest, CarryOverKeepsThePlayPosition) {
    // The three motions show the same picture and differ in their carry-over lists. Motion 3 has
    // "*" first, which closes the list before "walk" is reached. Motion 4 finds "WALK" in second
    // place, which matches despite its case.
    WriteDefinitions("run.dat",
                     "row id=1 count_a=-1 name_a=\"walk\"\n"
                     "row id=3 count_a=-1 name_a=\"walk\" carry1=\"*\" carry2=\"walk\"\n"
                     "row id=4 count_a=-1 name_a=\"walk\" carry1=\"run\" carry2=\"WALK\"\n");
    struct Case {
        int32_t motion;
        double time;
    } cases[] = {{kNamedIdAttack, 0.0}, {kNamedIdDeadEnd, 0.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motion);
        TestSkin skin("run", &journal, errors);
        ASSERT_TRUE(skin.PlayMotion(NamedId(kNamedIdBasic)));
        // Stands for 0.4 s of playing. Starting the next motion rewinds the test skin to 0, so a
        // result of 0.4 means the base restored the time, and 0.0 that it did not.
        skin.time = 0.4;
        ASSERT_TRUE(skin.PlayMotion(NamedId(c.motion)));
        EXPECT_DOUBLE_EQ(skin.time, c.time) << "the list ends at the first \"*\"";
        // Carrying the position over still counts as a change of motion.
        EXPECT_EQ(skin.motionChanges(), 2);
    }
}

TEST_F(SkinTest, QueuedMotionsAndFailedStarts) {
    WriteDefinitions("q.dat",
                     "row id=1 count_a=-1 name_a=\"gone\"\nrow id=2 count_a=-1 name_a=\"here\"\n");
    TestSkin skin("q", &journal, errors);
    skin.missing = {"gone"};
    // A start that fails leaves no half-set sequence behind: the skin is idle and its frames are
    // cleared.
    EXPECT_FALSE(skin.PlayMotion(NamedId(kNamedIdBasic)));
    EXPECT_FALSE(skin.IsAnimating());
    EXPECT_TRUE(skin.animation().frames.empty());
    // The entries are tried in order until one starts. "gone" is refused and never reaches
    // `started`, so "here" is the sole entry.
    EXPECT_TRUE(skin.QueueMotion({NamedId(kNamedIdBasic), NamedId(kNamedIdStand)}));
    EXPECT_EQ(skin.started, std::vector<std::string>{"here"});
    EXPECT_EQ(skin.animation().motion.id, kNamedIdBasic) << "the first entry names the motion";
    // An empty list has nothing to start and stops the motion that was running.
    EXPECT_FALSE(skin.QueueMotion({}));
    EXPECT_FALSE(skin.IsAnimating());
    // A literal name plays once with a lean index of range 2.
    EXPECT_TRUE(skin.PlayMotion(NamedId("wave%d")));
    EXPECT_EQ(skin.started.back(), "wave0");
    EXPECT_EQ(skin.animation().params.loopCount, 1);
}

TEST_F(SkinTest, LeanSelectsFrames) {
    // The results follow from rounding lean times range to the nearest whole number, halves away
    // from zero, with negative results counted down from ten. For range 2, 0.3 gives 0.6 and so 1,
    // 0.24 gives 0.48 and so 0, and -0.8 gives -1.6, so -2, so 8. Range 0 gives 0 for any lean.
    struct Case {
        int32_t range;
        float lean;
        int32_t index;
    } cases[] = {
        {2, 0.3f, 1},  {2, -0.8f, 8}, {2, 0.24f, 0}, {2, 1.0f, 2},  {2, -1.0f, 8}, {2, 0.75f, 2},
        {3, -1.0f, 7}, {3, 0.5f, 2},  {1, -0.5f, 9}, {1, 0.49f, 0}, {0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + " " + std::to_string(c.lean));
        EXPECT_EQ(LeanIndex(c.range, c.lean), c.index);
    }
    // Names are not formats: only the first %d is replaced.
    EXPECT_EQ(LeanFrameName("walk%d", 9), "walk9");
    EXPECT_EQ(LeanFrameName("%s%n%d%d", 1), "%s%n1%d");
    EXPECT_EQ(LeanFrameName("stand", 8), "stand");

    // With lean2 the range is 2 and the name has a placeholder, so a change of the index has to
    // start another picture.
    WriteDefinitions("lean.dat", "row id=1 count_a=-1 flags_a=lean2 name_a=\"walk%d\"\n");
    TestSkin skin("lean", &journal, errors);
    ASSERT_TRUE(skin.PlayMotion(NamedId(kNamedIdBasic)));
    skin.time = 0.3;
    skin.SetLean(0.3f);
    EXPECT_EQ(skin.leanFrame(), 1);
    EXPECT_DOUBLE_EQ(skin.time, 0.3) << "a lean frame keeps the play time";
    // Lean is clamped to -1 through 1, so -5 picks the same picture as -1, which is index 8.
    // Setting -1 afterwards changes nothing, and the list of starts below has no fourth entry.
    skin.SetLean(-5.0f);
    EXPECT_EQ(skin.GetLean(), -1.0f);
    skin.SetLean(-1.0f);
    EXPECT_EQ(skin.started, std::vector<std::string>({"walk0", "walk1", "walk8"}));
}

}  // namespace
