// The animation script compiler: pages, ranges and repeats, speeds, markers and their times,
// sound cues, moves and rotations with their spans, directives and every syntax message.
#include "sprite/script/anime_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "tests/support/test_env.h"

namespace {

// page, milliseconds
using Pages = std::vector<std::pair<int32_t, int32_t>>;

// Reduces steps to pages and milliseconds so that one comparison covers a whole script. Start, end
// and cues are dropped here, so tests that care about those look at the steps themselves.
Pages PagesOf(const std::vector<AnimeStep>& steps) {
    Pages out;
    for (const AnimeStep& s : steps) out.emplace_back(s.page, s.duration);
    return out;
}

AnimeScript Script(const std::string& text) {
    AnimeScript s;
    s.text = text;
    return s;
}

// The compiled steps of a text, and what compiling logged.
struct Compiled {
    AnimeScript script;
    std::string log;
};
// The log state and the log file are cleared before compiling, so the log returned holds the lines
// of this one compile. A compile that logs nothing leaves no file, which reads as "". The name
// becomes the prefix of a logged line, as in "X: nil script".
Compiled Compile(const std::string& text, const char* name = "X:") {
    ResetLogState();
    vorn_test::RemoveFile(vorn_test::GameDir() + "vorn.log");
    Compiled c{Script(text), ""};
    CompileAnimeScript(c.script, name);
    c.log = vorn_test::Exists(vorn_test::GameDir() + "vorn.log") ? vorn_test::ReadLog() : "";
    return c;
}

}  // namespace

TEST(AnimeScriptTest, PagesRangesRepeatsAndSpeeds) {
    // A page lasts 200 ms until an S sets another time. N gives the number of pages the list comes
    // to, not the number of rounds: "P1 2N5" cycles 1 2 1 2 1, "P1 2 3N1" is cut to its first
    // page, and "P1 2N0" leaves nothing.
    struct Case {
        std::string text;
        Pages pages;
    } cases[] = {
        {"P0 1 2", {{0, 200}, {1, 200}, {2, 200}}},
        {"P1 1 1 2", {{1, 600}, {2, 200}}},  // neighbours of one page merge
        {"P3-1", {{3, 200}}},
        {"P1-3", {{1, 200}, {2, 200}, {3, 200}}},
        {"P1 - 3", {{1, 200}, {3, 200}}},  // a blank cancels the range
        {"P1-3-5", {{1, 200}, {2, 200}, {3, 200}, {4, 200}, {5, 200}}},
        {"P1 2N5", {{1, 200}, {2, 200}, {1, 200}, {2, 200}, {1, 200}}},
        {"P1 2 3N1", {{1, 200}}},
        {"P1 2N0", {}},
        {"P1 2N2 4", {{1, 200}, {2, 200}, {4, 200}}},
        {"P1N3", {{1, 600}}},
        {"s100p1-2", {{1, 100}, {2, 100}}},
        {"S50P0 S100P1", {{0, 50}, {1, 100}}},
        {"P1.5 +2", {{1, 200}, {2, 200}}},  // fractions of pages are dropped
        {"S-40P1", {{1, 0}}},               // speeds below 0 count as 0
        {"\tP0,1\r\nP2", {{0, 200}, {1, 200}, {2, 200}}},
        {"[ORDER,1,2]P1", {{1, 200}}},
        {"P1[PAGE", {{1, 200}}},
        {"P0[x]1", {{1, 200}}},  // the text closes up around a directive: "P01"
        {"M10,0P1", {{1, 200}}},
        {std::string("P0 1\0P2", 7), {{0, 200}, {1, 200}}},
    };
    // The text is a std::string because the last row holds a zero byte: its length of 7 is given
    // by hand, and compiling stops at the zero, so P2 yields no page. The log is checked too,
    // since these odd spellings must pass silently.
    for (const Case& c : cases) {
        Compiled r = Compile(c.text);
        EXPECT_EQ(PagesOf(r.script.steps), c.pages) << c.text;
        EXPECT_EQ(r.log, "") << c.text;
    }
}

TEST(AnimeScriptTest, TimesOfStepsAndTheLabel) {
    Compiled r = Compile("P0 1 2");
    ASSERT_EQ(r.script.steps.size(), 3u);
    // Durations are in milliseconds but start and end are in seconds. Each step starts where the
    // one before it ends, so step 1 runs from 0.2 to 0.4.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(r.script.steps[i].start, 0.2 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(r.script.steps[i].end, 0.2 * static_cast<double>(i + 1));
    }
    EXPECT_DOUBLE_EQ(r.script.duration, 0.6);
}

TEST(AnimeScriptTest, MarkersFallOnThePageWrittenNext) {
    // Without the A the two equal pages would merge into one step of 400 ms. A step that carries a
    // marker stays separate, so that its cue has a moment of its own to fire.
    Compiled r = Compile("P1A1");
    ASSERT_EQ(PagesOf(r.script.steps), (Pages{{1, 200}, {1, 200}}));
    ASSERT_EQ(r.script.steps[1].cues.size(), 1u);
    EXPECT_EQ(r.script.steps[1].cues[0].kind, kAnimeCueMarker);
    EXPECT_EQ(r.script.steps[1].cues[0].index, 0);
    // The table holds the end of the marked page; the event fires on entering it at 0.2 s.
    EXPECT_EQ(r.script.markers, (AnimeMarkerTable{{0, {0.4}}}));

    // Letters count from A as 0 whatever their case, so b is 1 and h is 7. At 100 ms a page, page
    // 4 after the A ends at 0.5, page 7 after the h at 0.8 and page 8 after the b at 0.9.
    r = Compile("S100P0-3 A 4(hit)5 M40,0 P6 h7 b8");
    EXPECT_EQ(r.script.markers, (AnimeMarkerTable{{0, {0.5}}, {1, {0.9}}, {7, {0.8}}}));
    EXPECT_EQ(r.script.strings, std::vector<std::string>{"hit"});
    ASSERT_EQ(r.script.steps.size(), 9u);
    EXPECT_EQ(r.script.steps[5].cues[0].kind, kAnimeCueSound);
    EXPECT_EQ(r.script.steps[5].cues[0].index, 0);
}

TEST(AnimeScriptTest, SoundNamesFollowTheDirectivesInTheStringList) {
    Compiled r = Compile("[TOTALORDER,3]P0(hit)1()2[ORDER,1,1]");
    // Directives take the first places of the list wherever they stand in the text, even at its
    // end. Sound cues therefore index from directiveCount on: "hit" is 2, and the empty name still
    // takes a place of its own, 3.
    EXPECT_EQ(r.script.directiveCount, 2);
    EXPECT_EQ(r.script.strings, (std::vector<std::string>{"TOTALORDER,3", "ORDER,1,1", "hit", ""}));
    ASSERT_EQ(r.script.steps.size(), 3u);
    EXPECT_EQ(r.script.steps[1].cues[0].index, 2);
    EXPECT_EQ(r.script.steps[2].cues[0].index, 3);
}

TEST(AnimeScriptTest, MovesKeepTheirSpeedAcrossListsAndGatherOnTheFirstStep) {
    // A move is measured over the list written before it: 30 over P0 1, which is 0.4 s. P2 3 has
    // no move and goes on at that speed, giving one cue of 60 over 0.8 s. P4 5 has its own move,
    // so a second cue starts at 0.8.
    Compiled r = Compile("P0 1M30,0 P2 3 P4 5M0,10");
    ASSERT_EQ(r.script.steps.size(), 6u);
    const std::vector<AnimeCue>& cues = r.script.steps[0].cues;
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].kind, kAnimeCueMove);
    EXPECT_FLOAT_EQ(cues[0].vector[0], 60);
    EXPECT_DOUBLE_EQ(cues[0].start, 0.0);
    EXPECT_DOUBLE_EQ(cues[0].end, 0.8);
    EXPECT_FLOAT_EQ(cues[1].vector[1], 10);
    EXPECT_DOUBLE_EQ(cues[1].start, 0.8);
    EXPECT_DOUBLE_EQ(cues[1].end, 1.2);
    // Even the cue that starts at 0.8 s sits on step 0, so a move's time must be read from the cue
    // and not from the step that holds it.
    for (size_t i = 1; i < 6; ++i) EXPECT_TRUE(r.script.steps[i].cues.empty()) << i;

    r = Compile("S100P0-5 M40,0,-6");
    ASSERT_EQ(r.script.steps[0].cues.size(), 1u);
    EXPECT_FLOAT_EQ(r.script.steps[0].cues[0].vector[0], 40);
    EXPECT_FLOAT_EQ(r.script.steps[0].cues[0].vector[2], -6);
    EXPECT_DOUBLE_EQ(r.script.steps[0].cues[0].end, 0.6);

    // Rotations are written in degrees and stored in radians with their sign kept: 90 becomes pi /
    // 2 and -180 becomes -pi.
    r = Compile("P0 1R90,0,-180");
    ASSERT_EQ(r.script.steps[0].cues.size(), 1u);
    const AnimeCue& turn = r.script.steps[0].cues[0];
    EXPECT_EQ(turn.kind, kAnimeCueRotate);
    EXPECT_NEAR(turn.vector[0], M_PI / 2, 1e-6);
    EXPECT_NEAR(turn.vector[2], -M_PI, 1e-6);
}

TEST(AnimeScriptTest, EverySyntaxFaultLogsOneLineAndKeepsWhatWasCompiled) {
    // The pages are those of the lists finished before the fault: "P1N" keeps page 1, while "S
    // 100P1" fails before any page. M may leave out z, but R needs all three numbers, so "R90,0"
    // is a fault.
    struct Case {
        const char* text;
        const char* logged;
        Pages pages;
    } cases[] = {
        {"", "X: nil script", {}},
        {"Sx", "X: can't get speed param", {}},
        {"S 100P1", "X: can't get speed param", {}},
        {"P+", "X: can't get page param", {}},
        {"P-1", "X: not begin page for '-'", {}},
        {"P1N", "X: can't get number param", {{1, 200}}},
        {"P1(", "X: not close sound name", {{1, 200}}},
        {"P0 1 Q P2", "X: unknown command error", {{0, 200}, {1, 200}}},
        {"P1]", "X: unknown command error", {{1, 200}}},
        {"P1)", "X: unknown command error", {{1, 200}}},
        {"P1 \xB5\xC6", "X: unknown command error", {{1, 200}}},
        {"1", "X: unknown command error", {}},
        {"Mx", "X: can't get move param x", {}},
        {"M5", "X: invalid param x to y", {}},
        {"M1,x", "X: can't get move param y", {}},
        {"M1,2,x", "X: can't get move param z", {}},
        {"Rx", "X: can't get rotate param x", {}},
        {"R1", "X: invalid param x to y", {}},
        {"R1,x", "X: can't get rotate param y", {}},
        {"R90,0", "X: invalid param y to z", {}},
        {"R1,2,x", "X: can't get rotate param z", {}},
        {"P0-70000", "X: too many pages", {{0, 200}}},
        {"P0N99999999", "X: too many pages", {{0, 200}}},
    };
    for (const Case& c : cases) {
        Compiled r = Compile(c.text);
        // Comparing the whole log, line end included, also proves that no second line follows the
        // first fault.
        const std::string expected = std::string(c.logged) + "\r\n";
        EXPECT_EQ(r.log, expected) << c.text;
        // For the page limit the log line alone is checked; how many pages are kept is left open,
        // and the pages given in those rows are not compared.
        if (std::string(c.logged).find("too many") == std::string::npos) {
            EXPECT_EQ(PagesOf(r.script.steps), c.pages) << c.text;
        }
    }
}

TEST(AnimeScriptTest, CompilesOnlyOnce) {
    Compiled r = Compile("Q");
    EXPECT_NE(r.log, "");
    ResetLogState();
    vorn_test::RemoveFile(vorn_test::GameDir() + "vorn.log");
    r.script.text = "P1";  // not looked at again
    // A compile that failed counts as done just like one that succeeded. The second call returns
    // an empty list without reading the new text, and the absent log file shows that the fault is
    // not reported again.
    EXPECT_TRUE(CompileAnimeScript(r.script, "again").empty());
    EXPECT_FALSE(vorn_test::Exists(vorn_test::GameDir() + "vorn.log"));
}

TEST(AnimeScriptTest, ClothDirectives) {
    // Both tables grow to the highest index named. Gaps in the order are 0, while gaps in the page
    // map are the page itself, so HIDE,3 gives 0, 1, 2, -1. Lower-case names, missing or
    // unreadable numbers and negative pages leave no trace.
    struct Case {
        const char* text;
        int32_t total;
        std::vector<int32_t> order, pageMap;
    } cases[] = {
        {"[ORDER,1,2][ORDER,3,-1]P0", 0, {0, 2, 0, -1}, {}},
        {"[ORDER,0,5]", 0, {}, {}},  // only an index above 0 makes the table
        {"[TOTALORDER,4]", 4, {}, {}},
        {"[HIDE,3]", 0, {}, {0, 1, 2, -1}},
        {"[PAGE,2,7][HIDE,2][HIDE,1]", 0, {}, {0, -1, 7}},  // PAGE wins over HIDE
        {"[PAGE,40000,50000]", 0, {}, {}},
        {"[order,1,2][ORDER,x,1][ORDER,1][HIDE,-2][FOO,1]", 0, {}, {}},
    };
    for (const Case& c : cases) {
        AnimeScript s = Script(c.text);
        CompileAnimeScript(s, nullptr);
        const AnimeDirectives d = ParseAnimeDirectives(s);
        EXPECT_EQ(d.totalOrder, c.total) << c.text;
        EXPECT_EQ(d.order, c.order) << c.text;
        // The map stops at 32768 entries however large the page named. The last entry still maps
        // to itself, so neither PAGE,40000 nor its target was squeezed into the table.
        if (std::string(c.text).find("40000") != std::string::npos) {
            ASSERT_EQ(d.pageMap.size(), 32768u);
            EXPECT_EQ(d.pageMap[32767], 32767);
        } else {
            EXPECT_EQ(d.pageMap, c.pageMap) << c.text;
        }
    }
}
