// Writers of RIFF/WAVE files and generated tones, for the sample game's sounds and the
// tests' fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio.h"

struct WaveChunk {
    std::string id;  // four characters
    std::string bytes;
};

// A RIFF/WAVE file: "fmt " (16 bytes, or 18 with a zero extra size when `extended_fmt`),
// then the chunks `before_data`, "data" with the samples, then `after_data`. Odd chunks are
// padded to even sizes as the format asks.
std::string BuildWave(const platform::WaveFormat& format, std::string_view samples,
                      const std::vector<WaveChunk>& before_data = {},
                      const std::vector<WaveChunk>& after_data = {}, bool extended_fmt = false);

// 16-bit samples as little-endian bytes.
std::string SampleBytes(const std::vector<int16_t>& samples);

enum class ToneShape { Sine, Square, Saw, Noise };

struct ToneSpec {
    ToneShape shape = ToneShape::Sine;
    double start_hz = 440;
    double end_hz = 440;  // a sweep when it differs from start_hz
    double ms = 100;
    uint32_t rate = 44100;
    uint16_t channels = 1;
    double amplitude = 0.5;  // of full scale
    double fade_ms = 5;      // linear fade-in and fade-out, against clicks
    uint32_t seed = 1;       // for noise
};

// Interleaved 16-bit samples (every channel the same).
std::vector<int16_t> MakeTone(const ToneSpec& spec);
