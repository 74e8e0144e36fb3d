// Picture files held in memory (PNG, JPEG, BMP, TGA), as the texture and surface loaders of
// the framework take them:
// - the image information from the header alone;
// - a texture image: level 0 of a requested size rounded up to powers of two, filled by
//   copying into the top-left (filter none, the rest transparent black) or by stretching
//   (any other filter), a box-filtered mip chain on request, every level in the requested
//   pixel format, and the used size beside the texture size;
// - loading into a locked pixel area, with source and destination rectangles;
// - the format fallback chain of the texture loader.
// Every size and offset in a file is checked before it is used: a broken or hostile file
// gives ImageError::kInvalidData, never a read or write out of bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Pixel formats, numbered as the device numbers its formats.
enum PixelFormat : uint32_t {
    kPixelUnknown = 0,
    kPixelR8G8B8 = 20,
    kPixelA8R8G8B8 = 21,
    kPixelX8R8G8B8 = 22,
    kPixelR5G6B5 = 23,
    kPixelX1R5G5B5 = 24,
    kPixelA1R5G5B5 = 25,
    kPixelA4R4G4B4 = 26,
    kPixelA8 = 28,
    kPixelX4R4G4B4 = 30,
    kPixelA8B8G8R8 = 32,
    kPixelX8B8G8R8 = 33,
    kPixelP8 = 41,
    kPixelL8 = 50,
    kPixelA8L8 = 51,
};
// Bytes per pixel of the formats the loader writes; 0 for any other.
uint32_t PixelFormatBytes(PixelFormat format);

// The texture loader's fallback when the device refuses a format: A8R8G8B8 to A4R4G4B4,
// X8R8G8B8 to R5G6B5, R5G6B5 gives up (kPixelUnknown), any other format to X8R8G8B8.
PixelFormat NextFallbackFormat(PixelFormat format);
// Walks the chain from `format` until `accepts` says yes; kPixelUnknown when the chain
// gives up. `checks`, when given, receives the number of formats asked.
PixelFormat ChooseFormat(PixelFormat format, const std::function<bool(PixelFormat)>& accepts,
                         int* checks = nullptr);

// Filters of the loaders: 1 copies without scaling, 3 stretches linearly. Only the low
// byte counts (the high bits are option flags); every value but 1 stretches.
enum : uint32_t { kImageFilterNone = 1, kImageFilterLinear = 3 };

enum class ImageFileType : uint32_t { kBmp, kJpeg, kTga, kPng };

struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    // The file's own format: A8R8G8B8 when it carries alpha (palettes with transparent
    // entries included), R8G8B8 / X8R8G8B8 / X1R5G5B5 / R5G6B5 for colour, L8 / A8L8 for grey,
    // P8 for opaque palettes.
    PixelFormat format = kPixelUnknown;
    ImageFileType file_type = ImageFileType::kBmp;
};

// The layout of a Windows palette entry; `flags` carries alpha for the device.
struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
};
using Palette = std::array<PaletteEntry, 256>;

enum class ImageError { kNone, kInvalidData, kUnsupported, kOutOfMemory, kInvalidCall };

struct ImageStatus {
    ImageError error = ImageError::kNone;
    std::string detail;  // what was wrong, for the log
    bool ok() const { return error == ImageError::kNone; }
};

// Largest picture a file may hold and largest level 0 the loader makes.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 25;
inline constexpr uint64_t kMaxTexturePixels = uint64_t{1} << 26;

ImageStatus ReadImageInfo(std::span<const uint8_t> file, ImageInfo* info);

// A picture decoded into 32-bit ARGB (0xAARRGGBB, rows top to bottom). Palettised files
// keep their indices and palette as well, for palettised targets.
struct DecodedImage {
    ImageInfo info;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> indices;  // empty unless the file is palettised
    Palette palette{};
};
ImageStatus DecodeImage(std::span<const uint8_t> file, DecodedImage* image);

// One level of a texture image: rows of `pitch` bytes in the image's format.
struct ImageLevel {
    uint32_t width = 0, height = 0, pitch = 0;
    std::vector<uint32_t> storage;  // word storage keeps 32-bit texels aligned
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(storage.data()); }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage.data()); }
};

struct TextureImageRequest {
    uint32_t width = 0, height = 0;      // 0: the image's; rounded up to powers of two
    PixelFormat format = kPixelUnknown;  // unknown: the image's own format
    uint32_t filter = kImageFilterNone;
    bool mip_chain = true;  // all levels down to 1 x 1 (box filtered); else level 0 only
};

struct TextureImage {
    ImageInfo info;  // of the file
    PixelFormat format = kPixelUnknown;
    uint32_t width = 0, height = 0;  // level 0
    // The smaller of texture and image size in each direction: the part holding the image
    // when it was copied, the whole texture when it was stretched smaller.
    uint32_t used_width = 0, used_height = 0;
    std::vector<ImageLevel> levels;
    Palette palette{};  // for P8 levels: the file's palette
};
ImageStatus LoadTextureImage(std::span<const uint8_t> file, const TextureImageRequest& request,
                             TextureImage* texture);

struct ImageRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A locked pixel area to load into.
struct PixelTarget {
    void* bits = nullptr;
    int32_t pitch = 0;
    uint32_t width = 0, height = 0;
    PixelFormat format = kPixelUnknown;
    // For P8 targets: a palettised file writes its palette here and its indices into the
    // target; other files are matched to the nearest entries of this palette.
    Palette* palette = nullptr;
};

// Loads the source rectangle of the file (null: the whole picture) into the destination
// rectangle of the target (null: the whole target). Filter none copies into the top-left
// of the destination, clipped, and writes transparent black where the picture does not
// reach; other filters stretch the source over the destination. Rectangles that are empty,
// inverted or outside their picture give ImageError::kInvalidCall.
ImageStatus LoadImageIntoPixels(std::span<const uint8_t> file, const PixelTarget& target,
                                const ImageRect* destination, const ImageRect* source,
                                uint32_t filter);

// Writes ARGB pixels as `format` (one row); P8 needs `palette` and picks nearest entries.
void ConvertRow(const uint32_t* argb, uint32_t count, PixelFormat format, uint8_t* out,
                const Palette* palette = nullptr);
// Reads one pixel of `format` back as ARGB (P8 through `palette`).
uint32_t ReadPixel(const uint8_t* pixel, PixelFormat format, const Palette* palette = nullptr);

}  // namespace platform
