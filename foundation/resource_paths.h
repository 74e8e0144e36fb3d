// Resource paths: every file the program reads or writes is named by a resource kind and
// printf-style arguments, and turned into an absolute path inside the program directory.
// Paths use "\" separators inside the system; the platform converts them at the edge.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

enum class PathKind : int {
    Raw = 0,
    Archive = 1,
    Data = 2,
    Sprite = 3,
    Image = 4,
    Script = 5,
    Music = 6,
    Sound = 7,
    Movie = 8,
    Save = 9,
    Voice = 10,
    FieldMesh = 11,
    FieldWayMesh = 12,
    FieldPlaneMesh = 13,
    ObjectMesh = 14,
    EnemyMesh = 15,
    EffectImage = 16,
    ImageJpeg = 17,
    BmdMesh = 18,
};

inline constexpr int kPathKindCount = 19;
inline constexpr uint32_t kNoFallback = 19;
// A path buffer, terminating NUL included.
inline constexpr int kPathMax = 520;
inline constexpr int kPathRingSize = 32;

struct PathKindRow {
    uint32_t must_exist;
    const char* format;
    const char* extension;  // null: none
    uint32_t fallback;      // kNoFallback: none
};
extern const PathKindRow kPathKinds[kPathKindCount];

// Builds the path of a resource into `buffer`; null for a null buffer or a length below 1.
// The buffer holds the empty text for an unknown kind, a missing must-exist file, or a
// relative name that would leave the program directory.
char* CreateFileName(char* buffer, int length, PathKind kind, va_list args);
char* CreateFileNameF(char* buffer, int length, PathKind kind, ...);
char* CreateFileNameMax(char* buffer, PathKind kind, ...);

// The same into the next buffer of a ring of 32; valid until 32 further calls.
const char* GetFileNameV(PathKind kind, va_list args);
const char* GetFileName(PathKind kind, ...);

// For writers: the path a file of a must-exist kind will have once written (a save slot
// that does not exist yet). No existence test and no fallback.
char* CreateFileNameForWrite(char* buffer, int length, PathKind kind, ...);

// A copy of the path with every "/" turned into "\"; URLs come back untouched.
std::string NormalizePathSlashes(const char* path);
// Joins two paths and resolves "." and ".." steps; `destination` holds kPathMax.
char* CombinePaths(char* destination, const char* first, const char* second);

// The program directory with a trailing "\", determined once.
const char* GetProgramDirectory();

char* MakeAbsolutePath(const char* name, char* destination, int length);
char* BuildResourcePath(int length, const char* name, char* destination, const char* extension);

// The last component of a path: what follows its last "\", "/" or ":" (double-byte
// characters stepped over whole); the path itself when it has none.
const char* FileNamePart(const char* path);

// The containment rule of names taken from data: true for a relative name that stays inside
// the folder it is joined to, that is neither absolute nor on a drive ("C:...") and whose
// ".." steps never climb above its start ("a\..\b" stays, "..\b" leaves). The file layer
// applies it to every path below the program directory, so no caller can join its way out.
bool StaysInsideFolder(std::string_view name);

// True for "scheme:..." texts (two or more scheme characters, so "C:" is no URL).
bool IsUrlPath(const char* path);
