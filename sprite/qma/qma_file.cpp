/*
 * Turns the bytes of a sprite-animation file into a QmaFile, or stops at the first error with a
 * reason. ReadQmaFile clears the result and runs a Reader, which checks the head and then reads
 * the sections in a fixed order through one Cursor. Each section asks the cursor whether its
 * records fit before it takes their bytes, since taking checks nothing itself. The order matters
 * beyond the cursor's position: the cell pass counts the cells of each page, and the transform
 * pass checks against those counts.
 */
#include "sprite/qma/qma_file.h"

#include <cstring>

namespace {

// Builds the value byte by byte, so it works at any alignment and host byte order: 0x34 0x12 gives
// 0x1234. The caller must have checked that both bytes are there.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16;
}
float GetFloat(const uint8_t* p) {
    const uint32_t bits = Get32(p);
    float f;
    // Copying the bits avoids reading a uint32_t through a float pointer, which the language
    // leaves undefined.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A cursor over the file image that never reads past its end.
class Cursor {
  public:
    explicit Cursor(std::span<const uint8_t> data) : data_(data) {}
    // Counted without overflow: `count` records of `size` bytes are left.
    bool Need(uint64_t count, uint64_t size = 1) const {
        const uint64_t left = data_.size() - pos_;
        // Divides instead of multiplying, so a huge count can't wrap. With 100 bytes left and
        // 28-byte records the quotient is 3: 3 records fit, 4 are refused.
        return size == 0 || count <= left / size;
    }
    bool Seek(uint64_t pos) {
        // A position equal to the size is allowed, so an empty section may sit at the very end. A
        // refused seek leaves the cursor where it was.
        if (pos > data_.size()) return false;
        pos_ = static_cast<size_t>(pos);
        return true;
    }
    // Need must have succeeded for the same bytes; otherwise pos_ could pass the end and the
    // subtraction in Need would wrap.
    const uint8_t* Take(size_t bytes) {
        const uint8_t* p = data_.data() + pos_;
        pos_ += bytes;
        return p;
    }

  private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

class Reader {
  public:
    Reader(std::span<const uint8_t> data, QmaFile* out, std::string* error)
        : data_(data), in_(data), out_(*out), error_(*error) {}

    bool Read();

  private:
    bool Fail(std::string reason) {
        error_ = std::move(reason);
        return false;
    }
    // Level 3 places each section at the offset its head gives.
    bool Section(size_t head_at, const char* what) {
        // Levels other than 3 return here without moving the cursor, so their sections simply
        // follow each other.
        if (out_.level != 3 || in_.Seek(Get32(data_.data() + head_at))) return true;
        return Fail(std::string(what) + " section beyond the end of the file");
    }
    bool Images();
    bool Points();
    bool Cells();
    bool Transforms();
    bool Labels();

    std::span<const uint8_t> data_;
    Cursor in_;
    QmaFile& out_;
    std::string& error_;
    int16_t image_count_ = 0, cell_count_ = 0, label_count_ = 0;
    std::vector<uint16_t> page_cells_;
};

bool Reader::Read() {
    if (data_.size() < kQmaHead) return Fail("shorter than its header");
    const uint8_t* d = data_.data();
    if (std::memcmp(d, "QMA", 3) != 0 && std::memcmp(d, "QMX", 3) != 0)
        return Fail("not a sprite-animation file");
    out_.level = QmaLevelOf(d, &out_.is3D);
    if (out_.level < 0)
        return Fail("unknown version " + std::string(reinterpret_cast<const char*>(d), 4));
    image_count_ = static_cast<int16_t>(Get16(d + 4));
    cell_count_ = static_cast<int16_t>(Get16(d + 6));
    out_.pageCount = static_cast<int16_t>(Get16(d + 8));
    label_count_ = static_cast<int16_t>(Get16(d + 10));
    // A stored count above 32767 arrives as a negative int16 and would become an enormous size
    // when cast to size_t.
    if (image_count_ < 0 || cell_count_ < 0 || out_.pageCount < 0 || label_count_ < 0)
        return Fail("negative count in the header");
    // Section reads head words up to byte 35, so the longer head must be present before its first
    // call.
    if (out_.level == 3 && data_.size() < kQmaPlacedHead) return Fail("shorter than its header");
    in_.Seek(kQmaHead);
    // The chain stops at the first failure. Transforms calls Section itself, after it has let the
    // other levels pass.
    return Section(16, "image") && Images() && Section(20, "point") && Points() &&
           Section(24, "cell") && Cells() && Transforms() && Section(32, "label") && Labels();
}

bool Reader::Images() {
    if (!in_.Need(static_cast<uint64_t>(image_count_), kQmaImageRecord))
        return Fail("image section cut short");
    out_.images.resize(static_cast<size_t>(image_count_));
    for (QmaImage& image : out_.images) {
        const uint8_t* record = in_.Take(kQmaImageRecord);
        const char* name = reinterpret_cast<const char*>(record);
        const size_t length = strnlen(name, kQmaImageNameField);
        // A length equal to the field's size means that no NUL was found inside it.
        if (length == kQmaImageNameField) return Fail("image file name without its terminator");
        if (length == 0) return Fail("image record without a file name");
        image.file.assign(name, length);
        image.mode = static_cast<int32_t>(Get32(record + kQmaImageNameField));
    }
    return true;
}

bool Reader::Points() {
    // Gives each page an entry at every level, so points can be indexed by page even where level 0
    // stores none.
    out_.points.assign(static_cast<size_t>(out_.pageCount), {});
    if (out_.level == 0) return true;
    if (out_.level == 1) {
        if (!in_.Need(static_cast<uint64_t>(out_.pageCount), 8))
            return Fail("point section cut short");
        for (auto& page : out_.points) {
            const uint8_t* p = in_.Take(8);
            const uint32_t first = Get32(p), second = Get32(p + 4);
            if (first == kQmaNoPoint) continue;
            page.push_back(first);
            if (second != kQmaNoPoint) page.push_back(second);
        }
        return true;
    }
    for (auto& page : out_.points) {
        if (!in_.Need(4)) return Fail("point section cut short");
        const int32_t n = static_cast<int32_t>(Get32(in_.Take(4)));
        // The sign is tested first, because a negative n would turn into a huge unsigned count.
        if (n < 0 || !in_.Need(static_cast<uint64_t>(n), 4))
            return Fail("point count " + std::to_string(n) + " does not fit the file");
        const uint8_t* p = in_.Take(4 * static_cast<size_t>(n));
        page.reserve(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) page.push_back(Get32(p + 4 * k));
    }
    return true;
}

bool Reader::Cells() {
    if (!in_.Need(static_cast<uint64_t>(cell_count_), kQmaCellRecord))
        return Fail("cell section cut short");
    if (out_.pageCount <= 0) return Fail("the file has no page");
    page_cells_.assign(static_cast<size_t>(out_.pageCount), 0);
    out_.cells.resize(static_cast<size_t>(cell_count_));
    for (QmaCell& cell : out_.cells) {
        const uint8_t* c = in_.Take(kQmaCellRecord);
        cell.image = Get16(c);
        cell.page = Get16(c + 2);
        // This check also keeps the page_cells_ index below in range.
        if (cell.page >= out_.pageCount)
            return Fail("cell of page " + std::to_string(cell.page) + " beyond the pages");
        if (cell.image >= image_count_)
            return Fail("cell of image " + std::to_string(cell.image) + " beyond the images");
        int16_t* fields[] = {&cell.sourceX, &cell.sourceY, &cell.width,
                             &cell.height,  &cell.x,       &cell.y};
        // Field i lies at byte 4 + 2 * i, so sourceX is at 4 and y at 14. The pointer array must
        // keep the file's order.
        for (int i = 0; i < 6; ++i) *fields[i] = static_cast<int16_t>(Get16(c + 4 + 2 * i));
        ++page_cells_[cell.page];
    }
    return true;
}

bool Reader::Transforms() {
    if (out_.level != 3) return true;
    if (!Section(28, "transform")) return false;
    if (!in_.Need(4)) return Fail("transform section cut short");
    const int32_t count = static_cast<int32_t>(Get32(in_.Take(4)));
    // A zero or negative count means no transforms here and is not an error.
    if (count <= 0) return true;
    if (!in_.Need(static_cast<uint64_t>(count), kQmaTransformRecord))
        return Fail("transform count " + std::to_string(count) + " does not fit the file");
    out_.transforms.resize(static_cast<size_t>(count));
    for (QmaTransform& t : out_.transforms) {
        const uint8_t* r = in_.Take(kQmaTransformRecord);
        t.page = Get16(r);
        t.cell = Get16(r + 2);
        if (t.page >= out_.pageCount)
            return Fail("transform of page " + std::to_string(t.page) + " beyond the pages");
        // The cell number counts within its page: a page with 3 cells accepts 0 to 2.
        if (t.cell >= page_cells_[t.page])
            return Fail("transform of cell " + std::to_string(t.cell) +
                        " beyond the cells of page " + std::to_string(t.page));
        for (int i = 0; i < 3; ++i) {
            t.rotation[i] = GetFloat(r + 4 + 4 * i);
            t.scale[i] = GetFloat(r + 16 + 4 * i);
        }
    }
    return true;
}

bool Reader::Labels() {
    if (!in_.Need(static_cast<uint64_t>(label_count_), kQmaLabelRecord))
        return Fail("label section cut short");
    if (label_count_ <= 0) return Fail("the file has no label");
    out_.labels.resize(static_cast<size_t>(label_count_));
    for (QmaLabel& label : out_.labels) {
        const uint8_t* record = in_.Take(kQmaLabelRecord);
        const char* name = reinterpret_cast<const char*>(record);
        label.name.assign(name, strnlen(name, kQmaLabelNameField));
        if (label.name.empty()) return Fail("label without a name");
        const size_t offset = Get16(record + 32), length = Get16(record + 34);
        // The offset is tested first so that the subtraction can't wrap. In a 1000-byte file,
        // offset 990 with length 10 passes and length 11 fails.
        if (offset > data_.size() || length > data_.size() - offset)
            return Fail("script of label " + label.name + " lies outside the file");
        label.script.assign(reinterpret_cast<const char*>(data_.data() + offset), length);
    }
    return true;
}

}  // namespace

// is3D may be null, and it is left as it was when no magic matches.
int QmaLevelOf(const uint8_t* magic, bool* is3D) {
    // The 3D column is tried before the flat one in each row.
    for (int level = 0; level < kQmaLevels; ++level)
        for (int kind : {1, 0})
            if (std::memcmp(magic, kQmaMagic[kind][level], 4) == 0) {
                if (is3D) *is3D = kind == 1;
                return level;
            }
    return -1;
}

bool ReadQmaFile(std::span<const uint8_t> data, QmaFile* out, std::string* error) {
    *out = QmaFile{};
    return Reader(data, out, error).Read();
}
