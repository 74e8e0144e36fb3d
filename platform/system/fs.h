// Files and paths. Callers use the system's internal path form: "\" separators (also "/"),
// absolute when the path begins with a separator. This layer turns such a path into a
// native one and finds each component on disk whatever its letter case, since the game's
// data was made on a case-insensitive file system.
//
// An internal path is the program directory, kept as the system's own bytes (it may hold
// characters that CP936 cannot), followed by game-data names in CP936. Only the names are
// converted; the folder round-trips whatever its characters. A path outside the program
// directory is converted whole when it can be, else kept as its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Win32 error numbers as the callers log and compare them.
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorOutOfMemory = 14,
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorBadPathname = 161,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
};
uint32_t ErrorFromErrno(int err);

// Directory of the running program in internal form, with a trailing "\": the folder of
// /proc/self/exe; when that cannot be read, the folder of argv[0] (SetProgramArgument0),
// then the working folder (see ProgramDirectorySource).
std::string ProgramDirectory();
// The same in native form, with a trailing "/".
std::string NativeProgramDirectory();
// The program's argv[0], the second way to its folder; call first thing in main.
void SetProgramArgument0(const char* argv0);

enum class ProgramDirectoryOrigin { Executable, Argument0, WorkingFolder, Override };
// Which way the program directory was found (after ProgramDirectory was first used).
ProgramDirectoryOrigin ProgramDirectorySource();

// Internal form to native form ("\" to "/", double-byte characters stepped over whole).
std::string ToNative(std::string_view internal);
// Native form to internal form.
std::string ToInternal(std::string_view native);
// Native path of an internal one, each existing component matched without regard to case.
std::string ResolveNative(std::string_view internal);

enum class PathType { Missing, File, Directory };
PathType QueryPath(std::string_view internal);

// A read handle on one file (the stand-in for a Win32 file handle opened for reading).
class ReadOnlyFile {
  public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile() { Close(); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens for sequential reading; on failure returns the Win32-style error.
    uint32_t Open(std::string_view internal_path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Size in bytes, or -1 with the error in `error`.
    int64_t Size(uint32_t* error) const;
    // Moves the file pointer to an absolute offset; false with the error on failure.
    bool SeekTo(int64_t offset, uint32_t* error);
    // Moves it relative to the current position.
    bool SeekBy(int64_t distance, uint32_t* error);
    // Reads up to `count` bytes; returns the count read or -1 with the error.
    int64_t Read(void* buffer, uint64_t count, uint32_t* error);

  private:
    int fd_ = -1;
};

// Writes a whole file, replacing any file of that name. The bytes go to a temporary file
// in the same folder (named for the process, the thread and the call, so two writers never
// share one) that is synced and renamed over the target, so a crash never leaves a
// half-written file. A replaced file keeps its permission bits; a new one gets 0666 less
// the umask. Returns kErrorSuccess or the Win32-style error.
uint32_t WriteWholeFileAtomic(std::string_view internal_path, const void* data, size_t size);

// Tests of interrupted writes: every following atomic write stops at the chosen point, as if
// the program were killed there (the process ends at once, like a crash or a power cut) or
// the disk were full (that step fails with kErrorDiskFull). kNone switches it off.
enum class WriteFaultStage {
    kData,        // after `byte` bytes of the data are in the temporary file
    kSync,        // all data written, not yet synced
    kRename,      // synced and closed, not yet renamed over the old file
    kFolderSync,  // renamed, the folder not yet synced
};
struct WriteFault {
    enum Kind { kNone, kKill, kDiskFull } kind = kNone;
    WriteFaultStage stage = WriteFaultStage::kData;
    size_t byte = 0;
};
void SetWriteFaultForTesting(const WriteFault& fault);

// The last-write time of a file in 100 ns units since 1601-01-01 (as SystemTimeAsFileTime
// counts); false when there is no such file.
bool FileLastWriteTime(std::string_view internal_path, uint64_t* filetime);

// Creates a folder and its parents; true when it exists afterwards.
bool CreateDirectories(std::string_view internal_path);

// ---------------------------------------------------------------------------------------
// Tests and benchmarks

// Places the program directory in a temporary folder; call before the first use.
void OverrideProgramDirectory(std::string_view native_dir);

// What ProgramDirectory finds its way by.
struct ProgramLocation {
    std::string executable;   // what /proc/self/exe reads as; empty when it cannot be read
    std::string argument0;    // argv[0], empty when not given
    std::string search_path;  // $PATH, for an argv[0] without "/"
    std::string working_folder;
};
// The native program directory (trailing "/") of a location, and which of its parts gave it.
std::string LocateProgramDirectory(const ProgramLocation& where, ProgramDirectoryOrigin* origin);

}  // namespace platform
