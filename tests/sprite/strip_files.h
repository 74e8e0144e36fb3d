// The strip the sprite tests animate: a picture of four coloured 16 x 16 blocks side by side,
// and an animation file of four pages, each one cell, block p of the strip with its top-left
// corner at the origin.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/picture/picture_writer.h"
#include "tools/qma/qma_writer.h"

// The colours of the strip's blocks, one per page.
inline constexpr uint32_t kStripBlock[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

inline std::vector<uint8_t> StripPng() {
    Picture p{64, 16, std::vector<uint32_t>(64 * 16)};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) p.at(x, y) = kStripBlock[x / 16];
    return WritePng(p);
}

inline QmaFile StripFile(std::vector<QmaLabel> labels, int level, bool is3D) {
    QmaFile f;
    f.level = level;
    f.is3D = is3D;
    f.pageCount = 4;
    f.images = {{"strip.png", 0}};
    for (uint16_t p = 0; p < 4; ++p)
        f.cells.push_back({0, p, static_cast<int16_t>(16 * p), 0, 16, 16, 0, 0});
    f.labels = std::move(labels);
    return f;
}

inline std::vector<uint8_t> QmaBytes(const QmaFile& file) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteQma(file, &out, &error)) << error;
    return out;
}
