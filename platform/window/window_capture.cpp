/*
 * Holds one pending picture request, which the drawing layer takes at a swap, and separately
 * writes ARGB pixels as an RGB PNG through libpng.
 */
#include "platform/window/window_capture.h"

#include <png.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct PictureRequest {
    Window* window = nullptr;
    WindowPictureDone done;
};
// A single slot for all windows: a request for one window also replaces one pending for another.
PictureRequest g_request;

}  // namespace

void RequestWindowPicture(Window* window, WindowPictureDone done) {
    g_request = {window, std::move(done)};
}

WindowPictureDone TakeWindowPictureRequest(Window* window) {
    if (!window || g_request.window != window) return {};
    WindowPictureDone done = std::move(g_request.done);
    // Emptied before the caller can run the function, so that function may ask for another
    // picture.
    g_request = {};
    return done;
}

bool WriteArgbPng(const std::string& native_path, uint32_t width, uint32_t height,
                  const uint32_t* argb) {
    if (!argb || width == 0 || height == 0) return false;
    FILE* f = std::fopen(native_path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, because libpng reports errors by longjmp, which must not jump over the
    // construction or destruction of the vector.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = argb[static_cast<size_t>(y) * width + x];
                // 0xFF336699 gives 0x33, 0x66, 0x99; the alpha byte is dropped.
                row[x * 3] = static_cast<uint8_t>(p >> 16);
                row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first so that the file is closed on failure too; its result catches data that
    // could not be flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace platform
