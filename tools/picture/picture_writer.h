// Writers of small picture files for test fixtures and benchmarks: PNG in each colour
// type, JPEG, and the common BMP and TGA layouts. Pictures are ARGB (0xAARRGGBB), rows top
// to bottom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t& at(uint32_t x, uint32_t y) { return argb[y * width + x]; }
    uint32_t at(uint32_t x, uint32_t y) const { return argb[y * width + x]; }
};

// A picture whose every pixel is a distinct, position-coded colour (alpha 0xFF).
Picture GradientPicture(uint32_t width, uint32_t height);

enum class PngKind {
    kRgba,
    kRgb,
    kGrey,  // the red channel as grey
    kGreyAlpha,
    kPalette,  // the distinct colours (at most 256) as a palette, alpha through tRNS
};
std::vector<uint8_t> WritePng(const Picture& picture, PngKind kind = PngKind::kRgba,
                              int bit_depth = 8, bool interlaced = false);

std::vector<uint8_t> WriteJpeg(const Picture& picture, int quality = 95, bool grey = false);

// 24 or 32 bits (32 as plain RGB: the fourth byte is not alpha to readers).
std::vector<uint8_t> WriteBmp(const Picture& picture, int bits = 24, bool top_down = false);

// 24 or 32 bits, raw or run-length encoded, bottom-up or top-down.
std::vector<uint8_t> WriteTga(const Picture& picture, int bits = 32, bool rle = false,
                              bool top_down = false);

std::string AsString(const std::vector<uint8_t>& bytes);
