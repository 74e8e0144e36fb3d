// The player's voices over explicit times: the gaps of each row, voices that play once a
// battle, the state rule, the speaker's switches, the races that shout instead of speaking,
// and the delay queue. The sound manager plays into a pulled mixer on the test's clock.
#include "battle/units/unit_voices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_sound.h"
#include "battle/units/unit.h"
#include "tests/foundation/sound_fixture.h"

namespace {

class UnitVoicesTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        BattleSoundManager::SetDuplicationAvailable(true);
        // A short tone for every voice of the stem "Sy" and the two shouts.
        for (int v = 1; v <= kVoiceCount; ++v) {
            char name[32];
            std::snprintf(name, sizeof name, "voice\\SyB_%03d.mp3", v);
            WriteTone(name, 441);
        }
        WriteTone("sound\\sb080.wav", 441);
        WriteTone("sound\\sb081.wav", 441);
        sounds = std::make_unique<BattleSoundManager>(BattleSoundLinks{
            [this] { return clock; }, [] { return 10000; }, [this] { return voiceVolume; },
            [this](const char* name) { return std::string(name).rfind(speaker, 0) == 0; }});
        race.id = 1;
        race.nameCode = "Sy";
    }
    void TearDown() override {
        sounds.reset();
        SoundTest::TearDown();
    }

    bool Play(int32_t voice, int32_t state = kUnitActive, const double* delay = nullptr) {
        return voices.Play(sounds.get(), state, &race, voice, delay);
    }

    std::unique_ptr<BattleSoundManager> sounds;
    UnitVoices voices;
    RaceRecord race;
    uint32_t clock = 1000;
    int32_t voiceVolume = 10000;
    std::string speaker = "Sy";
};

TEST_F(UnitVoicesTest, GapsDecideWhichVoicesAreHeard) {
    struct Request {
        uint32_t at;  // ms after the case's start
        int32_t voice;
        bool heard;
        int32_t state = kUnitActive;
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
        uint32_t start = 1000;
    };
    const Case cases[] = {
        {"voices 1-3 play once a battle",
         {{0, 1, true},
          {200, 2, true},
          {400, 3, true},
          {900000, 1, false},
          {900200, 2, false},
          {900400, 3, false}}},
        {"a voice again only after its own gap",
         {{0, 5, true},
          {300, 5, false},
          {301, 5, true},
          {301 + 4000, 4, true},
          {301 + 8000, 4, false},
          {301 + 8001, 4, true}}},
        {"a second voice within 100 ms only when never played",
         {{0, 5, true}, {50, 6, true}, {1000, 5, true}, {1100, 6, false}, {1101, 6, true}}},
        {"only while active, but voice 7 in every state",
         {{0, 5, false, kUnitDying},
          {0, 7, true, kUnitDying},
          {1001, 7, true, kUnitStarting},
          {2000, 5, true},
          {2001, 7, false, kUnitRemoved}}},
        {"gaps are measured across the clock's wrap",
         {{0, 5, true}, {200, 5, false}, {400, 5, true}},
         0xFFFFFF00u},
        {"numbers outside 1-13 play nothing", {{0, 0, false}, {0, 14, false}, {0, -1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voices = UnitVoices{};
        sounds->Clear();
        for (const Request& r : c.requests) {
            clock = c.start + r.at;
            EXPECT_EQ(Play(r.voice, r.state), r.heard) << "voice " << r.voice << " at " << r.at;
        }
    }
    // The name is made once and kept.
    EXPECT_EQ(voices.names.size(), 0u);
    Play(9);
    EXPECT_EQ(voices.names.at(9), "SyB_009");
}

TEST_F(UnitVoicesTest, SwitchesAndRacesChooseWhatSpeaks) {
    // Races 3 and 4 shout the fixed sounds 6 and 7; races other than 1-4 are silent.
    struct Case {
        int32_t race;
        bool heard;
        int32_t fixedPool;  // 0: none
    } cases[] = {{1, true, 0}, {2, true, 0},  {3, true, 6},
                 {4, true, 7}, {0, false, 0}, {5, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.race);
        voices = UnitVoices{};
        sounds->Clear();
        race.id = c.race;
        EXPECT_EQ(Play(5), c.heard);
        EXPECT_EQ(voices.played[5], c.heard);
        EXPECT_EQ(sounds->fixedPools.count(c.fixedPool), c.fixedPool ? 1u : 0u);
    }
    race.id = 1;

    // A speaker switched off or no voice volume: nothing plays and nothing counts as played,
    // so the voice is heard as soon as it is allowed again.
    voices = UnitVoices{};
    speaker = "Zz";
    EXPECT_FALSE(Play(5));
    EXPECT_FALSE(voices.played[5]);
    speaker = "Sy";
    voiceVolume = 0;
    race.id = 3;
    EXPECT_FALSE(Play(5)) << "the shouts are voices too";
    race.id = 1;
    EXPECT_FALSE(Play(5));
    voiceVolume = 10000;
    EXPECT_TRUE(Play(5));

    // No sound manager or no race: silent, never a crash.
    EXPECT_FALSE(voices.Play(nullptr, kUnitActive, &race, 6, nullptr));
    EXPECT_FALSE(voices.Play(sounds.get(), kUnitActive, nullptr, 6, nullptr));
}

TEST_F(UnitVoicesTest, DelayedVoicesWaitInTheirQueue) {
    // Not positive, not a number or no delay at all: now.
    const double zero = 0, negative = -1, nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(Play(4, kUnitActive, &zero));
    clock += 500;
    EXPECT_TRUE(Play(5, kUnitActive, &negative));
    clock += 500;
    EXPECT_TRUE(Play(6, kUnitActive, &nan));
    EXPECT_TRUE(voices.queue.empty());

    // Queued even while voices are off; the switch counts when the voice comes due.
    voices = UnitVoices{};
    speaker = "Zz";
    const double soon = 0.05, later = 0.2;
    EXPECT_TRUE(Play(9, kUnitActive, &soon));
    EXPECT_TRUE(Play(10, kUnitActive, &later));
    EXPECT_TRUE(Play(11, kUnitActive, &soon));
    EXPECT_FALSE(voices.played[9]);
    voices.RunQueue(sounds.get(), kUnitActive, &race, 0.03);
    EXPECT_EQ(voices.queue.size(), 3u);
    speaker = "Sy";
    voices.RunQueue(sounds.get(), kUnitActive, &race, 0.03);
    // 9 and 11 were due together: both play (never played before), and the later one waits
    // in its place.
    EXPECT_TRUE(voices.played[9]);
    EXPECT_TRUE(voices.played[11]);
    ASSERT_EQ(voices.queue.size(), 1u);
    EXPECT_EQ(voices.queue[0].voice, 10);
    EXPECT_NEAR(voices.queue[0].remaining, 0.14, 1e-9);
    // A voice that comes due while the unit is dying obeys the state rule then.
    voices.RunQueue(sounds.get(), kUnitDying, &race, 0.2);
    EXPECT_TRUE(voices.queue.empty());
    EXPECT_FALSE(voices.played[10]);
}

}  // namespace
