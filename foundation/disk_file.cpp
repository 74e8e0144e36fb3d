/*
 * Reads a file into a malloc'd block and passes its ownership to a FileRequest. Load opens the
 * path and calls ReadAll, which sizes, seeks, reads and stores the block through SetData. A failed
 * attempt starts over from a fresh open, up to four times, and error_ keeps the last attempt's
 * code.
 */
#include "foundation/disk_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/file_lock.h"

// Pairs with the malloc in ReadAll. Null is fine, as the request's destructor needs after
// TakeData.
void FreeFileBlock(void* block) {
    std::free(block);
}

bool FileRequest::SetData(uint8_t* block, uint64_t size) {
    if (source == kSourceNone) return false;
    // Handing over the block already held must not free it. On false above, the caller still owns
    // the block.
    if (data != block) FreeFileBlock(data);
    data = block;
    data_size = size;
    return true;
}

uint8_t* FileRequest::TakeData() {
    uint8_t* block = data;
    data = nullptr;
    return block;
}

bool DiskFile::Open(const char* path, bool /*sequential: every caller reads sequentially*/) {
    file_.Close();
    last_error_ = file_.Open(path ? path : "");
    return file_.IsOpen();
}

int64_t DiskFile::Read(void* buffer, uint64_t count) {
    int64_t n = file_.Read(buffer, count, &last_error_);
    // Reading 60 of 100 bytes returns 60 with kErrShortRead; a negative count keeps the code the
    // read stored.
    if (n >= 0) last_error_ = static_cast<uint64_t>(n) == count ? 0 : kErrShortRead;
    return n;
}

bool DiskFile::Seek(int64_t distance) {
    FileSystemGuard guard;  // every seek of the layer runs under the lock
    return file_.SeekBy(distance, &last_error_);
}

int64_t DiskFile::Size() {
    return file_.Size(&last_error_);
}

bool DiskFileLoader::Load(const char* path, FileRequest& request, int64_t limit, bool sequential) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        try {
            file_.Close();
            file_.Open(path, sequential);
            error_ = file_.last_error();
            if (file_.IsOpen()) {
                // Runs on the first attempt only, so retries keep the size_limit that ReadAll
                // recorded.
                if (request.source == kSourceNone) {
                    request.source = kSourceDisk;
                    request.size_limit = -1;
                    request.extra_offset = 0;
                }
                if (ReadAll(request, limit)) {
                    error_ = 0;
                    file_.Close();
                    return true;
                }
            }
        } catch (...) {
            error_ = kErrDiskLoaderException;
        }
        file_.Close();
    }
    return false;
}

bool DiskFileLoader::ReadAll(FileRequest& request, int64_t limit) {
    if (request.source == kSourceNone) {
        error_ = platform::kErrorFileNotFound;
        return false;
    }
    if (!file_.IsOpen()) {
        error_ = platform::kErrorInvalidHandle;
        return false;
    }
    int64_t file_size = file_.Size();
    if (file_size < 0) {
        error_ = file_.last_error();
        return false;
    }
    int64_t to_read = file_size;
    if (request.size_limit < 0) {
        request.size_limit = file_size;
    } else {
        to_read = std::min(file_size, request.size_limit);
    }
    // A limit of 0 means no limit.
    if (limit != 0) to_read = std::min(to_read, limit);
    uint64_t start = request.extra_offset + request.archive_offset;
    // Seek is relative, so start counts from the file's beginning only on a freshly opened handle.
    if (start > static_cast<uint64_t>(INT64_MAX) || !file_.Seek(static_cast<int64_t>(start))) {
        error_ = file_.last_error() ? file_.last_error() : platform::kErrorInvalidParameter;
        return false;
    }
    // Four zero bytes follow the data, uncounted in data_size: 10 bytes take a block of 14. An
    // empty file still gets a block.
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(to_read) + 4));
    if (!block) {
        error_ = platform::kErrorNotEnoughMemory;
        return false;
    }
    int64_t n = file_.Read(block, static_cast<uint64_t>(to_read));
    if (n != to_read) {
        FreeFileBlock(block);
        error_ = n >= 0 ? kErrShortRead : file_.last_error();
        return false;
    }
    std::memset(block + to_read, 0, 4);
    if (!request.SetData(block, static_cast<uint64_t>(n))) {
        FreeFileBlock(block);
        error_ = kErrHandOver;
        return false;
    }
    return true;
}
