// End-to-end runs of the spar by the river with its player, driven by key events through the
// battle's default bindings (arrows, Z, X; the debug chords of the spar): the player in each
// motion of its board skin (walking and leaning as it is steered, the pole's swing, the fall),
// the head-up display's score and hi-score beside it, the shots a held Z fires, a loss that
// the "ZakoLose" question ends with result 3, and the hi-score file read back after the
// battle, both by our lister and by the next battle's display.

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kLeft = 0xCB, kKeyZ = 0x2C, kKeyX = 0x2D, kKeyL = 0x26;
// The battle is in play from here (frames counted from the start button).
constexpr int kInPlay = 850;

// The default hi-score tables of the sample's "BtScore.dat", as the lister prints them.
constexpr char kDefaultHiScores[] =
    "  difficulty 0, totals:\n"
    "        1    50000  race 0, chosen 0\n"
    "        2    30000  race 0, chosen 0\n"
    "        3    10000  race 0, chosen 0\n"
    "  difficulty 1, totals:\n"
    "        1    80000  race 0, chosen 0\n"
    "        2    50000  race 0, chosen 0\n"
    "        3    20000  race 0, chosen 0\n"
    "  difficulty 2, totals:\n"
    "        1   120000  race 0, chosen 0\n"
    "        2    80000  race 0, chosen 0\n"
    "        3    40000  race 0, chosen 0\n";

class SparTest : public SampleGameTest {
  protected:
    // A key held from `frame` for `frames` frames.
    static std::string Hold(int key, int frame, int frames) {
        std::ostringstream input;
        input << frame << " key " << key << "\n" << frame + frames << " keyup " << key << "\n";
        return input.str();
    }

    // The story's presses up to the spar, whose last press starts the battle.
    static std::string ToSpar() {
        std::vector<Press> presses = Enters(kToChoice);
        for (int f : kToSpar) presses.push_back({f, kEnter});
        return PressScript(presses);
    }
};

// The player in each motion of its skin, at the frame the run ends on: walking up the
// stage leant left while Left is held (the view follows it), the swing a tap of X starts,
// and the fall the debug chord Shift+L (the player's life to 0) starts, held once down.
TEST_F(SparTest, ThePlayerInEachMotionOfItsSkin) {
    const struct {
        const char* golden;
        std::string input;
        int frames;
    } motions[] = {
        {"battle_player_walk", Hold(kLeft, kInPlay, 20), kInPlay + 25},
        {"battle_player_swing", Hold(kKeyX, kInPlay, 2), kInPlay + 6},
        {"battle_player_down", Chord(kShift, kKeyL, kInPlay), kInPlay + 40},
    };
    for (const auto& m : motions) {
        SCOPED_TRACE(m.golden);
        const std::string shot = (game_ / (std::string(m.golden) + ".png")).string();
        const std::string log = RunStory(m.frames, ToSpar() + m.input, shot);
        EXPECT_TRUE(Matches(shot, m.golden));
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }
}

// A held Z fires the volleys of shot level 0 (the attack table's effects 1000 and 1010):
// every volley is made as an effect unit, so nothing about them is logged.
TEST_F(SparTest, AHeldAttackFiresItsVolleys) {
    const std::string log = RunStory(kInPlay + 30, ToSpar() + Hold(kKeyZ, kInPlay, 25));
    EXPECT_EQ(log.find("(Effect:1000)"), std::string::npos) << log;
    EXPECT_EQ(log.find("(Effect:1010)"), std::string::npos) << log;
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

// The player brought down (Shift+L) lies in its fall, then the battle asks "ZakoLose"
// whether to go on; "放弃" (Down, then Enter) gives up, and the battle ends with result 3
// in word 9 (word 14 holds the answer), after which the story plays to its end. The first
// battle of the tree wrote the default hi-scores: our lister reads them back from slot 80,
// and so does the next battle, whose display shows the best total beside a score of 0.
TEST_F(SparTest, ALossEndsTheBattleWithResult3AndTheHiScoresAreReadBack) {
    std::vector<Press> answers = {{kInPlay + 150, kEnter},
                                  {kInPlay + 190, kDown},
                                  {kInPlay + 210, kEnter},
                                  {kInPlay + 260, kEnter},
                                  {kInPlay + 300, kEnter}};
    const std::string lost =
        RunStory(5000, ToSpar() + Chord(kShift, kKeyL, kInPlay) + PressScript(answers));
    EXPECT_NE(
        lost.find("Test: the last script thread ended; words 9-21: 3 1 1 0 0 1 0 1 0 0 0 1 2"),
        std::string::npos)
        << lost;
    EXPECT_NE(lost.find("HiScore loaded. Error! Cant load hiscore file."), std::string::npos)
        << "the tree's first battle";
    EXPECT_EQ(Unexpected(lost), std::vector<std::string>{});

    const std::string file = (game_ / "save" / "save80.dat").string();
    EXPECT_EQ(Output("'" VORN_SAVELIST "' --hiscores '" + file + "'"),
              file + ":\n" + kDefaultHiScores);

    const std::string shot = (game_ / "battle_player_hud.png").string();
    const std::string again = RunStory(kInPlay + 10, ToSpar(), shot);
    EXPECT_EQ(again.find("HiScore loaded."), std::string::npos) << "read back without a word";
    EXPECT_TRUE(Matches(shot, "battle_player_hud"));
}

}  // namespace
