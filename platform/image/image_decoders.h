// The picture readers behind platform/image/image.h: PNG through libpng, JPEG through
// libjpeg-turbo, BMP and TGA by our own code. Internal to platform/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/image/image.h"

namespace platform::image_detail {

// Where a reader writes: ARGB rows of `stride` pixels (at least the picture's width), and
// for palettised files, when `indices` is set, index rows of the same stride and the palette.
struct DecodeTarget {
    uint32_t* pixels = nullptr;
    size_t stride = 0;
    uint8_t* indices = nullptr;
    Palette* palette = nullptr;
};

struct FileHeader {
    ImageInfo info;
    bool palettised = false;  // indices and a palette (also when the palette has alpha)
};

// Reads the header, identifying the file by its signature (TGA, which has none, by a
// plausible header). Checks the size limits of image.h.
ImageStatus ReadHeader(std::span<const uint8_t> file, FileHeader* header);

// Decodes the whole picture; `header` is the result of ReadHeader on the same bytes.
ImageStatus Decode(std::span<const uint8_t> file, const FileHeader& header,
                   const DecodeTarget& target);

ImageStatus Failure(ImageError error, std::string detail);

}  // namespace platform::image_detail
