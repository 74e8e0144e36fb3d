// Mixer cost: 32 voices playing at once into 44.1 kHz 16-bit stereo, in the output
// callback's 1024-frame blocks. The counter "cpu_per_audio_second" is the fraction of one
// core that real-time output needs (the goal: under 0.02).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/audio.h"

namespace {

using namespace platform;

constexpr uint32_t kBlock = 1024;

struct Voices {
    std::unique_ptr<AudioDevice> device;
    std::unique_ptr<AudioPrimaryBuffer> primary;
    std::vector<std::unique_ptr<AudioBuffer>> buffers;
};

// A realistic spread: stereo music-like streams, mono effects at 22.05 and 44.1 kHz with
// volume and pan, a few 8-bit sounds, a few 3D sources and pitched voices.
Voices MakeVoices(int count) {
    SetAudioPulledOutput(true);
    Voices v;
    v.device = AudioDevice::Create(nullptr, nullptr);
    v.primary = v.device->CreatePrimaryBuffer(nullptr);
    for (int i = 0; i < count; ++i) {
        BufferDesc desc;
        const int kind = i % 8;
        const uint16_t channels = kind < 2 ? 2 : 1;
        const uint16_t bits = kind == 5 ? 8 : 16;
        const uint32_t rate = kind == 3 || kind == 4 ? 22050 : kind == 5 ? 11025 : 44100;
        desc.format = MakePcmFormat(channels, rate, bits);
        desc.flags =
            kind == 6 ? (kBufferCtrl3D | kBufferCtrlVolume) : (kBufferCtrlVolume | kBufferCtrlPan);
        desc.bytes = desc.format.avg_bytes_per_sec;  // one second
        auto buffer = v.device->CreateBuffer(desc, nullptr);
        void* p;
        uint32_t n;
        buffer->Lock(0, 0, &p, &n, nullptr, nullptr, kLockEntireBuffer);
        auto* bytes = static_cast<uint8_t*>(p);
        for (uint32_t b = 0; b < n; ++b) bytes[b] = static_cast<uint8_t>(b * 31 + i);
        buffer->Unlock(p, n, nullptr, 0);
        if (kind == 6) {
            Buffer3DParams params;
            params.position = {static_cast<float>(i - 16), 0, 5};
            buffer->Set3DParameters(params);
        } else {
            buffer->SetVolume(-100 * (i % 10));
            buffer->SetPan((i % 5 - 2) * 1000);
        }
        if (kind == 7) buffer->SetFrequency(30000 + 500 * i);
        buffer->Play(kPlayLooping);
        v.buffers.push_back(std::move(buffer));
    }
    return v;
}

void BM_Mix(benchmark::State& state) {
    Voices v = MakeVoices(static_cast<int>(state.range(0)));
    std::vector<int16_t> out(kBlock * 2);
    for (auto _ : state) {
        v.device->Render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / kMixRate;
    state.counters["cpu_per_audio_second"] = benchmark::Counter(
        audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Mix)->Arg(1)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
