// movie_bench: a five-second 640 x 480 movie (24 fps, with sound) decoded alone, then played
// by the letterboxing player into an 800 x 600 device at 60 frames a second of movie clock.
// Prints the CPU time of each per second of movie (the share of one core the playback takes)
// and the pictures the player dropped. Targets: no drops, playback within 1.3 x decoding.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/scratch_directory.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/ds_movie.h"
#include "foundation/resource_paths.h"
#include "platform/movie/movie_decoder.h"
#include "tools/movie/movie_writer.h"

namespace {

constexpr int kFps = 24, kSeconds = 5;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    const vorn_bench::ScratchDirectory dir;  // removed at every return
    const std::filesystem::path file = dir.path() + "movie.avi";
    MovieSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.fps = kFps;
    spec.frames = kFps * kSeconds;
    spec.bitrate = 2000000;
    std::string error;
    if (!WriteMovie(
            file.string(), spec,
            [](int i, std::vector<uint32_t>& argb) { PaintTestFrame(i, 640, 480, argb); },
            [](int64_t first, int count, int16_t* s) {
                for (int i = 0; i < count; ++i) s[i] = ((first + i) / 25) % 2 ? 4000 : -4000;
            },
            &error)) {
        std::fprintf(stderr, "movie_bench: %s\n", error.c_str());
        return 1;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});

    // Decoding alone: every picture converted, the sound read.
    double before = CpuSeconds();
    auto decoder = platform::MovieDecoder::Open(bytes, &error);
    if (!decoder) {
        std::fprintf(stderr, "movie_bench: %s\n", error.c_str());
        return 1;
    }
    platform::MoviePicture picture;
    int decoded = 0;
    while (decoder->NextPicture(&picture)) ++decoded;
    std::vector<int16_t> sound(2 * 4096);
    while (decoder->ReadAudio(sound.data(), 4096) > 0) {
    }
    const double decode_cpu = CpuSeconds() - before;

    // Playback: the player's pictures uploaded and drawn letterboxed at every due frame.
    if (!MakeBenchDevice(800, 600, false)) {
        std::fprintf(stderr, "movie_bench: no device\n");
        return 1;
    }
    // The frame loop alone (clear and present, no movie): what the game pays anyway.
    platform::GfxDevice* d = D3DApp()->device;
    const int loop_frames = 60 * (kSeconds + 1) + 1;  // as many as the playback below
    before = CpuSeconds();
    for (int i = 0; i < loop_frames; ++i) {
        d->Clear(0, nullptr, platform::kClearTarget, 0xFF000000, 1, 0);
        d->BeginScene();
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    const double loop_cpu = CpuSeconds() - before;

    double now = 0;
    SetMovieClock([&now] { return now; });
    const std::string native = file.string();
    if (DSMovie9_Create(native.c_str(), nullptr, nullptr) != kMovieOk ||
        DSMovie9_Play(false) != kMovieOk) {
        std::fprintf(stderr, "movie_bench: the player cannot open the movie\n");
        return 1;
    }
    before = CpuSeconds();
    int frames = 0;
    int uploads = 0;
    while (DSMovie9_IsPlaying() && now < kSeconds + 1) {
        // Every frame of the game draws the movie's current picture; a due one is uploaded.
        uploads += UpdateMovies();
        d->Clear(0, nullptr, platform::kClearTarget, 0xFF000000, 1, 0);
        d->BeginScene();
        DrawMovies();
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
        now += 1.0 / 60;
        ++frames;
    }
    const double play_cpu = CpuSeconds() - before;
    const DSMovie9* movie = GetDSMovie9();
    const unsigned long long shown = movie ? movie->picturesShown() : 0;
    const unsigned long long dropped = movie ? movie->picturesDropped() : 0;
    DSMovie9_Destroy();
    SetMovieClock({});
    while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
    D3D_DeleteApplication();

    std::printf("decoding alone: %d pictures, %.3f s CPU, %.1f %% of a core\n", decoded, decode_cpu,
                100 * decode_cpu / kSeconds);
    std::printf(
        "playback at 800 x 600: %d frames drawn, %d uploads, %llu pictures shown, %llu "
        "dropped, %.3f s CPU, %.1f %% of a core\n",
        frames, uploads, shown, dropped, play_cpu, 100 * play_cpu / kSeconds);
    const double movie_cpu = play_cpu - loop_cpu;
    std::printf("the frame loop alone: %d frames, %.3f s CPU\n", loop_frames, loop_cpu);
    std::printf("the movie's share of playback (playback - loop): %.3f s CPU, %.1f %% of a core\n",
                movie_cpu, 100 * movie_cpu / kSeconds);
    std::printf("movie share / decoding alone: %.2f (target 1.3 or less)\n",
                decode_cpu > 0 ? movie_cpu / decode_cpu : 0.0);
    return dropped == 0 ? 0 : 1;
}
