#include "foundation/file_layer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/file_lock.h"
#include "foundation/log.h"
#include "foundation/pack_archive.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"

platform::RecursiveMutex& FileSystemLock() {
    static platform::RecursiveMutex mutex;
    return mutex;
}

void FreeFileBlock(void* block) {
    std::free(block);
}

bool FileRequest::SetData(uint8_t* block, uint64_t size) {
    if (source == kSourceNone) return false;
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
    if (limit != 0) to_read = std::min(to_read, limit);
    uint64_t start = request.extra_offset + request.archive_offset;
    if (start > static_cast<uint64_t>(INT64_MAX) || !file_.Seek(static_cast<int64_t>(start))) {
        error_ = file_.last_error() ? file_.last_error() : platform::kErrorInvalidParameter;
        return false;
    }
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

FileSystem& FileSystem::Instance() {
    static FileSystem instance;
    return instance;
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

bool FileSystem::Load(FileRequest& request, int64_t limit, uint32_t* code) {
    uint32_t local;
    if (!code) code = &local;
    *code = platform::kErrorPathNotFound;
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
        for (int attempt = 0; attempt < 4; ++attempt) {
            PackSetRef set(GetPackSet());
            if (set && set->Load(request, relative.c_str(), limit, code)) {
                *code = 0;
                return true;
            }
            if (!set && attempt == 0) return false;
            set.Reset();
            if (attempt == 1 || attempt == 3) ReleasePackSet();
        }
    } catch (...) {
        *code = kErrArchiveException;
        return false;
    }
    return false;
}

bool FileSystem::Stat(FileRequest& request) {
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
    PackSetRef set(GetPackSet());
    return set && set->Find(request, relative.c_str());
}

bool FileSystem::Save(const char* name, const void* data, size_t size, uint32_t* code) {
    *code = platform::WriteWholeFileAtomic(name, data, size);
    return *code == 0;
}

PackSet* FileSystem::GetPackSet() {
    FileSystemGuard guard;
    if (!packs_) {
        auto* set = new PackSet(GetProgramDirectory());
        set->AddRef();
        if (!set->Scan()) {
            set->Release();
            return nullptr;
        }
        packs_ = set;
    }
    packs_->AddRef();
    return packs_;
}

void FileSystem::ReleasePackSet() {
    FileSystemGuard guard;
    if (packs_) {
        PackSet* set = packs_;
        packs_ = nullptr;
        set->Release();
    }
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
