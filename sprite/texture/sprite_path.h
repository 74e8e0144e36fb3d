// Paths of sprite files and their pictures, relative to the sprite folder ("sprite\" in the
// game tree). Names come from data (battle tables, the image records of sprite files), so
// every path made here stays inside the game tree: one that would leave it is refused with a
// log line.
#pragma once

#include <string>

// Extension rows tried in turn when a name's file does not exist as written.
enum class SpriteExtensions {
    kAnimation = 0,  // ".qma", ".qmx"
    kImage = 1,      // ".png", ".bmp", ".jpg"
};

// The sprite folder, absolute, with a trailing separator.
std::string SpriteFolder();

// True when the absolute internal path lies inside the game tree (the program directory).
bool InsideGameTree(const std::string& path);

// The file of a sprite or picture name: an absolute name as it is, a name with a folder
// part combined with the sprite folder ("." and ".." resolved), a bare name inside the sprite
// folder. When no file exists (on disk or in an archive) the row's extensions replace the
// name's own in turn. False when none exists (`out` is then the path without a new
// extension), for an empty name, and for a path outside the game tree (`out` empty).
bool ResolveSpritePath(std::string* out, const char* name, SpriteExtensions row);

// The path relative to the sprite folder ("unit\lantern.qmx", "..\bmp\x.png"); the path
// itself when no relative path can be formed.
std::string RelativeToSpriteFolder(const std::string& path);

// The folder part of a path, separator kept ("" without one).
std::string FolderOfPath(const std::string& path);
