/*
 * Loads, looks up and saves whole files by name, preferring a file on disk to one in the archives.
 * The free functions reject an empty name and go through the single FileSystem, which searches the
 * pack set by the path relative to the program directory. That set is scanned on first need and
 * kept until released. Methods holding the file system lock call others that take it again, so it
 * must stay recursive.
 */
#include "foundation/file_layer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/file_lock.h"
#include "foundation/log.h"
#include "foundation/pack_archive.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"

FileSystem& FileSystem::Instance() {
    static FileSystem instance;
    return instance;
}

platform::RecursiveMutex& FileSystemLock() {
    return FileSystem::Instance().lock();
}

FileSystem::~FileSystem() {
    ReleasePackSet();
}

bool FileSystem::RelativeName(const std::string& name, std::string* relative) {
    FileSystemGuard guard;
    if (base_directory_.empty()) base_directory_ = GetProgramDirectory();
    if (name.size() < base_directory_.size() ||
        platform::CompareNoCase(std::string_view(name).substr(0, base_directory_.size()),
                                base_directory_) != 0)
        return false;
    *relative = name.substr(base_directory_.size());
    return true;
}

bool FileSystem::Contained(const std::string& name) {
    std::string relative;
    // A name outside the program directory has no relative part to test and passes.
    if (!RelativeName(name, &relative) || StaysInsideFolder(relative)) return true;
    LogPrintf("FileSystem: refused a path that leaves the program directory. %s", name.c_str());
    return false;
}

bool FileSystem::Load(FileRequest& request, int64_t limit, uint32_t* code) {
    uint32_t local;
    if (!code) code = &local;
    if (!Contained(request.name)) {
        *code = platform::kErrorAccessDenied;
        return false;
    }
    *code = platform::kErrorPathNotFound;
    // Whatever exists on disk under this name settles the request, a directory or a failed read
    // included; the archives are tried for missing paths alone.
    if (platform::QueryPath(request.name) != platform::PathType::Missing) {
        try {
            DiskFileLoader loader;
            bool ok = loader.Load(request.name.c_str(), request, limit, true);
            *code = ok ? 0 : loader.error();
            return ok;
        } catch (...) {
            *code = kErrDiskException;
            return false;
        }
    }
    FileSystemGuard guard;
    try {
        std::string relative;
        if (!RelativeName(request.name, &relative)) return false;
        // A failure at attempt 1 drops the set, so attempt 2 scans the archives again and the
        // request gets two more tries. Having no set at attempt 0 ends the search at once, since a
        // scan has just failed.
        for (int attempt = 0; attempt < 4; ++attempt) {
            Ref<PackSet> set = GetPackSet();
            if (set && set->Load(request, relative.c_str(), limit, code)) {
                *code = 0;
                return true;
            }
            if (!set && attempt == 0) return false;
            // The local reference goes first, so that it does not keep the old set alive through
            // the release.
            set.reset();
            if (attempt == 1 || attempt == 3) ReleasePackSet();
        }
    } catch (...) {
        *code = kErrArchiveException;
        return false;
    }
    return false;
}

bool FileSystem::Stat(FileRequest& request) {
    if (!Contained(request.name)) return false;
    // Unlike in Load, a directory on disk does not count here, and the search goes on in the
    // archives.
    if (platform::QueryPath(request.name) == platform::PathType::File) {
        if (request.source == kSourceNone) {
            request.source = kSourceDisk;
            request.size_limit = -1;
            request.extra_offset = 0;
        }
        return true;
    }
    FileSystemGuard guard;
    std::string relative;
    if (!RelativeName(request.name, &relative)) return false;
    Ref<PackSet> set = GetPackSet();
    return set && set->Find(request, relative.c_str());
}

bool FileSystem::Save(const char* name, const void* data, size_t size, uint32_t* code) {
    // The code pointer must not be null here, unlike in Load.
    if (!Contained(name)) {
        *code = platform::kErrorAccessDenied;
        return false;
    }
    *code = platform::WriteWholeFileAtomic(name, data, size);
    return *code == 0;
}

Ref<PackSet> FileSystem::GetPackSet() {
    FileSystemGuard guard;
    if (!packs_) {
        // A new set has no references yet.
        auto set = Ref<PackSet>::Share(new PackSet([](int number) {
            char path[kPathMax];
            CreateFileNameMax(path, PathKind::Archive, number);
            return std::string(path);
        }));
        // packs_ is filled only after a successful scan, so a failed one is tried again at the
        // next call.
        if (!set->Scan()) return {};
        packs_ = std::move(set);
    }
    // The caller gets a reference of its own, so a set in use outlives ReleasePackSet.
    return Ref<PackSet>::Share(packs_);
}

void FileSystem::ReleasePackSet() {
    FileSystemGuard guard;
    packs_.reset();
}

uint8_t* LoadWholeFile(const char* name, uint32_t* size, uint32_t limit) {
    uint32_t code = 0;
    const char* shown = name;
    if (!name || !name[0]) {
        code = platform::kErrorBadPathname;
        shown = "(with out filename)";
    } else {
        FileRequest request(name);
        if (FileSystem::Instance().Load(request, limit, &code)) {
            if (request.data) {
                if (size) *size = static_cast<uint32_t>(request.data_size);
                // The block leaves the request and passes to the caller, who frees it with
                // FreeFileBlock.
                return request.TakeData();
            }
            code = kErrNoData;
        }
    }
    if (size) *size = 0;
    LogPrintf("load error. code:%08x(%d) %s", code, static_cast<int>(code), shown);
    return nullptr;
}

int FileExists(const char* name) {
    if (!name || !name[0]) return 0;
    // A missing file is not logged here, so callers can probe before LoadWholeFile, which logs its
    // failures.
    FileRequest request(name);
    return FileSystem::Instance().Stat(request) && request.source != kSourceNone ? 1 : 0;
}

int GetFileInfo(const char* name, FileInfo* info) {
    FileInfo result;
    if (name && name[0]) {
        FileRequest request(name);
        if (FileSystem::Instance().Stat(request) && request.source != kSourceNone) {
            result.exists = 1;
            result.in_archive = request.archive_index >= 0 ? 1 : 0;
            result.size = static_cast<uint32_t>(request.size_limit);
        }
    }
    if (info) *info = result;
    return result.exists;
}

int SaveWholeFile(const char* name, const void* data, uint32_t size) {
    uint32_t code = 0;
    const char* shown = name;
    bool ok = false;
    if (!name || !name[0]) {
        code = platform::kErrorBadPathname;
        shown = "(no filename)";
    } else {
        ok = FileSystem::Instance().Save(name, data, size, &code);
    }
    if (!ok) {
        LogPrintf("save error. code:%08x(%d) %s", code, static_cast<int>(code), shown);
        return 0;
    }
    return 1;
}

LocalBuffer::~LocalBuffer() {
    FreeLocalBuffer(*this);
}

void FreeLocalBuffer(LocalBuffer& buffer) {
    uint8_t* block = buffer.data;
    if (!block) return;
    // Cleared before the block is freed, so a second call, such as the destructor's after an
    // explicit one, stops at the null test.
    buffer.data = nullptr;
    buffer.size = 0;
    FreeFileBlock(block);
}
