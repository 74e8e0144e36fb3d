// End-to-end runs of the spar's battle effects caught mid-flight, driven by key events: the
// boss's beam sweeping across the player, its ring of homing bullets bending towards the
// player, the damage numbers over the hit boss and the lightning of the player's special move.
// Each run's log stays clean: a missing picture of an effect or a fault of the boss's programs
// would be logged while the picture might still look plausible.

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kKeyZ = 0x2C, kKeyC = 0x2E;
// The battle is in play from here (frames counted from the start button); the boss's
// announcement stands from about 1140 until a press.
constexpr int kInPlay = 850, kBossAnnounced = 1300;

class BattleEffectsTest : public SampleGameTest {
  protected:
    // The story's presses up to the spar, whose last press starts the battle, then `more`,
    // and Z held from the moment the battle is in play (let go at `release` when given).
    static std::string Firing(const std::vector<Press>& more, int release = 0) {
        std::vector<Press> presses = Enters(kToChoice);
        for (int f : kToSpar) presses.push_back({f, kEnter});
        presses.insert(presses.end(), more.begin(), more.end());
        std::ostringstream fire;
        fire << kInPlay << " key " << kKeyZ << "\n";
        if (release) fire << release << " keyup " << kKeyZ << "\n";
        return PressScript(presses) + fire.str();
    }
    // Up to the boss, its announcement read on; with `cease`, Z is let go just after, so that
    // the boss plays its patterns at full life.
    static std::string ToBoss(bool cease) {
        return Firing({{kBossAnnounced, kEnter}}, cease ? kBossAnnounced + 10 : 0);
    }

    // A run of `frames` whose last picture must match the golden `name`, with nothing
    // unexpected in its log.
    void Expect(const std::string& name, int frames, const std::string& input) {
        const std::string shot = (game_ / (name + ".png")).string();
        const std::string log = RunStory(frames, input, shot);
        EXPECT_TRUE(Matches(shot, name));
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }
};

// The boss's fan ends in a beam from the boss that sweeps across the still player: caught
// just before it reaches the player, the beam's root flashing at the boss.
TEST_F(BattleEffectsTest, TheBossBeamMidSweep) {
    Expect("battle_boss_beam", 1550, ToBoss(true));
}

// The boss's ring of bullets, shot round about it, each bending towards the player: their
// trails curve down the board.
TEST_F(BattleEffectsTest, TheRingsHomingBulletsCurveTowardsThePlayer) {
    Expect("battle_homing_bullets", 1830, ToBoss(true));
}

// Held fire on the boss: each shot that lands shows its damage, a 5, over the boss.
TEST_F(BattleEffectsTest, DamageNumbersOverTheHitBoss) {
    Expect("battle_damage_numbers", 1640, ToBoss(false));
}

// C sets off the thunder move; when its cut-in has passed, its bolts of lightning strike
// round the player and flicker.
TEST_F(BattleEffectsTest, TheThunderMovesLightningMidStrike) {
    Expect("battle_lightning", 1040, Firing({{950, kKeyC}}));
}

}  // namespace
