// Index of this file:
// [SECTION] Names
// [SECTION] The name area
// [SECTION] Opening an archive
// [SECTION] Lookups
// [SECTION] The archive set
#include "foundation/pack_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/file_lock.h"
#include "foundation/log.h"
#include "platform/system/system.h"
#include "platform/text/text.h"

// ---------------------------------------------------------------------------------------
// [SECTION] Names

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// First "\" or "/" of a path, stepping over double-byte characters whole.
const char* FindSeparator(const char* path) {
    for (const char* p = path; *p;) {
        if (*p == '\\' || *p == '/') return p;
        p += (platform::IsLeadByte(static_cast<unsigned char>(*p)) && p[1]) ? 2 : 1;
    }
    return nullptr;
}

// PackCompareNames of a stored name and a piece of a path, which is not NUL-terminated:
// the same steps as CompareNoCase, reading past the piece's end as its terminator, so a
// lookup needs no copy of each folder name.
int ComparePiece(const char* name, std::string_view piece) {
    auto p = reinterpret_cast<const unsigned char*>(name);
    auto q = reinterpret_cast<const unsigned char*>(piece.data());
    const unsigned char* end = q + piece.size();
    auto at = [end](const unsigned char* x) -> unsigned { return x < end ? *x : 0; };
    for (;;) {
        unsigned ca = *p, cb = at(q);
        if (ca < 0x81 && cb < 0x81) {
            ca = platform::FoldAscii(static_cast<unsigned char>(ca));
            cb = platform::FoldAscii(static_cast<unsigned char>(cb));
            if (ca != cb) return ca < cb ? -1 : 1;
            if (ca == 0) return 0;
            ++p;
            ++q;
            continue;
        }
        size_t la = 1, lb = 1;
        if (platform::IsLeadByte(static_cast<unsigned char>(ca)) && p[1]) {
            ca = ca << 8 | p[1];
            la = 2;
        } else {
            ca = platform::FoldAscii(static_cast<unsigned char>(ca));
        }
        if (platform::IsLeadByte(static_cast<unsigned char>(cb)) && at(q + 1)) {
            cb = cb << 8 | at(q + 1);
            lb = 2;
        } else {
            cb = platform::FoldAscii(static_cast<unsigned char>(cb));
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        p += la;
        q += lb;
    }
}

// Binary search over names sorted by PackCompareNames, first by their keys, then by the
// whole names where keys are equal. Returns the index of the equal name or SIZE_MAX.
template <typename NameAt>
size_t SearchSorted(const uint64_t* keys, size_t count, std::string_view wanted, NameAt name_at) {
    const uint64_t key = PackNameKey(wanted.data(), wanted.size());
    // A key whose last byte is free holds the whole encoded name (a cut name fills all eight),
    // and the encoding is one-to-one: equal keys then mean equal names, with no compare.
    if ((key & 0xFF) == 0) {
        const uint64_t* at = std::lower_bound(keys, keys + count, key);
        return at != keys + count && *at == key ? static_cast<size_t>(at - keys) : SIZE_MAX;
    }
    size_t low = 0, high = count;
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        bool less = keys[mid] < key || (keys[mid] == key && ComparePiece(name_at(mid), wanted) < 0);
        if (less)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < count && keys[low] == key && ComparePiece(name_at(low), wanted) == 0) return low;
    return SIZE_MAX;
}

}  // namespace

int PackCompareNames(const char* a, const char* b) {
    return platform::CompareNoCase(a, b);
}

namespace {

// Feeds the canonical encoding of the character at `at` (with `left` bytes of the name
// from there) to `put`; the bytes it took.
template <typename Put>
size_t EncodeChar(const char* at, size_t left, Put put) {
    auto c = static_cast<unsigned char>(at[0]);
    if (platform::IsLeadByte(c) && left > 1 && at[1]) {
        put(c);
        put(static_cast<unsigned char>(at[1]));
        return 2;
    }
    if (c >= 0x80) {
        put(0x80);  // a lone byte above ASCII sorts after ASCII and before every pair
        put(c);
    } else {
        put(platform::FoldAscii(c));
    }
    return 1;
}

// Feeds the canonical encoding of a name to `put`.
template <typename Put>
void EncodeName(const char* name, size_t length, Put put) {
    for (size_t i = 0; i < length && name[i];) i += EncodeChar(name + i, length - i, put);
}

}  // namespace

uint64_t PackNameKey(const char* name, size_t length) {
    uint64_t key = 0;
    int filled = 0;
    EncodeName(name, std::min<size_t>(length, 8), [&](unsigned char byte) {
        if (filled < 8) key |= static_cast<uint64_t>(byte) << (8 * (7 - filled++));
    });
    return key;
}

namespace {

// FNV-1a over the encoded bytes, then a finalizer: FNV's low bits alone cluster for names
// that differ in their last digits.
struct NameHasher {
    uint32_t hash = 2166136261u;
    void Put(unsigned char byte) { hash = (hash ^ byte) * 16777619u; }
    uint32_t Finish() const {
        uint32_t h = hash;
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
        return h;
    }
};

}  // namespace

uint32_t PackNameHash(const char* name, size_t length) {
    NameHasher hasher;
    EncodeName(name, length, [&](unsigned char byte) { hasher.Put(byte); });
    return hasher.Finish();
}

// ---------------------------------------------------------------------------------------
// [SECTION] The name area

const char* PackNameCursor::Next() {
    if (pos_ >= end_) return nullptr;
    uint8_t length = pending_ >= 0 ? static_cast<uint8_t>(pending_) : *pos_;
    pending_ = -1;
    uint8_t* name = pos_ + 1;
    if (length == 0) {
        if (name >= end_) return nullptr;
        auto* nul = static_cast<uint8_t*>(std::memchr(name, 0, static_cast<size_t>(end_ - name)));
        if (!nul) return nullptr;
        pos_ = nul + 1;
        return reinterpret_cast<const char*>(name);
    }
    if (length > end_ - name) return nullptr;
    uint8_t* next = name + length;
    // The byte after the name is the next length byte: keep it, then end the name there.
    // The header block has one spare byte, so the last name can be terminated too.
    if (next < end_) pending_ = *next;
    *next = 0;
    pos_ = next;
    return reinterpret_cast<const char*>(name);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Opening an archive

PackArchive::FileEntry PackArchive::FileAt(uint32_t index) const {
    const uint8_t* p = header_.get() + file_table_ + uint64_t{index} * kPackFileEntrySize;
    return {ReadU32(p), ReadU32(p + 4)};
}

void PackArchive::Close() {
    number_ = -1;
    directories_.clear();
    file_names_.clear();
    file_index_.clear();
    header_.reset();
    header_size_ = 0;
}

bool PackArchive::Open(const char* path, int number, uint32_t* code) {
    FileSystemGuard guard;
    Close();
    if (!path || !path[0]) {
        *code = kPackErrEmptyPath;
        return false;
    }
    if (number < 0) {
        *code = platform::kErrorInvalidParameter;
        return false;
    }
    DiskFile file;
    for (int i = 0; i < 4 && !file.IsOpen(); ++i) file.Open(path, true);
    if (!file.IsOpen()) {
        *code = platform::kErrorFileNotFound;
        return false;
    }
    uint8_t fixed[kPackFixedSize];
    int64_t n = file.Read(fixed, 8);
    if (n != 8) {
        *code = (n == 4 && ReadU32(fixed) == 0) ? kPackErrPlaceholder
                : n >= 0                        ? kPackErrShort
                                                : file.last_error();
        return false;
    }
    if (std::memcmp(fixed, kPackMagic, 4) != 0) {
        *code = kPackErrMagic;
        return false;
    }
    // The header size comes from the file: it is checked against the file before the
    // block is allocated, and against the tables it must hold once they are known.
    // Sizes and offsets below are 64-bit: a header size of 0xFFFFFFFF must not wrap.
    const uint64_t header_size = ReadU32(fixed + 4);
    int64_t file_size = file.Size();
    if (header_size < kPackFixedSize || header_size > kPackMaxHeaderSize) {
        *code = kPackErrHeaderSize;
        return false;
    }
    if (file_size < 0 || header_size > static_cast<uint64_t>(file_size)) {
        *code = kPackErrShort;
        return false;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow)
                                         uint8_t[static_cast<size_t>(header_size) + 1]);
    if (!block) {
        *code = platform::kErrorOutOfMemory;
        return false;
    }
    std::memcpy(block.get(), fixed, 8);
    block[header_size] = 0;
    n = file.Read(block.get() + 8, header_size - 8);
    if (n != static_cast<int64_t>(header_size - 8)) {
        *code = n >= 0 ? kPackErrShort : file.last_error();
        return false;
    }
    file.Close();

    const uint32_t dir_count = ReadU32(block.get() + 8);
    const uint32_t file_count = ReadU32(block.get() + 12);
    const uint64_t names_start = kPackFixedSize + uint64_t{kPackDirectoryEntrySize} * dir_count +
                                 uint64_t{kPackFileEntrySize} * file_count;
    if (names_start > header_size) {
        *code = kPackErrHeaderSize;
        return false;
    }
    header_ = std::move(block);
    header_size_ = header_size;
    file_table_ = kPackFixedSize + uint64_t{kPackDirectoryEntrySize} * dir_count;
    PackNameCursor names(header_.get() + names_start, header_.get() + header_size);

    uint32_t previous_end = 0;
    for (uint32_t i = 0; i < dir_count; ++i) {
        const uint8_t* entry =
            header_.get() + kPackFixedSize + uint64_t{kPackDirectoryEntrySize} * i;
        auto dir = std::make_unique<PackDirectory>();
        dir->parent = static_cast<int32_t>(ReadU32(entry));
        const uint32_t stored_end = ReadU32(entry + 4);
        if (dir->parent == -1) {
            if (i != 0) {
                *code = kPackErrSecondRoot;
                Close();
                return false;
            }
            dir->first_file = 0;
            dir->end_file = stored_end;
        } else {
            if (i == 0) {
                *code = kPackErrFirstNotRoot;
                Close();
                return false;
            }
            dir->name = names.Next();
            if (!dir->name) {
                *code = kPackErrDirectoryName;
                Close();
                return false;
            }
            dir->first_file = previous_end;
            dir->end_file = stored_end == 0 ? file_count : stored_end;
        }
        if (dir->first_file >= dir->end_file) {
            dir->first_file = dir->end_file = 0;
        } else if (dir->end_file > file_count) {
            *code = kPackErrFileRange;  // would index past the file table
            Close();
            return false;
        }
        previous_end = stored_end;
        directories_.push_back(std::move(dir));
    }
    for (auto& dir : directories_) {
        if (dir->parent == -1) continue;
        if (dir->parent < 0 || static_cast<uint32_t>(dir->parent) >= dir_count) {
            *code = kPackErrParent;
            Close();
            return false;
        }
        directories_[static_cast<size_t>(dir->parent)]->children.push_back(dir.get());
    }
    file_names_.reserve(file_count);
    for (uint32_t i = 0; i < file_count; ++i) {
        const char* name = names.Next();
        if (!name) {
            *code = kPackErrFileName;
            Close();
            return false;
        }
        file_names_.push_back(name);
    }
    size_t slots = 16;
    while (slots < uint64_t{file_count} * 2) slots *= 2;
    // Reserved and advised before it is first written, so the pages come huge from the start.
    file_index_.reserve(slots);
    platform::AdviseRandomAccessTable(file_index_.data(), slots * sizeof(HashSlot));
    file_index_.assign(slots, HashSlot{});
    for (uint32_t i = 0; i < file_count; ++i) {
        const size_t length = std::strlen(file_names_[i]);
        const uint32_t hash = PackNameHash(file_names_[i], length);
        size_t slot = hash & (slots - 1);
        while (file_index_[slot].file_plus_one) slot = (slot + 1) & (slots - 1);
        const FileEntry entry = FileAt(i);
        HashSlot& s = file_index_[slot];
        s = HashSlot{hash, i + 1, entry.offset, entry.size, {}};
        std::memcpy(s.name, file_names_[i], std::min(length, sizeof s.name));
    }
    for (auto& dir : directories_)
        if (dir->name) dir->key = PackNameKey(dir->name, std::strlen(dir->name));
    for (auto& dir : directories_) {
        std::sort(dir->children.begin(), dir->children.end(),
                  [](const PackDirectory* a, const PackDirectory* b) {
                      return PackCompareNames(a->name, b->name) < 0;
                  });
        for (const PackDirectory* child : dir->children) dir->child_keys.push_back(child->key);
    }
    *code = 0;
    number_ = number;
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Lookups

bool PackArchive::Find(FileRequest& request, const char* relative_path) {
    FileSystemGuard guard;
    return FindLocked(request, relative_path);
}

bool PackArchive::FindLocked(FileRequest& request, const char* relative_path) {
    if (number_ < 0 || directories_.empty()) return false;
    return LookupLocked(request, relative_path, *directories_[0]);
}

bool PackArchive::Lookup(FileRequest& request, const char* path, const PackDirectory& directory) {
    FileSystemGuard guard;
    return LookupLocked(request, path, directory);
}

bool PackArchive::LookupLocked(FileRequest& request, const char* path,
                               const PackDirectory& directory) {
    if (!path || !path[0] || file_index_.empty()) return false;
    // The file's slot is asked for first, so its line loads while the folders are walked.
    // One pass finds the file's name (after the last separator) and hashes it as
    // PackNameHash does, starting again at every separator.
    const char* file = path;
    NameHasher hasher;
    for (const char* p = path; *p;) {
        if (*p == '\\' || *p == '/') {
            file = ++p;
            hasher = {};
            continue;
        }
        p += EncodeChar(p, SIZE_MAX, [&](unsigned char byte) { hasher.Put(byte); });
    }
    if (!file[0]) return false;
    const uint32_t hash = hasher.Finish();
    const size_t mask = file_index_.size() - 1;
    __builtin_prefetch(&file_index_[hash & mask]);

    const PackDirectory* dir = &directory;
    while (path != file) {
        const char* separator = FindSeparator(path);
        const std::string_view piece(path, static_cast<size_t>(separator - path));
        size_t i = SearchSorted(dir->child_keys.data(), dir->child_keys.size(), piece,
                                [&](size_t k) { return dir->children[k]->name; });
        if (i == SIZE_MAX) return false;
        dir = dir->children[i];
        path = separator + 1;
    }
    // The file: the name among the directory's range (equal names in other folders are
    // passed over).
    const HashSlot* found = nullptr;
    for (size_t slot = hash & mask; file_index_[slot].file_plus_one; slot = (slot + 1) & mask) {
        const HashSlot& s = file_index_[slot];
        const uint32_t index = s.file_plus_one - 1;
        if (s.hash != hash || index < dir->first_file || index >= dir->end_file) continue;
        const char* name = s.name[sizeof s.name - 1] == 0 ? s.name : file_names_[index];
        if (PackCompareNames(name, file) == 0) {
            found = &s;
            break;
        }
    }
    if (!found) return false;
    if (request.source == kSourceNone) {
        request.source = kSourceArchive;
        request.size_limit = found->size;
        request.archive_offset = found->offset;
        request.extra_offset = 0;
        request.archive_index = number_;
    }
    return true;
}

void PackArchive::ForEachFile(
    const std::function<void(const std::string&, uint32_t, uint32_t)>& visit) const {
    for (const auto& dir : directories_) {
        std::string prefix;
        // Parents come from the file; the depth bound stops a cycle.
        const PackDirectory* d = dir.get();
        for (size_t depth = 0; d && d->parent >= 0 && depth <= directories_.size(); ++depth) {
            prefix = std::string(d->name) + "\\" + prefix;
            d = directories_[static_cast<size_t>(d->parent)].get();
        }
        for (uint32_t i = dir->first_file; i < dir->end_file; ++i) {
            FileEntry entry = FileAt(i);
            visit(prefix + file_names_[i], entry.offset, entry.size);
        }
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] The archive set

void PackSet::AddRef() {
    FileSystemGuard guard;
    ++references_;
}

void PackSet::Release() {
    FileSystemGuard guard;
    if (--references_ <= 0) delete this;
}

void PackSet::Clear() {
    FileSystemGuard guard;
    archives_.clear();
}

bool PackSet::Scan() {
    FileSystemGuard guard;
    Clear();
    for (int number = 0; number < kPackMaxArchives; ++number) {
        const std::string name = archive_path_(number);
        const char* path = name.c_str();
        auto archive = std::make_unique<PackArchive>();
        uint32_t code = 0;
        if (archive->Open(path, number, &code)) {
            archives_.push_back(std::move(archive));
            continue;
        }
        try {
            archive.reset();
        } catch (...) {
        }
        if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound ||
            code == kPackErrEmptyPath)
            break;
        if (code != kPackErrPlaceholder)
            LogPrintf("pack initialize error. code:%08x(%d) %s", code, static_cast<int>(code),
                      path);
    }
    return !archives_.empty();
}

bool PackSet::Find(FileRequest& request, const char* relative_path) {
    // One lock for the set and its archives: a Scan (which takes it too) cannot change
    // either while the lookup runs.
    FileSystemGuard guard;
    for (auto& archive : archives_)
        if (archive->FindLocked(request, relative_path)) return true;
    return false;
}

bool PackSet::Load(FileRequest& request, const char* relative_path, int64_t limit, uint32_t* code) {
    FileSystemGuard guard;
    if (!Find(request, relative_path)) {
        *code = platform::kErrorFileNotFound;
        return false;
    }
    const std::string path = archive_path_(request.archive_index);
    DiskFileLoader loader;
    if (loader.Load(path.c_str(), request, limit, true)) {
        *code = 0;
        return true;
    }
    *code = loader.error();
    return false;
}
