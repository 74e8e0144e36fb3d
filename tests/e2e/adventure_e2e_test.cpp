// End-to-end runs of the sample game: the real vorn on a copy of the game tree, headless,
// every frame 20 ms of game time, driven by key events. Pictures of a text page (speaker,
// face, ruby, a stand picture and the mascot), of a stand's blink, of a cross-fade halfway
// and of the choice menu over two stands are compared with references (VORN_UPDATE_GOLDEN=1
// writes them anew), and one of the battle frame with its debug overlay; both ways through the
// choice and the spar reach the end, the way taken and the spar's result show in the game
// words, and nothing but the known missing parts is logged; neither is it after random keys,
// pointer moves, clicks and wheel turns. In a window the typed word opens the variable viewer.

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kCtrl = 0x1D, kKeyT = 0x14;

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
    EXPECT_NE(log.find("BATTLESYSTEM: the 4 units of the stage are not part of this build."),
              std::string::npos);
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
