// PNG loading as the texture loader does it, against a bare libpng decode of the same
// file into the same pixel layout, in one run. Goal: the loader within 1.3 x the bare decode.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/image/image.h"
#include "tools/picture/picture_writer.h"

namespace {

// 1024 x 1024 with smooth shapes, grain and varying alpha, so it compresses like artwork.
const std::vector<uint8_t>& PictureFile() {
    // Built once, on the first call, and shared by both benchmarks. Each asks for it before its
    // timed loop, so painting and compressing are never timed, and the fixed seed gives the same
    // pixels every run.
    static const std::vector<uint8_t> file = [] {
        Picture p{1024, 1024, std::vector<uint32_t>(1024 * 1024)};
        std::mt19937 random(7);
        for (uint32_t y = 0; y < p.height; ++y) {
            for (uint32_t x = 0; x < p.width; ++x) {
                // One draw from -4 to 4 shifts all four channels of a pixel together. The clamp
                // keeps bytes in range: opaque alpha with grain 3 is 258, stored as 255, while
                // alpha 0.25 with grain -4 gives 59.75, stored as 59.
                int grain = static_cast<int>(random() % 9) - 4;
                auto c = [&](double v) {
                    return static_cast<uint32_t>(std::clamp(v * 255.0 + grain, 0.0, 255.0));
                };
                double r = 0.5 + 0.5 * std::sin(x * 0.011 + y * 0.004);
                double g = 0.5 + 0.5 * std::cos(y * 0.009);
                double b = (x ^ y) / 1023.0;
                double a = std::hypot(x - 512.0, y - 512.0) < 480 ? 1.0 : 0.25;
                p.at(x, y) = c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
            }
        }
        return WritePng(p);
    }();
    return file;
}

// Read position in a borrowed file. A new one starts at offset 0 for each decode.
struct Reader {
    const std::vector<uint8_t>* file;
    size_t offset;
};

void Read(png_structp png, png_bytep out, size_t count) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    std::memcpy(out, r->file->data() + r->offset, count);
    r->offset += count;
}

void BM_BareLibpngDecode(benchmark::State& state) {
    const std::vector<uint8_t>& file = PictureFile();
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    std::vector<png_bytep> rows(1024);
    for (int y = 0; y < 1024; ++y) rows[y] = pixels.data() + y * 1024 * 4;
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports errors by jumping back here, so this must be set on each new png before
        // the first read call.
        if (setjmp(png_jmpbuf(png))) std::abort();
        Reader reader{&file, 0};
        png_set_read_fn(png, &reader, Read);
        png_read_info(png, info);
        // Swaps red and blue so the bytes lie B, G, R, A, which is A8R8G8B8 as a little-endian
        // word. It must come before png_read_update_info, which applies the requested transforms.
        png_set_bgr(png);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_BareLibpngDecode)->Unit(benchmark::kMillisecond);

void BM_TextureLoad(benchmark::State& state) {
    const std::vector<uint8_t>& file = PictureFile();
    const bool chain = state.range(0) != 0;
    for (auto _ : state) {
        // Constructed anew each pass, so its set-up and release are timed, whereas the bare decode
        // reuses one pixel buffer.
        platform::TextureImage texture;
        platform::LoadTextureImage(
            {file.data(), file.size()},
            {0, 0, platform::kPixelA8R8G8B8, platform::kImageFilterNone, chain}, &texture);
        benchmark::DoNotOptimize(texture.levels.data());
    }
}
// The bare decode fills a single level, so mip_chain:0 is the run to hold against it.
BENCHMARK(BM_TextureLoad)->Arg(0)->Arg(1)->ArgName("mip_chain")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
