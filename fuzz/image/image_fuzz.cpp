// Fuzz target of the picture readers: the header, the whole decode, a texture load with
// stretching and a mip chain, and loads into small pixel areas of a 16-bit and a
// palettised format. Built with libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program
// that replays the files named on its command line.
//
// image_small_fuzz is the same target in its small-picture mode: inputs whose header
// declares more than 256 x 256 pixels are passed over, so that the fuzzer spends its runs
// on the decoders' paths instead of on hostile headers that make it decode pictures of
// millions of pixels a few times a second.
#include <cstdint>
#include <vector>

#include "fuzz/replay_main.h"
#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    const std::span<const uint8_t> file(data, size);
    ImageInfo info;
    if (!ReadImageInfo(file, &info).ok()) return 0;
#ifdef VORN_FUZZ_SMALL_PICTURES
    if (uint64_t{info.width} * info.height > 256 * 256) return 0;
#endif

    DecodedImage image;
    DecodeImage(file, &image);

    TextureImage texture;
    LoadTextureImage(file, {48, 20, kPixelA4R4G4B4, kImageFilterLinear, true}, &texture);
    // The picture's own size and format, kept small so a hostile size cannot exhaust memory.
    if (uint64_t{info.width} * info.height <= 512 * 512)
        LoadTextureImage(file, {0, 0, kPixelUnknown, kImageFilterNone, true}, &texture);

    std::vector<uint8_t> bits(32 * 32 * 2);
    ImageRect destination{3, 5, 29, 30};
    ImageRect source{0, 0, static_cast<int32_t>(info.width / 2 + 1),
                     static_cast<int32_t>(info.height / 2 + 1)};
    LoadImageIntoPixels(file, PixelTarget{bits.data(), 64, 32, 32, kPixelR5G6B5, nullptr},
                        &destination, &source, kImageFilterNone);
    Palette palette{};
    LoadImageIntoPixels(file, PixelTarget{bits.data(), 32, 32, 32, kPixelP8, &palette}, nullptr,
                        nullptr, kImageFilterLinear);
    return 0;
}
