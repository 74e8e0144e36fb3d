/*
 * Turns what a device drew into a Picture and judges it against a stored PNG. A surface is copied
 * to system memory and locked there, giving packed rows of 0xAARRGGBB pixels. MatchesGolden then
 * either writes that picture out as the new reference or reads the old one back and compares the
 * two pixel by pixel; a pass also clears away the pictures of an earlier failure.
 */
#include "tests/support/pixel_test.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vorn_test {

using namespace platform;

// A failing step gives an empty 0 x 0 picture and no error, so the caller has to check the size or
// let a comparison report the mismatch.
Picture ReadSurface(GfxDevice* device, GfxSurface* surface) {
    Picture p;
    GfxSurfaceDesc desc;
    if (!surface || GfxFailed(surface->GetDesc(&desc))) return p;
    // GetRenderTargetData needs a system-memory surface of the same size and format as its source.
    Ref<GfxSurface> copy;
    if (GfxFailed(device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                      kPoolSystemMem, copy.out())))
        return p;
    GfxLockedRect locked;
    if (!GfxFailed(device->GetRenderTargetData(surface, copy)) &&
        !GfxFailed(copy->LockRect(&locked, nullptr, kLockReadOnly))) {
        p.width = desc.width;
        p.height = desc.height;
        p.argb.resize(static_cast<size_t>(p.width) * p.height);
        // Row by row, because the pitch of a locked surface may be larger than width * 4 bytes,
        // while argb has no gaps between rows.
        for (uint32_t y = 0; y < p.height; ++y)
            std::memcpy(
                &p.argb[static_cast<size_t>(y) * p.width],
                static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                p.width * 4);
        copy->UnlockRect();
    }
    return p;
}

Picture ReadRenderTarget(GfxDevice* device) {
    Ref<GfxSurface> target;
    if (GfxFailed(device->GetRenderTarget(0, target.out()))) return {};
    return ReadSurface(device, target);
}

bool WritePng(const std::string& path, const Picture& picture) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where its two structures and the file are
    // released before returning false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Three bytes per pixel in the order red, green, blue, without alpha: 0xFF204060 becomes 20 40
    // 60 in hexadecimal.
    std::vector<uint8_t> row(picture.width * 3);
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint32_t c = picture.At(x, y);
            row[x * 3] = static_cast<uint8_t>(c >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

std::optional<Picture> ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Bytes in the order blue, green, red, alpha, which a little-endian machine reads as the
    // 0xAARRGGBB words of Picture.
    image.format = PNG_FORMAT_BGRA;
    Picture p;
    p.width = image.width;
    p.height = image.height;
    p.argb.resize(static_cast<size_t>(p.width) * p.height);
    // A row stride of 0 stands for rows without padding, which is how argb was sized.
    if (!png_image_finish_read(&image, nullptr, p.argb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return p;
}

namespace {

// Returns a signed value, so that the difference of two channels may go below zero before
// std::abs.
int Channel(uint32_t c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

// Swaps the last extension for `suffix`: golden/menu.png with .diff.png gives
// golden/menu.diff.png.
std::string Beside(const std::string& golden, const char* suffix) {
    std::filesystem::path p(golden);
    return (p.parent_path() / (p.stem().string() + suffix)).string();
}

}  // namespace

::testing::AssertionResult MatchesGolden(const Picture& actual, const std::string& golden_path,
                                         int tolerance, size_t max_bad) {
    const char* update = std::getenv("VORN_UPDATE_GOLDEN");
    // Rewriting returns before any comparison, so such a run passes whatever was drawn.
    if (update && update[0] == '1') {
        if (!WritePng(golden_path, actual))
            return ::testing::AssertionFailure() << "cannot write " << golden_path;
        return ::testing::AssertionSuccess() << "rewrote " << golden_path;
    }
    std::string actual_path = Beside(golden_path, ".actual.png");
    std::string diff_path = Beside(golden_path, ".diff.png");
    std::optional<Picture> golden = ReadPng(golden_path);
    if (!golden) {
        WritePng(actual_path, actual);
        return ::testing::AssertionFailure()
               << "no reference " << golden_path << " (drawn picture in " << actual_path
               << "; VORN_UPDATE_GOLDEN=1 makes it the reference)";
    }
    // The sizes must agree before the loop below, which uses one index for both pixel arrays.
    if (golden->width != actual.width || golden->height != actual.height) {
        WritePng(actual_path, actual);
        return ::testing::AssertionFailure()
               << "size " << actual.width << "x" << actual.height << " differs from the reference "
               << golden->width << "x" << golden->height;
    }
    Picture diff = actual;
    size_t bad = 0;
    int worst = 0;
    for (size_t i = 0; i < actual.argb.size(); ++i) {
        uint32_t a = actual.argb[i], g = golden->argb[i];
        int d = 0;
        // Blue, green and red; the worst channel counts for the pixel. Channels off by 1, 4 and 2
        // give d = 4, which exceeds a tolerance of 3.
        for (int shift : {0, 8, 16})
            d = std::max(d, std::abs(Channel(a, shift) - Channel(g, shift)));
        worst = std::max(worst, d);
        if (d > tolerance) {
            ++bad;
            diff.argb[i] = 0xFFFF0000;
        } else {
            // A quarter of each channel: 200 becomes 50. The mask clears the bits that the shift
            // brings in from the channel above.
            diff.argb[i] = (a >> 2) & 0x3F3F3F;
        }
    }
    if (bad > max_bad) {
        WritePng(actual_path, actual);
        WritePng(diff_path, diff);
        return ::testing::AssertionFailure()
               << bad << " pixels differ from " << golden_path << " by more than " << tolerance
               << " (worst " << worst << "); see " << actual_path << " and " << diff_path;
    }
    std::filesystem::remove(actual_path);
    std::filesystem::remove(diff_path);
    return ::testing::AssertionSuccess();
}

GfxPresentParams TestPresentParams(uint32_t width, uint32_t height, bool depth) {
    GfxPresentParams params;
    params.back_buffer_width = width;
    params.back_buffer_height = height;
    params.back_buffer_format = kFmtX8R8G8B8;
    params.windowed = 1;
    params.enable_auto_depth_stencil = depth ? 1 : 0;
    params.auto_depth_stencil_format = kFmtD24S8;
    params.presentation_interval = kPresentIntervalImmediate;
    return params;
}

// A failure leaves `device` empty and reports nothing to googletest, so a test has to check
// `device` before using it.
TestDevice::TestDevice(uint32_t width, uint32_t height, bool depth) {
    system.reset(GfxSystem::Create());
    if (!system) return;
    params = TestPresentParams(width, height, depth);
    if (GfxFailed(system->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing,
                                       &params, device.out())))
        device.reset();
}

}  // namespace vorn_test
