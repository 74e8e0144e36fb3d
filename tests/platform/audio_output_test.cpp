// The real output path: SDL's disk driver writes what the mixer produced to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "tests/support/test_env.h"

namespace {

using namespace platform;

// Pulled output is switched off for the length of a test, so that the device feeds a real SDL
// driver. TearDown switches it on again whatever it was before.
class AudioOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
        SetAudioPulledOutput(false);
    }
    void TearDown() override {
        ::setenv("SDL_AUDIODRIVER", saved_.c_str(), 1);
        SetAudioPulledOutput(true);
    }
    // A copy, because a later setenv may invalidate the pointer that getenv returned.
    std::string saved_;
};

TEST_F(AudioOutputTest, TheDiskDriverReceivesTheMix) {
    const std::string path = vorn_test::ScratchDir() + "mix.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);  // faster than real time

    // The variables have to be set before this point, since SDL chooses its audio driver from the
    // environment when its audio starts.
    std::vector<AudioDriverInfo> drivers = EnumerateAudioDrivers();
    ASSERT_GE(drivers.size(), 2u);
    EXPECT_TRUE(drivers[0].guid.IsNull());
    EXPECT_EQ(drivers[1].module, "disk");
    EXPECT_FALSE(drivers[1].guid.IsNull());

    int32_t result = kAudioFail;
    auto device = AudioDevice::Create(&drivers[1].guid, &result);
    ASSERT_EQ(result, kAudioOk);
    ASSERT_FALSE(device->pulled());
    const int16_t frame[2] = {1000, -2000};
    // The buffer holds a single stereo frame of 4 bytes. Looped, it makes every mixed frame the
    // same, so the file can be checked without knowing where playback began.
    auto buffer = device->CreateBuffer(
        {kBufferCtrlVolume, sizeof frame, MakePcmFormat(2, kMixRate, 16)}, &result);
    ASSERT_TRUE(buffer);
    void* p1;
    uint32_t n1;
    buffer->Lock(0, sizeof frame, &p1, &n1, nullptr, nullptr, 0);
    std::memcpy(p1, frame, sizeof frame);
    buffer->Unlock(p1, n1, nullptr, 0);
    // In hundredths of a decibel, -600 is a factor of 10^(-0.3), about 0.501. That turns 1000 into
    // 501 and -2000 into -1002, the pair searched for below.
    buffer->SetVolume(-600);
    buffer->Play(kPlayLooping);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    // The wait ends when the file holds 256 KiB, when its size can't be read or after ten seconds.
    // The size check after it tells success from the other two.
    while (std::filesystem::file_size(path, ec) < 256 * 1024 && !ec &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    buffer.reset();
    device.reset();

    const std::string bytes = vorn_test::ReadFile(path);
    ASSERT_GE(bytes.size(), 256u * 1024);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    // Somewhere after the start, a long run of the attenuated frame.
    size_t run = 0, best = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        // One frame that differs sets the run back to zero, so silence at the start doesn't count
        // towards it. The 16384 frames wanted are 64 KiB, a quarter of the smallest file accepted.
        run = (samples[i] == 501 && samples[i + 1] == -1002) ? run + 1 : 0;
        best = std::max(best, run);
    }
    EXPECT_GE(best, 16384u);

    // An unknown device is refused.
    AudioGuid unknown;
    unknown.bytes[3] = 9;
    EXPECT_FALSE(AudioDevice::Create(&unknown, &result));
    EXPECT_EQ(result, kAudioNoDriver);
}

}  // namespace
