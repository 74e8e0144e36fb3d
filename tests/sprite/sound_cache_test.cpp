// The sound cache of sprite sound cues: reuse of finished cues, a second buffer for a cue
// still playing, names without regard to case, making room at the limit, refused positions,
// volumes, 3D placement and clearing. The mixer runs pulled: a test plays time forward by
// mixing frames itself.
#include "sprite/sound/sound_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/direct_sound.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/audio/audio.h"
#include "tests/support/test_env.h"
#include "tools/sound/wave_writer.h"

using namespace platform;

class SoundCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        vorn_test::ClearGameDir();
        SetAudioPulledOutput(true);
        ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
        // Half a second, mono (3D capable), and a stereo one (volume control only).
        vorn_test::WriteGameFile(
            "sound/ding.wav",
            BuildWave(MakePcmFormat(1, 44100, 16), SampleBytes(std::vector<int16_t>(22050, 4000))));
        vorn_test::WriteGameFile(
            "sound/wide.wav",
            BuildWave(MakePcmFormat(2, 44100, 16), SampleBytes(std::vector<int16_t>(44100, 4000))));
        for (int i = 0; i < 5; ++i)
            vorn_test::WriteGameFile("sound/n" + std::to_string(i) + ".wav",
                                     BuildWave(MakePcmFormat(1, 44100, 16),
                                               SampleBytes(std::vector<int16_t>(22050, 1))));
    }
    void TearDown() override {
        cache.Clear();
        DirectSound_Destroy();
        SetAudioPulledOutput(false);
    }
    static std::string Path(const char* name) { return GetFileName(PathKind::Sound, name); }
    // Mixes `seconds` of output.
    static void PlayFor(double seconds) {
        std::vector<int16_t> out(static_cast<size_t>(seconds * 44100) * 2);
        GetDirectSound()->device->Render(out.data(), static_cast<uint32_t>(out.size() / 2));
    }
    static bool Playing(const SoundCue* cue) { return !cue->IsIdle(); }

    SoundCache cache;
};

TEST_F(SoundCacheTest, AFinishedCueIsReusedAPlayingOneIsNot) {
    SoundCue* first = nullptr;
    ASSERT_TRUE(cache.Play(Path("ding"), nullptr, nullptr, &first));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->is3D);
    PlayFor(1.0);
    SoundCue* again = nullptr;
    ASSERT_TRUE(cache.Play(Path("ding"), nullptr, nullptr, &again));
    EXPECT_EQ(again, first);
    EXPECT_EQ(cache.entries.size(), 1u);
    // Still playing: a second buffer of the same file, the newer in front.
    SoundCue* second = nullptr;
    ASSERT_TRUE(cache.Play(Path("DING"), nullptr, nullptr, &second));
    EXPECT_NE(second, first);
    ASSERT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.entries.front().get(), second);
    // Only the newest of a name is looked at: the older may have finished, a third is made.
    first->Stop();
    SoundCue* third = nullptr;
    ASSERT_TRUE(cache.Play(Path("ding"), nullptr, nullptr, &third));
    EXPECT_EQ(cache.entries.size(), 3u);
}

TEST_F(SoundCacheTest, RoomIsMadeFromTheLeastRecentlyPlayed) {
    EXPECT_EQ(cache.maxEntries, 64);
    cache.maxEntries = 3;
    std::vector<SoundCue*> cues;
    for (int i = 0; i < 3; ++i) {
        SoundCue* c = nullptr;
        ASSERT_TRUE(cache.Play(Path(("n" + std::to_string(i)).c_str()), nullptr, nullptr, &c));
        cues.push_back(c);
    }
    // All playing: the least recently played goes (and stops).
    ASSERT_TRUE(cache.Play(Path("n3"), nullptr, nullptr));
    ASSERT_EQ(cache.entries.size(), 3u);
    EXPECT_EQ(cache.FindEntry(Path("n0"), false), cache.entries.end());
    // One idle: it goes before the older playing ones.
    cues[2]->Stop();
    ASSERT_TRUE(cache.Play(Path("n4"), nullptr, nullptr));
    EXPECT_EQ(cache.FindEntry(Path("n2"), false), cache.entries.end());
    EXPECT_NE(cache.FindEntry(Path("n1"), false), cache.entries.end());
}

TEST_F(SoundCacheTest, RefusedPlays) {
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::string path;
        std::vector<float> position;
    } cases[] = {
        {"a missing file", Path("nosuch"), {}},
        {"an empty path", "", {}},
        {"a position that is not a number", Path("ding"), {0, nan, 0}},
        {"an infinite position", Path("ding"), {inf, 0, 0}},
    };
    for (const Case& c : cases) {
        SoundCue* entry = reinterpret_cast<SoundCue*>(&cache);
        EXPECT_FALSE(
            cache.Play(c.path, nullptr, c.position.empty() ? nullptr : c.position.data(), &entry))
            << c.what;
        EXPECT_EQ(entry, nullptr) << c.what;
        EXPECT_TRUE(cache.entries.empty()) << c.what;
    }
}

TEST_F(SoundCacheTest, VolumeAndPlacement) {
    uint32_t volume = 10000;
    cache.volumeSource = &volume;
    struct Case {
        uint32_t volume;
        int32_t attenuation;
    } cases[] = {{10000, 0}, {0, -10000}, {7500, -2500}};
    for (const Case& c : cases) {
        volume = c.volume;  // read at every play
        SoundCue* cue = nullptr;
        ASSERT_TRUE(cache.Play(Path("wide"), nullptr, nullptr, &cue));
        EXPECT_FALSE(cue->is3D);  // stereo: volume control only
        int32_t v = 1;
        cue->sound->GetVolume(&v);
        EXPECT_EQ(v, c.attenuation) << c.volume;
        cue->Stop();
    }
    // A 3D cue: unplaced without parameters or position, placed with a position, or with a
    // block of its own.
    SoundCue* cue = nullptr;
    ASSERT_TRUE(cache.Play(Path("ding"), nullptr, nullptr, &cue));
    Buffer3DParams p;
    cue->sound->buffer->Get3DParameters(&p);
    EXPECT_EQ(p.mode, k3DModeDisable);
    cue->Stop();
    const float at[3] = {1, 2, 3};
    ASSERT_TRUE(cache.Play(Path("ding"), nullptr, at, &cue));
    cue->sound->buffer->Get3DParameters(&p);
    EXPECT_EQ(p.mode, k3DModeNormal);
    EXPECT_EQ(p.position.z, 3);
    EXPECT_EQ(p.max_distance, 1000000000.0f);
    cue->Stop();
    Buffer3DParams own;
    own.position = {7, 0, 0};
    own.min_distance = 5;
    ASSERT_TRUE(cache.Play(Path("ding"), &own, at, &cue));
    cue->sound->buffer->Get3DParameters(&p);
    EXPECT_EQ(p.position.x, 7);
    EXPECT_EQ(p.min_distance, 5);
}

TEST_F(SoundCacheTest, ClearingStopsEverything) {
    SoundCue* a = nullptr;
    ASSERT_TRUE(cache.Play(Path("ding"), nullptr, nullptr, &a));
    DSSound* sound = a->sound;
    sound->AddRef();
    ASSERT_TRUE(Playing(a));
    cache.Clear();
    EXPECT_TRUE(cache.entries.empty());
    uint32_t status = 1;
    sound->buffer->GetStatus(&status);
    EXPECT_FALSE(status & kStatusPlaying);
    sound->Release();
}
