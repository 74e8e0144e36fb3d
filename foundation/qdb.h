// QDB: the loader of the battle's data tables (Bt*.dat in the data folder). It owns a file
// image, checks and descrambles the container header and hands the payload to the derived
// table's parser; the derived table decides what the payload means. Most tables keep
// pointers straight into the payload, so the image stays alive while the table is loaded.
//
// "QDB2" container (little-endian):
//   0   "QDB2"
//   4   a word nobody reads
//   8   ScrambleDescriptor of the payload (file_image.h)
//   16  payload, file size - 16 bytes, descrambled in place after loading
// A table built without the header flag has no header: the whole file is its payload.
//
// Every failure (missing or unreadable file, wrong magic, a file shorter than its header,
// an invalid scramble mode, Parse or Validate refusing) logs one line
//   QDB::load:Error "<file name>" has not been loaded.
// preceded by a line with the reason where the container knows it, and the table stays
// unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/file_image.h"

inline constexpr char kQdbMagic[4] = {'Q', 'D', 'B', '2'};

class QDB {
  public:
    // Takes ownership of the image (null: a table that never loads).
    QDB(FileImage* image, bool header_expected);
    QDB(const QDB&) = delete;
    QDB& operator=(const QDB&) = delete;
    // Runs the base Unload: the image is deleted.
    virtual ~QDB();

    // Drops the loaded contents. The base deletes the file image, after which the table
    // cannot be loaded again; derived tables also forget what they took from the payload.
    virtual bool Unload();
    // True when the table is loaded (already, or now); false after logging.
    virtual bool load();
    // The payload points into the image's block, plain, followed by a 0 byte, and stays
    // valid and untouched until Unload, Reload or the destructor. Called with null and 0
    // when the header is wrong. True when the payload is usable.
    virtual bool Parse(uint8_t* payload, uint32_t size) = 0;
    // After a successful Parse; derived tables may sort or check their records here.
    virtual bool Validate() { return true; }
    virtual bool IsLoaded() const = 0;

    // Drops the parsed contents and the image's data but keeps the image, then loads again
    // when asked (the load's result) or returns true.
    bool Reload(bool load_again);

    FileImage* image() const { return image_.get(); }
    bool headerExpected() const { return header_expected_; }

  private:
    std::unique_ptr<FileImage> image_;
    bool header_expected_;
};

// One fixed-size record of a table. Field reads are bounded by the record: a field that
// does not fit reads as 0 or the empty text.
struct QdbRecord {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;

    explicit operator bool() const { return bytes != nullptr; }
    uint8_t U8(uint32_t offset) const;
    int32_t I32(uint32_t offset) const;
    uint32_t U32(uint32_t offset) const;
    float F32(uint32_t offset) const;
    // The text of a field of `width` bytes: up to its first NUL, never past the field.
    std::string_view Text(uint32_t offset, uint32_t width) const;
};

// A table whose payload is an array of records of one size: count = payload size / record
// size (a trailing partial record is ignored). With `sorted_by_id` Validate orders the
// records stably by their first int32, so FindById can search them.
class QdbRecordTable : public QDB {
  public:
    QdbRecordTable(FileImage* image, uint32_t record_size, bool sorted_by_id,
                   bool header_expected = true);

    bool Unload() override;
    bool load() override;
    bool Parse(uint8_t* payload, uint32_t size) override;
    bool Validate() override;
    bool IsLoaded() const override { return records_ != nullptr; }

    uint32_t count() const { return count_; }
    uint32_t recordSize() const { return record_size_; }
    // The record at an index, or an empty record outside the table.
    QdbRecord Record(uint32_t index) const;
    // The first record with that id (lower-bound search), or an empty one; tables that are
    // not sorted by id find nothing.
    QdbRecord FindById(int32_t id) const;

  private:
    // The id of a record inside the table (sorted tables have records of 4 bytes or more).
    int32_t IdAt(uint32_t index) const;

    uint8_t* records_ = nullptr;
    uint32_t count_ = 0;
    uint32_t record_size_;
    bool sorted_by_id_;
};
