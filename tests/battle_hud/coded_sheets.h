// Coded pictures for pixel tests of the HUD and the panels: every texel carries its own
// coordinates and the picture's tag (red the low bits of x, green of y, blue the tag and
// the high bits), so a pixel read back says which texel of which picture landed there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tools/picture/picture_writer.h"

namespace coded_sheets {

enum Tag : uint32_t {
    kTagNone = 0,
    kTagBackground = 1,  // status_02
    kTagUnit = 2,        // status_03 .. status_09
    kTagSheet = 3,       // status_01
    kTagResult = 5,      // status_05
    kTagLetters = 6,     // ranking01
    kTagSelectBack = 7,  // selection00
    kTagFigures = 8,     // selection01
    kTagItems = 9,       // selection02a
    kTagRankBack = 10,   // ranking00
    kTagRankPics = 11,   // ranking02
};

inline uint32_t Code(uint32_t tag, uint32_t x, uint32_t y) {
    return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | tag << 4 | (y >> 8) << 2 | x >> 8;
}

struct Texel {
    uint32_t tag, x, y;
};
inline Texel Decode(uint32_t rgb) {
    const uint32_t b = rgb & 0xFF;
    return {b >> 4, ((rgb >> 16) & 0xFF) | (b & 3) << 8, ((rgb >> 8) & 0xFF) | ((b >> 2) & 3) << 8};
}

// Writes bmp\effect\<name>.png of the game tree, width and height below 1024.
inline void WriteCoded(const char* name, uint32_t width, uint32_t height, uint32_t tag) {
    ::Picture picture{width, height, std::vector<uint32_t>(size_t{width} * height)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) picture.at(x, y) = Code(tag, x, y);
    vorn_test::WriteGameFile(std::string("bmp/effect/") + name + ".png",
                             AsString(WritePng(picture)));
}

// The status column's pictures, one tag for the four unit kinds'.
inline void WriteHudSheets() {
    WriteCoded("status_02", 512, 600, kTagBackground);
    for (const char* unit : {"status_03", "status_04", "status_08", "status_09"})
        WriteCoded(unit, 512, 512, kTagUnit);
    WriteCoded("status_01", 256, 256, kTagSheet);
}

}  // namespace coded_sheets
