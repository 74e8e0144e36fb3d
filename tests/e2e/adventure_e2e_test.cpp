// End-to-end runs of the sample game: the real vorn on a copy of the game tree, headless,
// every frame 20 ms of game time, driven by key events. Pictures of a text page (speaker,
// face, ruby, a stand picture and the mascot), of a stand's blink, of a cross-fade halfway
// and of the choice menu over two stands are compared with references (VORN_UPDATE_GOLDEN=1
// writes them anew); both ways through the choice reach the end, the way taken shows in the
// game words, and nothing but the known missing parts is logged; neither is it after random
// keys, pointer moves, clicks and wheel turns.

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

TEST_F(SampleGameTest, ATextPageWithSpeakerFaceAndRuby) {
    const std::string shot = (game_ / "text_page.png").string();
    Run(200, Enters({150}), shot);
    EXPECT_TRUE(Matches(shot, "text_page"));
}

TEST_F(SampleGameTest, AClickOverBetweenTwoFramesTurnsThePageAsEnterDoes) {
    const std::string shot = (game_ / "click_page.png").string();
    RunInput(kStoryStart + 200, FromTitle("150 button 0\n150 buttonup 0\n"), shot);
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

TEST_F(SampleGameTest, EachWayThroughTheChoiceReachesTheEnd) {
    struct Way {
        bool down;
        const char* ending;  // word 20
    } ways[] = {{false, "1"}, {true, "2"}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.ending);
        std::vector<Press> presses = Enters(kToChoice);
        if (way.down) presses.push_back({440, kDown});
        for (int f : {450, 530, 570, 610, 650, 690, 730, 770, 810, 850})
            presses.push_back({f, kEnter});
        const std::string log = Run(5000, presses);
        // Words 9 to 20: the last choice's index and value (the closing question's first
        // option), the music track, ..., the ending.
        const std::string words = way.down ? "words 9-20: 0 0 1 0 0 0 0 0 0 0 0 2"
                                           : "words 9-20: 0 0 1 0 0 0 0 0 0 0 0 1";
        EXPECT_NE(log.find("Test: the last script thread ended; " + words), std::string::npos)
            << log;
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }
}

// A player who presses anything: keys of the game and the window (Enter, arrows, Space,
// Escape, Backspace, paging, skip and auto, F1, Pause, the options pages), pointer moves
// (also onto the menu bar's edge), clicks and wheel turns. The story still ends, by one way
// or the other, and the log stays clean.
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
        }
        const std::string log = RunInput(kStoryStart + 6000, FromTitle(input.str()));
        EXPECT_NE(log.find("Test: the last script thread ended"), std::string::npos) << log;
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }
}

}  // namespace
