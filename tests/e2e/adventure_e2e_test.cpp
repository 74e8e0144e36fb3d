// End-to-end runs of the sample game: the real vorn on a copy of the game tree, headless,
// every frame 20 ms of game time, driven by key events. Pictures of a text page (speaker,
// face, ruby, a stand picture and the mascot), of a stand's blink, of a cross-fade halfway
// and of the choice menu over two stands are compared with references (VORN_UPDATE_GOLDEN=1
// writes them anew), and of the battle frame with its debug overlay, at rest, paused (dimmed
// by the pause fade), half-way through the stage's brightness range and a few steps into a
// camera quake; both ways through the choice and the spar reach the end, the way taken and
// the spar's result show in the game words, and nothing but the known missing parts is
// logged; neither is it after random keys, pointer moves, clicks and wheel turns. In a window
// the typed word opens the variable viewer.

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kCtrl = 0x1D, kKeyT = 0x14, kKeyQ = 0x10, kEscape = 0x01;

// The mean of the colour channels over the play area (the left 560 columns), 0 to 255.
double MeanLevel(const vorn_test::Picture& p) {
    double sum = 0;
    const uint32_t width = std::min<uint32_t>(p.width, 560);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = p.Rgb(x, y);
            sum += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
        }
    return width && p.height ? sum / (3.0 * width * p.height) : 0;
}

// The pixels where two pictures of one size are apart by more than 24 in some channel.
size_t PixelsApart(const vorn_test::Picture& a, const vorn_test::Picture& b) {
    if (a.width != b.width || a.height != b.height) return a.argb.size();
    size_t apart = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((a.argb[i] >> shift) & 0xFF) -
                          static_cast<int>((b.argb[i] >> shift) & 0xFF);
            if (d > 24 || d < -24) {
                ++apart;
                break;
            }
        }
    return apart;
}

TEST_F(SampleGameTest, ATextPageWithSpeakerFaceAndRuby) {
    const std::string shot = (game_ / "text_page.png").string();
    Run(200, Enters({150}), shot);
    EXPECT_TRUE(Matches(shot, "text_page"));
}

TEST_F(SampleGameTest, AClickOverBetweenTwoFramesTurnsThePageAsEnterDoes) {
    const std::string shot = (game_ / "click_page.png").string();
    RunStory(200, "150 button 0\n150 buttonup 0\n", shot);
    EXPECT_TRUE(Matches(shot, "text_page"));
}

TEST_F(SampleGameTest, AStandBlinks) {
    // Su Yue's stand came in after the first page; when its "stand" label ends it winks, and
    // this frame is the middle of the wink: her eyes are closed.
    const std::string shot = (game_ / "blink.png").string();
    Run(393, Enters({150}), shot);
    EXPECT_TRUE(Matches(shot, "blink"));
}

TEST_F(SampleGameTest, ACrossFadeHalfwayToTheMarket) {
    const std::string shot = (game_ / "crossfade.png").string();
    Run(320, Enters(kToMarket), shot);
    EXPECT_TRUE(Matches(shot, "crossfade"));
}

TEST_F(SampleGameTest, TheChoiceMenuWithABalloon) {
    const std::string shot = (game_ / "choice.png").string();
    Run(500, Enters(kToChoice), shot);  // the selection has rested: its balloon is open
    EXPECT_TRUE(Matches(shot, "choice"));
}

// Both ways through the choice lead to the spar by the river: the battle begins, its
// "BattleStart" line is read, and the debug keys decide it (Shift+Home wins, Shift+End
// loses); the script goes on with the result in word 9.
TEST_F(SampleGameTest, EachWayThroughTheChoiceAndTheSparReachesTheEnd) {
    struct Way {
        bool down;
        int chord_key;  // with Shift
        const char* words;
    } ways[] = {
        // Words 9 to 21: the battle's result, the closing question's value, the music track, ...,
        // 14 the continue answer, 16 the debug switch, ..., the ending, the spar.
        {false, kHome, "words 9-21: 1 0 1 0 0 -1 0 1 0 0 0 1 1"},
        {true, kEnd, "words 9-21: 3 0 1 0 0 -1 0 1 0 0 0 2 2"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.words);
        std::vector<Press> presses = Enters(kToChoice);
        if (way.down) presses.push_back({440, kDown});
        for (int f : kToSpar) presses.push_back({f, kEnter});
        for (int f : {880, 920}) presses.push_back({f, kEnter});
        const std::string log =
            RunStory(5000, PressScript(presses) + Chord(kShift, way.chord_key, 840));
        EXPECT_NE(log.find(std::string("Test: the last script thread ended; ") + way.words),
                  std::string::npos)
            << log;
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }
}

// The battle's frame with its debug overlay (Ctrl+T): the field, the player and the status
// column (none of the stage's units yet), the camera, cursor, player and frame-rate lines of
// the overlay. The battle logs what it runs without.
TEST_F(SampleGameTest, TheBattleFrameWithTheDebugOverlay) {
    const std::string shot = (game_ / "battle.png").string();
    std::vector<Press> presses = Enters(kToChoice);
    for (int f : kToSpar) presses.push_back({f, kEnter});
    const std::string log = RunStory(840, PressScript(presses) + Chord(kCtrl, kKeyT, 825), shot);
    EXPECT_TRUE(Matches(shot, "battle_overlay"));
    // The player, the stage's enemies, boss and item are built (and out of the first view).
    EXPECT_EQ(log.find("the player unit is not part of this build"), std::string::npos);
    EXPECT_EQ(log.find("units of the stage are not part of this build"), std::string::npos);
    EXPECT_EQ(log.find("::Create error"), std::string::npos);
}

// The spar's field through the battle camera: at the first zone's start, and once the view
// director has scrolled the camera up the stage.
TEST_F(SampleGameTest, TheBattleFieldScrollsUnderTheCamera) {
    std::vector<Press> presses = Enters(kToChoice);
    for (int f : kToSpar) presses.push_back({f, kEnter});
    for (const auto& [frames, golden] : std::vector<std::pair<int, const char*>>{
             {840, "battle_field_start"}, {1080, "battle_field_scrolled"}}) {
        const std::string shot = (game_ / (std::string(golden) + ".png")).string();
        const std::string log = RunStory(frames, PressScript(presses), shot);
        EXPECT_TRUE(Matches(shot, golden)) << golden;
        EXPECT_EQ(log.find("Field::Load"), std::string::npos) << log;
    }
}

// The spar's frame at 900 with the view at rest (the look-at point held within the field),
// the reference of the pictures below.
constexpr int kSparAtRest = 900;

// The presses from the story's start to the spar's first line.
std::vector<Press> ToSpar() {
    std::vector<Press> presses;
    for (int f : kToChoice) presses.push_back({f, kEnter});
    for (int f : kToSpar) presses.push_back({f, kEnter});
    return presses;
}

// The spar's frame paused and mid-quake, each against the frame at rest: the pause key
// (Escape) dims the battle through its pause fade, the field shown at half; Ctrl+Q (with the
// spar's debug switch) shakes the camera for a second, the picture taken a few steps in.
TEST_F(SampleGameTest, TheBattleFramePausedAndMidQuake) {
    const std::string rest_shot = (game_ / "battle_at_rest.png").string();
    RunStory(kSparAtRest, PressScript(ToSpar()), rest_shot);
    EXPECT_TRUE(Matches(rest_shot, "battle_at_rest"));
    const std::optional<vorn_test::Picture> rest = vorn_test::ReadPng(rest_shot);
    ASSERT_TRUE(rest) << "no picture was captured";
    struct Case {
        const char* golden;
        std::string input;
        bool dimmed;
    };
    const Case cases[] = {
        {"battle_paused", PressScript({{kSparAtRest - 10, kEscape}}), true},
        {"battle_quake", Chord(kCtrl, kKeyQ, kSparAtRest - 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string shot = (game_ / (std::string(c.golden) + ".png")).string();
        const std::string log = RunStory(kSparAtRest, PressScript(ToSpar()) + c.input, shot);
        EXPECT_TRUE(Matches(shot, c.golden));
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
        const std::optional<vorn_test::Picture> picture = vorn_test::ReadPng(shot);
        ASSERT_TRUE(picture);
        const double level = MeanLevel(*picture), rest_level = MeanLevel(*rest);
        if (c.dimmed) {
            EXPECT_LT(level, rest_level * 0.75) << level << " against " << rest_level;
        } else {
            // The same field from a shaken camera: as bright, but moved.
            EXPECT_NEAR(level, rest_level, rest_level * 0.1);
            EXPECT_GT(PixelsApart(*picture, *rest), 2000u);
        }
    }
}

// Mid-fade: the stage's brightness range (z 30 to 42, down to 70 %) dims the field through
// its lighting as the view scrolls through it; at 1250 the view is half-way through, the
// field darker than at rest and lighter than the range's end.
TEST_F(SampleGameTest, TheFieldDimsMidWayThroughTheStagesBrightnessRange) {
    const std::string shot = (game_ / "battle_mid_fade.png").string();
    const std::string log = RunStory(1250, PressScript(ToSpar()), shot);
    EXPECT_TRUE(Matches(shot, "battle_mid_fade"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    const std::optional<vorn_test::Picture> picture = vorn_test::ReadPng(shot);
    const std::optional<vorn_test::Picture> rest =
        vorn_test::ReadPng(std::string(VORN_E2E_GOLDEN) + "/battle_at_rest.png");
    ASSERT_TRUE(picture && rest);
    const double level = MeanLevel(*picture), rest_level = MeanLevel(*rest);
    // Half-way the lighting is at about 85 %; the range's end (70 %) leaves the picture at
    // about 74 % of the one at rest.
    EXPECT_LT(level, rest_level * 0.93) << level << " against " << rest_level;
    EXPECT_GT(level, rest_level * 0.78) << level << " against " << rest_level;
}

// A player who presses anything: keys of the game and the window (Enter, arrows, Space,
// Escape, Backspace, paging, skip and auto, F1, Pause, the options pages), pointer moves
// (also onto the menu bar's edge), clicks and wheel turns, and now and then the spar's
// winning keys. The story still ends, by one way or the other, and the log stays clean.
TEST_F(SampleGameTest, RandomInputPlaysThroughToAnEnd) {
    const int keys[] = {0x1C, 0xD0, 0xC8, 0xCB, 0xCD, 0x3D, 0x58, 0x39, 0x01,
                        0x0E, 0xC9, 0xD1, 0x2C, 0x3B, 0xC5, 0x42, 0x43, 0x1D};
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        std::ostringstream input;
        for (int f = 10; f < 6000; f += 4) {
            const int r = below(100);
            if (r < 20) {
                const int key = keys[below(static_cast<int>(std::size(keys)))];
                input << f << " key " << key << "\n"
                      << f + 1 + below(30) << " keyup " << key << "\n";
            } else if (r < 40) {
                input << f << " move " << below(161) - 80 << " " << below(161) - 80 << "\n";
            } else if (r < 50) {
                const int button = below(2);
                input << f << " button " << button << "\n"
                      << f + 2 << " buttonup " << button << "\n";
            } else if (r < 55) {
                input << f << " wheel " << (below(2) ? 1 : -1) << "\n";
            }
            // The spar needs its debug keys to end: Shift+Home now and then.
            if ((f - 10) % 200 == 0) input << Chord(kShift, kHome, f + 1);
        }
        const std::string log = RunStory(6000, input.str());
        EXPECT_NE(log.find("Test: the last script thread ended"), std::string::npos) << log;
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }
}

// The typed word opens the variable viewer over the game window, with the words' names and
// comments from the sample's "variable.txt" and their values: after one play to an end, the
// count of endings seen (a system word, kept in slot 20 across runs) is 1. The viewer works
// only in a window and with its setting on, so the runs have a settings file of their own,
// and the picture is the window as shown (the viewer is no part of the game's back buffer).
TEST_F(SampleGameTest, TheVariableViewerListsTheWordsWithTheirValues) {
    const fs::path config = game_ / "config";
    fs::create_directories(config / "Quillmoor" / "vorn");
    std::ofstream(config / "Quillmoor" / "vorn" / "settings")
        << "VORNREG 1\nkey Software\\Quillmoor\\vorn\\main\n"
           "value Fullscreen 4 %00%00%00%00\nvalue VariableViewer 4 %01%00%00%00\nend\n";
    const std::string windowed = "XDG_CONFIG_HOME='" + config.string() + "'";
    std::vector<Press> presses = Enters(kToChoice);
    for (int f : kToSpar) presses.push_back({f, kEnter});
    for (int f : {880, 920}) presses.push_back({f, kEnter});
    const std::string story =
        RunStory(5000, PressScript(presses) + Chord(kShift, kHome, 840), "", windowed);
    ASSERT_NE(story.find("Test: the last script thread ended"), std::string::npos) << story;

    const std::string shot = (game_ / "viewer.png").string();
    const std::string log =
        RunStory(60, "20 char mdyilcby\n", shot, windowed + " VORN_TEST_CAPTURE_WINDOW=1");
    EXPECT_TRUE(Matches(shot, "variable_viewer"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

}  // namespace
