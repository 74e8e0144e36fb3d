// Index of this file:
// [SECTION] Formats and conversion
// [SECTION] Scaling
// [SECTION] Texture images
// [SECTION] Loading into pixels
#include "platform/image/image.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/image/image_decoders.h"

namespace platform {

using image_detail::DecodeTarget;
using image_detail::Failure;
using image_detail::FileHeader;

// ---------------------------------------------------------------------------------------
// [SECTION] Formats and conversion

uint32_t PixelFormatBytes(PixelFormat format) {
    // Zero means that the format cannot be written, and both loaders refuse it on that ground. The
    // formats with a size here are the ones ConvertRow and ReadPixel handle, so a new one needs a
    // case in all three.
    switch (format) {
        case kPixelA8R8G8B8:
        case kPixelX8R8G8B8:
        case kPixelA8B8G8R8:
        case kPixelX8B8G8R8:
            return 4;
        case kPixelR8G8B8:
            return 3;
        case kPixelR5G6B5:
        case kPixelX1R5G5B5:
        case kPixelA1R5G5B5:
        case kPixelA4R4G4B4:
        case kPixelX4R4G4B4:
        case kPixelA8L8:
            return 2;
        case kPixelA8:
        case kPixelL8:
        case kPixelP8:
            return 1;
        default:
            return 0;
    }
}

PixelFormat NextFallbackFormat(PixelFormat format) {
    // The full chain is A8R8G8B8, A4R4G4B4, X8R8G8B8, R5G6B5, unknown; other formats join it at
    // X8R8G8B8. Unknown itself would also lead back to X8R8G8B8, so a caller has to stop there, as
    // ChooseFormat does.
    switch (format) {
        case kPixelA8R8G8B8:
            return kPixelA4R4G4B4;
        case kPixelX8R8G8B8:
            return kPixelR5G6B5;
        case kPixelR5G6B5:
            return kPixelUnknown;
        default:
            return kPixelX8R8G8B8;
    }
}

PixelFormat ChooseFormat(PixelFormat format, const std::function<bool(PixelFormat)>& accepts,
                         int* checks) {
    // Counts the calls to accepts, the successful one included: A8R8G8B8 refused and A4R4G4B4
    // accepted gives 2. Starting from unknown gives 0 and returns unknown.
    int asked = 0;
    PixelFormat result = kPixelUnknown;
    while (format != kPixelUnknown) {
        ++asked;
        if (accepts(format)) {
            result = format;
            break;
        }
        format = NextFallbackFormat(format);
    }
    if (checks) *checks = asked;
    return result;
}

namespace {

uint32_t A(uint32_t c) {
    return c >> 24;
}
uint32_t R(uint32_t c) {
    return (c >> 16) & 0xFF;
}
uint32_t G(uint32_t c) {
    return (c >> 8) & 0xFF;
}
uint32_t B(uint32_t c) {
    return c & 0xFF;
}
// 8 bits to n bits, rounded to nearest.
uint32_t Bits(uint32_t v, uint32_t n) {
    // For v = 128 and n = 5 this is (128 * 31 + 127) / 255 = 16. The ends map exactly, 0 to 0 and
    // 255 to 31.
    uint32_t max = (1u << n) - 1;
    return (v * max + 127) / 255;
}
// Repeats the high bits in the low ones, so that 0 stays 0 and the largest value becomes 255. A
// 5-bit 16 becomes 128 | 4 = 132, and 31 becomes 255. An n other than 1, 4 or 5 is treated as 6.
uint32_t Widen(uint32_t v, uint32_t n) {
    switch (n) {
        case 1:
            return v ? 0xFF : 0;
        case 4:
            return v * 17;
        case 5:
            return (v << 3) | (v >> 2);
        default:
            return (v << 2) | (v >> 4);  // 6
    }
}
uint32_t Luminance(uint32_t c) {
    // The weights add up to 256, so a grey pixel keeps its value and white stays at 255; 128
    // rounds to nearest.
    return (R(c) * 54 + G(c) * 183 + B(c) * 19 + 128) >> 8;
}

void Store16(uint8_t* out, uint32_t v) {
    // Low byte first whatever the host's byte order, which is how ReadPixel puts the two bytes
    // together again.
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

// Finds the entry with the smallest squared distance over red, green, blue and alpha, where the
// entry's flags byte serves as its alpha. On a tie the lowest index wins, and an exact match ends
// the scan early. The largest sum, 4 * 255 * 255, fits easily in 32 bits.
uint8_t NearestEntry(uint32_t c, const Palette& palette) {
    int best = 0;
    uint32_t best_distance = UINT32_MAX;
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& e = palette[i];
        auto d = [](uint32_t a, uint32_t b) {
            return (a > b ? a - b : b - a) * (a > b ? a - b : b - a);
        };
        uint32_t distance = d(R(c), e.red) + d(G(c), e.green) + d(B(c), e.blue) + d(A(c), e.flags);
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
            if (!distance) break;
        }
    }
    return static_cast<uint8_t>(best);
}

}  // namespace

// Writes count pixels of 0xAARRGGBB to out, which must hold count * PixelFormatBytes(format)
// bytes. The three- and four-byte formats finish in the first switch and the smaller ones are
// packed in the loop below. Only P8 looks at the palette; without one it writes index 0. An
// unlisted format writes nothing.
void ConvertRow(const uint32_t* argb, uint32_t count, PixelFormat format, uint8_t* out,
                const Palette* palette) {
    switch (format) {
        case kPixelA8R8G8B8:
            std::memcpy(out, argb, size_t{count} * 4);
            return;
        case kPixelX8R8G8B8:
            for (uint32_t i = 0; i < count; ++i) {
                // The unused byte becomes 0xFF, so the pixel is opaque even when it is read as
                // A8R8G8B8.
                uint32_t v = argb[i] | 0xFF000000;
                std::memcpy(out + 4 * i, &v, 4);
            }
            return;
        case kPixelA8B8G8R8:
        case kPixelX8B8G8R8:
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t c = argb[i];
                out[4 * i] = static_cast<uint8_t>(R(c));
                out[4 * i + 1] = static_cast<uint8_t>(G(c));
                out[4 * i + 2] = static_cast<uint8_t>(B(c));
                out[4 * i + 3] = static_cast<uint8_t>(format == kPixelX8B8G8R8 ? 0xFF : A(c));
            }
            return;
        case kPixelR8G8B8:
            for (uint32_t i = 0; i < count; ++i) {
                out[3 * i] = static_cast<uint8_t>(B(argb[i]));
                out[3 * i + 1] = static_cast<uint8_t>(G(argb[i]));
                out[3 * i + 2] = static_cast<uint8_t>(R(argb[i]));
            }
            return;
        default:
            break;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t c = argb[i];
        switch (format) {
            case kPixelR5G6B5:
                Store16(out + 2 * i, Bits(R(c), 5) << 11 | Bits(G(c), 6) << 5 | Bits(B(c), 5));
                break;
            case kPixelX1R5G5B5:
            case kPixelA1R5G5B5: {
                // One bit of alpha is a threshold at half: 127 gives 0 and 128 gives 1. Formats
                // without alpha get their spare bits set instead.
                uint32_t a = format == kPixelX1R5G5B5 ? 1 : A(c) >> 7;
                Store16(out + 2 * i,
                        a << 15 | Bits(R(c), 5) << 10 | Bits(G(c), 5) << 5 | Bits(B(c), 5));
                break;
            }
            case kPixelA4R4G4B4:
            case kPixelX4R4G4B4: {
                uint32_t a = format == kPixelX4R4G4B4 ? 15 : Bits(A(c), 4);
                Store16(out + 2 * i,
                        a << 12 | Bits(R(c), 4) << 8 | Bits(G(c), 4) << 4 | Bits(B(c), 4));
                break;
            }
            case kPixelA8L8:
                Store16(out + 2 * i, A(c) << 8 | Luminance(c));
                break;
            case kPixelA8:
                out[i] = static_cast<uint8_t>(A(c));
                break;
            case kPixelL8:
                out[i] = static_cast<uint8_t>(Luminance(c));
                break;
            case kPixelP8:
                out[i] = palette ? NearestEntry(c, *palette) : 0;
                break;
            default:
                break;
        }
    }
}

// The counterpart of ConvertRow for one pixel, giving 0xAARRGGBB. Bits lost in packing do not come
// back, formats without alpha read as opaque, and A8 reads as black with its alpha. P8 without a
// palette and unlisted formats give transparent black.
uint32_t ReadPixel(const uint8_t* p, PixelFormat format, const Palette* palette) {
    auto argb = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
        return a << 24 | r << 16 | g << 8 | b;
    };
    // The second byte is read only if the format has one, because a one-byte pixel may be the last
    // in its buffer.
    uint32_t v16 = static_cast<uint32_t>(p[0]) | (PixelFormatBytes(format) > 1 ? p[1] << 8 : 0);
    switch (format) {
        case kPixelA8R8G8B8:
            return argb(p[3], p[2], p[1], p[0]);
        case kPixelX8R8G8B8:
            return argb(0xFF, p[2], p[1], p[0]);
        case kPixelA8B8G8R8:
            return argb(p[3], p[0], p[1], p[2]);
        case kPixelX8B8G8R8:
            return argb(0xFF, p[0], p[1], p[2]);
        case kPixelR8G8B8:
            return argb(0xFF, p[2], p[1], p[0]);
        case kPixelR5G6B5:
            return argb(0xFF, Widen(v16 >> 11, 5), Widen((v16 >> 5) & 63, 6), Widen(v16 & 31, 5));
        case kPixelX1R5G5B5:
        case kPixelA1R5G5B5:
            return argb(format == kPixelX1R5G5B5 ? 0xFF : Widen(v16 >> 15, 1),
                        Widen((v16 >> 10) & 31, 5), Widen((v16 >> 5) & 31, 5), Widen(v16 & 31, 5));
        case kPixelA4R4G4B4:
        case kPixelX4R4G4B4:
            return argb(format == kPixelX4R4G4B4 ? 0xFF : Widen(v16 >> 12, 4),
                        Widen((v16 >> 8) & 15, 4), Widen((v16 >> 4) & 15, 4), Widen(v16 & 15, 4));
        case kPixelA8L8:
            return argb(p[1], p[0], p[0], p[0]);
        case kPixelA8:
            return argb(p[0], 0, 0, 0);
        case kPixelL8:
            return argb(0xFF, p[0], p[0], p[0]);
        case kPixelP8: {
            if (!palette) return 0;
            const PaletteEntry& e = (*palette)[p[0]];
            return argb(e.flags, e.red, e.green, e.blue);
        }
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Scaling

namespace {

// A rectangle of pixels inside a larger buffer.
template <typename T>
struct View {
    const T* data;
    // Counted in elements, not bytes, from one row to the next. It exceeds width when the view is
    // a part of a wider picture, as with the source rectangle in LoadImageIntoPixels.
    size_t stride;
    uint32_t width, height;
    const T& at(uint32_t x, uint32_t y) const { return data[y * stride + x]; }
};

// Sample positions along one axis in 16.16 fixed point, pixel centres mapped onto pixel
// centres, clamped to the source.
struct Taps {
    // The lower of the two samples to blend; the other is the next one, which StretchLinear clamps
    // to the edge.
    std::vector<uint32_t> first;
    std::vector<uint32_t> weight;  // of the second sample, 0..256
};

Taps LinearTaps(uint32_t source, uint32_t destination) {
    Taps t;
    t.first.resize(destination);
    t.weight.resize(destination);
    for (uint32_t i = 0; i < destination; ++i) {
        // The half pixels line up centres rather than edges. Going from 4 to 2 samples, i = 0
        // gives 0.5 and i = 1 gives 2.5, so samples 0 and 1, then 2 and 3, are mixed evenly. The
        // source must have at least one sample, or source - 1 would wrap.
        double s = (i + 0.5) * source / destination - 0.5;
        s = std::clamp(s, 0.0, static_cast<double>(source - 1));
        uint32_t base = static_cast<uint32_t>(s);
        // The last sample has no neighbour after it, so it is taken alone. A source of one sample
        // ends up here for every position.
        if (base >= source - 1) {
            t.first[i] = source - 1;
            t.weight[i] = 0;
        } else {
            t.first[i] = base;
            // Rounding can bring the weight up to 256, which Lerp takes as the second sample
            // alone.
            t.weight[i] = static_cast<uint32_t>((s - base) * 256 + 0.5);
        }
    }
    return t;
}

// Blends the four bytes separately, alpha in the same way as the colours. A weight of 0 returns a
// and 256 returns b, both exactly; 0 and 255 at weight 128 give 128.
uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {  // w of 256
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * (256 - w) + cb * w + 128) >> 8) << shift;
    }
    return out;
}

// Mixes two neighbours across in the upper and lower row, then the two results down. Each output
// pixel reads at most four source pixels, so a strong reduction skips some of the picture rather
// than averaging it.
void StretchLinear(const View<uint32_t>& in, uint32_t* out, size_t out_stride, uint32_t width,
                   uint32_t height) {
    Taps xs = LinearTaps(in.width, width), ys = LinearTaps(in.height, height);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t y0 = ys.first[y], y1 = std::min(y0 + 1, in.height - 1), wy = ys.weight[y];
        uint32_t* row = out + y * out_stride;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t x0 = xs.first[x], x1 = std::min(x0 + 1, in.width - 1), wx = xs.weight[x];
            uint32_t top = Lerp(in.at(x0, y0), in.at(x1, y0), wx);
            uint32_t bottom = Lerp(in.at(x0, y1), in.at(x1, y1), wx);
            row[x] = Lerp(top, bottom, wy);
        }
    }
}

// Palette indices cannot be blended: a stretch picks the nearest one.
void StretchNearest(const View<uint8_t>& in, uint8_t* out, size_t out_stride, uint32_t width,
                    uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        // The product is taken in 64 bits so that it cannot overflow, and dividing rounds down,
        // which keeps the result below in.height. Going from 2 rows to 4 picks 0, 0, 1, 1; from 4
        // to 2 picks 0, 2.
        uint32_t sy = static_cast<uint32_t>(uint64_t{y} * in.height / height);
        for (uint32_t x = 0; x < width; ++x)
            out[y * out_stride + x] =
                in.at(static_cast<uint32_t>(uint64_t{x} * in.width / width), sy);
    }
}

// Copies the view into the top-left of the output; the output is already transparent black.
template <typename T>
void CopyTopLeft(const View<T>& in, T* out, size_t out_stride, uint32_t width, uint32_t height) {
    // A larger picture is cropped at the right and bottom; a smaller one leaves the rest of the
    // output as it was.
    uint32_t w = std::min(width, in.width), h = std::min(height, in.height);
    for (uint32_t y = 0; y < h; ++y) std::memcpy(out + y * out_stride, &in.at(0, y), w * sizeof(T));
}

// The next mip level by a 2 x 2 box (2 x 1 or 1 x 2 once a side is 1).
std::vector<uint32_t> BoxHalf(const std::vector<uint32_t>& in, uint32_t width, uint32_t height,
                              uint32_t* out_width, uint32_t* out_height) {
    // Halving rounds down, so an odd side loses its last row or column: a width of 5 gives 2 and
    // column 4 is not read.
    uint32_t w = std::max(width / 2, 1u), h = std::max(height / 2, 1u);
    std::vector<uint32_t> out(size_t{w} * h);
    // On a side of 1 the offset to the neighbour is 0, so the same sample counts twice. The sum
    // still has four terms and the division by 4 below stays right.
    const uint32_t dx = width > 1 ? 1 : 0, dy = height > 1 ? 1 : 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t* r0 = &in[size_t{y * (dy + 1)} * width];
        const uint32_t* r1 = r0 + dy * width;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t sx = x * (dx + 1);
            uint32_t a = r0[sx], b = r0[sx + dx], c = r1[sx], d = r1[sx + dx];
            // Even and odd bytes in two lanes, so the four sums never carry into each other.
            uint32_t even = ((a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) +
                             (d & 0x00FF00FF) + 0x00020002) >>
                            2;
            // Alpha and green move down into the same two lanes. A lane holds at most 4 * 255 + 2
            // = 1022, well within its 16 bits, and the 2 rounds to nearest: 1, 2, 2, 2 gives 9 >>
            // 2 = 2.
            uint32_t odd = (((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) +
                            ((c >> 8) & 0x00FF00FF) + ((d >> 8) & 0x00FF00FF) + 0x00020002) >>
                           2;
            // The shift by 2 drops bits of the upper lane into the top of the lower one; the masks
            // remove them before the lanes are joined.
            out[size_t{y} * w + x] = (even & 0x00FF00FF) | (odd & 0x00FF00FF) << 8;
        }
    }
    *out_width = w;
    *out_height = h;
    return out;
}

// Halves an index plane by keeping the top-left index of each block, since indices cannot be
// averaged. The sizes follow the same rule as in BoxHalf, which keeps both planes of a level in
// step.
std::vector<uint8_t> PointHalf(const std::vector<uint8_t>& in, uint32_t width, uint32_t height) {
    uint32_t w = std::max(width / 2, 1u), h = std::max(height / 2, 1u);
    std::vector<uint8_t> out(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            out[size_t{y} * w + x] =
                in[size_t{std::min(y * 2, height - 1)} * width + std::min(x * 2, width - 1)];
    return out;
}

bool Stretches(uint32_t filter) {
    // Only the low byte of the filter counts. Whatever it holds other than kImageFilterNone
    // selects the same linear stretch.
    return (filter & 0xFF) != kImageFilterNone;
}

// Fills the vector with zeros as well as sizing it; the uncovered parts of a picture depend on
// that. Turns bad_alloc into false so that the loaders can return a status.
template <typename T>
bool Allocate(std::vector<T>* v, size_t count) {
    try {
        v->assign(count, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

ImageStatus OutOfMemory() {
    return Failure(ImageError::kOutOfMemory, "out of memory");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Texture images

ImageStatus ReadImageInfo(std::span<const uint8_t> file, ImageInfo* info) {
    FileHeader header;
    ImageStatus status = image_detail::ReadHeader(file, &header);
    // On failure the caller's info is left untouched.
    if (status.ok()) *info = header.info;
    return status;
}

// Decodes at the picture's own size, with rows packed tightly. The image is filled step by step,
// so after a failure its contents are not to be used.
ImageStatus DecodeImage(std::span<const uint8_t> file, DecodedImage* image) {
    FileHeader header;
    if (ImageStatus s = image_detail::ReadHeader(file, &header); !s.ok()) return s;
    image->info = header.info;
    size_t count = size_t{header.info.width} * header.info.height;
    if (!Allocate(&image->pixels, count)) return OutOfMemory();
    // Empty indices mark a picture without a palette, and LoadImageIntoPixels tests for that. A
    // reused image must therefore lose its earlier ones here.
    image->indices.clear();
    if (header.palettised && !Allocate(&image->indices, count)) return OutOfMemory();
    DecodeTarget target{image->pixels.data(), header.info.width,
                        header.palettised ? image->indices.data() : nullptr, &image->palette};
    return image_detail::Decode(file, header, target);
}

// Settles size and format from the header first, so that a bad request fails before the pixels are
// decoded. Then it builds level 0 in ARGB, and the loop at the end converts that level and derives
// the smaller ones from it.
ImageStatus LoadTextureImage(std::span<const uint8_t> file, const TextureImageRequest& request,
                             TextureImage* texture) {
    FileHeader header;
    if (ImageStatus s = image_detail::ReadHeader(file, &header); !s.ok()) return s;
    const ImageInfo& info = header.info;
    // A zero width, height or format in the request stands for the picture's own.
    uint32_t asked_width = request.width ? request.width : info.width;
    uint32_t asked_height = request.height ? request.height : info.height;
    // Checked before rounding up, because std::bit_ceil has no defined result when the next power
    // of two does not fit its type.
    if (asked_width > kMaxImageSide || asked_height > kMaxImageSide)
        return Failure(ImageError::kInvalidCall, "the texture size is too large");
    // Sides become powers of two: 300 becomes 512, while 256 stays 256. This can pass the pixel
    // limit even when the asked size did not, so the limit is tested on the rounded size.
    const uint32_t width = std::bit_ceil(asked_width), height = std::bit_ceil(asked_height);
    if (uint64_t{width} * height > kMaxTexturePixels)
        return Failure(ImageError::kInvalidCall, "the texture size is too large");
    PixelFormat format = request.format ? request.format : info.format;
    if (!PixelFormatBytes(format))
        return Failure(ImageError::kUnsupported, "the loader cannot write format " +
                                                     std::to_string(static_cast<uint32_t>(format)));
    const bool indexed = format == kPixelP8;
    if (indexed && !header.palettised)
        return Failure(ImageError::kUnsupported, "only palettised pictures load as P8");

    // Level 0 in ARGB (and in indices for P8), transparent black where the picture is not.
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> indices;
    if (!Allocate(&pixels, size_t{width} * height)) return OutOfMemory();
    if (indexed && !Allocate(&indices, size_t{width} * height)) return OutOfMemory();
    // Compared with the rounded size, so a 300 x 200 picture loaded with a filter is stretched to
    // 512 x 256 even if no size was asked for.
    const bool stretch =
        Stretches(request.filter) && (width != info.width || height != info.height);
    // A picture that fits unscaled is decoded straight into level 0. The texture's width is the
    // row stride, so the columns to the right and the rows below stay zero. Stretching or cropping
    // needs the whole picture in a buffer of its own first.
    if (!stretch && width >= info.width && height >= info.height) {
        DecodeTarget target{pixels.data(), width, indexed ? indices.data() : nullptr,
                            &texture->palette};
        if (ImageStatus s = image_detail::Decode(file, header, target); !s.ok()) return s;
    } else {
        DecodedImage image;
        if (ImageStatus s = DecodeImage(file, &image); !s.ok()) return s;
        texture->palette = image.palette;
        View<uint32_t> in{image.pixels.data(), info.width, info.width, info.height};
        View<uint8_t> in_indices{image.indices.data(), info.width, info.width, info.height};
        if (stretch) {
            StretchLinear(in, pixels.data(), width, width, height);
            if (indexed) StretchNearest(in_indices, indices.data(), width, width, height);
        } else {
            CopyTopLeft(in, pixels.data(), width, width, height);
            if (indexed) CopyTopLeft(in_indices, indices.data(), width, width, height);
        }
    }

    texture->info = info;
    texture->format = format;
    texture->width = width;
    texture->height = height;
    texture->used_width = std::min(width, info.width);
    texture->used_height = std::min(height, info.height);
    texture->levels.clear();

    const uint32_t bytes = PixelFormatBytes(format);
    uint32_t w = width, h = height;
    for (;;) {
        // With a mip chain the levels run down to 1 x 1: an 8 x 2 texture gets 8 x 2, 4 x 1, 2 x 1
        // and 1 x 1. Otherwise level 0 is the last.
        const bool last = !request.mip_chain || (w == 1 && h == 1);
        std::vector<uint32_t> next;
        std::vector<uint8_t> next_indices;
        uint32_t next_w = 0, next_h = 0;
        if (!last) {
            // The next level is made before this one is stored, as storing may move the pixels
            // away. It comes from the ARGB pixels and not from the converted ones, so the rounding
            // of a 16-bit format does not build up from level to level.
            next = BoxHalf(pixels, w, h, &next_w, &next_h);
            if (indexed) next_indices = PointHalf(indices, w, h);
        }
        ImageLevel level;
        level.width = w;
        level.height = h;
        level.pitch = w * bytes;
        if (format == kPixelA8R8G8B8) {
            level.storage = std::move(pixels);
        } else {
            // Storage is counted in 32-bit words, rounded up: a single R8G8B8 row of 3 pixels
            // takes 9 bytes and gets 3 words. Rows follow each other without padding.
            if (!Allocate(&level.storage, (size_t{level.pitch} * h + 3) / 4)) return OutOfMemory();
            for (uint32_t y = 0; y < h; ++y) {
                uint8_t* row = level.bytes() + size_t{y} * level.pitch;
                if (indexed)
                    std::memcpy(row, &indices[size_t{y} * w], w);
                else
                    ConvertRow(&pixels[size_t{y} * w], w, format, row);
            }
        }
        texture->levels.push_back(std::move(level));
        if (last) break;
        pixels = std::move(next);
        indices = std::move(next_indices);
        w = next_w;
        h = next_h;
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// [SECTION] Loading into pixels

ImageStatus LoadImageIntoPixels(std::span<const uint8_t> file, const PixelTarget& target,
                                const ImageRect* destination, const ImageRect* source,
                                uint32_t filter) {
    const uint32_t bytes = PixelFormatBytes(target.format);
    // The sign is tested before the cast, since a negative pitch would turn into a huge unsigned
    // one and pass the width test.
    if (!target.bits || !bytes || target.pitch < 0 ||
        static_cast<uint64_t>(target.pitch) < uint64_t{target.width} * bytes)
        return Failure(ImageError::kInvalidCall,
                       "the target is not a pixel area the loader writes");
    DecodedImage image;
    if (ImageStatus s = DecodeImage(file, &image); !s.ok()) return s;
    const ImageInfo& info = image.info;
    const bool palettised = !image.indices.empty();
    const bool indexed = target.format == kPixelP8;
    // Indices come either from the picture itself or from matching its colours to the target's
    // palette, so one of the two must be there.
    if (indexed && !palettised && !target.palette)
        return Failure(ImageError::kInvalidCall, "a P8 target needs a palette");

    // Right and bottom are exclusive, and an empty rectangle is refused. The first four tests also
    // ensure that right and bottom are positive before they are cast to unsigned.
    auto inside = [](const ImageRect& r, uint32_t w, uint32_t h) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               static_cast<uint32_t>(r.right) <= w && static_cast<uint32_t>(r.bottom) <= h;
    };
    ImageRect dst = destination ? *destination
                                : ImageRect{0, 0, static_cast<int32_t>(target.width),
                                            static_cast<int32_t>(target.height)};
    ImageRect src = source ? *source
                           : ImageRect{0, 0, static_cast<int32_t>(info.width),
                                       static_cast<int32_t>(info.height)};
    if (!inside(dst, target.width, target.height))
        return Failure(ImageError::kInvalidCall, "the destination rectangle is outside the target");
    if (!inside(src, info.width, info.height))
        return Failure(ImageError::kInvalidCall, "the source rectangle is outside the picture");

    const uint32_t dw = static_cast<uint32_t>(dst.right - dst.left);
    const uint32_t dh = static_cast<uint32_t>(dst.bottom - dst.top);
    const uint32_t sw = static_cast<uint32_t>(src.right - src.left);
    const uint32_t sh = static_cast<uint32_t>(src.bottom - src.top);
    // Index of the rectangle's first pixel. The views start there but keep the picture's full
    // width as stride, so each step down lands in the same column.
    const size_t origin = size_t(src.top) * info.width + size_t(src.left);
    View<uint32_t> in{image.pixels.data() + origin, info.width, sw, sh};

    std::vector<uint32_t> pixels;
    std::vector<uint8_t> indices;
    // Has the size of the destination rectangle and starts as zeros. Without a stretch, a smaller
    // source therefore clears the rest of the rectangle: a 4 x 4 source in a 10 x 10 destination
    // overwrites all 100 pixels. Where indices are copied, the rest becomes index 0.
    if (!Allocate(&pixels, size_t{dw} * dh)) return OutOfMemory();
    const bool copy_indices = indexed && palettised;
    if (copy_indices && !Allocate(&indices, size_t{dw} * dh)) return OutOfMemory();
    const bool stretch = Stretches(filter) && (dw != sw || dh != sh);
    if (stretch) {
        StretchLinear(in, pixels.data(), dw, dw, dh);
        if (copy_indices)
            StretchNearest(View<uint8_t>{image.indices.data() + origin, info.width, sw, sh},
                           indices.data(), dw, dw, dh);
    } else {
        CopyTopLeft(in, pixels.data(), dw, dw, dh);
        if (copy_indices)
            CopyTopLeft(View<uint8_t>{image.indices.data() + origin, info.width, sw, sh},
                        indices.data(), dw, dw, dh);
    }
    // Copied indices only make sense with the picture's palette, so it replaces the caller's. In
    // the other P8 case the caller's palette is an input, which ConvertRow matches colours
    // against.
    if (copy_indices && target.palette) *target.palette = image.palette;

    auto* base = static_cast<uint8_t*>(target.bits);
    for (uint32_t y = 0; y < dh; ++y) {
        // The pitch is in bytes and may be wider than the row; bytes outside the destination
        // rectangle are not written.
        uint8_t* row = base + size_t(dst.top + y) * size_t(target.pitch) + size_t(dst.left) * bytes;
        if (copy_indices)
            std::memcpy(row, &indices[size_t{y} * dw], dw);
        else
            ConvertRow(&pixels[size_t{y} * dw], dw, target.format, row, target.palette);
    }
    return {};
}

}  // namespace platform
