// Writer of QMA/QMX sprite-animation files, for test fixtures and the sample game's sprites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A packed point: x in the low half, y in the high half.
inline constexpr uint32_t PackQmaPoint(int16_t x, int16_t y) {
    return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
}
// Marks an absent point of a level-1 file.
inline constexpr uint32_t kQmaNoPoint = 0x7FFF7FFF;

struct QmaImage {
    std::string file;  // relative to the animation file's folder
    int32_t mode = 0;
};

struct QmaCell {
    uint16_t image = 0, page = 0;
    int16_t sourceX = 0, sourceY = 0, width = 0, height = 0;
    int16_t x = 0, y = 0;  // top-left corner relative to the sprite's origin
};

struct QmaTransform {
    uint16_t page = 0, cell = 0;
    float rotation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
};

struct QmaLabel {
    std::string name;
    std::string script;
};

struct QmaFile {
    bool is3D = false;
    int level = 1;  // 0..3: "QMA2".."QMA5", "QMX0", "QMX3".."QMX5"
    int16_t pageCount = 0;
    std::vector<QmaImage> images;
    // Per page (levels 1 to 3). Level 1 stores the first two, kQmaNoPoint for a missing one.
    std::vector<std::vector<uint32_t>> points;
    std::vector<QmaCell> cells;
    std::vector<QmaTransform> transforms;  // level 3 only
    std::vector<QmaLabel> labels;
};

// The file's bytes. False with a message when a name does not fit its field, the level is
// unknown, a script does not start in the first 64 KB or is 64 KB or longer.
bool WriteQma(const QmaFile& file, std::vector<uint8_t>* out, std::string* error);
