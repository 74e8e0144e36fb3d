/*
 * Turns an owned file image into a loaded table. The base load gets the bytes in, strips and
 * descrambles the 16-byte header when one is expected, then passes the payload to the virtual
 * Parse and, if that succeeds, to Validate. The record table keeps a bare pointer into that
 * payload, so pointer and count must be cleared before the image goes. Lookups by id rely on the
 * order that Validate leaves behind.
 */
#include "foundation/qdb.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/log.h"

namespace {

void LogReason(const FileImage& image, const char* reason) {
    const std::string line = std::string("QDB::load: \"") + image.Name() + "\": " + reason;
    LogLineSafe(line.c_str());
}

}  // namespace

QDB::QDB(FileImage* image, bool header_expected)
    : image_(image), header_expected_(header_expected) {}

QDB::~QDB() {
    // The derived part is already destroyed here, so only the base's Unload can run; the qualified
    // name says so.
    QDB::Unload();
}

bool QDB::Unload() {
    image_.reset();
    return true;
}

bool QDB::load() {
    if (image_ && !image_->loadAttempted()) image_->EnsureLoaded();
    // A loaded table leaves here, before the in-place descrambling below could touch its payload
    // again.
    if (IsLoaded()) return true;
    if (!image_) return false;
    uint8_t* data = image_->data();
    if (data) {
        uint8_t* payload = nullptr;
        uint32_t size = 0;
        const uint32_t file_size = image_->size();
        // The length is tested first, so the magic and the scramble descriptor are read only from
        // a file that holds all 16 header bytes. A file of exactly 16 bytes passes and yields a
        // payload of size 0.
        if (!header_expected_) {
            payload = data;
            size = file_size;
        } else if (file_size < kScrambleHeaderSize) {
            LogReason(*image_, "the file is shorter than its 16-byte header");
        } else if (std::memcmp(data, kQdbMagic, sizeof kQdbMagic) != 0) {
            LogReason(*image_, "the file does not begin with \"QDB2\"");
        } else if (!DescrambleLoadedBlock(data, file_size)) {
            LogReason(*image_, "the scramble mode is not 0, 1 or 2");
        } else {
            payload = data + kScrambleHeaderSize;
            size = file_size - kScrambleHeaderSize;
        }
        if (Parse(payload, size) && Validate()) return true;
    }
    const std::string line =
        std::string("QDB::load:Error \"") + image_->Name() + "\" has not been loaded.";
    LogLineSafe(line.c_str());
    return false;
}

bool QDB::Reload(bool load_again) {
    // Moved out first, because the virtual Unload below would otherwise delete the image that is
    // to be kept.
    std::unique_ptr<FileImage> held = std::move(image_);
    const bool header = header_expected_;
    Unload();  // the derived table forgets its data; the base finds no image to delete
    image_ = std::move(held);
    header_expected_ = header;
    if (image_) image_->Unload();
    return load_again ? load() : true;
}

// --- Records -------------------------------------------------------------------------------

namespace {

// The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFFFE plus width 4 would be 2 in
// 32 bits and seem to fit.
bool Fits(const QdbRecord& r, uint32_t offset, uint32_t width) {
    return r.bytes && static_cast<uint64_t>(offset) + width <= r.size;
}

}  // namespace

uint8_t QdbRecord::U8(uint32_t offset) const {
    return Fits(*this, offset, 1) ? bytes[offset] : 0;
}

uint32_t QdbRecord::U32(uint32_t offset) const {
    return Fits(*this, offset, 4) ? ReadLE32(bytes + offset) : 0;
}

int32_t QdbRecord::I32(uint32_t offset) const {
    return static_cast<int32_t>(U32(offset));
}

float QdbRecord::F32(uint32_t offset) const {
    const uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The view points into the record and lives no longer than the payload. A field without a NUL
// gives its full width.
std::string_view QdbRecord::Text(uint32_t offset, uint32_t width) const {
    if (!Fits(*this, offset, width)) return {};
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    const void* nul = std::memchr(text, 0, width);
    return {text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : width};
}

QdbRecordTable::QdbRecordTable(FileImage* image, uint32_t record_size, bool sorted_by_id,
                               bool header_expected)
    : QDB(image, header_expected), record_size_(record_size), sorted_by_id_(sorted_by_id) {}

bool QdbRecordTable::Unload() {
    // The pointer is cleared before the base call deletes the block it points into.
    records_ = nullptr;
    count_ = 0;
    return QDB::Unload();
}

bool QdbRecordTable::load() {
    if (QDB::load()) return true;
    // A further derived class may refuse in Validate after Parse has stored the pointer. IsLoaded
    // looks only at that pointer, so a failed load must clear it.
    records_ = nullptr;
    count_ = 0;
    return false;
}

bool QdbRecordTable::Parse(uint8_t* payload, uint32_t size) {
    // An id needs 4 bytes; a record size of 0 describes no table at all.
    if (!payload || record_size_ == 0 || (sorted_by_id_ && record_size_ < 4)) return false;
    records_ = payload;
    // With records of 24 bytes, a payload of 100 gives 4 records and 4 unused bytes. A payload
    // shorter than one record still loads, with count 0.
    count_ = size / record_size_;
    return true;
}

bool QdbRecordTable::Validate() {
    if (!sorted_by_id_ || count_ < 2) return true;
    // Sorted by (id, file position): a stable order without a stable sort.
    std::vector<std::pair<int32_t, uint32_t>> order(count_);
    // Ids 7, 3, 7 give (7,0), (3,1), (7,2), which sort to (3,1), (7,0), (7,2), so equal ids keep
    // their file order.
    for (uint32_t i = 0; i < count_; ++i) order[i] = {IdAt(i), i};
    if (std::is_sorted(order.begin(), order.end())) return true;
    std::sort(order.begin(), order.end());
    const size_t bytes = static_cast<size_t>(count_) * record_size_;
    // Records are gathered in a second buffer, since moving them in place would overwrite ones not
    // yet copied. Copying back keeps records_ pointing into the image.
    std::vector<uint8_t> sorted(bytes);
    for (uint32_t i = 0; i < count_; ++i)
        std::memcpy(sorted.data() + static_cast<size_t>(i) * record_size_,
                    records_ + static_cast<size_t>(order[i].second) * record_size_, record_size_);
    std::memcpy(records_, sorted.data(), bytes);
    return true;
}

// Does no bounds check: callers must pass an index below count_.
int32_t QdbRecordTable::IdAt(uint32_t index) const {
    return static_cast<int32_t>(ReadLE32(records_ + static_cast<size_t>(index) * record_size_));
}

QdbRecord QdbRecordTable::Record(uint32_t index) const {
    if (!records_ || index >= count_) return {};
    return {records_ + static_cast<size_t>(index) * record_size_, record_size_};
}

QdbRecord QdbRecordTable::FindById(int32_t id) const {
    if (!sorted_by_id_) return {};
    // Narrows [low, high) to the first id not below the one sought. For 7 in 3, 7, 7: mid 1 sets
    // high to 1, mid 0 sets low to 1, and index 1 is returned. If all ids are smaller, low ends at
    // count_, hence the bounds test before IdAt.
    uint32_t low = 0, high = count_;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (IdAt(mid) < id)
            low = mid + 1;
        else
            high = mid;
    }
    return low < count_ && IdAt(low) == id ? Record(low) : QdbRecord{};
}
