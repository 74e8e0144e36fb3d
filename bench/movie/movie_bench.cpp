// movie_bench: a five-second 640 x 480 movie (24 fps, with sound) decoded alone, then played
// by the letterboxing player into an 800 x 600 device that presents into an 800 x 600 window,
// shown and presented as the game's movie frame does: when a new picture is due (or 0.1 s
// passed), not at every pass. Prints the CPU time of each and its share of one core, where
// the playback's time goes (decoding ahead; putting the picture into the back buffer, which
// scales, converts and writes it; presenting) and the pictures the player dropped. Targets:
// no drops, playback within 1.3 x decoding alone.
// Run it on one core (taskset -c N) for the split: on more, the decoder's and the software
// rasteriser's threads run beside whichever step is being timed.
//
// The movie is a textured landscape panned and slowly zoomed under the camera with a light
// crossing it: every block moves by fractions of a pixel, so the encoder spends its bit rate
// and the decoder has real work, as with a filmed or rendered opening (a still ramp with a
// moving bar decodes for nearly nothing and flatters the ratio).
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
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
#include "platform/movie/movie_decoder.h"
#include "platform/window/window.h"
#include "tools/movie/movie_writer.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFps = 24, kSeconds = 5;
// The game's movie frame presents at least this often while the picture stands still.
constexpr double kKeepAlive = 0.1;

// The whole process's (every thread's: the decoder's and the software rasteriser's too), or
// the calling thread's alone. From the scheduler's exact run times: the user and system
// times of getrusage are split by ticks and lump over steps of a few milliseconds.
double CpuSeconds(clockid_t who = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t{};
    clock_gettime(who, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A tiling landscape of four octaves of value noise, coloured from water to rock.
class Landscape {
  public:
    static constexpr int kSide = 1024;

    Landscape() : texels_(static_cast<size_t>(kSide) * kSide) {
        std::vector<float> height(texels_.size(), 0);
        uint32_t seed = 12345;
        float amplitude = 0.5f;
        for (int cell = 128; cell >= 16; cell /= 2, amplitude *= 0.5f) {
            const int n = kSide / cell;
            std::vector<float> lattice(static_cast<size_t>(n) * n);
            for (float& v : lattice) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<float>(seed >> 8) / 16777216.0f;
            }
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x) {
                    const float fx = static_cast<float>(x) / cell,
                                fy = static_cast<float>(y) / cell;
                    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
                    const float tx = fx - x0, ty = fy - y0;
                    auto at = [&](int i, int j) { return lattice[(j % n) * n + (i % n)]; };
                    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
                    const float bottom =
                        at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
                    height[static_cast<size_t>(y) * kSide + x] +=
                        amplitude * (top + (bottom - top) * ty);
                }
            }
        }
        for (size_t i = 0; i < texels_.size(); ++i) {
            const float h = std::clamp(height[i], 0.0f, 1.0f);
            const auto r = static_cast<uint32_t>(h < 0.45f ? 30 + 60 * h : 90 + 150 * h);
            const auto g = static_cast<uint32_t>(h < 0.45f ? 60 + 120 * h : 200 - 100 * h);
            const auto b = static_cast<uint32_t>(h < 0.45f ? 140 + 180 * h : 40 + 120 * h * h);
            texels_[i] =
                0xFF000000u | std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
        }
    }

    // Frame `index`: the camera pans and zooms in; a light crosses from left to right.
    void Paint(int index, std::vector<uint32_t>& argb) const {
        const float t = static_cast<float>(index) / kFps;
        const float zoom = 1.0f - 0.04f * t;
        const float left = 37.3f * t * kFps / 10, top = 40.0f * std::sin(t);
        const float light_x = kWidth * t / kSeconds, light_y = kHeight * 0.4f;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float u = left + x * zoom, v = top + y * zoom + 2048;
                const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
                const float fu = u - u0, fv = v - v0;
                auto texel = [&](int i, int j) { return texels_[(j & 1023) * kSide + (i & 1023)]; };
                const uint32_t a = texel(u0, v0), b = texel(u0 + 1, v0), c = texel(u0, v0 + 1),
                               d = texel(u0 + 1, v0 + 1);
                const float dx = x - light_x, dy = y - light_y;
                const float glow = 120.0f * std::exp(-(dx * dx + dy * dy) / 3000.0f);
                uint32_t out = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    auto ch = [shift](uint32_t p) {
                        return static_cast<float>((p >> shift) & 255);
                    };
                    const float top_row = ch(a) + (ch(b) - ch(a)) * fu;
                    const float bottom_row = ch(c) + (ch(d) - ch(c)) * fu;
                    const float value = top_row + (bottom_row - top_row) * fv + glow;
                    out |= static_cast<uint32_t>(std::min(value, 255.0f)) << shift;
                }
                argb[static_cast<size_t>(y) * kWidth + x] = out;
            }
        }
    }

  private:
    std::vector<uint32_t> texels_;
};

struct Timed {
    double cpu = 0;
    int count = 0;
};

void Report(const char* what, const Timed& t) {
    std::printf("  %-34s %6.3f s CPU, %5.1f %% of a core (%d, %.2f ms each)\n", what, t.cpu,
                100 * t.cpu / kSeconds, t.count, t.count ? 1000 * t.cpu / t.count : 0.0);
}

// Draws and presents: the states as the movie frame leaves them, a black clear first.
void BeginFrame(platform::GfxDevice* d) {
    d->Clear(0, nullptr, platform::kClearTarget, 0xFF000000, 1, 0);
    d->BeginScene();
}

void EndFrame(platform::GfxDevice* d) {
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main() {
    UseHeadlessDrivers();
    const vorn_bench::ScratchDirectory dir;  // removed at every return
    const std::filesystem::path file = dir.path() + "movie.avi";
    MovieSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.fps = kFps;
    spec.frames = kFps * kSeconds;
    spec.bitrate = 2000000;
    std::string error;
    const Landscape landscape;
    if (!WriteMovie(
            file.string(), spec,
            [&](int i, std::vector<uint32_t>& argb) { landscape.Paint(i, argb); },
            [](int64_t first, int count, int16_t* s) {
                for (int i = 0; i < count; ++i) s[i] = ((first + i) / 25) % 2 ? 4000 : -4000;
            },
            &error)) {
        std::fprintf(stderr, "movie_bench: %s\n", error.c_str());
        return 1;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::printf("the movie: %d x %d, %d pictures, %zu bytes (%.2f Mbit/s with its sound)\n", kWidth,
                kHeight, kFps * kSeconds, bytes.size(), bytes.size() * 8.0 / kSeconds / 1e6);

    // Decoding alone: every picture decoded (then again, converted to the texture's colours),
    // the sound read, as any player of this movie must.
    auto decoder = platform::MovieDecoder::Open(bytes, &error);
    if (!decoder) {
        std::fprintf(stderr, "movie_bench: %s\n", error.c_str());
        return 1;
    }
    Timed decode_only, decode;
    double before = CpuSeconds();
    while (decoder->SkipPicture(nullptr)) ++decode_only.count;
    decode_only.cpu = CpuSeconds() - before;
    decoder->Rewind();
    before = CpuSeconds();
    platform::MoviePicture picture;
    while (decoder->NextPicture(&picture)) ++decode.count;
    std::vector<int16_t> sound(2 * 4096);
    while (decoder->ReadAudio(sound.data(), 4096) > 0) {
    }
    decode.cpu = CpuSeconds() - before;
    decoder.reset();

    platform::WindowDesc desc;
    desc.title = "movie_bench";
    desc.hidden = true;
    desc.resizable = false;
    platform::Window* window = platform::CreateAppWindow(desc);
    if (!window || !MakeBenchDevice(800, 600, false, window)) {
        std::fprintf(stderr, "movie_bench: no device\n");
        return 1;
    }
    platform::GfxDevice* d = D3DApp()->device;

    // Playback: the player's due pictures put letterboxed into the back buffer and presented.
    double now = 0;
    SetMovieClock([&now] { return now; });
    const std::string native = file.string();
    if (DSMovie9_Create(native.c_str(), nullptr, nullptr) != kMovieOk ||
        DSMovie9_Play(false) != kMovieOk) {
        std::fprintf(stderr, "movie_bench: the player cannot open the movie\n");
        return 1;
    }
    Timed update, update_here, draw, passes;
    double presented = -1;
    const double play_before = CpuSeconds();
    while (DSMovie9_IsPlaying() && now < kSeconds + 1) {
        before = CpuSeconds();
        const double here = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const bool fresh = UpdateMovies();
        update_here.cpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - here;
        update.cpu += CpuSeconds() - before;
        update.count += fresh;
        update_here.count += fresh;
        ++passes.count;
        if (fresh || presented < 0 || now - presented >= kKeepAlive) {
            before = CpuSeconds();
            BeginFrame(d);
            DrawMovies();
            EndFrame(d);
            draw.cpu += CpuSeconds() - before;
            ++draw.count;
            presented = now;
        }
        now += 1.0 / 60;
    }
    passes.cpu = CpuSeconds() - play_before;
    const DSMovie9* movie = GetDSMovie9();
    const unsigned long long shown = movie ? movie->picturesShown() : 0;
    const unsigned long long dropped = movie ? movie->picturesDropped() : 0;

    // Presenting alone, as often: a picture in the back buffer (one tiny draw keeps it from
    // being shown by a clear) presented into the window, so drawing = the rest.
    Timed present;
    before = CpuSeconds();
    for (int i = 0; i < draw.count; ++i) {
        BeginFrame(d);
        D3D_ColorFill(std::array<float, 4>{0, 0, 1, 1}.data(), 0xFFFFFFFF);
        EndFrame(d);
    }
    present.cpu = CpuSeconds() - before;
    present.count = draw.count;
    DSMovie9_Destroy();
    SetMovieClock({});
    while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
    D3D_DeleteApplication();
    platform::DestroyAppWindow(window);

    std::printf("decoding alone: %.3f s CPU, %.1f %% of a core\n", decode.cpu,
                100 * decode.cpu / kSeconds);
    Report("decoding (no conversion)", decode_only);
    Report("conversion and sound", {decode.cpu - decode_only.cpu, decode.count});
    std::printf(
        "playback at 800 x 600: %d passes at 60 a second, %d frames presented, %llu pictures "
        "shown, %llu dropped, %.3f s CPU, %.1f %% of a core\n",
        passes.count, draw.count, shown, dropped, passes.cpu, 100 * passes.cpu / kSeconds);
    Report("updates (decoding ahead)", update);
    Report("of which on the game's thread", update_here);
    Report("clear, picture in, present", draw);
    Report("of which present (alone)", present);
    Report("of which clear and picture in", {draw.cpu - present.cpu, draw.count});
    std::printf("playback / decoding alone: %.2f (target 1.3 or less); presenting aside: %.2f\n",
                decode.cpu > 0 ? passes.cpu / decode.cpu : 0.0,
                decode.cpu > 0 ? (passes.cpu - present.cpu) / decode.cpu : 0.0);
    return dropped == 0 ? 0 : 1;
}
