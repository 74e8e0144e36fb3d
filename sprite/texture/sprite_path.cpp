/*
 * Turns sprite and picture names from data into absolute paths, and absolute paths back into short
 * relative ones. ResolveSpritePath sorts a name by its shape, joins it to the sprite folder where
 * needed, normalizes the result, refuses it if it lies outside the game tree and only then looks
 * for files, so no refused path reaches FileExists. Separator scans step by platform::CharLength
 * because the second byte of a double-byte character can have the value of a backslash.
 */
#include "sprite/texture/sprite_path.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(std::string_view name) {
    // The cast matters: isalpha is undefined for negative values, which bytes of double-byte
    // characters give where char is signed.
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool IsAbsoluteName(std::string_view name) {
    if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) return true;
    return IsDriveLetter(name) && name.size() >= 3 && IsSeparator(name[2]);
}

bool HasFolderPart(std::string_view name) {
    if (!name.empty() && IsSeparator(name[0])) return true;
    size_t dots = 0;
    while (dots < name.size() && name[dots] == '.') ++dots;
    if (dots > 0 && dots < name.size() && IsSeparator(name[dots])) return true;
    if (IsDriveLetter(name)) return true;
    for (size_t i = 1; i < name.size(); i += platform::CharLength(name, i))
        if (IsSeparator(name[i])) return true;
    return false;
}

// The "\"-separated components of a path, each double-byte character whole.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The extra round at i == size closes the last component, and the step avoids asking for a
    // character there. Empty components are dropped: "a\\b" gives a and b.
    for (size_t i = 0; i <= path.size(); i += i < path.size() ? platform::CharLength(path, i) : 1) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (i > start) parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string WithExtension(const std::string& path, const char* extension) {
    size_t component = 0;
    for (size_t i = 0; i < path.size(); i += platform::CharLength(path, i))
        if (IsSeparator(path[i])) component = i + 1;
    // A dot counts only in the last component: "v1.2\lantern" becomes "v1.2\lantern.png", while
    // "lantern.bmp" becomes "lantern.png".
    const size_t dot = path.rfind('.');
    const std::string stem =
        dot != std::string::npos && dot >= component ? path.substr(0, dot) : path;
    return stem + extension;
}

}  // namespace

std::string SpriteFolder() {
    std::string folder = GetFileName(PathKind::Sprite, "");
    if (!folder.empty() && !IsSeparator(folder.back())) folder += '\\';
    return folder;
}

bool InsideGameTree(const std::string& path) {
    const std::string_view base = GetProgramDirectory();
    return path.size() >= base.size() &&
           platform::CompareNoCase(std::string_view(path).substr(0, base.size()), base) == 0;
}

bool ResolveSpritePath(std::string* out, const char* name, SpriteExtensions row) {
    // Cleared first so an early refusal leaves it empty; `name` must therefore not point into
    // *out.
    out->clear();
    if (!name || !*name) return false;
    const std::string_view n(name);
    std::string path;
    if (IsAbsoluteName(n)) {
        path = name;
    } else if (HasFolderPart(n)) {
        char joined[kPathMax];
        path = CombinePaths(joined, SpriteFolder().c_str(), name);
    } else {
        path = SpriteFolder() + name;
    }
    path = NormalizePathSlashes(path.c_str());
    if (!InsideGameTree(path)) {
        LogPrintf("ResolveSpritePath: refused a path outside the game tree. %s", name);
        return false;
    }
    static const char* const kRows[2][3] = {{".qma", ".qmx", nullptr}, {".png", ".bmp", ".jpg"}};
    const char* const* extensions = kRows[static_cast<int>(row)];
    std::string tried = path;
    for (int i = 0; !FileExists(tried.c_str()); ++i) {
        // The count is tested first because a full row has no null at its end; the shorter row
        // stops at its null.
        if (i == 3 || !extensions[i]) {
            *out = path;
            return false;
        }
        tried = WithExtension(path, extensions[i]);
    }
    *out = tried;
    return true;
}

std::string RelativeToSpriteFolder(const std::string& path) {
    // Kept in a local because `from` holds views into it.
    const std::string folder = SpriteFolder();
    const std::vector<std::string_view> from = Components(folder), to = Components(path);
    // Both must share their root (the leading separators or drive).
    const auto root = [](std::string_view p) {
        size_t n = 0;
        while (n < p.size() && IsSeparator(p[n])) ++n;
        return n;
    };
    if (root(folder) != root(path) || from.empty() || to.empty() ||
        platform::CompareNoCase(from[0], to[0]) != 0)
        return path;
    size_t common = 0;
    while (common < from.size() && common + 1 < to.size() &&
           platform::CompareNoCase(from[common], to[common]) == 0)
        ++common;
    std::string relative;
    for (size_t i = common; i < from.size(); ++i) relative += "..\\";
    for (size_t i = common; i < to.size(); ++i) {
        relative += to[i];
        if (i + 1 < to.size()) relative += '\\';
    }
    return relative;
}

std::string FolderOfPath(const std::string& path) {
    size_t cut = std::string::npos;
    for (size_t i = 0; i < path.size(); i += platform::CharLength(path, i))
        if (IsSeparator(path[i]) || path[i] == ':') cut = i;
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}
