/*
 * Turns a resource kind and its arguments into a full path, in the caller's buffer or in a shared
 * ring of buffers. The kind picks a table row, whose format is filled in, made absolute against
 * the program directory and given an extension. Unless the name is meant for writing, the row's
 * rules then check the disk and may switch to a fallback kind. Relative names that would climb out
 * of the program directory become an empty string. Scans step by character, since the second byte
 * of a double-byte character can equal a backslash.
 */
#include "foundation/resource_paths.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/file_lock.h"
#include "foundation/log.h"
#include "platform/system/fs.h"
#include "platform/text/text.h"

// Indexed by the numeric PathKind, so the row order must match that enum. The format fixes the
// argument the caller must pass: a string for %s, an int for %02d. The fallback is a row index
// counted from 0: 17 is the ".jpg" row under bmp, tried when the ".png" is not found. Inserting a
// row before it means changing that number.
const PathKindRow kPathKinds[kPathKindCount] = {
    {1, "%s", nullptr, kNoFallback},
    {1, "game%02d", ".dat", kNoFallback},
    {0, "data\\%s", nullptr, kNoFallback},
    {0, "sprite\\%s", ".qma", kNoFallback},
    {0, "bmp\\%s", ".png", 17},
    {0, "script\\%s", ".scr", kNoFallback},
    {1, "music\\bgm%02da", ".wav", kNoFallback},
    {0, "sound\\%s", ".wav", kNoFallback},
    {1, "movie\\%s", ".avi", kNoFallback},
    {1, "save\\save%02d", ".dat", kNoFallback},
    {0, "voice\\%s", ".mp3", kNoFallback},
    {0, "mesh\\map\\%s", ".x", kNoFallback},
    {0, "mesh\\map\\%sway", ".x", kNoFallback},
    {0, "mesh\\map\\%splane", ".x", kNoFallback},
    {0, "mesh\\obj\\%s", ".x", kNoFallback},
    {0, "mesh\\enemy\\%s", ".x", kNoFallback},
    {0, "bmp\\effect\\%s", ".png", kNoFallback},
    {0, "bmp\\%s", ".jpg", kNoFallback},
    {0, "mesh\\bmd\\%s", ".bmd", kNoFallback},
};

namespace {

char g_program_dir[4096];
char g_ring[kPathRingSize][kPathMax];
int g_ring_counter = 0;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// length must be at least 1, since 0 would turn length - 1 into a huge size. The cut is made by
// bytes and the result is terminated.
void CopyCut(char* destination, int length, std::string_view text) {
    size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

bool IsAbsolute(std::string_view path) {
    if (path.empty()) return false;
    // One leading separator is enough, and a drive prefix counts even without a separator after
    // it, as in "C:x".
    if (IsSeparator(path[0])) return true;
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Resolves "." and ".." steps of a "\"-separated path; ".." never climbs above the root.
std::string Canonicalize(std::string_view path) {
    // The root is kept apart from the steps so that ".." cannot remove it: "C:\a\..\..\b" becomes
    // "C:\b".
    std::string root;
    size_t pos = 0;
    if (!path.empty() && path[0] == '\\') {
        root = "\\";
        pos = 1;
        if (path.size() > 1 && path[1] == '\\') {  // UNC
            root = "\\\\";
            pos = 2;
        }
    } else if (path.size() >= 2 && path[1] == ':') {
        root = std::string(path.substr(0, 2));
        pos = 2;
        if (path.size() > 2 && path[2] == '\\') {
            root += '\\';
            pos = 3;
        }
    }
    std::vector<std::string_view> parts;
    size_t start = pos;
    // Runs one past the last byte so that the end of the path closes the final step like a
    // separator.
    for (size_t i = pos; i <= path.size();
         i += (i < path.size() ? platform::CharLength(path, i) : 1)) {
        if (i == path.size() || path[i] == '\\') {
            std::string_view part = path.substr(start, i - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = i + 1;
        }
    }
    std::string out = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    // A trailing backslash is kept, but not when no steps remain, as a root such as "C:\" already
    // ends in one.
    if (!path.empty() && path.back() == '\\' && !parts.empty()) out += '\\';
    return out;
}

// Shared body of the path builders; `check_disk` applies the must-exist and fallback rules.
char* BuildPath(char* buffer, int length, PathKind kind, va_list args, bool check_disk) {
    if (!buffer || length <= 0) return nullptr;
    buffer[0] = '\0';
    int row_index = static_cast<int>(kind);
    if (row_index < 0 || row_index >= kPathKindCount) return buffer;
    const PathKindRow& row = kPathKinds[row_index];

    va_list fallback_args;
    // vsnprintf uses up args, so the fallback kind needs its own copy, taken beforehand.
    va_copy(fallback_args, args);
    char work[kPathMax];
    int n = std::vsnprintf(work, sizeof work, row.format, args);
    if (n < 0) work[0] = '\0';

    BuildResourcePath(length, work, buffer, row.extension);

    // Only rows with must_exist empty the result for a missing file. A path ending in a separator
    // names a folder and is not checked, and a missing Archive is not logged.
    if (check_disk && row.must_exist && buffer[0]) {
        size_t len = std::strlen(buffer);
        if (!IsSeparator(buffer[len - 1]) &&
            platform::QueryPath(buffer) == platform::PathType::Missing) {
            FileSystemGuard guard;
            if (kind != PathKind::Archive)
                LogPrintf("CreateFileName: This pass does not exist. %s", buffer);
            buffer[0] = '\0';
        }
    }
    // Builds the path afresh from the fallback row, with the same arguments: "data\\x" style names
    // stay relative to each row's own folder. Rows must not form a loop of fallbacks, or a missing
    // file would recurse without end.
    if (check_disk && row.fallback != kNoFallback) {
        FileSystemGuard guard;
        if (!FileExists(buffer))
            BuildPath(buffer, length, static_cast<PathKind>(row.fallback), fallback_args, true);
    }
    va_end(fallback_args);
    return buffer;
}

}  // namespace

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (size_t i = 0; path[i];) {
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') name = path + i + 1;
        // Skips the second byte of a double-byte character, but not when the string ends after the
        // lead byte, which would jump over the NUL.
        i += platform::IsLeadByte(static_cast<unsigned char>(path[i])) && path[i + 1] ? 2 : 1;
    }
    return name;
}

bool StaysInsideFolder(std::string_view name) {
    if (name.empty()) return true;
    if (IsSeparator(name[0])) return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    // Checked at each step and not just at the end: "a\..\b" counts 1, 0, 1 and passes, while
    // "a\..\..\b" reaches -1 and is refused although it goes down again.
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= name.size();
         i += (i < name.size() ? platform::CharLength(name, i) : 1)) {
        if (i < name.size() && !IsSeparator(name[i])) continue;
        const std::string_view step = name.substr(start, i - start);
        if (step == "..") {
            if (--depth < 0) return false;
        } else if (!step.empty() && step != ".") {
            ++depth;
        }
        start = i + 1;
    }
    return true;
}

bool IsUrlPath(const char* path) {
    if (!path || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    size_t i = 1;
    while (std::isalnum(static_cast<unsigned char>(path[i])) || path[i] == '+' || path[i] == '-' ||
           path[i] == '.')
        ++i;
    // A scheme needs at least two characters, so "http:" is a URL while "C:" remains a drive.
    return i >= 2 && path[i] == ':';
}

std::string NormalizePathSlashes(const char* path) {
    if (!path) return std::string();
    std::string out(path);
    // Slashes belong to a URL's syntax and are left alone.
    if (IsUrlPath(path)) return out;
    for (size_t i = 0; i < out.size(); i += platform::CharLength(out, i)) {
        if (out[i] == '/') out[i] = '\\';
    }
    return out;
}

// destination must hold kPathMax bytes, as no length is passed. A URL or absolute second path
// replaces the first one entirely.
char* CombinePaths(char* destination, const char* first, const char* second) {
    if (!destination) return nullptr;
    std::string a = NormalizePathSlashes(first ? first : "");
    std::string b = NormalizePathSlashes(second ? second : "");
    std::string joined;
    if (IsUrlPath(b.c_str())) {
        joined = b;
    } else if (IsAbsolute(b) || a.empty()) {
        joined = Canonicalize(b);
    } else if (b.empty()) {
        joined = Canonicalize(a);
    } else {
        // Joined before resolving, so that ".." in the second part can remove steps of the first:
        // "C:\g\a" and "..\b" give "C:\g\b".
        joined = Canonicalize(a + (a.back() == '\\' ? "" : "\\") + b);
    }
    CopyCut(destination, kPathMax, joined);
    return destination;
}

const char* GetProgramDirectory() {
    FileSystemGuard guard;
    // An empty string means not looked up yet, so a lookup that returned nothing is tried again
    // next time.
    if (!g_program_dir[0]) {
        std::string dir = platform::ProgramDirectory();
        CopyCut(g_program_dir, sizeof g_program_dir, dir);
    }
    return g_program_dir;
}

char* MakeAbsolutePath(const char* name, char* destination, int length) {
    if (!destination || length <= 0) return nullptr;
    if (!name || !name[0]) {
        CopyCut(destination, length, GetProgramDirectory());
        return destination;
    }
    std::string normalized = NormalizePathSlashes(name);
    // Absolute paths and URLs skip both the folder check and the resolving of "..".
    if (IsAbsolute(normalized) || IsUrlPath(normalized.c_str())) {
        CopyCut(destination, length, normalized);
        return destination;
    }
    // Names from data (scripts, tables, sprite files) must not reach outside the game tree.
    if (!StaysInsideFolder(normalized)) {
        LogPrintf("MakeAbsolutePath: refused a path that leaves the program directory. %s", name);
        destination[0] = '\0';
        return destination;
    }
    // CombinePaths may write kPathMax bytes, more than destination might hold, so the result
    // passes through a local buffer.
    char joined[kPathMax];
    CombinePaths(joined, GetProgramDirectory(), normalized.c_str());
    CopyCut(destination, length, joined);
    return destination;
}

char* BuildResourcePath(int length, const char* name, char* destination, const char* extension) {
    if (!destination || length < 1) return nullptr;
    destination[0] = '\0';
    if (!name) return destination;
    MakeAbsolutePath(name, destination, length);
    size_t len = std::strlen(destination);
    if (len == 0 || !extension) return destination;
    char last = destination[len - 1];
    if (IsSeparator(last)) return destination;
    // A bare drive such as "C:" has no file name to extend.
    if (last == ':' && len <= 2 && !IsUrlPath(destination) &&
        !(len >= 2 && destination[0] == '\\' && destination[1] == '\\'))
        return destination;
    // Extension of the last component: a "." after the last separator.
    std::string_view path(destination, len);
    // Only a dot in the last component counts: "C:\v1.2\map" gets the extension, "C:\g\map.bin"
    // keeps its own.
    size_t component = 0;
    for (size_t i = 0; i < len; i += platform::CharLength(path, i)) {
        if (IsSeparator(path[i])) component = i + 1;
    }
    if (path.find('.', component) != std::string_view::npos) return destination;
    // len is at most length - 1, so room cannot wrap below 0. An extension that does not fit is
    // cut.
    size_t room = static_cast<size_t>(length) - 1 - len;
    std::strncat(destination, extension, room);
    return destination;
}

char* CreateFileName(char* buffer, int length, PathKind kind, va_list args) {
    return BuildPath(buffer, length, kind, args, true);
}

char* CreateFileNameF(char* buffer, int length, PathKind kind, ...) {
    va_list args;
    va_start(args, kind);
    char* result = CreateFileName(buffer, length, kind, args);
    va_end(args);
    return result;
}

char* CreateFileNameMax(char* buffer, PathKind kind, ...) {
    va_list args;
    va_start(args, kind);
    char* result = CreateFileName(buffer, kPathMax, kind, args);
    va_end(args);
    return result;
}

char* CreateFileNameForWrite(char* buffer, int length, PathKind kind, ...) {
    va_list args;
    va_start(args, kind);
    // Without the disk check, a save file that does not exist yet still gets its path; the
    // must-exist rule would empty it.
    char* result = BuildPath(buffer, length, kind, args, false);
    va_end(args);
    return result;
}

const char* GetFileNameV(PathKind kind, va_list args) {
    FileSystemGuard guard;
    // The slot is reused after kPathRingSize further calls, so a caller that needs the path for
    // longer must copy it.
    char* buffer = g_ring[g_ring_counter];
    g_ring_counter = (g_ring_counter + 1) % kPathRingSize;
    CreateFileName(buffer, kPathMax, kind, args);
    return buffer;
}

const char* GetFileName(PathKind kind, ...) {
    va_list args;
    va_start(args, kind);
    const char* result = GetFileNameV(kind, args);
    va_end(args);
    return result;
}
