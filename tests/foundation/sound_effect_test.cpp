/*
 * Checks sound effects by the volumes they set and by the samples they add to the mix, using one
 * tone of constant value 10000. An effect without a duration takes a plain path and is deleted
 * once it has played. One with a duration becomes an entry in the player's list, which
 * SoundEffectPlayer_Update moves forward by the seconds passed to it. Both paths scale by master_,
 * read through a registered pointer, so a test changes the master volume by plain assignment.
 */
#include "foundation/sound_effect.h"

#include <cmath>
#include <limits>
#include <optional>

#include "sound_fixture.h"

namespace {

class SoundEffectTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        master_ = 10000;
        SetSoundEffectVolumeSource(&master_);
        // 44100 mono frames at the default rate of 44100 Hz last exactly one second. This needs
        // the game tree that the base SetUp prepares.
        WriteTone("sound\\se001.wav", 44100, 10000);
    }
    void TearDown() override {
        // Envelopes are stopped while the device still exists, and the source is unhooked before
        // master_ dies with the fixture. The base TearDown destroys DirectSound, so it has to come
        // after both.
        SoundEffectPlayer_StopAll();
        SetSoundEffectVolumeSource(nullptr);
        SoundTest::TearDown();
    }
    // The level the mix shows for an enveloped effect now (a 10000 tone at full level).
    int Level() { return Render(1)[0]; }
    // Attenuation is in hundredths of a decibel, hence the division by 2000: -5000 gives 10000 *
    // 10^-2.5, rounded to 32, and -10000 gives 0.1, rounded to silence.
    static int Expected(int percent, int master = 10000) {
        return static_cast<int>(std::nearbyint(
            10000 * std::pow(10.0, SoundEffectAttenuation(percent, master) / 2000.0)));
    }

    uint32_t master_ = 10000;
};

TEST_F(SoundEffectTest, EffectVolumesScaleByTheMasterVolume) {
    struct Case {
        int32_t master, volume, attenuation;
    };
    // The result is master * volume / 100 - 10000, held between -10000 and 0. For 3333 and 33 the
    // product is 1099.89, cut to 1099, which gives -8901; 20000 and 60 would give 2000 and is held
    // at 0.
    const Case cases[] = {
        {10000, 100, 0},    {5000, 100, -5000}, {10000, 150, 0},   {10000, -1, -10000},
        {10000, 50, -5000}, {0, 100, -10000},   {3333, 33, -8901}, {10000, 0, -10000},
        {20000, 60, 0},     {10000, 1, -9900},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundEffectAttenuation(c.volume, c.master), c.attenuation)
            << c.master << " " << c.volume;
    // Without a source the master volume falls back to full level.
    SetSoundEffectVolumeSource(nullptr);
    EXPECT_EQ(GetSoundEffectMasterVolume(), 10000);
}

TEST_F(SoundEffectTest, APlainEffectPlaysOnceAndDeletesItself) {
    master_ = 5000;
    EXPECT_EQ(PlaySoundEffect("se001", 100), kSoundOk);
    ASSERT_EQ(ds->SoundCount(), 1u);
    DSSound* sound = ds->sounds.front();
    EXPECT_EQ(sound->flags, 0xC0u);
    EXPECT_EQ(VolumeOf(sound), -5000);
    EXPECT_EQ(Level(), Expected(100, 5000));
    // Two seconds outlast the one-second tone, and Advance also pumps the timers, so both the end
    // of playback and the deletion can happen here.
    Advance(2000);
    EXPECT_EQ(ds->SoundCount(), 0u);

    // The plain path of the record takes its volume as it is: -1 is silence.
    SoundEffectParams params;
    master_ = 10000;
    EXPECT_EQ(PlaySoundEffectEx("se001", params), kSoundOk);
    EXPECT_EQ(VolumeOf(ds->sounds.front()), -10000);
    EXPECT_TRUE(GetSoundEffectPlayer()->entries.empty());
}

TEST_F(SoundEffectTest, AZeroMasterVolumePlaysNothingAndIsNoError) {
    master_ = 0;
    vorn_test::DebugCapture capture;
    EXPECT_EQ(PlaySoundEffect("se001", 100), 1);
    // A missing name also returns 1, because the zero master volume is tested before the name is
    // looked up.
    EXPECT_EQ(PlaySoundEffect("missing", 100), 1);
    SoundEffectParams params;
    params.duration = 1;
    EXPECT_EQ(PlaySoundEffectEx("se001", params), 1);
    EXPECT_EQ(ds->SoundCount(), 0u);
    EXPECT_EQ(capture.text(), "");  // nothing was even looked up
}

TEST_F(SoundEffectTest, AMissingEffectFailsAndKeepsNothing) {
    EXPECT_EQ(PlaySoundEffect("missing", 100), kSoundFail);
    SoundEffectParams params;
    params.duration = 1;
    // The enveloped path answers 1 for started and 0 for failed, unlike the plain path with its
    // kSoundOk and kSoundFail.
    EXPECT_EQ(PlaySoundEffectEx("missing", params), 0);
    EXPECT_TRUE(GetSoundEffectPlayer()->entries.empty());
    EXPECT_EQ(ds->SoundCount(), 0u);
    EXPECT_NE(vorn_test::ReadLog().find("load error. code:"), std::string::npos);
}

TEST_F(SoundEffectTest, EnvelopesFadeInHoldAndFadeOut) {
    struct Point {
        double at;                   // seconds since the start
        std::optional<int> percent;  // none: ended
    };
    constexpr std::nullopt_t kEnded = std::nullopt;
    constexpr int kMax = std::numeric_limits<int32_t>::max(), kMin = -kMax - 1;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        // The values are, in order: duration in seconds, volume, start volume, end volume, the
        // fraction of the duration spent fading in, and the fraction at which the fade-out begins.
        // In the first case 0.875 of 2 s puts that at 1.75 s, so 1.875 s is halfway from 100 to
        // 80, which is 90.
        SoundEffectParams params;
        std::vector<Point> points;
    };
    const Case cases[] = {
        // Times are binary fractions, so the truncations are exact.
        {"fade-out from 7/8 of the duration",
         {2, 100, 100, 80, 0, 0.875},
         {{0.5, 100}, {1.75, 100}, {1.875, 90}, {1.9375, 85}, {2.0, kEnded}}},
        {"fade-in over half, then hold (the end defaults to the start, but no fade-out runs)",
         {1, 100, 0, -1, 0.5, 0},
         {{0.0, 0}, {0.125, 25}, {0.25, 50}, {0.5, 100}, {0.75, 100}, {0.875, 100}, {1.0, kEnded}}},
        {"fade-in then fade-out",
         {1, 80, 20, 0, 0.25, 0.5},
         {{0.125, 50}, {0.25, 80}, {0.5, 80}, {0.75, 40}, {0.875, 20}, {1.0, kEnded}}},
        {"volume defaults to 100 and the rest to it",
         {0.5, -1, -1, -1, 0.25, 0.5},
         {{0.125, 100}, {0.375, 100}, {0.5, kEnded}}},
        // Volumes from data may be anything: the steps are taken in 64 bits.
        {"from the lowest volume to the highest and back",
         {1, kMax, kMin, kMin, 0.5, 0.5},
         {{0.125, kMin + 1073741823},
          {0.5, kMax},
          {0.75, 0},
          {0.875, kMax - 3221225471},
          {1.0, kEnded}}},
        {"a fade-out that started at minus infinity holds",
         {1, 100, 100, 0, 0, -kInf},
         {{0.5, 100}, {1.0, kEnded}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(PlaySoundEffectEx("se001", c.params), 1) << c.what;
        ASSERT_EQ(GetSoundEffectPlayer()->entries.size(), 1u);
        // This raw pointer is owned by the player's list and dies with the entry, so it is read
        // only at points where the entry is still expected. Each case ends with kEnded, which
        // leaves the list empty for the next one.
        EnvelopedSound* entry = GetSoundEffectPlayer()->entries.front().get();
        uint32_t status = 0;
        entry->sound->buffer->GetStatus(&status);
        // The buffer loops because an envelope may last longer than the tone, as the 2 s case
        // does.
        EXPECT_EQ(status, platform::kStatusPlaying | platform::kStatusLooping) << c.what;
        double t = 0;
        for (const Point& p : c.points) {
            // A point at 0.0 skips the update and so checks the volume applied by the start
            // itself.
            if (p.at > t) {
                SoundEffectPlayer_Update(p.at - t);
                t = p.at;
            }
            if (!p.percent) {
                EXPECT_TRUE(GetSoundEffectPlayer()->entries.empty()) << c.what << " at " << p.at;
                EXPECT_EQ(ds->SoundCount(), 0u) << c.what;
                EXPECT_EQ(Level(), 0);
            } else {
                ASSERT_EQ(GetSoundEffectPlayer()->entries.size(), 1u) << c.what << " at " << p.at;
                EXPECT_EQ(entry->appliedVolume, *p.percent) << c.what << " at " << p.at;
                EXPECT_EQ(Level(), Expected(*p.percent)) << c.what << " at " << p.at;
            }
        }
    }
}

TEST_F(SoundEffectTest, AMasterVolumeChangeReachesTheNextStep) {
    // The fade-in takes half of 2 s, so the two updates of 0.5 s land on 50 and then on 100.
    SoundEffectParams params{2, 100, 0, 0, 0.5, 0};
    ASSERT_EQ(PlaySoundEffectEx("se001", params), 1);
    SoundEffectPlayer_Update(0.5);
    EXPECT_EQ(Level(), Expected(50));
    master_ = 5000;
    EXPECT_EQ(Level(), Expected(50));  // nothing written yet
    SoundEffectPlayer_Update(0.5);
    EXPECT_EQ(Level(), Expected(100, 5000));
}

TEST_F(SoundEffectTest, StopAllStopsEveryEnvelopeAtOnce) {
    SoundEffectParams params;
    params.duration = 10;
    ASSERT_EQ(PlaySoundEffectEx("se001", params), 1);
    ASSERT_EQ(PlaySoundEffectEx("se001", params), 1);
    // Two tones at full level add up in the mix: 2 * 10000.
    EXPECT_EQ(Level(), 20000);
    SoundEffectPlayer_StopAll();
    EXPECT_TRUE(GetSoundEffectPlayer()->entries.empty());
    EXPECT_EQ(ds->SoundCount(), 0u);
    EXPECT_EQ(Level(), 0);
}

TEST_F(SoundEffectTest, EnvelopesOutliveTheDeviceSafely) {
    SoundEffectParams params;
    params.duration = 10;
    params.startVolume = 0;
    params.fadeInFraction = 0.5;
    ASSERT_EQ(PlaySoundEffectEx("se001", params), 1);
    ASSERT_EQ(PlaySoundEffectEx("se001", params), 1);
    // The player's entries remain while their sounds are gone, so the updates below must step and
    // expire them without touching a sound. 1 + 20 seconds pass the duration of 10.
    DirectSound_Destroy();  // deletes every sound, held or not
    SoundEffectPlayer_Update(1);
    SoundEffectPlayer_Update(20);
    EXPECT_TRUE(GetSoundEffectPlayer()->entries.empty());
    ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    // The new device is another object, so the fixture's pointer has to be fetched again before
    // anything renders through it.
    ds = GetDirectSound();
    ASSERT_EQ(PlaySoundEffectEx("se001", params), 1);
    DirectSound_Destroy();
    // StopAll meets an entry whose sound is already deleted; TearDown then runs StopAll and
    // DirectSound_Destroy a second time.
    SoundEffectPlayer_StopAll();
}

}  // namespace
