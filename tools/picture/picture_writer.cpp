/*
 * Encodes ARGB pictures held in memory as PNG, JPEG, BMP or TGA bytes. Each writer walks the
 * pixels, takes them apart with the channel helpers and returns a new vector; nothing is kept
 * between calls. PNG and JPEG go through libpng and libjpeg, whose setup calls must keep their
 * order, while BMP and TGA are put together byte by byte with Put16 and Put32. A picture passed in
 * must hold width x height pixels, since at() does not check its range.
 */
#include "tools/picture/picture_writer.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// The channel helpers shift their byte to the bottom and let the cast drop the rest: 0x80FF4020
// has alpha 0x80, red 0xFF, green 0x40 and blue 0x20.
uint8_t A(uint32_t c) {
    return static_cast<uint8_t>(c >> 24);
}
uint8_t R(uint32_t c) {
    return static_cast<uint8_t>(c >> 16);
}
uint8_t G(uint32_t c) {
    return static_cast<uint8_t>(c >> 8);
}
uint8_t B(uint32_t c) {
    return static_cast<uint8_t>(c);
}

// Low byte first, as BMP and TGA headers need; bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// libpng calls this repeatedly with pieces of the stream; the io pointer is the vector that
// WritePng registered.
void PngWrite(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
// Memory needs no flush, but with a null function libpng would fall back to its stdio one and take
// the vector for a FILE.
void PngFlush(png_structp) {}

// Writers are for fixtures: a failure of the library is a fault of the test itself.
[[noreturn]] void Abort(const char* what) {
    std::fprintf(stderr, "picture writer: %s\n", what);
    std::abort();
}

}  // namespace

// Red runs from 0 to 255 across and green down, while blue steps by 37 along x + y, modulo 256.
// The max with 1 avoids dividing by zero when a side is one pixel. At width 5, x = 2 gives red 2 *
// 255 / 4 = 127.
Picture GradientPicture(uint32_t width, uint32_t height) {
    Picture p{width, height, std::vector<uint32_t>(size_t{width} * height)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            p.at(x, y) = 0xFF000000 | (x * 255 / std::max(width - 1, 1u)) << 16 |
                         (y * 255 / std::max(height - 1, 1u)) << 8 | ((x + y) * 37 & 0xFF);
    return p;
}

std::vector<uint8_t> WritePng(const Picture& picture, PngKind kind, int bit_depth,
                              bool interlaced) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!png || !info) Abort("libpng cannot start");
    // libpng reports errors by jumping back to this point. Abort does not return, so no local left
    // half-changed by the jump is used again.
    if (setjmp(png_jmpbuf(png))) Abort("libpng failed");
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_compression_level(png, 6);

    int colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    switch (kind) {
        case PngKind::kRgba:
            break;
        case PngKind::kRgb:
            colour_type = PNG_COLOR_TYPE_RGB;
            break;
        case PngKind::kGrey:
            colour_type = PNG_COLOR_TYPE_GRAY;
            break;
        case PngKind::kGreyAlpha:
            colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
            break;
        case PngKind::kPalette:
            colour_type = PNG_COLOR_TYPE_PALETTE;
            break;
    }
    std::map<uint32_t, int> palette_index;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (kind == PngKind::kPalette) {
        for (uint32_t c : picture.argb) {
            // Colours are numbered in order of first appearance, and alpha is part of the key: the
            // same RGB with two alphas takes two entries.
            if (palette_index.count(c)) continue;
            if (palette.size() == 256) Abort("more than 256 colours for a palette");
            palette_index[c] = static_cast<int>(palette.size());
            palette.push_back(png_color{R(c), G(c), B(c)});
            alphas.push_back(A(c));
        }
    }
    png_set_IHDR(png, info, picture.width, picture.height, bit_depth, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (kind == PngKind::kPalette) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // The alphas follow the palette's order. A fully opaque picture gets no tRNS chunk. Both
        // chunks must be set before png_write_info, which writes them.
        if (std::any_of(alphas.begin(), alphas.end(), [](png_byte a) { return a != 0xFF; }))
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);

    // Depths below 8 start with one byte per sample too and are packed afterwards.
    const int sample_bytes = bit_depth == 16 ? 2 : 1;
    // All rows are kept until the end because an interlaced image is written in several passes
    // over them.
    std::vector<std::vector<uint8_t>> rows(picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
        std::vector<uint8_t>& row = rows[y];
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint32_t c = picture.at(x, y);
            uint8_t samples[4];
            int n = 0;
            switch (kind) {
                case PngKind::kRgba:
                    samples[n++] = R(c), samples[n++] = G(c), samples[n++] = B(c);
                    samples[n++] = A(c);
                    break;
                case PngKind::kRgb:
                    samples[n++] = R(c), samples[n++] = G(c), samples[n++] = B(c);
                    break;
                case PngKind::kGrey:
                    samples[n++] = R(c);
                    break;
                case PngKind::kGreyAlpha:
                    samples[n++] = R(c), samples[n++] = A(c);
                    break;
                case PngKind::kPalette:
                    samples[n++] = static_cast<uint8_t>(palette_index[c]);
                    break;
            }
            // 16-bit samples repeat the byte (v x 257), the same in either byte order.
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < sample_bytes; ++k) row.push_back(samples[i]);
        }
        // Expects one sample per pixel, as grey and palette rows have. The row size is rounded up
        // to whole bytes: 5 pixels at depth 2 take (10 + 7) / 8 = 2.
        if (bit_depth < 8) {
            // Pack the samples (palette indices or grey levels already within range).
            std::vector<uint8_t> packed((picture.width * bit_depth + 7) / 8);
            for (uint32_t x = 0; x < picture.width; ++x) {
                uint32_t v = row[x];
                // Grey keeps its top bits, so 0xC0 becomes 3 at depth 2. Palette indices are not
                // scaled and must fit the depth as they are.
                if (kind == PngKind::kGrey) v >>= 8 - bit_depth;
                // The leftmost pixel takes the highest bits. At depth 2, pixel 5 starts at bit 10:
                // byte 1, shifted left by 8 - 2 - 2 = 4.
                packed[x * bit_depth / 8] |=
                    static_cast<uint8_t>(v << (8 - bit_depth - x * bit_depth % 8));
            }
            row = packed;
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> WriteJpeg(const Picture& picture, int quality, bool grey) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard one prints a message and exits the process on a fatal error.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as it grows, so pointer and size are final
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = picture.width;
    c.image_height = picture.height;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that is set first; it also resets quality and sampling, so those
    // are set after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (quality >= 90) {
        // No chroma subsampling, so small fixtures keep their colours per pixel.
        for (int i = 0; i < c.num_components; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&c, TRUE);
    // Sized for three channels; a grey picture uses just the first third.
    std::vector<uint8_t> row(size_t{picture.width} * 3);
    // jpeg_write_scanlines advances next_scanline, which moves the loop on and picks the picture
    // row.
    while (c.next_scanline < c.image_height) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint32_t px = picture.at(x, c.next_scanline);
            if (grey) {
                row[x] = R(px);
            } else {
                row[3 * x] = R(px);
                row[3 * x + 1] = G(px);
                row[3 * x + 2] = B(px);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&c, &pointer, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    // Destroying the compressor does not release the memory destination's buffer; that is left to
    // the caller.
    std::free(buffer);
    return out;
}

std::vector<uint8_t> WriteBmp(const Picture& picture, int bits, bool top_down) {
    const uint32_t bytes = static_cast<uint32_t>(bits / 8);
    // BMP rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes, and (15 +
    // 3) & ~3 gives 16.
    const uint32_t stride = (picture.width * bytes + 3) & ~3u;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(&out, 14 + 40 + stride * picture.height);
    Put32(&out, 0);
    Put32(&out, 14 + 40);
    Put32(&out, 40);
    Put32(&out, picture.width);
    // A negative height marks rows stored top to bottom: 2 is written as 0xFFFFFFFE.
    Put32(&out,
          top_down ? static_cast<uint32_t>(-static_cast<int32_t>(picture.height)) : picture.height);
    Put16(&out, 1);
    Put16(&out, static_cast<uint32_t>(bits));
    // The first of these zeros is the compression field and means uncompressed; such files may
    // also leave the image size, which follows it, at zero.
    for (int i = 0; i < 6; ++i) Put32(&out, 0);
    for (uint32_t row = 0; row < picture.height; ++row) {
        uint32_t y = top_down ? row : picture.height - 1 - row;
        size_t start = out.size();
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint32_t c = picture.at(x, y);
            out.push_back(B(c));
            out.push_back(G(c));
            out.push_back(R(c));
            if (bytes == 4) out.push_back(A(c));
        }
        out.resize(start + stride, 0);
    }
    return out;
}

std::vector<uint8_t> WriteTga(const Picture& picture, int bits, bool rle, bool top_down) {
    const uint32_t bytes = static_cast<uint32_t>(bits / 8);
    // Image type 2 is raw true colour, 10 its run-length form. The other zeros mean no ID text, no
    // colour map and an origin of 0, 0.
    std::vector<uint8_t> out = {0, 0, static_cast<uint8_t>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0,
                                0, 0};
    // Both sizes are 16-bit fields, so neither side may exceed 65535.
    Put16(&out, picture.width);
    Put16(&out, picture.height);
    out.push_back(static_cast<uint8_t>(bits));
    // The low bits give the number of alpha bits; 0x20 says that the first row is the top one.
    out.push_back(static_cast<uint8_t>((bits == 32 ? 8 : 0) | (top_down ? 0x20 : 0)));
    // The pixels are laid out in file order first, so that packets can be cut without regard to
    // rows.
    std::vector<uint32_t> order;
    for (uint32_t row = 0; row < picture.height; ++row) {
        uint32_t y = top_down ? row : picture.height - 1 - row;
        for (uint32_t x = 0; x < picture.width; ++x) order.push_back(picture.at(x, y));
    }
    auto put = [&](uint32_t c) {
        out.push_back(B(c));
        out.push_back(G(c));
        out.push_back(R(c));
        if (bytes == 4) out.push_back(A(c));
    };
    if (!rle) {
        for (uint32_t c : order) put(c);
        return out;
    }
    // Runs of equal pixels as run packets, the rest as raw packets; packets cross rows.
    for (size_t i = 0; i < order.size();) {
        // A packet stores its count less one in seven bits, hence the limit of 128. Five equal
        // pixels give the header 0x84 and one pixel.
        size_t run = 1;
        while (i + run < order.size() && run < 128 && order[i + run] == order[i]) ++run;
        if (run > 1) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            put(order[i]);
            i += run;
            continue;
        }
        // The raw packet stops before a pixel that equals its successor, leaving that pair to a
        // run packet. For colours P Q Q S it takes P alone, then comes a run of two, then S raw.
        // The last pixel has no successor and may always join.
        size_t raw = 1;
        while (i + raw < order.size() && raw < 128 &&
               (i + raw + 1 >= order.size() || order[i + raw] != order[i + raw + 1]))
            ++raw;
        out.push_back(static_cast<uint8_t>(raw - 1));
        for (size_t k = 0; k < raw; ++k) put(order[i + k]);
        i += raw;
    }
    return out;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
