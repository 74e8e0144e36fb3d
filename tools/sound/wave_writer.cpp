/*
 * Builds sound files in memory: MakeTone computes samples, SampleBytes turns them into bytes, and
 * BuildWave wraps bytes in RIFF chunks. The steps share no state, so BuildWave can also wrap
 * samples from elsewhere. Numbers go through Put16 and Put32, which write the low byte first
 * whatever the host's byte order.
 */
#include "tools/sound/wave_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// An id longer than four characters is cut, but a shorter one is not filled up and would shift the
// fields after it.
void PutChunk(std::string& out, std::string_view id, std::string_view bytes) {
    out.append(id.substr(0, 4));
    Put32(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes);
    // The padding byte is not counted in the size field: 3 bytes are stored with size 3 but take
    // up 4.
    if (bytes.size() & 1) out += '\0';
}

}  // namespace

std::string BuildWave(const platform::WaveFormat& format, std::string_view samples,
                      const std::vector<WaveChunk>& before_data,
                      const std::vector<WaveChunk>& after_data, bool extended_fmt) {
    std::string fmt;
    Put16(fmt, format.format_tag);
    Put16(fmt, format.channels);
    Put32(fmt, format.samples_per_sec);
    Put32(fmt, format.avg_bytes_per_sec);
    Put16(fmt, format.block_align);
    Put16(fmt, format.bits_per_sample);
    if (extended_fmt) Put16(fmt, 0);
    std::string body = "WAVE";
    PutChunk(body, "fmt ", fmt);
    for (const WaveChunk& c : before_data) PutChunk(body, c.id, c.bytes);
    PutChunk(body, "data", samples);
    for (const WaveChunk& c : after_data) PutChunk(body, c.id, c.bytes);
    std::string out = "RIFF";
    // The RIFF size covers "WAVE" and the chunks but not its own 8-byte header. Four sample bytes
    // with a plain format give 4 + 24 + 12 = 40, in a file of 48 bytes.
    Put32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

std::string SampleBytes(const std::vector<int16_t>& samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
    return out;
}

std::vector<int16_t> MakeTone(const ToneSpec& spec) {
    // The length is rounded and the fade cut down: at 44100 Hz, 100 ms is 4410 frames and 5 ms is
    // 220.
    const size_t frames = static_cast<size_t>(spec.ms * spec.rate / 1000.0 + 0.5);
    const size_t fade = static_cast<size_t>(spec.fade_ms * spec.rate / 1000.0);
    std::vector<int16_t> out;
    out.reserve(frames * spec.channels);
    std::mt19937 noise(spec.seed);
    double phase = 0;  // in cycles
    for (size_t i = 0; i < frames; ++i) {
        // Runs from 0 to exactly 1 at the last frame, so a sweep reaches end_hz; a single frame
        // would divide by zero.
        const double t = frames > 1 ? static_cast<double>(i) / (frames - 1) : 0;
        const double hz = spec.start_hz + (spec.end_hz - spec.start_hz) * t;
        double v = 0;
        switch (spec.shape) {
            case ToneShape::Sine:
                v = std::sin(2 * std::numbers::pi * phase);
                break;
            case ToneShape::Square:
                v = phase < 0.5 ? 1 : -1;
                break;
            case ToneShape::Saw:
                v = 2 * phase - 1;
                break;
            case ToneShape::Noise:
                v = (noise() / 4294967295.0) * 2 - 1;
                break;
        }
        // Adding up the phase keeps the wave continuous while the frequency changes. Wrapping it
        // into 0 to 1 is what the square and saw shapes rely on.
        phase += hz / spec.rate;
        phase -= std::floor(phase);
        double gain = spec.amplitude;
        if (fade) {
            // The first and last frames get gain 0. In a tone too short for both fades the two
            // factors multiply.
            gain *= std::min(1.0, static_cast<double>(i) / fade);
            gain *= std::min(1.0, static_cast<double>(frames - 1 - i) / fade);
        }
        const auto s = static_cast<int16_t>(std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767));
        for (int c = 0; c < spec.channels; ++c) out.push_back(s);
    }
    return out;
}
