// End-to-end runs of the spar's enemies, driven by key events: the lantern spirits come in at
// the top of the view and walk their paths wearing their skins while the player's shots fly
// up the board.

#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kKeyZ = 0x2C, kKeyC = 0x2E;
// The battle is in play from here (frames counted from the start button).
constexpr int kInPlay = 850;

class SparEnemiesTest : public SampleGameTest {
  protected:
    // The story's presses up to the spar, whose last press starts the battle, and Z held
    // from the moment the battle is in play.
    static std::string ToSparFiring() {
        std::vector<Press> presses = Enters(kToChoice);
        for (int f : kToSpar) presses.push_back({f, kEnter});
        std::ostringstream fire;
        fire << kInPlay << " key " << kKeyZ << "\n";
        return PressScript(presses) + fire.str();
    }
};

// Nearly three seconds in, the first spirit has come in at the top left and bobs along its
// path across the board (its skin drawn where it stands), and the volleys of a held Z are in
// flight between the player and it; nothing is logged.
TEST_F(SparEnemiesTest, ASpiritOnItsPathAndTheShotsInFlight) {
    const std::string shot = (game_ / "battle_spirit_and_shots.png").string();
    const std::string log = RunStory(kInPlay + 140, ToSparFiring(), shot);
    EXPECT_TRUE(Matches(shot, "battle_spirit_and_shots"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

// Eight seconds of held fire bring the first spirits down: the kills pay the player (the
// score reads 350), what they dropped drifts down the board and the boss comes in at the top.
TEST_F(SparEnemiesTest, HeldFireKillsSpiritsAndScores) {
    const std::string shot = (game_ / "battle_spirits_scored.png").string();
    const std::string log = RunStory(kInPlay + 400, ToSparFiring(), shot);
    EXPECT_TRUE(Matches(shot, "battle_spirits_scored"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

// C sets off the player's special move: the battle holds still, the field darkens and the
// move's cut-in crosses the screen before its strike.
TEST_F(SparEnemiesTest, TheSpecialMoveDarkensTheFieldUnderItsCutIn) {
    const std::string shot = (game_ / "battle_special_move.png").string();
    const std::string input = ToSparFiring() + PressScript({{kInPlay + 60, kKeyC}});
    const std::string log = RunStory(kInPlay + 90, input, shot);
    EXPECT_TRUE(Matches(shot, "battle_special_move"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

}  // namespace
