/*
 * Translates between internal paths (backslashes, CP936 names) and native ones (slashes, UTF-8),
 * and does the file work on top of that. File operations pass their path through ResolveNative,
 * which converts it, removes dot steps by text and then matches missing components without regard
 * to case. The program directory, whose bytes are exempt from conversion, is found at first use
 * and kept under a mutex. Failures are mapped from errno to Win32-style codes.
 */
#include "platform/system/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/text/text.h"

namespace platform {
namespace {

// lstat does not follow links, so a dangling symlink counts as existing.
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
        // readdir gives no sorted order: of two entries that differ only in case, the first one
        // listed wins.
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

// Values without a case of their own come out as access denied, so an unknown failure is never
// reported as success.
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

// Game-data names: CP936 inside, UTF-8 on disk. A name that does not convert is passed on
// as its bytes.
std::string NamesToNative(std::string_view internal) {
    std::string out(internal);
    // Steps by whole characters, because the second byte of a CP936 character can equal the
    // backslash and must not become a separator.
    for (size_t i = 0; i < out.size(); i += CharLength(out, i)) {
        if (out[i] == '\\') out[i] = '/';
    }
    // ASCII bytes are the same in both code pages, so the conversion is skipped.
    if (IsAscii(out)) return out;
    return ConvertText(out, CodePage::Cp936, CodePage::Utf8).value_or(out);
}

std::string NamesToInternal(std::string_view native) {
    std::string out(native);
    for (char& c : out) {
        if (c == '/') c = '\\';  // UTF-8 never holds "/" inside a character
    }
    if (IsAscii(out)) return out;
    return ConvertText(out, CodePage::Utf8, CodePage::Cp936).value_or(out);
}

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Keeps the slash: "/opt/game/run" gives "/opt/game/", and a bare "run" gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The canonical form of an existing path, else the path as given.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out(real);
    // With a null buffer realpath allocates the result itself, and the caller has to free it.
    std::free(real);
    return out;
}

// Folders usually carry the execute permission too, hence the test for a regular file.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Both strings have the same length, since only separators differ. ToNative and ToInternal depend
// on this when they measure a prefix in one and cut it from the other.
struct ProgramDirs {
    std::string native;    // trailing "/"
    std::string internal;  // the same bytes with "\" separators
    ProgramDirectoryOrigin origin = ProgramDirectoryOrigin::Executable;
};

std::mutex g_program_dir_mutex;
ProgramDirs g_program_dirs;  // empty until first used
std::string g_argument0;

// The caller holds g_program_dir_mutex. The trailing slash also makes `native` non-empty, which
// marks the directory as known.
void SetProgramDirsLocked(std::string native, ProgramDirectoryOrigin origin) {
    g_program_dirs.native = WithTrailingSlash(std::move(native));
    // The folder is the system's: its bytes are kept, only the separators change.
    g_program_dirs.internal = g_program_dirs.native;
    for (char& c : g_program_dirs.internal)
        if (c == '/') c = '\\';
    g_program_dirs.origin = origin;
}

// The caller holds g_program_dir_mutex. The search runs only while `native` is empty, so later
// changes of the working folder or PATH have no effect.
const ProgramDirs& ProgramDirsLocked() {
    if (g_program_dirs.native.empty()) {
        ProgramLocation where;
        std::vector<char> buffer(4096);
        // readlink writes no terminating zero, so the length comes from its result; on failure
        // `executable` stays empty and the next source is tried.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (n > 0) where.executable.assign(buffer.data(), static_cast<size_t>(n));
        where.argument0 = g_argument0;
        if (const char* path = std::getenv("PATH")) where.search_path = path;
        if (::getcwd(buffer.data(), buffer.size())) where.working_folder = buffer.data();
        ProgramDirectoryOrigin origin;
        std::string native = LocateProgramDirectory(where, &origin);
        SetProgramDirsLocked(std::move(native), origin);
    }
    return g_program_dirs;
}

// Returns a copy, so callers can go on using the strings after the lock is released.
ProgramDirs CurrentProgramDirs() {
    std::lock_guard lock(g_program_dir_mutex);
    return ProgramDirsLocked();
}

// Length of the program-directory prefix of `path` (separator `sep`), 0 when it has none.
// The folder itself without its trailing separator counts too.
size_t ProgramPrefix(std::string_view path, const std::string& dir) {
    // With the directory "/opt/game/" (10 bytes), "/opt/game/data" gives 10, "/opt/game" gives 9
    // by the second test, and "/opt/gamedata" gives 0.
    if (path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0) return dir.size();
    if (path.size() + 1 == dir.size() && dir.compare(0, path.size(), path) == 0) return path.size();
    return 0;
}

}  // namespace

// Tries an absolute executable path, then argument 0, then the working folder, and reports through
// `origin` which one was used. It takes its inputs from `where`, though the argument 0 route also
// consults the file system. The result ends in "/", and `origin` may be null.
std::string LocateProgramDirectory(const ProgramLocation& where, ProgramDirectoryOrigin* origin) {
    ProgramDirectoryOrigin local;
    if (!origin) origin = &local;
    if (!where.executable.empty() && where.executable[0] == '/') {
        *origin = ProgramDirectoryOrigin::Executable;
        return FolderOf(where.executable);
    }
    const std::string& arg = where.argument0;
    if (!arg.empty()) {
        std::string program;
        if (arg.find('/') != std::string::npos) {
            program = arg[0] == '/' ? arg : WithTrailingSlash(where.working_folder) + arg;
            // Without a working folder the line above would have turned "bin/p" into "/bin/p", a
            // wrong absolute path, so the candidate is dropped.
            if (arg[0] != '/' && where.working_folder.empty()) program.clear();
        } else {
            // Started through $PATH: the first folder that holds such a program ("" is
            // the working folder, as the shell takes it).
            std::string_view list(where.search_path);
            while (program.empty() && !list.empty()) {
                const size_t colon = list.find(':');
                // When no colon is left, `colon` is npos and substr takes the whole rest; the list
                // then becomes empty and the loop ends.
                std::string folder(list.substr(0, colon));
                list =
                    colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
                if (folder.empty()) folder = where.working_folder;
                if (folder.empty()) continue;
                const std::string candidate = WithTrailingSlash(folder) + arg;
                if (IsExecutableFile(candidate)) program = candidate;
            }
        }
        if (!program.empty()) {
            *origin = ProgramDirectoryOrigin::Argument0;
            // Links are followed first, so a program started through a symlink is placed in the
            // folder of the real file.
            return FolderOf(RealPath(program));
        }
    }
    *origin = ProgramDirectoryOrigin::WorkingFolder;
    // With nothing known the result is "./", which is relative to the current folder.
    return WithTrailingSlash(where.working_folder.empty() ? "." : where.working_folder);
}

// Internal paths are the program directory's own bytes, then CP936 names; native names are
// UTF-8.
std::string ToNative(std::string_view internal) {
    const ProgramDirs dirs = CurrentProgramDirs();
    const size_t prefix = ProgramPrefix(internal, dirs.internal);
    if (prefix == 0) return NamesToNative(internal);
    // With the program in "/opt/game/", "\opt\game\data\a.txt" becomes the untouched "/opt/game/"
    // plus the converted "data/a.txt". Converting the prefix as CP936 could damage a folder name
    // that is UTF-8.
    return dirs.native.substr(0, prefix) + NamesToNative(internal.substr(prefix));
}

// The mirror of ToNative: the program directory's bytes pass through and only the rest is
// converted to CP936.
std::string ToInternal(std::string_view native) {
    const ProgramDirs dirs = CurrentProgramDirs();
    const size_t prefix = ProgramPrefix(native, dirs.native);
    if (prefix == 0) return NamesToInternal(native);
    return dirs.internal.substr(0, prefix) + NamesToInternal(native.substr(prefix));
}

std::string ProgramDirectory() {
    return CurrentProgramDirs().internal;
}

std::string NativeProgramDirectory() {
    return CurrentProgramDirs().native;
}

ProgramDirectoryOrigin ProgramDirectorySource() {
    return CurrentProgramDirs().origin;
}

// Works before or after the first lookup: it replaces a found directory, and the non-empty value
// prevents a later search.
void OverrideProgramDirectory(std::string_view native_dir) {
    std::lock_guard lock(g_program_dir_mutex);
    SetProgramDirsLocked(std::string(native_dir), ProgramDirectoryOrigin::Override);
}

// Has to come before the first use of the program directory; after that the stored argument is not
// consulted.
void SetProgramArgument0(const char* argv0) {
    std::lock_guard lock(g_program_dir_mutex);
    g_argument0 = argv0 ? argv0 : "";
}

namespace {

// "." and ".." steps resolved by the text, as the system the data was made for resolves
// them: "sub/../p" names "p" whether or not "sub" exists. ".." at the root stays there.
std::string ResolveDotSteps(const std::string& native) {
    // Paths without a possible dot step return unchanged. A hidden name such as "/.x" also matches
    // and merely takes the longer way.
    if (native.find("/.") == std::string::npos && native.rfind("./", 0) != 0 &&
        native.rfind("..", 0) != 0 && native != ".")
        return native;
    const bool absolute = !native.empty() && native[0] == '/';
    const bool trailing = native.size() > 1 && native.back() == '/';
    // The views point into `native`, which must stay unchanged until the steps are joined.
    std::vector<std::string_view> steps;
    size_t pos = 0;
    while (pos <= native.size()) {
        size_t end = native.find('/', pos);
        if (end == std::string::npos) end = native.size();
        const std::string_view step(native.data() + pos, end - pos);
        if (step == "..") {
            // ".." removes the step before it. A relative path keeps those it cannot pair, so
            // "a/../../b" gives "../b", while "/../b" gives "/b".
            if (!steps.empty() && steps.back() != "..")
                steps.pop_back();
            else if (!absolute)
                steps.push_back(step);
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        // After the last step this passes native.size() and ends the loop.
        pos = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i) out += '/';
        out += steps[i];
    }
    if (trailing && !steps.empty()) out += '/';
    // Steps can cancel out completely: "a/.." becomes ".", not an empty path.
    if (out.empty()) out = ".";
    return out;
}

}  // namespace

// An exact match is taken first, so the folder scans are needed only when the spelling differs or
// the file is absent. The result need not exist, which lets the writing functions use it for new
// files.
std::string ResolveNative(std::string_view internal) {
    std::string native = ResolveDotSteps(ToNative(internal));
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
            // If "/opt/Data/a.txt" exists and "/opt/data/A.TXT" is asked for, "/opt" is kept,
            // "data" is replaced by "Data" and "A.TXT" by "a.txt".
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
        // Added before the empty last part is reached, so a trailing slash survives.
        out += '/';
        pos = end + 1;
    }
    return out;
}

// stat follows links, so a dangling one is Missing, as is a path that cannot be examined. Whatever
// is not a folder counts as a file.
PathType QueryPath(std::string_view internal) {
    struct stat st;
    if (::stat(ResolveNative(internal).c_str(), &st) != 0) return PathType::Missing;
    return S_ISDIR(st.st_mode) ? PathType::Directory : PathType::File;
}

// Lets go of the file held before, even when the new one fails to open; after a failure the object
// is closed.
uint32_t ReadOnlyFile::Open(std::string_view internal_path) {
    Close();
    std::string native = ResolveNative(internal_path);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved because the ExistsNative check below may change errno.
        int err = errno;
        if (err == ENOENT) {
            // Win32 tells a missing folder (3) from a missing file (2).
            size_t slash = native.rfind('/');
            // For "/a/b/c.txt" this asks whether "/a/b" exists. A file directly under the root has
            // its slash at 0 and needs no check.
            if (slash != std::string::npos && slash > 0 && !ExistsNative(native.substr(0, slash)))
                return kErrorPathNotFound;
        }
        return ErrorFromErrno(err);
    }
    struct stat st;
    // Opening a folder read-only succeeds on Linux, so it has to be recognised here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kErrorAccessDenied;  // as CreateFile answers for a folder
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    return kErrorSuccess;
}

// May be called repeatedly; -1 marks the closed state that the other methods test for.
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

// An offset beyond the end is accepted by lseek; a following Read then returns 0.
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

// The distance may be negative. A target before the start makes lseek fail with EINVAL, reported
// as an invalid parameter, and the position stays.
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

// Loops over short reads, so a result below `count` means the end of the file was reached. An
// error after part of the data still returns -1, with the file position already moved on.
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
        // Limits one request to 1 GiB: 2.5 GiB is asked for as 1, 1 and 0.5 GiB when each read is
        // filled.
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

// Not protected by a lock, so it has to be set while no other thread is writing a file.
WriteFault g_write_fault;

// Acts out the test fault when the write has come to its point: a kill ends the process on
// the spot, as a crash or a power cut would; a full disk fails the step.
bool FaultAt(WriteFaultStage stage) {
    if (g_write_fault.kind == WriteFault::kNone || g_write_fault.stage != stage) return false;
    if (g_write_fault.kind == WriteFault::kKill) ::raise(SIGKILL);
    // Callers read errno after a true result, just as after a failed system call, and so report a
    // full disk.
    errno = ENOSPC;
    return true;
}

}  // namespace

void SetWriteFaultForTesting(const WriteFault& fault) {
    g_write_fault = fault;
}

// Writes a temporary file beside the target, syncs it and renames it over the target, so a reader
// finds either the old content or the complete new one. Sharing the folder keeps both on one file
// system, which rename requires. A step that fails before the rename completes removes the
// temporary file and leaves the target as it was.
uint32_t WriteWholeFileAtomic(std::string_view internal_path, const void* data, size_t size) {
    std::string native = ResolveNative(internal_path);
    size_t slash = native.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d".
    std::string dir = slash == std::string::npos ? "." : native.substr(0, slash ? slash : 1);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
    if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrorAccessDenied;

    // Fills `st` with the target's mode for the fchmod below; no other stat may come between.
    const bool replacing = ::stat(native.c_str(), &st) == 0;
    // Unique for every call: two threads (or two processes) saving one file at once must
    // not write into the same temporary file.
    static std::atomic<uint64_t> serial{0};
    const std::string temp =
        native + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    // O_EXCL refuses a name that already exists, so a leftover temporary file is not written into.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return ErrorFromErrno(errno);
    // The file that is replaced keeps its permissions.
    if (replacing) ::fchmod(fd, st.st_mode & 07777);
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    uint32_t result = kErrorSuccess;
    // Without a fault the data go out in one piece; a fault stops them at its byte.
    const bool data_fault =
        g_write_fault.kind != WriteFault::kNone && g_write_fault.stage == WriteFaultStage::kData;
    // The fault's byte is capped at `size`, so the loop cannot read past the data.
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
    // Comes after the loop, so a simulated kill leaves a partly written temporary file behind.
    if (result == kErrorSuccess && FaultAt(WriteFaultStage::kData)) result = ErrorFromErrno(errno);
    // The data must be on disk before the rename; otherwise a power cut could leave the new name
    // with missing content.
    if (result == kErrorSuccess && (FaultAt(WriteFaultStage::kSync) || ::fsync(fd) != 0))
        result = ErrorFromErrno(errno);
    // close runs whatever happened before, but its error does not replace an earlier one.
    if (::close(fd) != 0 && result == kErrorSuccess) result = ErrorFromErrno(errno);
    if (result == kErrorSuccess &&
        (FaultAt(WriteFaultStage::kRename) || ::rename(temp.c_str(), native.c_str()) != 0))
        result = ErrorFromErrno(errno);
    if (result != kErrorSuccess) {
        ::unlink(temp.c_str());
        return result;
    }
    FaultAt(WriteFaultStage::kFolderSync);  // the new file is in place: only a kill matters
    // Syncing the folder makes the rename itself durable. Failure here is not reported, since the
    // new file is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return kErrorSuccess;
}

// Gives the time in units of 100 ns since 1601, for regular files only. One second and 500 ns
// after the start of 1970 gives 116444736010000005.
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
    // Starts at 1 so the root is not created: "/a/b" makes "/a", then "/a/b".
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos == native.size() || native[pos] == '/') {
            std::string part = native.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    // EEXIST is also what mkdir answers when a plain file has the name, so the final check
    // decides. An empty path fails here too.
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
