// Writer of PAK0 archives: a directory tree in, one "gameNN.dat" out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackInputFile {
    std::string path;  // relative, "\" or "/" separated
    std::vector<uint8_t> data;
};

// Builds the archive bytes; false with a message for names that collide without regard to
// case, empty path components, or an archive beyond 4 GiB.
bool BuildPackArchive(const std::vector<PackInputFile>& files, std::vector<uint8_t>* archive,
                      std::string* error);

// Packs every regular file below `directory`.
bool PackDirectoryTree(const std::string& directory, std::vector<uint8_t>* archive,
                       std::string* error);
