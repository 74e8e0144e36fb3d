// Reading whole files from disk into blocks: the requests the file layer and the archives
// share, a read handle that keeps the error of its last operation, and the loader that
// retries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system/fs.h"

// Error codes of the file layer beside the Win32 ones (see platform/system/fs.h).
inline constexpr uint32_t kErrShortRead = 0x20000002;
inline constexpr uint32_t kErrNoData = 0x21000000;
inline constexpr uint32_t kErrHandOver = 0x21000001;
inline constexpr uint32_t kErrDiskLoaderException = 0x21000003;
inline constexpr uint32_t kErrArchiveException = 0x21000006;
inline constexpr uint32_t kErrDiskException = 0x21000007;

enum FileSource : int { kSourceNone = 0, kSourceDisk = 1, kSourceArchive = 2 };

// Frees a block returned by LoadWholeFile.
void FreeFileBlock(void* block);

// One load or existence query.
struct FileRequest {
    explicit FileRequest(std::string request_name = {}) : name(std::move(request_name)) {}
    ~FileRequest() { FreeFileBlock(data); }
    FileRequest(const FileRequest&) = delete;
    FileRequest& operator=(const FileRequest&) = delete;

    // Hands a block to the request (freeing any it held); false when it has no source.
    bool SetData(uint8_t* block, uint64_t size);
    // Takes the block out; the request no longer frees it.
    uint8_t* TakeData();

    std::string name;
    int source = kSourceNone;
    uint8_t* data = nullptr;
    int64_t size_limit = -1;  // -1: the whole file
    uint64_t data_size = 0;
    uint64_t extra_offset = 0;
    int archive_index = -1;
    uint64_t archive_offset = 0;
};

// A read handle with the error of its last operation.
class DiskFile {
  public:
    bool Open(const char* path, bool sequential);
    void Close() { file_.Close(); }
    bool IsOpen() const { return file_.IsOpen(); }
    // Count read, or -1 when the read itself failed; a short read sets kErrShortRead.
    int64_t Read(void* buffer, uint64_t count);
    // Moves the file pointer by a distance from the current position.
    bool Seek(int64_t distance);
    int64_t Size();
    uint32_t last_error() const { return last_error_; }

  private:
    platform::ReadOnlyFile file_;
    uint32_t last_error_ = 0;
};

class DiskFileLoader {
  public:
    bool Load(const char* path, FileRequest& request, int64_t limit, bool sequential);
    bool ReadAll(FileRequest& request, int64_t limit);
    uint32_t error() const { return error_; }

  private:
    DiskFile file_;
    uint32_t error_ = 0;
};
