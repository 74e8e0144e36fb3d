/*
 * Asks a battle sound manager for sounds by number, by name or as a voice, and checks the pools
 * and the device's buffers afterwards. The manager gets its clock, volumes and enabled speaker
 * through callbacks that read fixture fields, so a test changes them by plain assignment. Two
 * times run apart: clock_ feeds the retrigger guard, while Render and Advance move the playback,
 * and a test that needs sounds to end and then start again moves both. Requests marked as once go
 * past the pools.
 */
#include "battle/stage/battle_sound.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/foundation/sound_fixture.h"

namespace {

class BattleSoundTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        // The switch is static and so shared by every manager. It is set here and again in
        // TearDown because one test leaves it off.
        BattleSoundManager::SetDuplicationAvailable(true);
        // One second each: a started buffer still plays through every test's requests.
        WriteTone("sound\\sa001.wav", 44100);
        WriteTone("sound\\sb081.wav", 44100);
        WriteTone("sound\\hit.wav", 44100);
        // Voices are recognised by their content: a WAVE file under an .mp3 name plays.
        WriteTone("voice\\Sy0001.mp3", 44100);
        // The callbacks hold this and read the fields at the time of each call, so the manager
        // must not outlive the fixture. The last one is a starts-with test: with "Sy" enabled,
        // "Sy0001" passes and "Lf0001" does not.
        manager_ = std::make_unique<BattleSoundManager>(BattleSoundLinks{
            [this] { return clock_; }, [this] { return soundVolume_; },
            [this] { return voiceVolume_; },
            [this](const char* name) { return std::string(name).rfind(enabledSpeaker_, 0) == 0; }});
    }
    void TearDown() override {
        // The reverse order of SetUp: the manager lets go of its buffers before the base fixture
        // is torn down.
        manager_.reset();
        BattleSoundManager::SetDuplicationAvailable(true);
        SoundTest::TearDown();
    }

    // Lists the buffers in queue order, front first, so that comparing two lists shows whether a
    // buffer moved. The pointers are borrowed and can be null, which Playing allows for.
    static std::vector<DSSound*> Buffers(const SoundPool& pool) {
        std::vector<DSSound*> out;
        for (const PooledSound& entry : pool.queue) out.push_back(entry.get());
        return out;
    }
    // A buffer whose status cannot be read counts as not playing. The playing bit is masked out
    // because a status can carry other bits beside it.
    static int Playing(const SoundPool& pool) {
        int playing = 0;
        for (DSSound* sound : Buffers(pool)) {
            uint32_t status = 0;
            if (sound && sound->buffer->GetStatus(&status) >= 0 &&
                (status & platform::kStatusPlaying))
                ++playing;
        }
        return playing;
    }
    static uint32_t PlayCursor(DSSound* sound) {
        // Starting at 99 keeps a failed call that leaves play untouched from passing as position
        // 0.
        uint32_t play = 99, write = 0;
        sound->GetCurrentPosition(&play, &write);
        return play;
    }
    // Uses at() so that asking for a number without a pool throws instead of adding an empty pool.
    SoundPool& Fixed(int32_t number) { return manager_->fixedPools.at(number); }

    std::unique_ptr<BattleSoundManager> manager_;
    uint32_t clock_ = 1000;
    int32_t soundVolume_ = 10000;
    int32_t voiceVolume_ = 10000;
    std::string enabledSpeaker_ = "Sy";
};

TEST_F(BattleSoundTest, TheRetriggerGuardIgnoresRequestsWithin100Ms) {
    // Request times (ms after the first) and the buffers and playing buffers after each.
    struct Step {
        uint32_t at;
        size_t buffers;
        int playing;
    };
    struct Case {
        const char* name;
        uint32_t start;
        std::vector<Step> steps;
    };
    // In the fourth case the starts are at 0, 120 and 220. The request at 60 is ignored and does
    // not move the guard; had it done so, 120 would be only 60 ms later and be ignored too.
    const Case cases[] = {
        {"50 ms apart: the second is ignored", 1000, {{0, 1, 1}, {50, 1, 1}}},
        {"150 ms apart: a second buffer beside the playing one", 1000, {{0, 1, 1}, {150, 2, 2}}},
        {"99 is too soon, 100 is not", 1000, {{0, 1, 1}, {99, 1, 1}, {100, 2, 2}}},
        {"the guard measures from the last start, not the last request",
         1000,
         {{0, 1, 1}, {60, 1, 1}, {120, 2, 2}, {180, 2, 2}, {220, 3, 3}}},
        {"the clock wraps at 32 bits", 0xFFFFFFC0u, {{0, 1, 1}, {96, 1, 1}, {150, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the pool together with its last start time. Without this the second case, which
        // also begins at 1000, would find its first request 0 ms after the start of the case
        // before.
        manager_->Clear();
        for (const Step& step : c.steps) {
            // The addition may wrap: 0xFFFFFFC0 + 96 is 0x20. An unsigned difference of the two
            // times still gives 96, which is too soon, and the step at 150 starts a buffer.
            clock_ = c.start + step.at;
            // An ignored request answers true as well, so only the buffer counts tell it from a
            // start.
            EXPECT_TRUE(manager_->Play(1, false)) << step.at;
            EXPECT_EQ(Fixed(1).queue.size(), step.buffers) << step.at;
            EXPECT_EQ(Playing(Fixed(1)), step.playing) << step.at;
        }
    }
    // Each pool keeps its own time: another sound is not held back by the first.
    manager_->Clear();
    EXPECT_TRUE(manager_->Play(1, false));
    EXPECT_TRUE(manager_->Play(7, false));
    EXPECT_TRUE(manager_->PlayUnitSound("hit", false));
    EXPECT_EQ(ds->SoundCount(), 3u);
}

TEST_F(BattleSoundTest, AStoppedBufferIsRestartedFromTheBeginning) {
    ASSERT_TRUE(manager_->Play(1, false));
    clock_ += 150;
    ASSERT_TRUE(manager_->Play(1, false));
    std::vector<DSSound*> first = Buffers(Fixed(1));
    ASSERT_EQ(first.size(), 2u);
    Render(4410);
    // Stopping a DirectSound buffer does not rewind it. The restart has to set position 0 itself,
    // or the sound would go on from the middle.
    first[0]->Stop();  // halfway: it keeps its position
    ASSERT_GT(PlayCursor(first[0]), 0u);

    clock_ += 150;
    // first[0] is stopped and first[1] still plays, so the free one is taken although the pool
    // could have grown.
    ASSERT_TRUE(manager_->Play(1, false));
    EXPECT_EQ(Buffers(Fixed(1)), (std::vector<DSSound*>{first[1], first[0]}))
        << "the restarted buffer moves to the back";
    EXPECT_EQ(PlayCursor(first[0]), 0u);
    EXPECT_EQ(Playing(Fixed(1)), 2);
    EXPECT_EQ(ds->SoundCount(), 2u) << "no buffer was made";

    // With all of them playing the pool grows by one.
    clock_ += 150;
    ASSERT_TRUE(manager_->Play(1, false));
    EXPECT_EQ(Fixed(1).queue.size(), 3u);
    EXPECT_EQ(Playing(Fixed(1)), 3);

    // Played through, every buffer is free again: the pool stays at its size.
    Advance(1500);
    // Advance plays the one-second sounds out but leaves clock_ alone, so the guard's clock is
    // moved separately.
    clock_ += 1500;
    ASSERT_TRUE(manager_->Play(1, false));
    EXPECT_EQ(Fixed(1).queue.size(), 3u);
    EXPECT_EQ(Playing(Fixed(1)), 1);
}

TEST_F(BattleSoundTest, LostBuffersLeaveThePool) {
    ASSERT_TRUE(manager_->Play(1, false));
    clock_ += 150;
    ASSERT_TRUE(manager_->Play(1, false));
    // A lost buffer is not playing either, but its contents are gone. The pool has to tell it from
    // a stopped one, or it would pick it as free and restart it.
    ds->device->ForceLoss();
    clock_ += 150;
    ASSERT_TRUE(manager_->Play(1, false));
    EXPECT_EQ(Fixed(1).queue.size(), 1u) << "both lost buffers are dropped, one is made";
    EXPECT_EQ(Playing(Fixed(1)), 1);
    EXPECT_EQ(ds->SoundCount(), 1u);
}

TEST_F(BattleSoundTest, AMissingSoundIsLoggedOnceAndPlaysNothing) {
    EXPECT_FALSE(manager_->PlayUnitSound("nothere", false));
    for (int i = 0; i < 5; ++i) {
        // Steps past the guard, so that the guard cannot be the reason why the file is looked for
        // only once.
        clock_ += 150;
        EXPECT_FALSE(manager_->PlayUnitSound("nothere", false));
    }
    EXPECT_EQ(ds->SoundCount(), 0u);
    // The log is copied before the once request further down, which keeps that request out of the
    // counts.
    const std::string log = vorn_test::ReadLog();
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        // Moving on by one character after each hit guarantees that the search ends.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("nothere.wav\"; it stays silent"), 1u) << log;
    EXPECT_EQ(count("load error."), 1u) << "the file was looked for once: " << log;

    // Played once it is looked for each time, and fails each time.
    EXPECT_FALSE(manager_->PlayUnitSound("nothere", true));

    // After Clear (the next battle) the file is looked for again.
    WriteTone("sound\\nothere.wav", 4410);
    // Clear also drops the remembered failure; otherwise the file just written would go unnoticed.
    manager_->Clear();
    EXPECT_TRUE(manager_->PlayUnitSound("nothere", false));
}

TEST_F(BattleSoundTest, RequestsThatPlayNothing) {
    struct Case {
        const char* name;
        std::function<bool(BattleSoundManager&)> request;
    };
    const Case cases[] = {
        {"number 0 once", [](BattleSoundManager& m) { return m.Play(0, true); }},
        {"number 8", [](BattleSoundManager& m) { return m.Play(8, false); }},
        {"a negative number", [](BattleSoundManager& m) { return m.Play(-1, false); }},
        {"an empty unit sound", [](BattleSoundManager& m) { return m.PlayUnitSound("", false); }},
        {"a null unit sound", [](BattleSoundManager& m) { return m.PlayUnitSound(nullptr, true); }},
        {"a speaker whose voices are off",
         [](BattleSoundManager& m) { return m.PlayNamedSound(1, "Lf0001", false); }},
        {"a voice switched off, once",
         [](BattleSoundManager& m) { return m.PlayNamedSound(1, "Lf0001", true); }},
        {"an empty voice", [](BattleSoundManager& m) { return m.PlayNamedSound(1, "", false); }},
    };
    enabledSpeaker_ = "Sy";
    for (const Case& c : cases) EXPECT_FALSE(c.request(*manager_)) << c.name;
    EXPECT_EQ(ds->SoundCount(), 0u);
    // Refused requests leave no empty pools behind, so the refusal has to come before a pool is
    // made.
    EXPECT_TRUE(manager_->fixedPools.empty());
    EXPECT_TRUE(manager_->namedPools.empty());
    EXPECT_TRUE(manager_->voicePools.empty());

    // A manager without links has no voices at all.
    BattleSoundManager bare;
    EXPECT_FALSE(bare.PlayNamedSound(1, "Sy0001", false));
    EXPECT_TRUE(bare.Play(1, false));
}

TEST_F(BattleSoundTest, LevelsFollowTheSoundAndVoiceSettings) {
    struct Case {
        int32_t sound, voice;
        int32_t soundLevel, voiceLevel;
    };
    // The level is the setting minus 10000, held between -10000 and 0: 6000 gives -4000, 12000
    // would give 2000 and is held at 0, and -5 would give -10005 and is held at -10000.
    // DirectSound counts levels in hundredths of a decibel.
    const Case cases[] = {
        {10000, 10000, 0, 0},
        {6000, 2500, -4000, -7500},
        {0, 10000, -10000, 0},
        {12000, -5, 0, -10000},  // out of range: held at the ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sound << " " << c.voice);
        // clock_ stands still in this loop, so without Clear the guard would ignore the later
        // rounds and the old levels would be read.
        manager_->Clear();
        soundVolume_ = c.sound;
        voiceVolume_ = c.voice;
        ASSERT_TRUE(manager_->Play(7, false));
        ASSERT_TRUE(manager_->PlayUnitSound("hit", false));
        ASSERT_TRUE(manager_->PlayNamedSound(3, "Sy0001", false));
        EXPECT_EQ(VolumeOf(Buffers(Fixed(7))[0]), c.soundLevel);
        EXPECT_EQ(VolumeOf(Buffers(manager_->namedPools.at("hit"))[0]), c.soundLevel);
        EXPECT_EQ(VolumeOf(Buffers(manager_->voicePools.at({3, "Sy0001"}))[0]), c.voiceLevel);
    }

    // A reused buffer takes the level of its new start.
    manager_->Clear();
    soundVolume_ = 10000;
    ASSERT_TRUE(manager_->Play(1, false));
    DSSound* sound = Buffers(Fixed(1))[0];
    // Stopped by hand so that the next request reuses this buffer; if it still played, a second
    // one would be made.
    sound->Stop();
    soundVolume_ = 5000;
    clock_ += 150;
    ASSERT_TRUE(manager_->Play(1, false));
    EXPECT_EQ(Buffers(Fixed(1)), std::vector<DSSound*>{sound});
    EXPECT_EQ(VolumeOf(sound), -5000);
}

TEST_F(BattleSoundTest, VoicesArePooledByNumberAndName) {
    ASSERT_TRUE(manager_->PlayNamedSound(1, "Sy0001", false));
    ASSERT_TRUE(manager_->PlayNamedSound(2, "Sy0001", false)) << "another number, its own pool";
    // The clock has not moved since the first request. This one falls to the guard of pool (1,
    // "Sy0001") and still answers true, while number 2 was not held back.
    ASSERT_TRUE(manager_->PlayNamedSound(1, "Sy0001", false)) << "ignored";
    EXPECT_EQ(manager_->voicePools.size(), 2u);
    EXPECT_EQ(ds->SoundCount(), 2u);
    // The voice folder, not the sound folder: the same name there is missing.
    EXPECT_FALSE(manager_->PlayUnitSound("Sy0001", false));
}

TEST_F(BattleSoundTest, OnceBypassesThePoolsAndTheGuard) {
    soundVolume_ = 7000;
    EXPECT_TRUE(manager_->Play(1, true));
    // Same sound at the same clock time: a guarded request would have made no second buffer.
    EXPECT_TRUE(manager_->Play(1, true));
    EXPECT_TRUE(manager_->PlayNamedSound(1, "Sy0001", true));
    EXPECT_TRUE(manager_->fixedPools.empty());
    EXPECT_TRUE(manager_->voicePools.empty());
    ASSERT_EQ(ds->SoundCount(), 3u);
    // The sounds stand in order of creation: 7000 - 10000 gives -3000 for the first, and the third
    // is the voice, whose setting is still 10000.
    EXPECT_EQ(VolumeOf(ds->sounds[0]), -3000);
    EXPECT_EQ(VolumeOf(ds->sounds[2]), 0) << "the voice volume";
    Advance(2500);
    EXPECT_EQ(ds->SoundCount(), 0u) << "sounds played once delete themselves";
}

TEST_F(BattleSoundTest, WithoutDuplicationTheFileIsLoadedAgain) {
    // The file goes after the first load: only a duplicate can overlap the sound then.
    for (const bool duplication : {true, false}) {
        SCOPED_TRACE(duplication);
        // Written anew in each round, since the round before removed it.
        WriteTone("sound\\hit.wav", 44100);
        manager_->Clear();
        BattleSoundManager::SetDuplicationAvailable(duplication);
        ASSERT_TRUE(manager_->PlayUnitSound("hit", false));
        // With the file gone a duplicate of the loaded buffer still works, but a second load
        // fails. That request then answers false and the pool keeps its single buffer.
        std::filesystem::remove(vorn_test::GameDir() + "sound/hit.wav");
        clock_ += 150;
        EXPECT_EQ(manager_->PlayUnitSound("hit", false), duplication);
        EXPECT_EQ(manager_->namedPools.at("hit").queue.size(), duplication ? 2u : 1u);
    }
}

TEST_F(BattleSoundTest, ClearReleasesEveryBufferAndSurvivesAGoneDevice) {
    ASSERT_TRUE(manager_->Play(1, false));
    ASSERT_TRUE(manager_->PlayUnitSound("hit", false));
    ASSERT_TRUE(manager_->PlayNamedSound(1, "Sy0001", false));
    clock_ += 150;
    // Number 1 still plays and the guard has passed, so its pool grows to two: with the unit sound
    // and the voice that makes four.
    ASSERT_TRUE(manager_->Play(1, false));
    EXPECT_EQ(ds->SoundCount(), 4u);
    manager_->Clear();
    EXPECT_EQ(ds->SoundCount(), 0u);
    EXPECT_TRUE(manager_->fixedPools.empty());

    // The device frees its sounds first (shutdown order): the pools forget theirs.
    ASSERT_TRUE(manager_->Play(1, false));
    // The pool for number 1 now refers to a sound that is already deleted. Its entry must notice
    // this, or the next request would use freed memory and Clear would free it twice.
    ds->DeleteAllSounds();
    clock_ += 150;
    EXPECT_TRUE(manager_->Play(1, false)) << "a new buffer replaces the freed one";
    EXPECT_EQ(Fixed(1).queue.size(), 1u);
    // Number 1's newest buffer goes with the device while its pool still exists, so the reset
    // below must cope with a pool whose sound is gone.
    DirectSound_Destroy();
    EXPECT_FALSE(manager_->Play(7, false)) << "no device: silent";
    manager_.reset();  // nothing left to release
}

}  // namespace
