// The QMA/QMX sprite-animation file: its parsed form and the one reader of it. The battle's
// shares, the adventure sprites and the tools (qmabuild writes this form, qmalist prints
// it back) all go through QmaFile.
//
// Layout (little-endian): a 12-byte head (magic, then the image, cell, page and label counts
// as int16), then the sections. Levels 0 to 2 put them one after the other from offset 12
// (images, points, cells, labels); level 3 has a 36-byte head whose words at 16, 20, 24, 28
// and 32 give the offsets of the image, point, cell, transform and label sections.
//   image     256 bytes: file name (252, NUL-terminated), image mode (int32)
//   points    level 1: two packed points per page (0x7FFF7FFF absent); levels 2 and 3: per
//             page an int32 count and that many packed points; level 0: none
//   cell      16 bytes: image, page (uint16), source x, y, width, height, corner x, y (int16)
//   transform level 3 only: an int32 count, then 28 bytes: page, cell of the page (uint16),
//             rotation x, y, z and scale x, y, z (floats)
//   label     36 bytes: name (32, NUL-terminated unless it fills the field), script offset
//             and length (uint16 each: every script lies in the first 64 KB)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A packed point: x in the low half, y in the high half.
inline constexpr uint32_t PackQmaPoint(int16_t x, int16_t y) {
    return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
}
inline constexpr int16_t QmaPointX(uint32_t packed) {
    return static_cast<int16_t>(packed & 0xFFFF);
}
inline constexpr int16_t QmaPointY(uint32_t packed) {
    return static_cast<int16_t>(packed >> 16);
}
// Marks an absent point of a level-1 file.
inline constexpr uint32_t kQmaNoPoint = 0x7FFF7FFF;

inline constexpr int kQmaLevels = 4;
// The magic of each level, flat (QMA) and 3D (QMX).
inline constexpr char kQmaMagic[2][kQmaLevels][5] = {{"QMA2", "QMA3", "QMA4", "QMA5"},
                                                     {"QMX0", "QMX3", "QMX4", "QMX5"}};

inline constexpr size_t kQmaHead = 12, kQmaPlacedHead = 36;
inline constexpr size_t kQmaImageRecord = 256, kQmaImageNameField = 252;
inline constexpr size_t kQmaCellRecord = 16, kQmaTransformRecord = 28;
inline constexpr size_t kQmaLabelRecord = 36, kQmaLabelNameField = 32;
// Offsets and lengths of label scripts are 16-bit.
inline constexpr size_t kQmaScriptLimit = 0xFFFF;

struct QmaImage {
    std::string file;  // relative to the animation file's folder
    int32_t mode = 0;  // as stored; the players clamp or interpret it
};

struct QmaCell {
    uint16_t image = 0, page = 0;
    int16_t sourceX = 0, sourceY = 0, width = 0, height = 0;
    int16_t x = 0, y = 0;  // top-left corner relative to the sprite's origin
};

struct QmaTransform {
    uint16_t page = 0, cell = 0;  // cell: counted among the page's cells in file order
    float rotation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
};

struct QmaLabel {
    std::string name;
    std::string script;  // the bytes as stored, without terminator
};

struct QmaFile {
    bool is3D = false;
    int level = 1;  // 0..3: "QMA2".."QMA5", "QMX0", "QMX3".."QMX5"
    int16_t pageCount = 0;
    std::vector<QmaImage> images;
    // Per page (levels 1 to 3), the points present. Level 1 holds at most two: a page whose
    // first stored point is absent has none.
    std::vector<std::vector<uint32_t>> points;
    std::vector<QmaCell> cells;
    std::vector<QmaTransform> transforms;  // level 3 only
    std::vector<QmaLabel> labels;
};

// The level (0..3) of a four-byte magic and whether it is a 3D file; -1 when it is none.
int QmaLevelOf(const uint8_t* magic, bool* is3D);

// Reads a file image. Everything is checked before it is used: counts and section offsets
// against the bytes there are, cell images and pages, transform pages and cells, label
// script ranges against the file, name fields for their terminator. A file must have at
// least one page and one label, image and label names must not be empty. False with the
// reason in `error` (one line, no file name); `out` is then incomplete.
bool ReadQmaFile(std::span<const uint8_t> data, QmaFile* out, std::string* error);
