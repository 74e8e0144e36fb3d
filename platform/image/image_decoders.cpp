// Index of this file:
// [SECTION] Shared checks
// [SECTION] BMP
// [SECTION] TGA
// [SECTION] PNG (libpng)
// [SECTION] JPEG (libjpeg-turbo)
// [SECTION] Dispatch
//
// The two libraries report errors by longjmp. The functions that call setjmp keep their
// state in a job record owned by the caller: no frame the jump leaves holds anything with a
// destructor, and after the jump only the job and the library handles are used.
#include "platform/image/image_decoders.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace platform::image_detail {

// ---------------------------------------------------------------------------------------
// [SECTION] Shared checks

ImageStatus Failure(ImageError error, std::string detail) {
    return ImageStatus{error, std::move(detail)};
}

namespace {

ImageStatus Invalid(std::string detail) {
    return Failure(ImageError::kInvalidData, std::move(detail));
}

// The sides are checked before their product, so the multiplication works on small numbers. Both
// limits apply: 8192 x 4096 is exactly 2^25 pixels and passes, while 16384 x 16384 has allowed
// sides but 2^28 pixels and is refused. Once it passes, both sides are at least 1, which later
// expressions such as height - 1 depend on.
ImageStatus CheckSize(const char* kind, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0)
        return Invalid(std::string(kind) + ": the picture has no pixels");
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        return Invalid(std::string(kind) + ": the picture is too large (" + std::to_string(width) +
                       " x " + std::to_string(height) + ")");
    return {};
}

// Builds the value byte by byte, so the pointer may have any alignment. The caller must have
// checked that two bytes are there.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    // The casts come before the shifts because a byte promoted to int and shifted left by 24 could
    // land in the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
// The flags byte becomes the alpha, so entries left by ResetPalette come out as 0xFF000000.
uint32_t ArgbOf(const PaletteEntry& e) {
    return Argb(e.flags, e.red, e.green, e.blue);
}

// Entries a file does not define are opaque black.
void ResetPalette(Palette* palette) {
    for (PaletteEntry& e : *palette) e = PaletteEntry{0, 0, 0, 0xFF};
}

// Looks at all 256 entries, not just those the file defined. That works because ResetPalette gives
// the undefined ones alpha 0xFF first; without it, a short palette would count as transparent.
bool PaletteHasAlpha(const Palette& palette) {
    for (const PaletteEntry& e : palette)
        if (e.flags != 0xFF) return true;
    return false;
}

// Fills the ARGB rows from index rows (both of the target's stride).
void ExpandIndices(const uint8_t* indices, const Palette& palette, uint32_t width, uint32_t height,
                   size_t index_stride, const DecodeTarget& target) {
    // A palette has 256 entries, so no index byte can reach past it. The two strides differ when
    // the decoder uses its own index buffer, which is packed to the picture width.
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = indices + y * index_stride;
        uint32_t* out = target.pixels + y * target.stride;
        for (uint32_t x = 0; x < width; ++x) out[x] = ArgbOf(palette[in[x]]);
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] BMP
// A file header (14 bytes), an info header of 12 (core), 40, 52, 56, 108 or 124 bytes,
// masks (bit fields with a 40-byte header), a palette, then bottom-up (or, with a negative
// height, top-down) rows padded to 4 bytes; RLE8 and RLE4 for 8 and 4 bits.

enum : uint32_t { kBmpRgb = 0, kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitFields = 3, kBmpAlphaFields = 6 };

// One colour channel of a pixel word. A bits value of 0 means the file has no such channel, and
// Extract then returns its fallback.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Finds the lowest run of set bits: 0x7E0 gives shift 5 and bits 6. The width loop stops at bit
// 32, so a full 0xFFFFFFFF mask does not shift by 32.
Channel ChannelOf(uint32_t mask) {
    Channel c{mask, 0, 0};
    // With no bit set, the first loop below would have nothing to stop at.
    if (!mask) return c;
    while (!((mask >> c.shift) & 1)) ++c.shift;
    while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) ++c.bits;
    return c;
}

// Scales a channel of any width to 0..255. The result for a missing channel is the caller's
// choice: DecodeBmp passes 0xFF for alpha, so such pixels are opaque, and 0 for the colours.
uint32_t Extract(uint32_t value, const Channel& c, uint32_t absent) {
    if (!c.bits) return absent;
    uint32_t v = (value & c.mask) >> c.shift;
    // The test on 32 bits is needed because shifting a 32-bit one by 32 is undefined.
    if (c.bits < 32) v &= (1u << c.bits) - 1;  // a mask with gaps counts its lowest run only
    // Wide channels keep their top eight bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (c.bits >= 8) return v >> (c.bits - 8);
    uint32_t max = (1u << c.bits) - 1;
    // Rounds to the nearest step so that the maximum maps to 255. For 5 bits, 16 gives (4080 + 15)
    // / 31 = 132 and 31 gives 255.
    return (v * 255 + max / 2) / max;
}

// What ParseBmp learns about the file. The offsets count from the start of the file, and the
// height is stored as a positive number with its sign moved into top_down.
struct BmpHeader {
    uint32_t data_offset = 0;
    uint32_t width = 0, height = 0;
    bool top_down = false;
    uint32_t bits = 0;
    uint32_t compression = kBmpRgb;
    Channel red, green, blue, alpha;
    uint32_t palette_offset = 0, palette_count = 0, palette_entry_size = 4;
};

// Checks the header, masks and palette and fills both records; ReadHeader needs the second one,
// DecodeBmp the first. Whether the pixel data is long enough is left to DecodeBmp, so header
// information can be had from a file whose pixels are cut off.
ImageStatus ParseBmp(std::span<const uint8_t> f, BmpHeader* h, FileHeader* header) {
    if (f.size() < 14 + 12) return Invalid("BMP: the file ends inside its header");
    h->data_offset = Le32(&f[10]);
    uint32_t info_size = Le32(&f[14]);
    // The test above guarantees at least 26 bytes, so the subtraction cannot wrap. After this
    // check, the fields read through p lie inside the declared info header.
    if (info_size < 12 || info_size > f.size() - 14)
        return Invalid("BMP: the info header does not fit in the file");
    const uint8_t* p = &f[14];
    int64_t width, height;
    // The 12-byte core header has unsigned 16-bit sides, no compression field and palette entries
    // of three bytes instead of four.
    if (info_size == 12) {
        width = Le16(p + 4);
        height = Le16(p + 6);
        h->bits = Le16(p + 10);
        h->palette_entry_size = 3;
    } else if (info_size >= 40) {
        // The sides are signed 32-bit numbers here. They are widened to 64 bits so that negating a
        // height of -2^31 below does not overflow.
        width = static_cast<int32_t>(Le32(p + 4));
        height = static_cast<int32_t>(Le32(p + 8));
        h->bits = Le16(p + 14);
        h->compression = Le32(p + 16);
        h->palette_count = Le32(p + 32);
    } else {
        return Invalid("BMP: unknown info header size " + std::to_string(info_size));
    }
    if (width <= 0) return Invalid("BMP: the width is not positive");
    // A negative height only tells the row order; its magnitude is the real height.
    if (height < 0) {
        h->top_down = true;
        height = -height;
    }
    if (ImageStatus s =
            CheckSize("BMP", static_cast<uint64_t>(width), static_cast<uint64_t>(height));
        !s.ok())
        return s;
    h->width = static_cast<uint32_t>(width);
    h->height = static_cast<uint32_t>(height);

    // First byte after the info header, where the palette starts for pictures of up to 8 bits and
    // where the masks of a 40-byte header start.
    uint64_t after_header = 14 + uint64_t{info_size};
    switch (h->bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return Invalid("BMP: unsupported bit count " + std::to_string(h->bits));
    }
    bool fields = h->compression == kBmpBitFields || h->compression == kBmpAlphaFields;
    if (h->compression == kBmpRle8 && h->bits != 8) return Invalid("BMP: RLE8 needs 8 bits");
    if (h->compression == kBmpRle4 && h->bits != 4) return Invalid("BMP: RLE4 needs 4 bits");
    if (fields && h->bits != 16 && h->bits != 32)
        return Invalid("BMP: bit fields need 16 or 32 bits");
    if (h->compression != kBmpRgb && h->compression != kBmpRle8 && h->compression != kBmpRle4 &&
        !fields)
        return Failure(ImageError::kUnsupported,
                       "BMP: unsupported compression " + std::to_string(h->compression));
    // DecodeBmpRle places its rows from the bottom up without looking at top_down.
    if ((h->compression == kBmpRle8 || h->compression == kBmpRle4) && h->top_down)
        return Invalid("BMP: a compressed picture cannot be top-down");

    if (fields) {
        // Masks sit inside the larger headers, else right after the 40-byte one.
        uint64_t masks_at = info_size >= 52 ? 14 + 40 : after_header;
        // The alpha mask is present in headers of 56 bytes or more, or when the compression value
        // announces it. A 40-byte header with kBmpAlphaFields thus has four masks at offsets 54 to
        // 69.
        uint64_t mask_count = (h->compression == kBmpAlphaFields || info_size >= 56) ? 4 : 3;
        if (masks_at + mask_count * 4 > f.size()) return Invalid("BMP: the bit masks are cut off");
        h->red = ChannelOf(Le32(&f[masks_at]));
        h->green = ChannelOf(Le32(&f[masks_at + 4]));
        h->blue = ChannelOf(Le32(&f[masks_at + 8]));
        if (mask_count == 4) h->alpha = ChannelOf(Le32(&f[masks_at + 12]));
        if (info_size < 52) after_header = masks_at + mask_count * 4;
    } else if (h->bits == 16) {
        // Without bit fields, 16-bit pixels are 5-5-5. The top bit has no mask, so alpha stays
        // absent and the pixels decode as opaque.
        h->red = ChannelOf(0x7C00);
        h->green = ChannelOf(0x3E0);
        h->blue = ChannelOf(0x1F);
    } else if (h->bits >= 24) {
        // The same layout serves 24 and 32 bits. The fourth byte of a plain 32-bit pixel belongs
        // to no channel and is ignored.
        h->red = ChannelOf(0xFF0000);
        h->green = ChannelOf(0xFF00);
        h->blue = ChannelOf(0xFF);
    }

    if (h->bits <= 8) {
        uint32_t most = 1u << h->bits;
        // A count of zero stands for a full palette, and a larger count than the indices can
        // address is cut: with 4 bits, both 0 and 100 become 16. This also keeps ReadBmpPalette
        // within the 256 entries.
        if (h->palette_count == 0 || h->palette_count > most) h->palette_count = most;
        h->palette_offset = static_cast<uint32_t>(after_header);
        // ReadBmpPalette reads its entries without further tests and depends on this one.
        if (after_header + uint64_t{h->palette_count} * h->palette_entry_size > f.size())
            return Invalid("BMP: the palette is cut off");
    } else {
        h->palette_count = 0;
    }
    // Makes the subspan taken in DecodeBmp valid and at least one byte long.
    if (h->data_offset >= f.size()) return Invalid("BMP: the pixel data lies outside the file");

    header->info.width = h->width;
    header->info.height = h->height;
    header->info.file_type = ImageFileType::kBmp;
    header->palettised = h->bits <= 8;
    // The alpha mask is compared too, since 5-5-5 with and without an alpha bit are different
    // formats. A 16-bit layout matching none of the four known ones is reported as a 32-bit
    // format, which can hold its channels after Extract widened them.
    auto masks = [&](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        return h->red.mask == r && h->green.mask == g && h->blue.mask == b && h->alpha.mask == a;
    };
    if (h->bits <= 8)
        header->info.format = kPixelP8;
    else if (h->bits == 24)
        header->info.format = kPixelR8G8B8;
    else if (h->bits == 16 && masks(0xF800, 0x7E0, 0x1F, 0))
        header->info.format = kPixelR5G6B5;
    else if (h->bits == 16 && masks(0x7C00, 0x3E0, 0x1F, 0))
        header->info.format = kPixelX1R5G5B5;
    else if (h->bits == 16 && masks(0x7C00, 0x3E0, 0x1F, 0x8000))
        header->info.format = kPixelA1R5G5B5;
    else if (h->bits == 16 && masks(0xF00, 0xF0, 0xF, 0xF000))
        header->info.format = kPixelA4R4G4B4;
    else
        header->info.format = h->alpha.bits ? kPixelA8R8G8B8 : kPixelX8R8G8B8;
    return {};
}

// File entries are stored blue, green, red. The fourth byte of the longer entries is ignored and
// every entry is made opaque, so a palettised BMP carries no alpha. Indices beyond palette_count
// show as opaque black.
void ReadBmpPalette(std::span<const uint8_t> f, const BmpHeader& h, Palette* palette) {
    ResetPalette(palette);
    for (uint32_t i = 0; i < h.palette_count; ++i) {
        const uint8_t* e = &f[h.palette_offset + i * h.palette_entry_size];
        (*palette)[i] = PaletteEntry{e[2], e[1], e[0], 0xFF};
    }
}

// RLE8 / RLE4 into index rows (bottom-up in the file). Runs that leave the picture are
// cut off; the data running out before the end-of-picture code is a broken file unless
// every row was reached.
ImageStatus DecodeBmpRle(std::span<const uint8_t> data, const BmpHeader& h, uint8_t* indices,
                         size_t stride) {
    const bool four = h.compression == kBmpRle4;
    uint32_t x = 0, y = 0;  // y counts rows from the bottom
    size_t i = 0;
    // Pixels outside the picture are dropped but x still moves on, so an overlong run stays cut
    // off until an end-of-line code or a delta changes the position. The row is flipped here
    // because y counts from the bottom.
    auto put = [&](uint8_t index) {
        if (x < h.width && y < h.height) indices[(h.height - 1 - y) * stride + x] = index;
        ++x;
    };
    // Reaching the last row's end-of-line code is enough to finish, so the end-of-picture code may
    // be missing after it.
    while (y < h.height) {
        // The index i is kept at or below data.size() throughout this function, which is why the
        // subtraction cannot wrap.
        if (data.size() - i < 2) return Invalid("BMP: the compressed data ends early");
        uint8_t count = data[i], value = data[i + 1];
        i += 2;
        // An encoded run repeats one byte. In RLE4 that byte holds two pixels used in turn, high
        // half first: count 5 with value 0x1A gives 1, A, 1, A, 1.
        if (count > 0) {
            for (uint32_t k = 0; k < count; ++k)
                put(four ? ((k & 1) ? value & 0xF : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            // Pixels not reached so far keep the index 0 that DecodeBmp wrote beforehand.
            break;
        } else if (value == 2) {  // delta
            if (data.size() - i < 2) return Invalid("BMP: the compressed data ends early");
            // Moves right and up without writing: the bytes 3 and 2 skip three columns and two
            // rows. A move past the top ends the loop, and one past the right edge is caught by
            // put.
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else {  // literal run, padded to a whole 16-bit word
            // Here value is the pixel count, 3 to 255. Five RLE4 pixels take (5 + 1) / 2 = 3
            // bytes, padded to 4.
            size_t bytes = four ? (value + 1u) / 2 : value;
            size_t padded = (bytes + 1) & ~size_t{1};
            if (data.size() - i < bytes) return Invalid("BMP: a literal run is cut off");
            for (uint32_t k = 0; k < value; ++k) {
                uint8_t b = data[i + (four ? k / 2 : k)];
                put(four ? ((k & 1) ? b & 0xF : b >> 4) : b);
            }
            // The padding byte may be missing at the very end of the data. Taking the smaller step
            // keeps i within the data, as the size tests above need.
            i += std::min(padded, data.size() - i);
        }
    }
    return {};
}

// Parses the header again and works from that result. The target must have room for the height
// times the stride, counted in elements rather than bytes, and the same stride serves pixels and
// indices. Palettised pictures are first unpacked to one index per byte and turned into colours at
// the end.
ImageStatus DecodeBmp(std::span<const uint8_t> f, const DecodeTarget& t) {
    BmpHeader h;
    FileHeader header;
    if (ImageStatus s = ParseBmp(f, &h, &header); !s.ok()) return s;
    std::span<const uint8_t> data = f.subspan(h.data_offset);
    Palette palette;
    if (h.bits <= 8) ReadBmpPalette(f, h, &palette);

    std::vector<uint8_t> own_indices;
    uint8_t* indices = t.indices;
    size_t index_stride = t.stride;
    // The caller did not ask for indices, but the colours are still made from them, so a private
    // buffer packed to the width takes their place.
    if (h.bits <= 8 && !indices) {
        own_indices.resize(size_t{h.width} * h.height);
        indices = own_indices.data();
        index_stride = h.width;
    }

    if (h.compression == kBmpRle8 || h.compression == kBmpRle4) {
        // Deltas, early line ends and an early picture end leave pixels unwritten. Clearing the
        // rows first gives those pixels palette entry 0 instead of whatever the buffer held.
        for (uint32_t y = 0; y < h.height; ++y) std::memset(indices + y * index_stride, 0, h.width);
        if (ImageStatus s = DecodeBmpRle(data, h, indices, index_stride); !s.ok()) return s;
    } else {
        // Rows are padded to 32 bits: three 24-bit pixels are 72 bits, so (72 + 31) / 32 * 4 = 12
        // bytes per row, of which the last row needs only 9.
        uint64_t row_bytes = (uint64_t{h.width} * h.bits + 31) / 32 * 4;
        uint64_t last_row = (uint64_t{h.width} * h.bits + 7) / 8;
        // The last row's padding may be missing; its pixels may not.
        if (row_bytes * (h.height - 1) + last_row > data.size())
            return Invalid("BMP: the pixel data is cut off");
        for (uint32_t row = 0; row < h.height; ++row) {
            const uint8_t* in = data.data() + row * row_bytes;
            // The first row in the file is the bottom one unless the height was negative.
            uint32_t y = h.top_down ? row : h.height - 1 - row;
            if (h.bits <= 8) {
                uint8_t* out = indices + y * index_stride;
                uint32_t per_byte = 8 / h.bits, mask = (1u << h.bits) - 1;
                for (uint32_t x = 0; x < h.width; ++x) {
                    // The leftmost pixel sits in the highest bits. With 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0; with 1 bit, x = 0 shifts by 7. For 8 bits the shift is
                    // always 0.
                    uint32_t shift = 8 - h.bits * (x % per_byte + 1);
                    out[x] = static_cast<uint8_t>((in[x / per_byte] >> shift) & mask);
                }
                continue;
            }
            uint32_t* out = t.pixels + y * t.stride;
            for (uint32_t x = 0; x < h.width; ++x) {
                uint32_t v;
                if (h.bits == 16)
                    v = Le16(in + 2 * x);
                else if (h.bits == 24)
                    v = in[3 * x] | in[3 * x + 1] << 8 | in[3 * x + 2] << 16;
                else
                    v = Le32(in + 4 * x);
                out[x] = Argb(Extract(v, h.alpha, 0xFF), Extract(v, h.red, 0),
                              Extract(v, h.green, 0), Extract(v, h.blue, 0));
            }
        }
    }
    // Both the RLE and the plain path end with complete index rows, so the colours are filled in
    // one place.
    if (h.bits <= 8) {
        ExpandIndices(indices, palette, h.width, h.height, index_stride, t);
        if (t.palette) *t.palette = palette;
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// [SECTION] TGA
// An 18-byte header, an identification field, a colour map, then pixels (raw or
// run-length packets that may cross rows), bottom-up unless descriptor bit 5 is set,
// right to left when bit 4 is set.

struct TgaHeader {
    // The first three lines hold the raw header fields; ParseTga derives the offsets, counted from
    // the start of the file, and the flags from them.
    uint32_t id_length = 0, map_type = 0, image_type = 0;
    uint32_t map_first = 0, map_length = 0, map_entry_bits = 0;
    uint32_t width = 0, height = 0, depth = 0, descriptor = 0;
    uint64_t map_offset = 0, data_offset = 0;
    bool rle = false, mapped = false, grey = false;
};

// Also serves Identify as the test for this kind, since the header starts with no signature. The
// strict checks on the fields are what keeps other files from being taken for a TGA.
ImageStatus ParseTga(std::span<const uint8_t> f, TgaHeader* h) {
    if (f.size() < 18) return Invalid("TGA: the file ends inside its header");
    h->id_length = f[0];
    h->map_type = f[1];
    h->image_type = f[2];
    h->map_first = Le16(&f[3]);
    h->map_length = Le16(&f[5]);
    h->map_entry_bits = f[7];
    h->width = Le16(&f[12]);
    h->height = Le16(&f[14]);
    h->depth = f[16];
    h->descriptor = f[17];
    // Bit 3 of the type marks run-length data and the rest names the kind of picture: type 10 is
    // base 2, true colour, with rle set.
    uint32_t base = h->image_type & ~8u;
    if (h->map_type > 1 || (base != 1 && base != 2 && base != 3) || h->image_type > 11)
        return Invalid("TGA: not a picture file");
    h->rle = h->image_type & 8;
    h->mapped = base == 1;
    h->grey = base == 3;
    if (h->mapped && (h->map_type != 1 || h->depth != 8))
        return Invalid("TGA: a colour-mapped picture needs a map and 8-bit indices");
    if (base == 2 && h->depth != 15 && h->depth != 16 && h->depth != 24 && h->depth != 32)
        return Invalid("TGA: unsupported pixel depth " + std::to_string(h->depth));
    if (h->grey && h->depth != 8 && h->depth != 16)
        return Invalid("TGA: unsupported grey depth " + std::to_string(h->depth));
    // Checked even when the pixels do not use the map, because the entry size is needed to find
    // where the pixels start.
    if (h->map_type == 1) {
        uint32_t e = h->map_entry_bits;
        if (e != 15 && e != 16 && e != 24 && e != 32)
            return Invalid("TGA: unsupported colour map entry size " + std::to_string(e));
    }
    if (ImageStatus s = CheckSize("TGA", h->width, h->height); !s.ok()) return s;
    h->map_offset = 18 + uint64_t{h->id_length};
    // Entry sizes round up to whole bytes, so a 15-bit entry takes two.
    uint64_t map_bytes =
        h->map_type == 1 ? uint64_t{h->map_length} * ((h->map_entry_bits + 7) / 8) : 0;
    h->data_offset = h->map_offset + map_bytes;
    // Lets ReadTgaPalette read the whole map and DecodeTga take its subspan without more tests. An
    // offset equal to the file size passes here; DecodeTga then reports the missing pixels.
    if (h->data_offset > f.size()) return Invalid("TGA: the colour map is cut off");
    return {};
}

// Reads two, three or four bytes depending on the depth; the caller checks that they exist. The
// top bit of a 16-bit pixel counts as alpha only when alpha_bit is set, otherwise the pixel is
// opaque.
uint32_t TgaPixel(const uint8_t* p, uint32_t bits, bool alpha_bit) {
    switch (bits) {
        case 15:
        case 16: {
            uint32_t v = Le16(p);
            uint32_t a = (bits == 16 && alpha_bit) ? ((v & 0x8000) ? 0xFF : 0) : 0xFF;
            // Repeats the top bits in the low ones so that the full range is reached: 31 becomes
            // 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
            auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
            return Argb(a, five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
        }
        case 24:
            return Argb(0xFF, p[2], p[1], p[0]);
        default:
            return Argb(p[3], p[2], p[1], p[0]);
    }
}

// The palette must already be read, because its alpha decides whether a mapped picture is reported
// as P8 or as A8R8G8B8.
void FillTgaHeader(const TgaHeader& h, const Palette& palette, FileHeader* header) {
    header->info.width = h.width;
    header->info.height = h.height;
    header->info.file_type = ImageFileType::kTga;
    header->palettised = h.mapped;
    // The low four descriptor bits give the number of alpha bits per pixel. They matter for 16-bit
    // pixels; 32-bit ones are reported with alpha regardless.
    bool alpha_bit = (h.descriptor & 0xF) != 0;
    if (h.mapped)
        header->info.format = PaletteHasAlpha(palette) ? kPixelA8R8G8B8 : kPixelP8;
    else if (h.grey)
        header->info.format = h.depth == 16 ? kPixelA8L8 : kPixelL8;
    else if (h.depth == 32)
        header->info.format = kPixelA8R8G8B8;
    else if (h.depth == 24)
        header->info.format = kPixelR8G8B8;
    else
        header->info.format = (h.depth == 16 && alpha_bit) ? kPixelA1R5G5B5 : kPixelX1R5G5B5;
}

void ReadTgaPalette(std::span<const uint8_t> f, const TgaHeader& h, Palette* palette) {
    ResetPalette(palette);
    // Without a map, the entries stay opaque black, which PaletteHasAlpha reports as no alpha.
    if (h.map_type != 1) return;
    uint32_t entry_bytes = (h.map_entry_bits + 7) / 8;
    for (uint32_t i = 0; i < h.map_length; ++i) {
        // The map may start above zero: with map_first 16, the first stored entry belongs to index
        // 16. Entries above 255 are left out, as 8-bit indices cannot reach them.
        uint32_t index = h.map_first + i;
        if (index > 255) break;
        uint32_t c = TgaPixel(&f[h.map_offset + i * entry_bytes], h.map_entry_bits, true);
        if (h.map_entry_bits != 32) c |= 0xFF000000;  // 15/16-bit map entries are opaque
        (*palette)[index] =
            PaletteEntry{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                         static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)};
    }
}

// Checks raw data once in advance but run-length data packet by packet, so a broken compressed
// file can fail after part of the target has been written.
ImageStatus DecodeTga(std::span<const uint8_t> f, const DecodeTarget& t) {
    TgaHeader h;
    if (ImageStatus s = ParseTga(f, &h); !s.ok()) return s;
    Palette palette;
    ReadTgaPalette(f, h, &palette);
    const uint32_t bytes = (h.depth + 7) / 8;
    const bool alpha_bit = (h.descriptor & 0xF) != 0;
    const bool top_down = h.descriptor & 0x20;
    const bool right_to_left = h.descriptor & 0x10;
    std::span<const uint8_t> data = f.subspan(h.data_offset);
    const uint64_t total = uint64_t{h.width} * h.height;
    if (!h.rle && total * bytes > data.size()) return Invalid("TGA: the pixel data is cut off");

    // Takes the pixel's number in file order and works out its place, so packets may cross rows
    // freely. In a 4 x 3 picture stored bottom-up and right to left, n = 5 is row 1, column 1 of
    // the file and lands at y = 1, x = 2.
    auto store = [&](uint64_t n, const uint8_t* p) {
        uint32_t row = static_cast<uint32_t>(n / h.width), col = static_cast<uint32_t>(n % h.width);
        uint32_t y = top_down ? row : h.height - 1 - row;
        uint32_t x = right_to_left ? h.width - 1 - col : col;
        uint32_t c;
        if (h.mapped) {
            c = ArgbOf(palette[p[0]]);
            if (t.indices) t.indices[y * t.stride + x] = p[0];
        } else if (h.grey) {
            // The second byte of a 16-bit grey pixel is its alpha.
            c = Argb(h.depth == 16 ? p[1] : 0xFF, p[0], p[0], p[0]);
        } else {
            c = TgaPixel(p, h.depth, alpha_bit);
        }
        t.pixels[y * t.stride + x] = c;
    };
    if (!h.rle) {
        for (uint64_t n = 0; n < total; ++n) store(n, data.data() + n * bytes);
    } else {
        uint64_t n = 0;
        size_t i = 0;
        while (n < total) {
            if (i >= data.size()) return Invalid("TGA: the compressed data ends early");
            uint32_t packet = data[i++];
            // The low seven bits hold the count minus one: 0x83 is a run of four. Cutting the
            // count to the pixels still missing keeps store inside the target when the last packet
            // is too long.
            uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1, total - n);
            if (packet & 0x80) {
                if (data.size() - i < bytes) return Invalid("TGA: a run is cut off");
                // The data pointer stays on the single stored pixel for the whole run and moves
                // past it afterwards.
                for (uint64_t k = 0; k < count; ++k) store(n++, data.data() + i);
                i += bytes;
            } else {
                // The count is already cut to the picture's end, so a final raw packet has to
                // supply just the pixels that are still used.
                if ((data.size() - i) / bytes < count)
                    return Invalid("TGA: a raw packet is cut off");
                for (uint64_t k = 0; k < count; ++k, i += bytes) store(n++, data.data() + i);
            }
        }
    }
    if (h.mapped && t.palette) *t.palette = palette;
    return {};
}

// ---------------------------------------------------------------------------------------
// [SECTION] PNG (libpng)
// Through libpng's reading API.

struct PngJob {
    std::span<const uint8_t> file;
    size_t offset = 0;
    const DecodeTarget* target = nullptr;  // null: the header only
    FileHeader header;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> indices;
    std::string message;
};

// The offset never passes the file size, so the subtraction cannot wrap. png_error does not
// return, hence the copy runs only when enough bytes are left.
void PngRead(png_structp png, png_bytep out, size_t count) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (count > job->file.size() - job->offset) png_error(png, "the file ends early");
    std::memcpy(out, job->file.data() + job->offset, count);
    job->offset += count;
}

// The text is copied into the job because the jump leaves the frames it may come from. libpng
// requires that an error handler does not return.
void PngError(png_structp png, png_const_charp message) {
    static_cast<PngJob*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngPalette(png_structp png, png_infop info, Palette* palette) {
    ResetPalette(palette);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) & PNG_INFO_PLTE) {
        for (int i = 0; i < count && i < 256; ++i)
            (*palette)[i] = PaletteEntry{colours[i].red, colours[i].green, colours[i].blue, 0xFF};
    }
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    // The transparency chunk may be shorter than the palette. With three alpha values, entries 0
    // to 2 take them and the rest keep 0xFF.
    if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr) & PNG_INFO_tRNS) {
        for (int i = 0; i < alpha_count && i < 256; ++i) (*palette)[i].flags = alpha[i];
    }
}

// Runs libpng over the job; false with job->message on failure.
bool RunPng(PngJob* job) {
    // Passing the job as the error pointer lets PngError find it; png_set_read_fn below hands the
    // same job to PngRead.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, PngError, PngWarning);
    if (!png) {
        job->message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        job->message = "out of memory";
        return false;
    }
    // Errors raised by libpng and the png_error calls in this function both land here. The two
    // handles are not changed between setjmp and a jump, so their values are still valid for the
    // clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, job, PngRead);
    // With these limits png_read_info itself refuses a side that is too long; the pixel count
    // needs the separate test below.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Caps the memory one chunk may claim at 16 MiB.
    png_set_chunk_malloc_max(png, 16u << 20);
    png_read_info(png, info);

    uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (uint64_t{width} * height > kMaxImagePixels) png_error(png, "the picture is too large");
    int colour_type = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
    FileHeader& header = job->header;
    header.info.width = width;
    header.info.height = height;
    header.info.file_type = ImageFileType::kPng;
    header.palettised = colour_type == PNG_COLOR_TYPE_PALETTE;
    switch (colour_type) {
        case PNG_COLOR_TYPE_PALETTE:
            header.info.format = trns ? kPixelA8R8G8B8 : kPixelP8;
            break;
        case PNG_COLOR_TYPE_GRAY:
            header.info.format = trns ? kPixelA8L8 : kPixelL8;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            header.info.format = kPixelA8L8;
            break;
        case PNG_COLOR_TYPE_RGB:
            header.info.format = trns ? kPixelA8R8G8B8 : kPixelR8G8B8;
            break;
        default:
            header.info.format = kPixelA8R8G8B8;
            break;
    }

    if (const DecodeTarget* t = job->target) {
        // Has to come before png_read_update_info so that png_read_image runs the passes of an
        // interlaced file and leaves complete rows.
        png_set_interlace_handling(png);
        Palette palette;
        if (header.palettised) {
            PngPalette(png, info, &palette);
            // Spreads indices of 1, 2 or 4 bits to one byte each, the layout ExpandIndices reads.
            if (depth < 8) png_set_packing(png);
        } else {
            // From here on, the transformations bring any non-palettised file to four bytes per
            // pixel in the order B, G, R, A, which a little-endian machine reads as 0xAARRGGBB.
            // Depth goes down to 8 bits and grey is spread to three channels.
            if (depth == 16) png_set_scale_16(png);
            if (!(colour_type & PNG_COLOR_MASK_COLOR)) {
                if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
                png_set_gray_to_rgb(png);
            }
            if (trns) png_set_tRNS_to_alpha(png);
            png_set_bgr(png);
            // The opaque filler byte is added only if nothing else supplies the fourth one;
            // png_set_tRNS_to_alpha already does so when the file has a transparency chunk.
            if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !trns)
                png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        }
        png_read_update_info(png, info);
        size_t row_bytes = png_get_rowbytes(png, info);
        // Checked before a row is written: a wider row than expected would run over the end of the
        // target's rows.
        if (row_bytes != size_t{width} * (header.palettised ? 1 : 4))
            png_error(png, "unexpected row layout");
        job->rows.resize(height);
        uint8_t* index_rows = t->indices;
        size_t index_stride = t->stride;
        // The indices are needed for the colours even if the caller did not ask for them. The
        // buffer belongs to the job, so an error jump does not skip its release.
        if (header.palettised && !index_rows) {
            job->indices.resize(size_t{width} * height);
            index_rows = job->indices.data();
            index_stride = width;
        }
        // libpng writes straight into these rows, indices or finished pixels, without a copy in
        // between.
        for (uint32_t y = 0; y < height; ++y)
            job->rows[y] = header.palettised
                               ? index_rows + y * index_stride
                               : reinterpret_cast<png_bytep>(t->pixels + y * t->stride);
        png_read_image(png, job->rows.data());
        // Colours can be filled in only now, because the rows of an interlaced picture are
        // complete after the last pass.
        if (header.palettised) {
            ExpandIndices(index_rows, palette, width, height, index_stride, *t);
            if (t->palette) *t->palette = palette;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Serves both uses: ReadHeader passes a header and no target, which stops after the header, and
// Decode passes a target and no header. The header is copied out only on success.
ImageStatus Png(std::span<const uint8_t> f, FileHeader* header, const DecodeTarget* target) {
    PngJob job;
    job.file = f;
    job.target = target;
    if (!RunPng(&job)) return Invalid("PNG: " + job.message);
    if (header) *header = job.header;
    return {};
}

// ---------------------------------------------------------------------------------------
// [SECTION] JPEG (libjpeg-turbo)
// Through libjpeg's decompression API, into BGRA rows directly.

struct JpegJob {
    // The libjpeg record must stay the first member: JpegErrorExit receives a pointer to it and
    // casts that back to the whole structure to find the jump buffer.
    struct ErrorManager {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };
    std::span<const uint8_t> file;
    const DecodeTarget* target = nullptr;
    FileHeader header;
    jpeg_decompress_struct decoder{};
    ErrorManager errors{};
    // One row of four-byte CMYK samples, since such rows are converted here and cannot go directly
    // into the target.
    std::vector<uint8_t> cmyk_row;
    char message[JMSG_LENGTH_MAX] = {};
};

// Formats the text into the job before jumping, while the decoder's message data is still there.
// libjpeg requires that this handler does not return.
void JpegErrorExit(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<JpegJob::ErrorManager*>(decoder->err);
    auto* job = static_cast<JpegJob*>(decoder->client_data);
    errors->manager.format_message(decoder, job->message);
    std::longjmp(errors->jump, 1);
}

// Replaces the default handler, which prints to stderr.
void JpegOutputMessage(j_common_ptr) {}

// libjpeg pads a file that ends early with grey and only warns; a cut-off file is broken.
void JpegEmitMessage(j_common_ptr decoder, int level) {
    // Negative levels are warnings. Those other than the early end, and the trace messages, are
    // dropped and decoding goes on.
    if (level < 0 && decoder->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(decoder);
}

bool RunJpeg(JpegJob* job) {
    jpeg_decompress_struct& d = job->decoder;
    // The handlers are installed before jpeg_create_decompress because that call can already
    // report an error. jpeg_std_error fills in the defaults, so the three replacements must follow
    // it.
    d.err = jpeg_std_error(&job->errors.manager);
    job->errors.manager.error_exit = JpegErrorExit;
    job->errors.manager.output_message = JpegOutputMessage;
    job->errors.manager.emit_message = JpegEmitMessage;
    // The decoder starts zeroed in JpegJob, so destroying it is also valid if creation failed
    // before allocating anything.
    if (setjmp(job->errors.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    d.client_data = job;
    // Asks libjpeg to keep its working memory within 512 MiB.
    d.mem->max_memory_to_use = 512L << 20;
    jpeg_mem_src(&d, job->file.data(), static_cast<unsigned long>(job->file.size()));
    // TRUE makes a file with tables but no picture an error.
    jpeg_read_header(&d, TRUE);
    uint64_t width = d.image_width, height = d.image_height;
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height > kMaxImagePixels) {
        std::snprintf(job->message, sizeof job->message, "the picture size %llu x %llu is refused",
                      static_cast<unsigned long long>(width),
                      static_cast<unsigned long long>(height));
        jpeg_destroy_decompress(&d);
        return false;
    }
    // libjpeg turns YCCK into CMYK but neither into RGB, so both are requested as CMYK and
    // converted row by row below.
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    FileHeader& header = job->header;
    header.info.width = d.image_width;
    header.info.height = d.image_height;
    header.info.file_type = ImageFileType::kJpeg;
    header.info.format = d.jpeg_color_space == JCS_GRAYSCALE ? kPixelL8 : kPixelX8R8G8B8;

    if (const DecodeTarget* t = job->target) {
        // The extended colour space writes B, G, R and an opaque fourth byte, so rows go into the
        // ARGB target without conversion.
        d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
        jpeg_start_decompress(&d);
        // Checked before the first row is written, as the target was sized from the header and
        // holds four bytes per pixel.
        if (d.output_width != d.image_width || d.output_height != d.image_height ||
            d.output_components != 4) {
            std::snprintf(job->message, sizeof job->message, "unexpected output layout");
            std::longjmp(job->errors.jump, 1);
        }
        if (cmyk) job->cmyk_row.resize(size_t{d.output_width} * 4);
        // Adobe writes CMYK inverted (0 = full ink).
        const bool inverted = d.saw_Adobe_marker;
        // jpeg_read_scanlines advances output_scanline, which is why the loop has no step of its
        // own and y is taken before the call.
        while (d.output_scanline < d.output_height) {
            uint32_t y = d.output_scanline;
            uint32_t* out = t->pixels + y * t->stride;
            JSAMPROW row = cmyk ? job->cmyk_row.data() : reinterpret_cast<JSAMPROW>(out);
            if (jpeg_read_scanlines(&d, &row, 1) != 1) {
                std::snprintf(job->message, sizeof job->message, "the decoder stopped early");
                std::longjmp(job->errors.jump, 1);
            }
            if (!cmyk) continue;
            for (uint32_t x = 0; x < d.output_width; ++x) {
                const uint8_t* p = &job->cmyk_row[x * 4];
                uint32_t c = p[0], m = p[1], ye = p[2], k = p[3];
                // Brings both conventions to 255 = no ink, which the product below expects.
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    ye = 255 - ye;
                    k = 255 - k;
                }
                // Each colour is what its ink lets through, darkened by black and rounded: c = 200
                // with k = 128 gives (25600 + 127) / 255 = 100. White is 255 in all four samples.
                out[x] = Argb(0xFF, (c * k + 127) / 255, (m * k + 127) / 255, (ye * k + 127) / 255);
            }
        }
        // The rows are complete, so decoding is dropped here; jpeg_finish_decompress would read on
        // to the end marker.
        jpeg_abort_decompress(&d);
    }
    jpeg_destroy_decompress(&d);
    return true;
}

// Works like Png: a null target reads the header alone, and a null header is skipped. The job is
// on the heap, owned outside the function that calls setjmp.
ImageStatus Jpeg(std::span<const uint8_t> f, FileHeader* header, const DecodeTarget* target) {
    auto job = std::make_unique<JpegJob>();
    job->file = f;
    job->target = target;
    if (!RunJpeg(job.get())) return Invalid(std::string("JPEG: ") + job->message);
    if (header) *header = job->header;
    return {};
}

// ---------------------------------------------------------------------------------------
// [SECTION] Dispatch

enum class Kind { kUnknown, kBmp, kJpeg, kTga, kPng };

// Signatures are tried first and the TGA check last, because that one judges by plausible field
// values alone. Each size test comes before the bytes it covers are read.
Kind Identify(std::span<const uint8_t> f) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() >= 8 && std::memcmp(f.data(), kPngSignature, 8) == 0) return Kind::kPng;
    if (f.size() >= 3 && f[0] == 0xFF && f[1] == 0xD8 && f[2] == 0xFF) return Kind::kJpeg;
    if (f.size() >= 2 && f[0] == 'B' && f[1] == 'M') return Kind::kBmp;
    TgaHeader tga;
    if (ParseTga(f, &tga).ok()) return Kind::kTga;
    return Kind::kUnknown;
}

}  // namespace

// Resets the result first, and the parsers fill it only on success, so a failure leaves a default
// header.
ImageStatus ReadHeader(std::span<const uint8_t> file, FileHeader* header) {
    *header = FileHeader{};
    switch (Identify(file)) {
        case Kind::kPng:
            return Png(file, header, nullptr);
        case Kind::kJpeg:
            return Jpeg(file, header, nullptr);
        case Kind::kBmp: {
            BmpHeader h;
            return ParseBmp(file, &h, header);
        }
        // The colour map is read even for the header alone, since its alpha decides the reported
        // format.
        case Kind::kTga: {
            TgaHeader h;
            if (ImageStatus s = ParseTga(file, &h); !s.ok()) return s;
            Palette palette;
            ReadTgaPalette(file, h, &palette);
            FillTgaHeader(h, palette, header);
            return {};
        }
        case Kind::kUnknown:
            break;
    }
    return Invalid("the file is not a picture of a known kind");
}

// The header must come from ReadHeader on the same file, and the target must be sized from it. The
// decoders take the picture size from the file again and have no target size to compare it with.
ImageStatus Decode(std::span<const uint8_t> file, const FileHeader& header,
                   const DecodeTarget& target) {
    switch (header.info.file_type) {
        case ImageFileType::kPng:
            return Png(file, nullptr, &target);
        case ImageFileType::kJpeg:
            return Jpeg(file, nullptr, &target);
        case ImageFileType::kBmp:
            return DecodeBmp(file, target);
        case ImageFileType::kTga:
            return DecodeTga(file, target);
    }
    // Reached only if file_type holds a value outside the enumeration.
    return Invalid("the file is not a picture of a known kind");
}

}  // namespace platform::image_detail
