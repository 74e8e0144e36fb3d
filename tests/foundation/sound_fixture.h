// Shared fixture of the sound tests: the global DirectSound on a pulled device, timers on a
// test clock, and time advanced by rendering the mix and pumping the timers together.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "foundation/direct_sound.h"
#include "foundation_fixture.h"
#include "platform/window/timers.h"
#include "tools/sound/wave_writer.h"

class SoundTest : public FoundationTest {
  protected:
    void SetUp() override {
        FoundationTest::SetUp();
        platform::SetAudioPulledOutput(true);
        platform::KillAllTimers();
        platform::SetTimerClock([this] { return now_; });
        ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
        ds = GetDirectSound();
        ResetLogState();  // without the driver lines
    }
    void TearDown() override {
        DirectSound_Destroy();
        platform::KillAllTimers();
        platform::SetTimerClock({});
        FoundationTest::TearDown();
    }

    // Renders and pumps in 10 ms steps.
    void Advance(int64_t ms) {
        for (int64_t done = 0; done < ms; done += 10) {
            const int64_t step = std::min<int64_t>(10, ms - done);
            Render(static_cast<uint32_t>(step * 441 / 10));
            now_ += step;
            platform::PumpTimers();
        }
    }
    // The next frames of the mix, left channel only.
    std::vector<int> Render(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        ds->device->Render(out.data(), frames);
        std::vector<int> left;
        for (uint32_t i = 0; i < frames; ++i) left.push_back(out[2 * i]);
        return left;
    }

    // A 16-bit WAVE file in the game tree holding `frames` frames of one value.
    static void WriteTone(const std::string& relative, uint32_t frames, int16_t value = 8000,
                          uint16_t channels = 1, uint32_t rate = 44100) {
        std::vector<int16_t> samples(static_cast<size_t>(frames) * channels, value);
        vorn_test::WriteGameFile(
            relative, BuildWave(platform::MakePcmFormat(channels, rate, 16), SampleBytes(samples)));
    }

    static int32_t VolumeOf(DSSound* sound) {
        int32_t v = 1;
        sound->GetVolume(&v);
        return v;
    }

    DirectSound* ds = nullptr;
    int64_t now_ = 0;
};
