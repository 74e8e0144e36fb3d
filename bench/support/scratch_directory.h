// What the benchmarks that write a game tree share: a folder of this run alone under the
// system's temporary folder (so two runs at once never meet), made the program directory and
// removed when the run ends; and the writing of a file there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system/fs.h"

namespace vorn_bench {

class ScratchDirectory {
  public:
    // Ends the run when no folder can be made: every benchmark would read a missing tree.
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            std::perror("scratch folder");
            std::exit(1);
        }
        path_ = pattern + "/";
        platform::OverrideProgramDirectory(path_);
    }
    ~ScratchDirectory() { Remove(); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Native, ending in '/'.
    const std::string& path() const { return path_; }
    // Before the program replaces itself (its destructors do not run then).
    void Remove() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }

  private:
    std::string path_;
};

// Writes `bytes` to the native `path`, making its folders.
inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vorn_bench
