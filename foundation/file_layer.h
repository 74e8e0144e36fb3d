// Whole-file loading: a caller names a file by its full path and gets one block with the
// complete contents, or null and a log line. A file on disk wins over the PAK0 archives;
// a file not on disk is looked up, relative to the program directory, in the archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/disk_file.h"
#include "foundation/ref.h"
#include "platform/system/system.h"

class PackSet;

struct FileInfo {
    int exists = 0;
    int in_archive = 0;
    uint32_t size = 0;  // the stored size in an archive; 0xFFFFFFFF for a disk file
};

// The one file layer of the program. Paths below the program directory are game-data paths:
// the layer refuses (logged, Win32 "access denied") every load, existence check and save of
// one whose rest leaves the directory (StaysInsideFolder), whoever joined it.
class FileSystem {
  public:
    static FileSystem& Instance();
    ~FileSystem();

    // The file-system lock (file_lock.h) lives in the object, so it outlives every use the
    // destructor makes of it.
    platform::RecursiveMutex& lock() { return lock_; }

    bool Load(FileRequest& request, int64_t limit, uint32_t* code);
    bool Stat(FileRequest& request);
    bool Save(const char* name, const void* data, size_t size, uint32_t* code);

    // The archive set, or null when no archive opens.
    Ref<PackSet> GetPackSet();
    void ReleasePackSet();

  private:
    FileSystem() = default;
    // The base directory is the program directory; false when a name is outside it.
    bool RelativeName(const std::string& name, std::string* relative);
    // False (logged) for a data path that leaves the program directory.
    bool Contained(const std::string& name);

    // First member: destroyed last.
    platform::RecursiveMutex lock_;
    std::string base_directory_;
    Ref<PackSet> packs_;
};

// The block holds the data and a 0 byte after it, so texts can be used in place; free it
// with FreeFileBlock. `limit` 0 reads the whole file, otherwise at most that many bytes.
uint8_t* LoadWholeFile(const char* name, uint32_t* size, uint32_t limit = 0);
int FileExists(const char* name);

// The holder of a block from LoadWholeFile: frees it on every path out of its scope.
struct LocalBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;

    LocalBuffer() = default;
    LocalBuffer(const LocalBuffer&) = delete;
    LocalBuffer& operator=(const LocalBuffer&) = delete;
    ~LocalBuffer();
};
// Nulls the holder's pointer, then frees the block; nothing for an empty holder.
void FreeLocalBuffer(LocalBuffer& buffer);
int GetFileInfo(const char* name, FileInfo* info);
int SaveWholeFile(const char* name, const void* data, uint32_t size);
