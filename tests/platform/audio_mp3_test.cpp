// MPEG decoding of fixtures encoded by lame at build time from generated tones.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/mp3_decoder.h"

namespace {

using namespace platform;

// A file that can't be opened is only reported, because an ASSERT can't be used in a function that
// returns a value. The caller then gets an empty vector and goes on to its own checks.
std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(VORN_SOUND_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sign changes of the left channel: twice the tone's frequency per second.
int Crossings(const std::vector<uint8_t>& pcm, int channels) {
    // The step of 2 * channels bytes lands on the first sample of each frame, low byte first. Zero
    // counts as positive, so a stream that opens with a negative sample scores one crossing at
    // once.
    int count = 0;
    int16_t last = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2 * channels) {
        int16_t s = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
        if ((s < 0) != (last < 0)) ++count;
        last = s;
    }
    return count;
}

TEST(AudioMp3Test, DecodesToTheOriginalLengthRateAndTone) {
    struct Case {
        const char* file;
        uint32_t rate;
        uint16_t channels;
        size_t frames;  // of the tone that was encoded: lame leaves gapless information
        double hz;
    };
    const Case cases[] = {
        {"stereo44.mp3", 44100, 2, 44100, 440}, {"mono22.mp3", 22050, 1, 11025, 300},
        {"tagged.mp3", 44100, 2, 13230, 440},   {"id3v2.mp3", 44100, 2, 13230, 440},
        {"mono8.mp3", 8000, 1, 2000, 200},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream = Fixture(c.file);
        WaveFormat format;
        std::vector<uint8_t> pcm;
        ASSERT_EQ(DecodeMpegAudio(stream, kBufferMaxBytes, &format, &pcm), kMpegOk) << c.file;
        EXPECT_EQ(format, MakePcmFormat(c.channels, c.rate, 16)) << c.file;
        const size_t frames = pcm.size() / format.block_align;
        EXPECT_EQ(frames, c.frames) << c.file;
        const double seconds = static_cast<double>(c.frames) / c.rate;
        // For stereo44.mp3, 44100 frames at 44100 Hz last 1 second, so 440 Hz gives 880 crossings,
        // give or take 21.6. The fixed 4 leaves room for the short clips: mono8.mp3 lasts 0.25
        // seconds and expects 100, give or take 6.
        EXPECT_NEAR(Crossings(pcm, c.channels), 2 * c.hz * seconds, 4 + 2 * c.hz * seconds * 0.02)
            << c.file;
    }
}

TEST(AudioMp3Test, BrokenStreamsFailOrEndEarly) {
    WaveFormat format;
    // Filled beforehand, so that the check for an empty vector proves a failed decode clears old
    // output.
    std::vector<uint8_t> pcm = {1, 2, 3};
    EXPECT_EQ(DecodeMpegAudio({}, kBufferMaxBytes, &format, &pcm), kMpegNoAudio);
    EXPECT_TRUE(pcm.empty());
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
    EXPECT_EQ(DecodeMpegAudio(noise, kBufferMaxBytes, &format, &pcm), kMpegNoAudio);

    std::vector<uint8_t> stream = Fixture("stereo44.mp3");
    stream.resize(stream.size() / 2);  // cut in the middle of a frame
    ASSERT_EQ(DecodeMpegAudio(stream, kBufferMaxBytes, &format, &pcm), kMpegOk);
    // The whole tone is 44100 frames of 4 bytes, or 176400 bytes. Half the stream must give more
    // than a quarter of that and less than all of it, in whole frames.
    EXPECT_GT(pcm.size(), 44100u);
    EXPECT_LT(pcm.size(), 44100u * 4);
    EXPECT_EQ(pcm.size() % 4, 0u);

    // The limit of 100000 bytes is below the 176400 this file decodes to. No partial output may
    // remain, nor anything from the decode before.
    EXPECT_EQ(DecodeMpegAudio(Fixture("stereo44.mp3"), 100000, &format, &pcm), kMpegTooLong);
    EXPECT_TRUE(pcm.empty());
}

}  // namespace
