// PAK0 archives: the data tree packed into "game00.dat" .. "game99.dat" beside the program.
//
// Layout (little-endian, offsets from the start of the file):
//   0   "PAK0"
//   4   header size: the fixed fields, both tables and the name area
//   8   directory count D
//   12  file count F
//   16  D directory entries {int32 parent (-1: root, only directory 0), uint32 end}
//   ..  F file entries {uint32 offset, uint32 size, 8 reserved bytes}
//   ..  name area: directories 1..D-1, then files 0..F-1; each a length byte L and L bytes
//       (L = 0: the name runs through its NUL)
// Directory i holds the files from the end stored for directory i-1 (0 for the root) to its
// own end; a stored end of 0 means F except for the root. Files of one directory are sorted
// by PackCompareNames, since lookups are binary searches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/disk_file.h"

inline constexpr char kPackMagic[4] = {'P', 'A', 'K', '0'};
inline constexpr uint32_t kPackFixedSize = 16;
inline constexpr uint32_t kPackDirectoryEntrySize = 8;
inline constexpr uint32_t kPackFileEntrySize = 16;
inline constexpr int kPackMaxArchives = 100;
// The whole header is read into memory: a larger header size (some six million files'
// worth) is refused as kPackErrHeaderSize before anything is allocated.
inline constexpr uint64_t kPackMaxHeaderSize = uint64_t{256} << 20;

inline constexpr uint32_t kPackErrPlaceholder = 0x20000001;
inline constexpr uint32_t kPackErrShort = 0x20000002;
inline constexpr uint32_t kPackErrMagic = 0x20000003;
inline constexpr uint32_t kPackErrParent = 0x20000004;
inline constexpr uint32_t kPackErrFirstNotRoot = 0x20000005;
inline constexpr uint32_t kPackErrSecondRoot = 0x20000006;
inline constexpr uint32_t kPackErrDirectoryName = 0x20000007;
inline constexpr uint32_t kPackErrFileName = 0x20000008;
inline constexpr uint32_t kPackErrEmptyPath = 0x20000009;
// The header size cannot hold its fixed fields and tables.
inline constexpr uint32_t kPackErrHeaderSize = 0x2000000A;
// A directory's file range lies outside the file table.
inline constexpr uint32_t kPackErrFileRange = 0x2000000B;

// Case-insensitive multibyte name order of the archives (ASCII letters fold to lower case).
int PackCompareNames(const char* a, const char* b);

class PackSet;

// The first bytes of a name in an encoding whose byte order is PackCompareNames' order
// (ASCII folded, a double-byte character as its two bytes, other single bytes after 0x80),
// packed big-endian. Folder lookups binary-search these compact keys and compare whole
// names only where keys are equal.
uint64_t PackNameKey(const char* name, size_t length);
// Hash of a name in the same encoding: names that compare equal hash equal.
uint32_t PackNameHash(const char* name, size_t length);

struct PackDirectory {
    const char* name = nullptr;  // none for the root
    uint64_t key = 0;
    int32_t parent = -1;
    uint32_t first_file = 0;
    uint32_t end_file = 0;
    std::vector<PackDirectory*> children;  // sorted by name
    std::vector<uint64_t> child_keys;      // keys of `children`, in their order
};

// Walks the name area, terminating each name in place.
class PackNameCursor {
  public:
    PackNameCursor(uint8_t* begin, uint8_t* end) : pos_(begin), end_(end) {}
    // The next name, or null when it does not end within the area.
    const char* Next();

  private:
    uint8_t* pos_;
    uint8_t* end_;
    int pending_ = -1;  // the length byte overwritten by the previous name's terminator
};

class PackArchive {
  public:
    PackArchive() = default;
    ~PackArchive() { Close(); }
    PackArchive(const PackArchive&) = delete;
    PackArchive& operator=(const PackArchive&) = delete;

    bool Open(const char* path, int number, uint32_t* code);
    void Close();
    bool Find(FileRequest& request, const char* relative_path);
    bool Lookup(FileRequest& request, const char* path, const PackDirectory& directory);
    // Calls `visit(path, offset, size)` for every file, paths "\"-separated from the root.
    void ForEachFile(
        const std::function<void(const std::string&, uint32_t, uint32_t)>& visit) const;
    int number() const { return number_; }
    size_t file_count() const { return file_names_.size(); }

  private:
    friend class PackSet;
    // Find and Lookup for a caller that holds the file-system lock (the set, which takes
    // it once for all of its archives).
    bool FindLocked(FileRequest& request, const char* relative_path);
    bool LookupLocked(FileRequest& request, const char* path, const PackDirectory& directory);

    struct FileEntry {
        uint32_t offset;
        uint32_t size;
    };
    FileEntry FileAt(uint32_t index) const;

    int number_ = -1;
    std::unique_ptr<uint8_t[]> header_;
    uint64_t header_size_ = 0;
    uint64_t file_table_ = 0;  // offset of the file table in the header
    std::vector<std::unique_ptr<PackDirectory>> directories_;
    std::vector<const char*> file_names_;
    // Open-addressing index of the file names, at most half of its slots used. A slot holds
    // the entry and the name's first bytes, so a lookup of a short name reads one cache
    // line; a name of 16 bytes or more is compared in the header.
    struct alignas(32) HashSlot {
        uint32_t hash;
        uint32_t file_plus_one;  // 0: a free slot
        uint32_t offset;
        uint32_t size;
        char name[16];  // NUL-terminated when the whole name is here
    };
    std::vector<HashSlot> file_index_;
};

class PackSet {
  public:
    // The path of archive `number` ("game%02d.dat" in the program directory); an empty path
    // ends the scan.
    using ArchivePath = std::function<std::string(int number)>;
    explicit PackSet(ArchivePath archive_path) : archive_path_(std::move(archive_path)) {}
    ~PackSet() { Clear(); }
    PackSet(const PackSet&) = delete;
    PackSet& operator=(const PackSet&) = delete;

    void AddRef();
    // Deletes the set when the count drops to 0 or below.
    void Release();

    bool Scan();
    bool Find(FileRequest& request, const char* relative_path);
    bool Load(FileRequest& request, const char* relative_path, int64_t limit, uint32_t* code);
    void Clear();
    size_t archive_count() const { return archives_.size(); }

  private:
    int references_ = 0;
    ArchivePath archive_path_;
    std::vector<std::unique_ptr<PackArchive>> archives_;
};
