// End-to-end runs of the special moves in the spar, each set off by its typed word while the
// battle is paused, whatever the player's race: the strikes mid-way, the ice burst's crystals
// shattering, the ball ring's white flash, and the battle running on, bright again, once a
// move is over.

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kEscape = 0x01;
// The battle is in play from here (frames counted from the start button).
constexpr int kInPlay = 850;
// The pause ends and the move's clock starts; frames are 20 ms of game time.
constexpr int kMoveStart = kInPlay + 30;
constexpr int AtMoveAge(double seconds) {
    return kMoveStart + static_cast<int>(seconds * 50 + 0.5);
}

struct Moment {
    const char* golden;
    const char* word;
    double age;  // of the move, in seconds
};

// The frames where each picture shows its effect plainly.
const Moment kMoments[] = {
    // Thunder's bolts rain round the player.
    {"special_thunder_strike", "thunder", 2.0},
    // The burst's crystals fly out from the player with their sparks and winds.
    {"special_ice_crystals", "iceburst", 2.1},
    // The burst over: every crystal broken into its pieces.
    {"special_ice_shatter", "iceburst", 2.7},
    // The monsters' rows cross the board both ways, streaks and puffs behind them.
    {"special_monster_strike", "monsters", 2.3},
    // The horde's figures stream over the player, their blasts among them.
    {"special_horde_strike", "horde", 2.3},
    // The ball ring's blast flashes the whole screen white.
    {"special_ball_ring_flash", "ballring", 7.2},
    // Once a move and its flash are over the field is bright again and the battle runs on:
    // the board scrolls and the spirits come in.
    {"special_thunder_over", "thunder", 4.5},
    {"special_ball_ring_over", "ballring", 11.0},
};

// Test names and failure messages show the picture's name.
void PrintTo(const Moment& m, std::ostream* out) {
    *out << m.golden;
}

class SpecialMovesTest : public SampleGameTest, public ::testing::WithParamInterface<Moment> {
  protected:
    // The story's presses up to the spar; once it is in play, paused, `word` typed and the
    // pause ended at kMoveStart.
    static std::string SetOff(const std::string& word) {
        std::vector<Press> presses = Enters(kToChoice);
        for (int f : kToSpar) presses.push_back({f, kEnter});
        presses.push_back({kInPlay, kEscape});
        presses.push_back({kMoveStart, kEscape});
        std::ostringstream typed;
        typed << kInPlay + 10 << " char " << word << "\n";
        return PressScript(presses) + typed.str();
    }
};

TEST_P(SpecialMovesTest, ThePictureMidWay) {
    const Moment& m = GetParam();
    const std::string shot = (game_ / (std::string(m.golden) + ".png")).string();
    const std::string log = RunStory(AtMoveAge(m.age), SetOff(m.word), shot);
    EXPECT_TRUE(Matches(shot, m.golden));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Moves, SpecialMovesTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return std::string(info.param.golden);
                         });

}  // namespace
