/*
 * Lays a QmaFile out as bytes, numbers low byte first: magic and four counts, images, points,
 * cells, at level 3 the transforms, then a label table and the scripts. The Put helpers append to
 * the vector, so its current size is the offset of whatever comes next. Level and name lengths are
 * checked before the output is cleared, but a script that starts too far in stops the writing
 * midway and leaves partial bytes.
 */
#include "tools/qma/qma_writer.h"

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    Put32(out, v);
}

void Patch32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The text must not be longer than size, which WriteQma checks beforehand; the rest of the field
// stays zero.
void PutField(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    const size_t start = out.size();
    out.resize(start + size, 0);
    std::memcpy(out.data() + start, text.data(), text.size());
}

uint32_t PointAt(const std::vector<uint32_t>& points, size_t i) {
    return i < points.size() ? points[i] : kQmaNoPoint;
}

}  // namespace

bool WriteQma(const QmaFile& file, std::vector<uint8_t>* out, std::string* error) {
    if (file.level < 0 || file.level > 3) {
        *error = "level " + std::to_string(file.level) + " is not 0 to 3";
        return false;
    }
    for (const QmaImage& image : file.images)
        if (image.file.size() >= 252) {
            *error = "image file name too long: " + image.file;
            return false;
        }
    for (const QmaLabel& label : file.labels)
        if (label.name.size() > 32) {
            *error = "label name longer than 32 bytes: " + label.name;
            return false;
        }

    std::vector<uint8_t>& o = *out;
    o.clear();
    for (int i = 0; i < 4; ++i)
        o.push_back(static_cast<uint8_t>(kQmaMagic[file.is3D][file.level][i]));
    Put16(o, static_cast<uint16_t>(file.images.size()));
    Put16(o, static_cast<uint16_t>(file.cells.size()));
    Put16(o, static_cast<uint16_t>(file.pageCount));
    Put16(o, static_cast<uint16_t>(file.labels.size()));
    const bool placed = file.level == 3;
    // The counts end at byte 12; level 3 extends the header to 36 bytes for the section offsets at
    // 16 to 32. With two images of 252 + 4 bytes, byte 16 gets 36 and byte 20 gets 36 + 512 = 548.
    if (placed) o.resize(36, 0);

    if (placed) Patch32(o, 16, static_cast<uint32_t>(o.size()));
    for (const QmaImage& image : file.images) {
        PutField(o, image.file, 252);
        Put32(o, static_cast<uint32_t>(image.mode));
    }
    if (placed) Patch32(o, 20, static_cast<uint32_t>(o.size()));
    // Level 0 has no point section, level 1 has two slots per page, and higher levels have a count
    // followed by the points.
    for (int16_t page = 0; page < file.pageCount && file.level >= 1; ++page) {
        static const std::vector<uint32_t> kNone;
        const std::vector<uint32_t>& points =
            static_cast<size_t>(page) < file.points.size() ? file.points[page] : kNone;
        if (file.level == 1) {
            Put32(o, PointAt(points, 0));
            Put32(o, PointAt(points, 1));
        } else {
            Put32(o, static_cast<uint32_t>(points.size()));
            for (uint32_t p : points) Put32(o, p);
        }
    }
    if (placed) Patch32(o, 24, static_cast<uint32_t>(o.size()));
    for (const QmaCell& c : file.cells) {
        Put16(o, c.image);
        Put16(o, c.page);
        for (int16_t v : {c.sourceX, c.sourceY, c.width, c.height, c.x, c.y})
            Put16(o, static_cast<uint16_t>(v));
    }
    if (placed) {
        Patch32(o, 28, static_cast<uint32_t>(o.size()));
        Put32(o, static_cast<uint32_t>(file.transforms.size()));
        for (const QmaTransform& t : file.transforms) {
            Put16(o, t.page);
            Put16(o, t.cell);
            for (float f : t.rotation) PutFloat(o, f);
            for (float f : t.scale) PutFloat(o, f);
        }
        Patch32(o, 32, static_cast<uint32_t>(o.size()));
    }
    const size_t labels_at = o.size();
    // The whole table is reserved first, so o.size() is where the next script starts.
    o.resize(labels_at + 36 * file.labels.size(), 0);
    for (size_t i = 0; i < file.labels.size(); ++i) {
        const QmaLabel& label = file.labels[i];
        const size_t at = labels_at + 36 * i;
        // Offset and length are 16-bit fields. A level 0 file with one image, one cell and one
        // label has 12 + 256 + 16 + 36 = 320 bytes here, so the script offset is stored as 40 01
        // hex.
        if (o.size() > 0xFFFF || label.script.size() > 0xFFFF) {
            *error = "the script of label " + label.name + " does not start in the first 64 KB";
            return false;
        }
        // The entry is addressed from data() anew for each label, since the insert below may move
        // the buffer.
        std::memcpy(o.data() + at, label.name.data(), label.name.size());
        o[at + 32] = static_cast<uint8_t>(o.size());
        o[at + 33] = static_cast<uint8_t>(o.size() >> 8);
        o[at + 34] = static_cast<uint8_t>(label.script.size());
        o[at + 35] = static_cast<uint8_t>(label.script.size() >> 8);
        o.insert(o.end(), label.script.begin(), label.script.end());
    }
    return true;
}
