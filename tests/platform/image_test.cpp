/*
 * Checks picture decoding, texture loading and pixel conversion by feeding in-memory files to the
 * library and comparing the result with known ARGB pixels. Well-formed files come mostly from the
 * picture writers; layouts those calls do not give, and broken files, are put together byte by
 * byte with the builders below. The bytes go through a span to ReadImageInfo, DecodeImage,
 * LoadTextureImage or LoadImageIntoPixels, and ExpectPixels or direct texel probes judge the
 * output. Pixels are 0xAARRGGBB values in row order from the top left, whatever order the file
 * stores. The tests share no state; those on PixelTargetTest each get a freshly filled target.
 */
#include "platform/image/image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/picture/picture_writer.h"

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// Borrows the vector's storage. A temporary such as Span(WritePng(p)) lives until the end of the
// full expression, so it may be passed straight into a call, but the span must not be kept in a
// variable after that.
std::span<const uint8_t> Span(const Bytes& b) {
    return {b.data(), b.size()};
}

// Little-endian byte builder for hand-made headers.
struct Builder {
    Bytes bytes;
    // Keeps the low eight bits and drops the rest, which lets callers pass shifted values without
    // masking. It is also what the big-endian PNG fields are built from, one shifted byte at a
    // time.
    Builder& u8(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The low byte goes first: u16(0x1234) appends 34 12.
    Builder& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Builder& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Builder& raw(std::initializer_list<uint8_t> v) {
        bytes.insert(bytes.end(), v);
        return *this;
    }
    Builder& raw(const Bytes& v) {
        bytes.insert(bytes.end(), v.begin(), v.end());
        return *this;
    }
};

// A BMP with a 40-byte (or other size) info header; the palette as 0x00RRGGBB, masks
// written after the header when given.
Bytes Bmp(int32_t width, int32_t height, uint32_t bits, uint32_t compression,
          const std::vector<uint32_t>& palette, const Bytes& data,
          const std::vector<uint32_t>& masks = {}) {
    // Pixel data starts after the 14-byte file header, the 40-byte info header and four bytes for
    // each mask and palette entry. Three masks and no palette give 54 + 12 = 66; two palette
    // colours and no masks give 54 + 8 = 62. The masks must be written before the palette to
    // match.
    uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(masks.size() + palette.size());
    Builder b;
    b.raw({'B', 'M'}).u32(offset + static_cast<uint32_t>(data.size())).u32(0).u32(offset);
    // The casts keep the bit pattern, so a negative width or height reaches the decoder as the
    // same negative 32-bit number: -4 is stored as 0xFFFFFFFC. The header size is fixed at 40
    // here; a test that wants a wrong size patches byte 14 afterwards.
    b.u32(40).u32(static_cast<uint32_t>(width)).u32(static_cast<uint32_t>(height)).u16(1).u16(bits);
    b.u32(compression).u32(static_cast<uint32_t>(data.size())).u32(0).u32(0);
    b.u32(static_cast<uint32_t>(palette.size())).u32(0);
    for (uint32_t m : masks) b.u32(m);
    // Palette entries are stored blue, green, red and a zero byte, so 0x102030 becomes 30 20 10
    // 00.
    for (uint32_t c : palette) b.u8(c).u8(c >> 8).u8(c >> 16).u8(0);
    return b.raw(data).bytes;
}

// Builds the 18-byte header only; the caller appends the colour map, if there is one, and then the
// pixels. The map flag follows map_length, so a mapped type with length 0 makes a file that needs
// a map but declares none. In the descriptor the low four bits count alpha bits, 0x10 means right
// to left and 0x20 means top row first.
Bytes TgaHeader(uint32_t type, uint32_t width, uint32_t height, uint32_t depth, uint32_t descriptor,
                uint32_t map_length = 0, uint32_t map_bits = 0) {
    Builder b;
    b.u8(0).u8(map_length ? 1 : 0).u8(type).u16(0).u16(map_length).u8(map_bits);
    b.u16(0).u16(0).u16(width).u16(height).u8(depth).u8(descriptor);
    return b.bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A PNG chunk with its CRC.
Bytes Chunk(const char* type, const Bytes& data) {
    Builder b;
    // PNG numbers are big-endian, unlike the builder's u16 and u32, hence the single bytes. The
    // length counts the data alone, while the CRC below covers the four type letters and the data.
    b.u8(data.size() >> 24).u8(data.size() >> 16).u8(data.size() >> 8).u8(data.size());
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    b.raw(body).u8(crc >> 24).u8(crc >> 16).u8(crc >> 8).u8(crc);
    return b.bytes;
}

// Claims a size without carrying pixels for it: width and height appear in IHDR alone, and the
// IDAT bytes are the same whatever is asked. The chunk CRCs are correct, so a refusal is not due
// to a checksum. The header declares 8-bit RGBA.
Bytes PngWithHeader(uint32_t width, uint32_t height) {
    Builder ihdr;
    ihdr.u8(width >> 24).u8(width >> 16).u8(width >> 8).u8(width);
    ihdr.u8(height >> 24).u8(height >> 16).u8(height >> 8).u8(height);
    ihdr.raw({8, 6, 0, 0, 0});
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png = Concat(png, Chunk("IHDR", ihdr.bytes));
    png = Concat(png, Chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    return Concat(png, Chunk("IEND", {}));
}

// A JPEG whose frame header claims a size; the rest is a valid small file's tail.
Bytes JpegWithSize(uint32_t width, uint32_t height) {
    Bytes jpeg = WriteJpeg(GradientPicture(8, 8));
    // Starts past the two-byte start marker and searches for a baseline (C0) or progressive (C2)
    // frame header. The bound keeps the last write, at i + 8, inside the file. Without a match the
    // file comes back unchanged.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After the marker come a two-byte length and a precision byte, then height before
            // width, both big-endian and 16 bits wide. 16000 is 0x3E80 and is stored as 3E 80.
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

// 3 x 2: red, green, blue / white, half-transparent grey-blue, black.
Picture Small() {
    return Picture{3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0x80102030, 0xFF000000}};
}

// The expected picture for layouts that carry no alpha: colours stay as they are and alpha becomes
// 0xFF, so 0x80102030 turns into 0xFF102030.
Picture Opaque(Picture p) {
    for (uint32_t& c : p.argb) c |= 0xFF000000;
    return p;
}

// Takes the red channel as the grey value, not a weighted brightness. Pure green therefore becomes
// black, and 0x80102030 becomes 0x80101010 with alpha kept or 0xFF101010 without.
Picture Grey(Picture p, bool keep_alpha) {
    for (uint32_t& c : p.argb) {
        uint32_t r = (c >> 16) & 0xFF;
        c = (keep_alpha ? c & 0xFF000000 : 0xFF000000) | r << 16 | r << 8 | r;
    }
    return p;
}

// Eight digits and the terminator need nine bytes. Comparing these strings instead of the numbers
// makes a failed check print its colours in hexadecimal.
std::string Hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", v);
    return buffer;
}

// Compares channel by channel, allowing each to differ by the tolerance, and stops at the first
// bad pixel so that one wrong picture gives one message. The ASSERT lines return from this helper
// only: a caller's loop goes on with its next case.
void ExpectPixels(const DecodedImage& image, const Picture& expected, int tolerance,
                  const std::string& name) {
    ASSERT_EQ(image.info.width, expected.width) << name;
    ASSERT_EQ(image.info.height, expected.height) << name;
    // Must pass before the loop, which indexes both arrays by the expected size.
    ASSERT_EQ(image.pixels.size(), expected.argb.size()) << name;
    for (size_t i = 0; i < expected.argb.size(); ++i) {
        uint32_t a = image.pixels[i], e = expected.argb[i];
        for (int shift = 0; shift < 32; shift += 8) {
            // The channels become signed before the subtraction; as unsigned values a small
            // negative difference would wrap to a huge one.
            int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((e >> shift) & 0xFF);
            if (std::abs(d) > tolerance) {
                ADD_FAILURE() << name << ": pixel " << i << " is " << Hex(a) << ", expected "
                              << Hex(e);
                return;
            }
        }
    }
}

// The reported format is the nearest match to what the file stores, not the 32-bit form
// DecodeImage returns. The details decide it: the 16-bit BMP counts as 565 because of its masks,
// and the 16-bit TGA as A1R5G5B5 because its descriptor declares one alpha bit.
TEST(ImageInfoTest, EachKindReportsItsSizeAndOwnFormat) {
    const Picture p = Small();
    Picture four{2, 2, {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}};
    struct Case {
        const char* name;
        Bytes file;
        uint32_t width, height;
        PixelFormat format;
        ImageFileType type;
    };
    const Case cases[] = {
        {"png rgba", WritePng(p), 3, 2, kPixelA8R8G8B8, ImageFileType::kPng},
        {"png rgb", WritePng(p, PngKind::kRgb), 3, 2, kPixelR8G8B8, ImageFileType::kPng},
        {"png grey", WritePng(p, PngKind::kGrey), 3, 2, kPixelL8, ImageFileType::kPng},
        {"png grey alpha", WritePng(p, PngKind::kGreyAlpha), 3, 2, kPixelA8L8, ImageFileType::kPng},
        {"png opaque palette", WritePng(four, PngKind::kPalette), 2, 2, kPixelP8,
         ImageFileType::kPng},
        // A palette with a transparent entry would lose its alpha as P8.
        {"png palette with alpha", WritePng(p, PngKind::kPalette), 3, 2, kPixelA8R8G8B8,
         ImageFileType::kPng},
        {"jpeg", WriteJpeg(p), 3, 2, kPixelX8R8G8B8, ImageFileType::kJpeg},
        {"jpeg grey", WriteJpeg(p, 95, true), 3, 2, kPixelL8, ImageFileType::kJpeg},
        {"bmp 24", WriteBmp(p), 3, 2, kPixelR8G8B8, ImageFileType::kBmp},
        {"bmp 32", WriteBmp(p, 32), 3, 2, kPixelX8R8G8B8, ImageFileType::kBmp},
        {"bmp 8", Bmp(1, 1, 8, 0, {0xFF0000}, {0, 0, 0, 0}), 1, 1, kPixelP8, ImageFileType::kBmp},
        {"bmp 565", Bmp(1, 1, 16, 3, {}, {0, 0, 0, 0}, {0xF800, 0x7E0, 0x1F}), 1, 1, kPixelR5G6B5,
         ImageFileType::kBmp},
        {"tga 32", WriteTga(p), 3, 2, kPixelA8R8G8B8, ImageFileType::kTga},
        {"tga 24 rle", WriteTga(p, 24, true), 3, 2, kPixelR8G8B8, ImageFileType::kTga},
        {"tga 16 alpha", Concat(TgaHeader(2, 1, 1, 16, 1), {0, 0}), 1, 1, kPixelA1R5G5B5,
         ImageFileType::kTga},
        {"tga grey", Concat(TgaHeader(3, 1, 1, 8, 0), {7}), 1, 1, kPixelL8, ImageFileType::kTga},
    };
    for (const Case& c : cases) {
        ImageInfo info;
        ImageStatus status = ReadImageInfo(Span(c.file), &info);
        // Stops the whole test, since the fields of info mean nothing after a failure. The checks
        // below only record, so one case can show several wrong fields.
        ASSERT_TRUE(status.ok()) << c.name << ": " << status.detail;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(info.format, c.format) << c.name;
        EXPECT_EQ(info.file_type, c.type) << c.name;
    }
}

TEST(ImageDecodeTest, EveryWriterLayoutGivesThePicture) {
    const Picture p = Small();
    // At 9 pixels wide a 24-bit row takes 27 bytes and is padded to 28 in a BMP, and 9 x 7 is
    // large enough to give each of the seven PNG interlace passes some pixels. It is compared
    // without Opaque, so the gradient has to be opaque itself.
    const Picture gradient = GradientPicture(9, 7);
    // Six pixels but four distinct colours, so the palette fits 2-bit indices. A row then takes
    // six bits, which leaves unused bits at the end of its byte.
    Picture four{3, 2, {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000, 0xFFFF0000}};
    struct Case {
        const char* name;
        Bytes file;
        Picture expected;
        int tolerance;
    };
    // Lossless layouts must match exactly. JPEG is lossy even at quality 100, so it alone gets a
    // tolerance, 8 steps for each channel.
    const Case cases[] = {
        {"png rgba", WritePng(p), p, 0},
        {"png rgba 16-bit", WritePng(p, PngKind::kRgba, 16), p, 0},
        {"png rgb", WritePng(p, PngKind::kRgb), Opaque(p), 0},
        {"png grey", WritePng(p, PngKind::kGrey), Grey(p, false), 0},
        {"png grey alpha", WritePng(p, PngKind::kGreyAlpha), Grey(p, true), 0},
        {"png palette with alpha", WritePng(p, PngKind::kPalette), p, 0},
        {"png 2-bit palette", WritePng(four, PngKind::kPalette, 2), four, 0},
        {"png interlaced", WritePng(gradient, PngKind::kRgb, 8, true), gradient, 0},
        {"bmp 24 bottom-up", WriteBmp(p), Opaque(p), 0},
        {"bmp 24 top-down", WriteBmp(p, 24, true), Opaque(p), 0},
        // A plain 32-bit BMP's fourth byte is not alpha.
        {"bmp 32", WriteBmp(p, 32), Opaque(p), 0},
        {"bmp odd width rows", WriteBmp(gradient), gradient, 0},
        {"tga 32", WriteTga(p), p, 0},
        {"tga 24", WriteTga(p, 24), Opaque(p), 0},
        {"tga 32 top-down", WriteTga(p, 32, false, true), p, 0},
        {"tga 32 rle", WriteTga(gradient, 32, true), gradient, 0},
        {"tga 24 rle top-down", WriteTga(four, 24, true, true), four, 0},
        {"jpeg", WriteJpeg(gradient, 100), gradient, 8},
    };
    for (const Case& c : cases) {
        DecodedImage image;
        ImageStatus status = DecodeImage(Span(c.file), &image);
        ASSERT_TRUE(status.ok()) << c.name << ": " << status.detail;
        ExpectPixels(image, c.expected, c.tolerance, c.name);
    }
}

TEST(ImageDecodeTest, HandMadeBmpLayouts) {
    // Entry n is the grey n * 0x11, so an expected colour shows which index was read: 0x555555 is
    // index 5. There are eight entries, and the test data below keeps to indices 0 to 7.
    const uint32_t palette16[] = {0x000000, 0x111111, 0x222222, 0x333333,
                                  0x444444, 0x555555, 0x666666, 0x777777};
    std::vector<uint32_t> grey_palette(palette16, palette16 + 8);
    auto g = [](uint32_t v) { return 0xFF000000 | v; };
    struct Case {
        const char* name;
        Bytes file;
        Picture expected;
    };
    // In the 1-bit case 0xA0 starts with bits 1 0 1 and is the bottom row, and 0x60 starts with 0
    // 1 1 and is the top row, so the expected picture begins with 0 1 1. In the 555 case the bytes
    // 00 7C form 0x7C00, which is full red; with the 565 masks full red is 0xF800.
    const Case cases[] = {
        // Rows bottom-up, 4-byte aligned: 1 bit, then 4 bits a pixel.
        {"1-bit", Bmp(3, 2, 1, 0, {0x000000, 0xFFFFFF}, {0xA0, 0, 0, 0, 0x60, 0, 0, 0}),
         Picture{3, 2, {g(0), g(0xFFFFFF), g(0xFFFFFF), g(0xFFFFFF), g(0), g(0xFFFFFF)}}},
        {"4-bit", Bmp(3, 2, 4, 0, grey_palette, {0x23, 0x40, 0, 0, 0x56, 0x70, 0, 0}),
         Picture{
             3, 2, {g(0x555555), g(0x666666), g(0x777777), g(0x222222), g(0x333333), g(0x444444)}}},
        // Bottom row: a run of four 1s; middle: a literal 2 3 4 and a run of one 5; top:
        // a delta of two pixels, then two 6s. Pixels not written keep index 0.
        {"rle8", Bmp(4, 3, 8, 1, grey_palette, {4, 1, 0, 0, 0, 3, 2, 3, 4, 0, 1,
                                                5, 0, 0, 0, 2, 2, 0, 2, 6, 0, 1}),
         Picture{4,
                 3,
                 {g(0), g(0), g(0x666666), g(0x666666), g(0x222222), g(0x333333), g(0x444444),
                  g(0x555555), g(0x111111), g(0x111111), g(0x111111), g(0x111111)}}},
        // A run alternates its two nibbles; a literal of three nibbles is padded to a word.
        {"rle4", Bmp(4, 1, 4, 2, grey_palette, {4, 0x12, 0, 0, 0, 1}),
         Picture{4, 1, {g(0x111111), g(0x222222), g(0x111111), g(0x222222)}}},
        {"rle4 literal", Bmp(3, 1, 4, 2, grey_palette, {0, 3, 0x34, 0x50, 0, 1}),
         Picture{3, 1, {g(0x333333), g(0x444444), g(0x555555)}}},
        {"16-bit 555", Bmp(2, 1, 16, 0, {}, {0x00, 0x7C, 0xE0, 0x03}),
         Picture{2, 1, {0xFFFF0000, 0xFF00FF00}}},
        {"16-bit 565 fields", Bmp(2, 1, 16, 3, {}, {0x00, 0xF8, 0xE0, 0x07}, {0xF800, 0x7E0, 0x1F}),
         Picture{2, 1, {0xFFFF0000, 0xFF00FF00}}},
        {"32-bit alpha fields",
         Bmp(1, 1, 32, 6, {}, {0x30, 0x20, 0x10, 0x80}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
         Picture{1, 1, {0x80102030}}},
    };
    for (const Case& c : cases) {
        DecodedImage image;
        ImageStatus status = DecodeImage(Span(c.file), &image);
        ASSERT_TRUE(status.ok()) << c.name << ": " << status.detail;
        ExpectPixels(image, c.expected, 0, c.name);
    }

    // The 12-byte core header: 16-bit sizes, 3-byte palette entries.
    Builder core;
    // The pixels start at 14 + 12 = 26, directly after the short header. The file size field is 0,
    // so decoding must not depend on it. The stored bytes 03 02 01 are blue, green and red, and
    // the fourth pads the row.
    core.raw({'B', 'M'}).u32(0).u32(0).u32(14 + 12).u32(12).u16(1).u16(1).u16(1).u16(24);
    core.raw({0x03, 0x02, 0x01, 0x00});
    DecodedImage image;
    ASSERT_TRUE(DecodeImage(Span(core.bytes), &image).ok());
    ExpectPixels(image, Picture{1, 1, {0xFF010203}}, 0, "core header");
}

// Each case also pins the reported format, which depends on more than the pixel depth: an 8-bit
// mapped file is P8 with a 24-bit map but A8R8G8B8 when its 32-bit map carries alpha.
TEST(ImageDecodeTest, HandMadeTgaLayouts) {
    struct Case {
        const char* name;
        Bytes file;
        Picture expected;
        PixelFormat format;
    };
    // Packets hold one pixel more than their low seven bits say: 0x83 is a run of four and 0x01 is
    // two literal pixels. Colours are stored blue first, so 0 0 255 is red. In the 16-bit case 00
    // FC is 0xFC00, alpha bit set and full red, while 1F 00 is blue with its alpha bit clear and
    // so reads as 0x000000FF.
    const Case cases[] = {
        // A 24-bit colour map (red, green), indices 1 0, top-left origin.
        {"colour-mapped", Concat(TgaHeader(1, 2, 1, 8, 0x20, 2, 24), {0, 0, 255, 0, 255, 0, 1, 0}),
         Picture{2, 1, {0xFF00FF00, 0xFFFF0000}}, kPixelP8},
        {"colour map with alpha",
         Concat(TgaHeader(1, 1, 1, 8, 0x20, 1, 32), {0x30, 0x20, 0x10, 0x40, 0}),
         Picture{1, 1, {0x40102030}}, kPixelA8R8G8B8},
        {"grey", Concat(TgaHeader(3, 2, 1, 8, 0x20), {0x10, 0xF0}),
         Picture{2, 1, {0xFF101010, 0xFFF0F0F0}}, kPixelL8},
        {"16-bit with alpha bit", Concat(TgaHeader(2, 2, 1, 16, 0x21), {0x00, 0xFC, 0x1F, 0x00}),
         Picture{2, 1, {0xFFFF0000, 0x000000FF}}, kPixelA1R5G5B5},
        {"right to left", Concat(TgaHeader(2, 2, 1, 24, 0x30), {0, 0, 255, 0, 255, 0}),
         Picture{2, 1, {0xFF00FF00, 0xFFFF0000}}, kPixelR8G8B8},
        // A run of four reds crosses from the first row into the second.
        {"rle across rows",
         Concat(TgaHeader(10, 3, 2, 24, 0x20), {0x83, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0}),
         Picture{3, 2, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
         kPixelR8G8B8},
    };
    for (const Case& c : cases) {
        DecodedImage image;
        ImageStatus status = DecodeImage(Span(c.file), &image);
        ASSERT_TRUE(status.ok()) << c.name << ": " << status.detail;
        EXPECT_EQ(image.info.format, c.format) << c.name;
        ExpectPixels(image, c.expected, 0, c.name);
    }
}

TEST(ImageDecodeTest, BrokenAndHostileFilesAreRefused) {
    const Bytes png = WritePng(GradientPicture(16, 16));
    const Bytes jpeg = WriteJpeg(GradientPicture(16, 16));
    Bytes bad_crc = png;
    // The XOR with a nonzero value is certain to change the byte, so the damage does not depend on
    // what the writer put there.
    bad_crc[png.size() / 2] ^= 0x55;
    const std::vector<uint32_t> two = {0, 0xFFFFFF};
    struct Case {
        const char* name;
        Bytes file;
    };
    // Many cases promise more than they hold. The 64 x 64 BMP needs 12288 bytes of rows and has
    // 100; the TGA run 0x8F needs a four-byte pixel and gets two bytes; the RLE8 literal announces
    // 40 indices and has two. INT32_MIN stands apart because its negation does not fit in 32 bits.
    // The 20000 x 4 PNG has just 80,000 pixels, so it is its side that is too long, not its area.
    const Case cases[] = {
        {"empty", {}},
        {"not a picture", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"png cut in half", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"png damaged data", bad_crc},
        {"png wider than the limit", PngWithHeader(20000, 4)},
        {"png with too many pixels", PngWithHeader(8000, 8000)},
        {"jpeg cut in half", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2))},
        {"jpeg start marker only", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
        {"jpeg too large", JpegWithSize(16000, 16000)},
        {"bmp header cut", Bytes{'B', 'M', 0, 0, 0, 0}},
        {"bmp data offset past the end",
         [&] { Bytes b = Bmp(2, 2, 24, 0, {}, Bytes(16)); b[10] = 0xFF, b[11] = 0xFF; return b; }()},
        {"bmp rows cut off", Bmp(64, 64, 24, 0, {}, Bytes(100))},
        {"bmp info header larger than the file",
         [&] { Bytes b = Bmp(1, 1, 24, 0, {}, Bytes(4)); b[14] = 200; return b; }()},
        {"bmp negative width", Bmp(-4, 4, 24, 0, {}, Bytes(64))},
        {"bmp smallest height", Bmp(4, INT32_MIN, 24, 0, {}, Bytes(64))},
        {"bmp zero width", Bmp(0, 4, 24, 0, {}, Bytes(64))},
        {"bmp odd bit count", Bmp(4, 4, 7, 0, {}, Bytes(64))},
        {"bmp rle8 with 16 bits", Bmp(4, 4, 16, 1, {}, Bytes(64))},
        {"bmp palette cut off",
         [&] { Bytes b = Bmp(4, 4, 8, 0, std::vector<uint32_t>(256), {}); b.resize(300); return b; }()},
        {"bmp rle8 ends before its rows", Bmp(4, 4, 8, 1, two, {4, 1, 0, 0})},
        {"bmp rle8 literal cut off", Bmp(4, 4, 8, 1, two, {0, 40, 1, 1})},
        {"tga zero width", Concat(TgaHeader(2, 0, 4, 24, 0), Bytes(12))},
        {"tga colour map past the end", Concat(TgaHeader(1, 2, 2, 8, 0, 60000, 24), Bytes(8))},
        {"tga raw data cut off", Concat(TgaHeader(2, 64, 64, 32, 0), Bytes(100))},
        {"tga run cut off", Concat(TgaHeader(10, 4, 4, 32, 0), {0x8F, 1, 2})},
        {"tga raw packet cut off", Concat(TgaHeader(10, 4, 4, 32, 0), {0x0F, 1, 2, 3, 4})},
        {"tga odd depth", Concat(TgaHeader(2, 2, 2, 7, 0), Bytes(16))},
        {"tga mapped without a map", Concat(TgaHeader(1, 2, 2, 8, 0), Bytes(16))},
    };
    // Expectations instead of assertions, so one wrongly accepted file does not hide the rest.
    // Decoding must report kInvalidData with a message; loading as a texture must fail too, with
    // its error code left open.
    for (const Case& c : cases) {
        DecodedImage image;
        ImageStatus status = DecodeImage(Span(c.file), &image);
        EXPECT_EQ(status.error, ImageError::kInvalidData) << c.name << ": " << status.detail;
        EXPECT_FALSE(status.detail.empty()) << c.name;
        TextureImage texture;
        EXPECT_FALSE(LoadTextureImage(Span(c.file), {}, &texture).ok()) << c.name;
    }
}

TEST(ImageDecodeTest, RunsThatLeaveThePictureAreCutOff) {
    // A 255-pixel run and a delta far outside a 2 x 2 picture: the visible part is kept.
    Bytes file = Bmp(2, 2, 8, 1, {0x000000, 0xFF0000}, {255, 1, 0, 2, 200, 200, 0, 1});
    DecodedImage image;
    ImageStatus status = DecodeImage(Span(file), &image);
    ASSERT_TRUE(status.ok()) << status.detail;
    ExpectPixels(image, Picture{2, 2, {0xFF000000, 0xFF000000, 0xFFFF0000, 0xFFFF0000}}, 0, "rle");
}

// Width and height are the texture's; the used sizes tell how much of it counts as the picture.
void ExpectSizes(const TextureImage& t, uint32_t width, uint32_t height, uint32_t used_width,
                 uint32_t used_height) {
    EXPECT_EQ(t.width, width);
    EXPECT_EQ(t.height, height);
    EXPECT_EQ(t.used_width, used_width);
    EXPECT_EQ(t.used_height, used_height);
}

// Meant for 32-bit formats. Callers index by y * width + x, which holds while the pitch is exactly
// width * 4, and levels must not be empty.
const uint32_t* Level0(const TextureImage& t) {
    return reinterpret_cast<const uint32_t*>(t.levels[0].bytes());
}

TEST(TextureImageTest, NonPowerOfTwoPicturesKeepTheirUsedSize) {
    const Picture p = GradientPicture(300, 200);
    const Bytes file = WritePng(p);

    TextureImage copied;
    // A requested size of 0 x 0 takes the file's size rounded up to powers of two: 300 becomes 512
    // and 200 becomes 256. Without a filter the picture is copied to the top left and the rest is
    // cleared.
    ImageStatus status =
        LoadTextureImage(Span(file), {0, 0, kPixelA8R8G8B8, kImageFilterNone, false}, &copied);
    ASSERT_TRUE(status.ok()) << status.detail;
    ExpectSizes(copied, 512, 256, 300, 200);
    EXPECT_EQ(copied.info.width, 300u);
    ASSERT_EQ(copied.levels.size(), 1u);
    EXPECT_EQ(copied.levels[0].pitch, 512u * 4);
    const uint32_t* texels = Level0(copied);
    // The first, a middle and the last row and column, so an error in the pitch or at the far edge
    // shows up.
    for (uint32_t y : {0u, 100u, 199u})
        for (uint32_t x : {0u, 150u, 299u})
            EXPECT_EQ(texels[y * 512 + x], p.at(x, y)) << x << "," << y;
    // Beyond the picture: transparent black.
    EXPECT_EQ(texels[0 * 512 + 300], 0u);
    EXPECT_EQ(texels[0 * 512 + 511], 0u);
    EXPECT_EQ(texels[200 * 512 + 0], 0u);
    EXPECT_EQ(texels[255 * 512 + 511], 0u);

    TextureImage stretched;
    ASSERT_TRUE(
        LoadTextureImage(Span(file), {0, 0, kPixelA8R8G8B8, kImageFilterLinear, false}, &stretched)
            .ok());
    // Stretching fills the entire 512 x 256 texture, yet the used size still reports the picture's
    // 300 x 200.
    ExpectSizes(stretched, 512, 256, 300, 200);
    texels = Level0(stretched);
    // The picture's corners land on the texture's corners; nothing is left empty.
    EXPECT_EQ(texels[0], p.at(0, 0));
    // Exact because sampling stops at the edge. With texel centres mapped as for halving, column
    // 511 falls at 511.5 * 300 / 512 - 0.5, about 299.2, which is held to 299; row 255 falls at
    // about 199.1 and is held to 199.
    EXPECT_EQ(texels[255 * 512 + 511], p.at(299, 199));
    EXPECT_EQ(texels[0 * 512 + 511] >> 24, 0xFFu);
    EXPECT_EQ(texels[255 * 512 + 0] >> 24, 0xFFu);
}

TEST(TextureImageTest, AReducedSizeStretchesAndKeepsTheFileSize) {
    const Picture p = GradientPicture(512, 256);
    TextureImage t;
    ASSERT_TRUE(LoadTextureImage(Span(WritePng(p)),
                                 {256, 128, kPixelA8R8G8B8, kImageFilterLinear, false}, &t)
                    .ok());
    // An explicit size makes the used size equal to the texture, while info goes on describing the
    // file.
    ExpectSizes(t, 256, 128, 256, 128);
    EXPECT_EQ(t.info.width, 512u);
    EXPECT_EQ(t.info.height, 256u);
    // Halving samples midway between four texels: their average.
    const uint32_t* texels = Level0(t);
    for (uint32_t y : {0u, 37u, 127u}) {
        for (uint32_t x : {0u, 91u, 255u}) {
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t sum = 0;
                // k walks a 2 x 2 block, column by k % 2 and row by k / 2. Texel (91, 37) averages
                // source columns 182 and 183 on rows 74 and 75; texel (255, 127) reaches the
                // source's last column and row.
                for (uint32_t k = 0; k < 4; ++k)
                    sum += (p.at(2 * x + k % 2, 2 * y + k / 2) >> shift) & 0xFF;
                int got = static_cast<int>((texels[y * 256 + x] >> shift) & 0xFF);
                // A sum of four may not divide evenly, so a difference of one step is allowed and
                // either rounding passes.
                EXPECT_NEAR(got, sum / 4.0, 1.0) << x << "," << y;
            }
        }
    }
}

TEST(TextureImageTest, ASmallerSizeWithoutFilterKeepsTheTopLeft) {
    const Picture p = GradientPicture(100, 60);
    TextureImage t;
    ASSERT_TRUE(
        LoadTextureImage(Span(WritePng(p)), {64, 32, kPixelA8R8G8B8, kImageFilterNone, false}, &t)
            .ok());
    // The picture is cut, not scaled: texel (63, 31), the last one kept, still equals the source
    // pixel at the same place.
    ExpectSizes(t, 64, 32, 64, 32);
    EXPECT_EQ(Level0(t)[31 * 64 + 63], p.at(63, 31));
}

TEST(TextureImageTest, TheMipChainBoxFiltersDownToOnePixel) {
    // Channels chosen so every average is whole.
    Picture p{4,
              2,
              {0xFF000000, 0xFF040404, 0x00080808, 0x000C0C0C, 0xFF101010, 0xFF141414, 0x00181818,
               0x001C1C1C}};
    TextureImage t;
    ASSERT_TRUE(
        LoadTextureImage(Span(WritePng(p)), {0, 0, kPixelA8R8G8B8, kImageFilterNone, true}, &t)
            .ok());
    // 4 x 2, 2 x 1 and 1 x 1 make three levels.
    ASSERT_EQ(t.levels.size(), 3u);
    EXPECT_EQ(t.levels[1].width, 2u);
    EXPECT_EQ(t.levels[1].height, 1u);
    EXPECT_EQ(t.levels[2].width, 1u);
    // The first texel averages 00, 04, 10 and 14: (0 + 4 + 16 + 20) / 4 = 10, or 0x0A. The second
    // gives 18, or 0x12, with alpha 0. The last level averages those two to 0x0E, so colour is not
    // weighted by alpha, and its alpha of 127.5 rounds up to 0x80.
    const uint32_t* l1 = reinterpret_cast<const uint32_t*>(t.levels[1].bytes());
    EXPECT_EQ(Hex(l1[0]), Hex(0xFF0A0A0A));
    EXPECT_EQ(Hex(l1[1]), Hex(0x00121212));
    EXPECT_EQ(Hex(*reinterpret_cast<const uint32_t*>(t.levels[2].bytes())), Hex(0x800E0E0E));

    // A non-square chain keeps going on the longer side; other formats convert every level.
    TextureImage wide;
    ASSERT_TRUE(LoadTextureImage(Span(WritePng(GradientPicture(8, 1))),
                                 {0, 0, kPixelR5G6B5, kImageFilterNone, true}, &wide)
                    .ok());
    // 8, 4, 2 and 1 pixels wide make four levels; the height stays at 1 once it is there. Level 2
    // has two 16-bit pixels, hence its pitch of 4.
    ASSERT_EQ(wide.levels.size(), 4u);
    EXPECT_EQ(wide.levels[3].width, 1u);
    EXPECT_EQ(wide.levels[3].height, 1u);
    EXPECT_EQ(wide.levels[2].pitch, 4u);
}

TEST(TextureImageTest, FormatsAndPalettes) {
    Picture four{2, 2, {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}};
    TextureImage indexed;
    // An empty request keeps the file's own format, here P8 with its palette.
    ASSERT_TRUE(LoadTextureImage(Span(WritePng(four, PngKind::kPalette)), {}, &indexed).ok());
    EXPECT_EQ(indexed.format, kPixelP8);
    ASSERT_FALSE(indexed.levels.empty());
    for (int i = 0; i < 4; ++i) {
        // Uses the level's pitch to step from row to row. The index is then looked up in the
        // palette, because the order of palette entries is not part of what is tested.
        uint8_t index = indexed.levels[0].bytes()[(i / 2) * indexed.levels[0].pitch + i % 2];
        EXPECT_EQ(ReadPixel(&index, kPixelP8, &indexed.palette), four.argb[i]) << i;
    }
    EXPECT_EQ(indexed.levels.size(), 2u);  // the default request makes the chain

    TextureImage refused;
    // P8 cannot be made from a file that is not palettised, and the second format value cannot be
    // written at all; both are unsupported. An oversized request below is kInvalidCall, the
    // caller's mistake, whereas a file that claims such a width is kInvalidData.
    EXPECT_EQ(
        LoadTextureImage(Span(WritePng(four)), {0, 0, kPixelP8, kImageFilterNone, false}, &refused)
            .error,
        ImageError::kUnsupported);
    EXPECT_EQ(LoadTextureImage(
                  Span(WritePng(four)),
                  {0, 0, static_cast<PixelFormat>(0x31545844), kImageFilterNone, false}, &refused)
                  .error,
              ImageError::kUnsupported);
    EXPECT_EQ(LoadTextureImage(Span(WritePng(four)),
                               {20000, 4, kPixelA8R8G8B8, kImageFilterNone, false}, &refused)
                  .error,
              ImageError::kInvalidCall);

    TextureImage grey;
    // kPixelUnknown asks for the file's own format, so a grey PNG stays L8.
    ASSERT_TRUE(LoadTextureImage(Span(WritePng(four, PngKind::kGrey)),
                                 {0, 0, kPixelUnknown, kImageFilterNone, false}, &grey)
                    .ok());
    EXPECT_EQ(grey.format, kPixelL8);
    EXPECT_EQ(grey.levels[0].bytes()[1], 0xFF);  // red as grey
}

TEST(PixelFormatTest, ConversionsRoundAndReadBack) {
    struct Case {
        PixelFormat format;
        uint32_t argb;
        std::vector<uint8_t> bytes;  // in memory order
        uint32_t read_back;
    };
    // 0x80 becomes 16 of 31 and 32 of 63 in 565, which read back as 0x84 and 0x82. One-bit alpha
    // switches between 0x7F and 0x80. Unused X bits are written as ones. Grey is weighted: full
    // green gives 0xB6, about 0.715 of 255, and full red 0x36, about 0.213.
    const Case cases[] = {
        {kPixelA8R8G8B8, 0x80102030, {0x30, 0x20, 0x10, 0x80}, 0x80102030},
        {kPixelX8R8G8B8, 0x00102030, {0x30, 0x20, 0x10, 0xFF}, 0xFF102030},
        {kPixelA8B8G8R8, 0x80102030, {0x10, 0x20, 0x30, 0x80}, 0x80102030},
        {kPixelR8G8B8, 0x80102030, {0x30, 0x20, 0x10}, 0xFF102030},
        {kPixelR5G6B5, 0xFFFF00FF, {0x1F, 0xF8}, 0xFFFF00FF},
        {kPixelR5G6B5, 0xFF808080, {0x10, 0x84}, 0xFF848284},
        {kPixelX1R5G5B5, 0x00FF0000, {0x00, 0xFC}, 0xFFFF0000},
        {kPixelA1R5G5B5, 0x7F00FF00, {0xE0, 0x03}, 0x0000FF00},
        {kPixelA1R5G5B5, 0x8000FF00, {0xE0, 0x83}, 0xFF00FF00},
        {kPixelA4R4G4B4, 0x80FF8800, {0x80, 0x8F}, 0x88FF8800},
        {kPixelX4R4G4B4, 0x00FFFFFF, {0xFF, 0xFF}, 0xFFFFFFFF},
        {kPixelA8, 0x80FFFFFF, {0x80}, 0x80000000},
        {kPixelL8, 0xFFFFFFFF, {0xFF}, 0xFFFFFFFF},
        {kPixelL8, 0x0000FF00, {0xB6}, 0xFFB6B6B6},
        {kPixelA8L8, 0x40FF0000, {0x36, 0x40}, 0x40363636},
    };
    for (const Case& c : cases) {
        // Four bytes hold the widest format. The filler makes a byte that ConvertRow leaves
        // unwritten show up as EE.
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        ConvertRow(&c.argb, 1, c.format, out);
        ASSERT_EQ(PixelFormatBytes(c.format), c.bytes.size()) << c.format;
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes)
            << c.format << " " << Hex(c.argb);
        EXPECT_EQ(Hex(ReadPixel(out, c.format)), Hex(c.read_back)) << c.format;
    }
    // P8 picks the nearest palette entry.
    Palette palette{};
    // The other entries stay zero, so black competes too. F01010 is 10, 16 and 16 steps away from
    // entry 3 but 240 away from black in red alone, so the match is clear without being exact.
    palette[3] = PaletteEntry{250, 0, 0, 255};
    palette[7] = PaletteEntry{0, 0, 250, 255};
    uint32_t colours[2] = {0xFFF01010, 0xFF1010F0};
    uint8_t indices[2];
    ConvertRow(colours, 2, kPixelP8, indices, &palette);
    EXPECT_EQ(indices[0], 3);
    EXPECT_EQ(indices[1], 7);
}

// Checks the order in which substitutes are offered as well as the result. For A8R8G8B8 the 4-bit
// format comes before X8R8G8B8, so a format with alpha is tried ahead of one with more colour but
// none. If nothing is accepted the answer is kPixelUnknown.
TEST(PixelFormatTest, TheFallbackChain) {
    struct Case {
        PixelFormat asked;
        std::vector<PixelFormat> accepted;
        std::vector<PixelFormat> tried;
        PixelFormat result;
    };
    const auto dxt1 = static_cast<PixelFormat>(0x31545844);
    const Case cases[] = {
        {kPixelA8R8G8B8,
         {},
         {kPixelA8R8G8B8, kPixelA4R4G4B4, kPixelX8R8G8B8, kPixelR5G6B5},
         kPixelUnknown},
        {kPixelA8R8G8B8,
         {kPixelX8R8G8B8},
         {kPixelA8R8G8B8, kPixelA4R4G4B4, kPixelX8R8G8B8},
         kPixelX8R8G8B8},
        {kPixelA8R8G8B8, {kPixelA8R8G8B8}, {kPixelA8R8G8B8}, kPixelA8R8G8B8},
        {kPixelX8R8G8B8, {}, {kPixelX8R8G8B8, kPixelR5G6B5}, kPixelUnknown},
        {kPixelR5G6B5, {}, {kPixelR5G6B5}, kPixelUnknown},
        {dxt1, {kPixelR5G6B5}, {dxt1, kPixelX8R8G8B8, kPixelR5G6B5}, kPixelR5G6B5},
        {kPixelP8, {kPixelX8R8G8B8}, {kPixelP8, kPixelX8R8G8B8}, kPixelX8R8G8B8},
    };
    for (const Case& c : cases) {
        std::vector<PixelFormat> tried;
        int checks = 0;
        PixelFormat result = ChooseFormat(
            c.asked,
            [&](PixelFormat f) {
                // Records the format before answering, so tried includes the accepted one.
                // ChooseFormat must stop there: an extra question would lengthen the list and the
                // count.
                tried.push_back(f);
                return std::find(c.accepted.begin(), c.accepted.end(), f) != c.accepted.end();
            },
            &checks);
        EXPECT_EQ(result, c.result) << c.asked;
        EXPECT_EQ(tried, c.tried) << c.asked;
        EXPECT_EQ(checks, static_cast<int>(c.tried.size())) << c.asked;
    }
}

class PixelTargetTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kSentinel = 0x11223344;
    // An 8 x 8 target filled with a value the pictures do not contain, so an untouched pixel can
    // be told from a cleared one. Target() points into this vector, which must therefore not be
    // resized while a target is in use.
    std::vector<uint32_t> area = std::vector<uint32_t>(8 * 8, kSentinel);
    PixelTarget Target() { return PixelTarget{area.data(), 8 * 4, 8, 8, kPixelA8R8G8B8, nullptr}; }
    uint32_t At(int x, int y) const { return area[y * 8 + x]; }
};

TEST_F(PixelTargetTest, CopyFillsTheRestOfTheDestinationWithTransparentBlack) {
    const Picture p = Small();
    // Right and bottom are exclusive, so this is 5 x 4 pixels for a 3 x 2 picture. Columns 2 to 4
    // on rows 2 and 3 receive the picture, the rest of the rectangle becomes 0, and everything
    // outside keeps the sentinel.
    ImageRect dest{2, 2, 7, 6};
    ASSERT_TRUE(
        LoadImageIntoPixels(Span(WritePng(p)), Target(), &dest, nullptr, kImageFilterNone).ok());
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint32_t expected = kSentinel;
            if (x >= 2 && x < 7 && y >= 2 && y < 6)
                expected = (x - 2 < 3 && y - 2 < 2) ? p.at(x - 2, y - 2) : 0;
            EXPECT_EQ(Hex(At(x, y)), Hex(expected)) << x << "," << y;
        }
    }
}

TEST_F(PixelTargetTest, SourceRectanglesAndStretching) {
    const Picture p = Small();
    // The source drops the picture's first column and has the destination's size, so this is a
    // plain copy shifted by one: target (1, 1) comes from picture (2, 1).
    ImageRect dest{0, 0, 2, 2}, source{1, 0, 3, 2};
    ASSERT_TRUE(
        LoadImageIntoPixels(Span(WritePng(p)), Target(), &dest, &source, kImageFilterNone).ok());
    EXPECT_EQ(At(0, 0), p.at(1, 0));
    EXPECT_EQ(At(1, 1), p.at(2, 1));
    EXPECT_EQ(At(2, 0), kSentinel);

    Picture ramp{2, 1, {0xFF000000, 0xFFFFFFFF}};
    ImageRect row{0, 4, 8, 5};
    ASSERT_TRUE(
        LoadImageIntoPixels(Span(WritePng(ramp)), Target(), &row, nullptr, kImageFilterLinear)
            .ok());
    EXPECT_EQ(At(0, 4), 0xFF000000u);
    EXPECT_EQ(At(7, 4), 0xFFFFFFFFu);
    // The values in between are left open; the ramp only has to hold or rise from one pixel to the
    // next.
    for (int x = 1; x < 8; ++x) EXPECT_GE(At(x, 4) & 0xFF, At(x - 1, 4) & 0xFF);
    EXPECT_EQ(At(0, 3), kSentinel);

    // A 16-bit target with a wider pitch than its row.
    std::vector<uint8_t> bits(4 * 10, 0xEE);
    // Three 16-bit pixels use six bytes of each ten-byte row, leaving four spare. The pitch is in
    // bytes, so the second row starts at byte 10.
    PixelTarget narrow{bits.data(), 10, 3, 4, kPixelR5G6B5, nullptr};
    ASSERT_TRUE(
        LoadImageIntoPixels(Span(WritePng(p)), narrow, nullptr, nullptr, kImageFilterNone).ok());
    EXPECT_EQ(bits[0], 0x00);
    EXPECT_EQ(bits[1], 0xF8);       // red
    EXPECT_EQ(bits[10 + 2], 0x06);  // second row: 0x102030 as 2, 8, 6
    // 2 << 11 | 8 << 5 | 6 is 0x1106, low byte first. The pixel's alpha of 0x80 is dropped and
    // does not darken the colour.
    EXPECT_EQ(bits[10 + 3], 0x11);
    EXPECT_EQ(bits[6], 0xEE);       // the pitch's spare bytes stay
    EXPECT_EQ(bits[2 * 10], 0x00);  // rows the picture does not reach are black
}

TEST_F(PixelTargetTest, RectanglesOutsideTheirPicturesAreRefused) {
    const Bytes file = WritePng(Small());
    // In turn: right edge past 8, negative left edge, zero width, and left edge beyond the right.
    // None is clipped or swapped into a usable rectangle.
    const ImageRect bad_dest[] = {{0, 0, 9, 1}, {-1, 0, 2, 2}, {3, 3, 3, 4}, {4, 4, 2, 6}};
    for (const ImageRect& r : bad_dest)
        EXPECT_EQ(LoadImageIntoPixels(Span(file), Target(), &r, nullptr, kImageFilterNone).error,
                  ImageError::kInvalidCall);
    // The picture is 3 x 2, so these pass its right edge, pass its bottom edge, and run backwards.
    const ImageRect bad_source[] = {{0, 0, 4, 2}, {0, 0, 3, 3}, {2, 0, 1, 1}};
    for (const ImageRect& r : bad_source)
        EXPECT_EQ(LoadImageIntoPixels(Span(file), Target(), nullptr, &r, kImageFilterNone).error,
                  ImageError::kInvalidCall);
    // Checked after all seven refused calls: the rectangles must be tested before the first pixel
    // is written or cleared.
    for (uint32_t v : area) EXPECT_EQ(v, kSentinel);
    // A palettised target needs somewhere to put its colours, so a null palette is refused even
    // though the sizes are right.
    PixelTarget no_palette{area.data(), 8, 8, 8, kPixelP8, nullptr};
    EXPECT_EQ(LoadImageIntoPixels(Span(file), no_palette, nullptr, nullptr, kImageFilterNone).error,
              ImageError::kInvalidCall);
}

TEST_F(PixelTargetTest, PalettisedTargetsTakeTheFilePalette) {
    Bytes file = Bmp(2, 1, 8, 0, {0x102030, 0x405060}, {1, 0, 0, 0});
    std::vector<uint8_t> bits(4, 0xEE);
    Palette palette{};
    PixelTarget target{bits.data(), 2, 2, 2, kPixelP8, &palette};
    // Both sides are P8, so the indices 1 and 0 go across unchanged and the file's palette is
    // written into the caller's.
    ASSERT_TRUE(LoadImageIntoPixels(Span(file), target, nullptr, nullptr, kImageFilterNone).ok());
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], 0);
    // Cleared rows get index 0, which here shows as the file's first colour, 0x102030, and not as
    // black.
    EXPECT_EQ(bits[2], 0);  // below the picture: index 0
    EXPECT_EQ(palette[1].red, 0x40);
    EXPECT_EQ(palette[1].blue, 0x60);
    // The flags byte serves as alpha, and a BMP palette colour counts as opaque.
    EXPECT_EQ(palette[1].flags, 0xFF);
}

}  // namespace
