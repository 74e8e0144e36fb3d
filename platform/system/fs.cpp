#include "platform/system/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <vector>

#include "platform/text/text.h"

namespace platform {
namespace {

std::mutex g_program_dir_mutex;
std::string g_program_dir;  // internal form, trailing "\"

bool ExistsNative(const std::string& native) {
    struct stat st;
    return ::lstat(native.c_str(), &st) == 0;
}

// Finds the entry of `dir` whose name equals `name` without regard to ASCII case.
bool FindNoCase(const std::string& dir, std::string_view name, std::string* found) {
    DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = ::readdir(d)) {
        if (CompareNoCase(e->d_name, name) == 0) {
            *found = e->d_name;
            ok = true;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

}  // namespace

uint32_t ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EINVAL:
            return kErrorInvalidParameter;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ENAMETOOLONG:
            return kErrorFilenameTooLong;
        case EEXIST:
            return kErrorAlreadyExists;
        case EIO:
            return kErrorReadFault;
        default:
            return kErrorAccessDenied;
    }
}

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

// Internal paths are CP936 bytes like every game text; native names are UTF-8. A name that
// does not convert is passed on as its bytes.
std::string ToNative(std::string_view internal) {
    std::string out(internal);
    for (size_t i = 0; i < out.size(); i += CharLength(out, i)) {
        if (out[i] == '\\') out[i] = '/';
    }
    if (IsAscii(out)) return out;
    return ConvertText(out, CodePage::Cp936, CodePage::Utf8).value_or(out);
}

std::string ToInternal(std::string_view native) {
    std::string out(native);
    for (char& c : out) {
        if (c == '/') c = '\\';  // UTF-8 never holds "/" inside a character
    }
    if (IsAscii(out)) return out;
    return ConvertText(out, CodePage::Utf8, CodePage::Cp936).value_or(out);
}

std::string ProgramDirectory() {
    std::lock_guard lock(g_program_dir_mutex);
    if (g_program_dir.empty()) {
        std::vector<char> buffer(4096);
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        std::string exe = n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : "./";
        exe.erase(exe.rfind('/') + 1);
        g_program_dir = ToInternal(exe);
    }
    return g_program_dir;
}

void OverrideProgramDirectory(std::string_view native_dir) {
    std::lock_guard lock(g_program_dir_mutex);
    g_program_dir = ToInternal(native_dir);
    if (g_program_dir.empty() || g_program_dir.back() != '\\') g_program_dir += '\\';
}

std::string ResolveNative(std::string_view internal) {
    std::string native = ToNative(internal);
    if (native.empty() || ExistsNative(native)) return native;

    // Walk the components, replacing each missing one by its case-insensitive match.
    std::string out;
    size_t pos = 0;
    if (native[0] == '/') {
        out = "/";
        pos = 1;
    }
    while (pos <= native.size()) {
        size_t end = native.find('/', pos);
        if (end == std::string::npos) end = native.size();
        std::string_view part(native.data() + pos, end - pos);
        if (!part.empty()) {
            std::string candidate = out + std::string(part);
            if (!ExistsNative(candidate) && part != "." && part != "..") {
                std::string match;
                std::string dir = out.empty() ? "." : out;
                if (FindNoCase(dir, part, &match)) {
                    candidate = out + match;
                } else {
                    // Nothing further can exist: keep the rest as given.
                    return out + native.substr(pos);
                }
            }
            out = std::move(candidate);
        }
        if (end == native.size()) break;
        out += '/';
        pos = end + 1;
    }
    return out;
}

PathType QueryPath(std::string_view internal) {
    struct stat st;
    if (::stat(ResolveNative(internal).c_str(), &st) != 0) return PathType::Missing;
    return S_ISDIR(st.st_mode) ? PathType::Directory : PathType::File;
}

uint32_t ReadOnlyFile::Open(std::string_view internal_path) {
    Close();
    std::string native = ResolveNative(internal_path);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) {
            // Win32 tells a missing folder (3) from a missing file (2).
            size_t slash = native.rfind('/');
            if (slash != std::string::npos && slash > 0 && !ExistsNative(native.substr(0, slash)))
                return kErrorPathNotFound;
        }
        return ErrorFromErrno(err);
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kErrorAccessDenied;  // as CreateFile answers for a folder
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    return kErrorSuccess;
}

void ReadOnlyFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t ReadOnlyFile::Size(uint32_t* error) const {
    if (fd_ < 0) {
        if (error) *error = kErrorInvalidHandle;
        return -1;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        if (error) *error = ErrorFromErrno(errno);
        return -1;
    }
    return st.st_size;
}

bool ReadOnlyFile::SeekTo(int64_t offset, uint32_t* error) {
    if (fd_ < 0 || offset < 0) {
        if (error) *error = fd_ < 0 ? kErrorInvalidHandle : kErrorInvalidParameter;
        return false;
    }
    if (::lseek(fd_, offset, SEEK_SET) < 0) {
        if (error) *error = ErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool ReadOnlyFile::SeekBy(int64_t distance, uint32_t* error) {
    if (fd_ < 0) {
        if (error) *error = kErrorInvalidHandle;
        return false;
    }
    if (::lseek(fd_, distance, SEEK_CUR) < 0) {
        if (error) *error = ErrorFromErrno(errno);
        return false;
    }
    return true;
}

int64_t ReadOnlyFile::Read(void* buffer, uint64_t count, uint32_t* error) {
    if (!buffer) {
        if (error) *error = kErrorInvalidParameter;
        return -1;
    }
    if (fd_ < 0) {
        if (error) *error = kErrorInvalidHandle;
        return -1;
    }
    uint64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
        ssize_t n = ::read(fd_, out + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = ErrorFromErrno(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

namespace {

WriteFault g_write_fault;

// Acts out the test fault when the write has come to its point: a kill ends the process on
// the spot, as a crash or a power cut would; a full disk fails the step.
bool FaultAt(WriteFaultStage stage) {
    if (g_write_fault.kind == WriteFault::kNone || g_write_fault.stage != stage) return false;
    if (g_write_fault.kind == WriteFault::kKill) ::raise(SIGKILL);
    errno = ENOSPC;
    return true;
}

}  // namespace

void SetWriteFaultForTesting(const WriteFault& fault) {
    g_write_fault = fault;
}

uint32_t WriteWholeFileAtomic(std::string_view internal_path, const void* data, size_t size) {
    std::string native = ResolveNative(internal_path);
    size_t slash = native.rfind('/');
    std::string dir = slash == std::string::npos ? "." : native.substr(0, slash ? slash : 1);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
    if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrorAccessDenied;

    std::string temp = native + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return ErrorFromErrno(errno);
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    uint32_t result = kErrorSuccess;
    // Without a fault the data go out in one piece; a fault stops them at its byte.
    const bool data_fault =
        g_write_fault.kind != WriteFault::kNone && g_write_fault.stage == WriteFaultStage::kData;
    const size_t stop = data_fault ? std::min(g_write_fault.byte, size) : size;
    while (done < stop) {
        ssize_t n = ::write(fd, p + done, stop - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = ErrorFromErrno(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (result == kErrorSuccess && FaultAt(WriteFaultStage::kData)) result = ErrorFromErrno(errno);
    if (result == kErrorSuccess && (FaultAt(WriteFaultStage::kSync) || ::fsync(fd) != 0))
        result = ErrorFromErrno(errno);
    if (::close(fd) != 0 && result == kErrorSuccess) result = ErrorFromErrno(errno);
    if (result == kErrorSuccess &&
        (FaultAt(WriteFaultStage::kRename) || ::rename(temp.c_str(), native.c_str()) != 0))
        result = ErrorFromErrno(errno);
    if (result != kErrorSuccess) {
        ::unlink(temp.c_str());
        return result;
    }
    FaultAt(WriteFaultStage::kFolderSync);  // the new file is in place: only a kill matters
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return kErrorSuccess;
}

bool FileLastWriteTime(std::string_view internal_path, uint64_t* filetime) {
    struct stat st;
    if (::stat(ResolveNative(internal_path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    constexpr uint64_t kEpochDelta = 11644473600ULL;  // seconds from 1601 to 1970
    *filetime = (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDelta) * 10000000ULL +
                static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    return true;
}

bool CreateDirectories(std::string_view internal_path) {
    std::string native = ResolveNative(internal_path);
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos == native.size() || native[pos] == '/') {
            std::string part = native.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
