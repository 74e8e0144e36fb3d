// Writer of PAK0 archives: a directory tree in, one "gameNN.dat" out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PackInputFile {
    std::string path;  // relative, "\" or "/" separated
    std::vector<uint8_t> data;
};

// Builds the archive bytes; false with a message for names that collide without regard to
// case, empty path components, or an archive beyond 4 GiB.
bool BuildPackArchive(const std::vector<PackInputFile>& files, std::vector<uint8_t>* archive,
                      std::string* error);

// What a packing took in: every file with its size, in the order found, and a warning for
// each file the game never reads out of an archive (programs, and music, which is streamed
// from the loose files of "music\").
struct PackReport {
    std::vector<std::pair<std::string, uint64_t>> files;  // paths as the archive holds them
    std::vector<std::string> warnings;
};

// Packs every regular file below `directory`.
bool PackDirectoryTree(const std::string& directory, std::vector<uint8_t>* archive,
                       std::string* error, PackReport* report = nullptr);

// The warning for one file of a packing (its archive path and its first bytes, the
// executable flag from the file system), or the empty text.
std::string PackWarning(const std::string& path, std::string_view head, bool executable);
