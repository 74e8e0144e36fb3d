/*
 * Builds one temporary folder tree per process and points the program at it. The tree appears on
 * the first call of TheDirs, whichever helper makes it; the registered environment then sets the
 * variables and the program directory before the first test and deletes the tree after the last.
 * The file helpers work on real paths inside that tree, and tests in one process share it, so
 * files stay until a test removes them.
 */
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/system/fs.h"
#include "platform/system/system.h"

namespace vorn_test {
namespace {

namespace fs = std::filesystem;

struct Dirs {
    std::string root, game, scratch;
};

// The static is filled once, on first use, so the paths are valid even before Environment::SetUp
// has run.
Dirs& TheDirs() {
    static Dirs dirs = [] {
        Dirs d;
        std::string base = fs::temp_directory_path().string() + "/vorn-test-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer with a
        // terminating zero.
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) std::abort();
        d.root = buf.data();
        d.game = d.root + "/game/";
        d.scratch = d.root + "/scratch/";
        fs::create_directories(d.game);
        fs::create_directories(d.scratch);
        fs::create_directories(d.root + "/config");
        return d;
    }();
    return dirs;
}

class Environment : public ::testing::Environment {
  public:
    // The settings folder is forced, to keep tests away from the user's own settings. The other
    // variables are set without overwriting, so a value given on the command line wins.
    void SetUp() override {
        Dirs& d = TheDirs();
        ::setenv("XDG_CONFIG_HOME", (d.root + "/config").c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        ::setenv("VORN_DEBUG_OUTPUT", "0", 0);
        platform::OverrideProgramDirectory(d.game);
    }
    void TearDown() override {
        const char* keep = std::getenv("VORN_KEEP_TEST_DIRS");
        if (!(keep && keep[0] == '1')) {
            std::error_code ec;
            fs::remove_all(TheDirs().root, ec);
        }
    }
};

// Registered before main runs, so every suite gets it without a main of its own.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

const std::string& GameDir() {
    return TheDirs().game;
}
const std::string& ScratchDir() {
    return TheDirs().scratch;
}

std::string GamePath(std::string_view relative) {
    return platform::ToInternal(GameDir() + std::string(relative));
}

// ASSERT_TRUE only leaves this function: the test is marked as failed, but its caller runs on.
void WriteFile(const std::string& native_path, std::string_view bytes) {
    fs::create_directories(fs::path(native_path).parent_path());
    std::ofstream out(native_path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << native_path;
}

void WriteGameFile(std::string_view relative, std::string_view bytes) {
    std::string rel(relative);
    for (char& c : rel)
        if (c == '\\') c = '/';
    WriteFile(GameDir() + rel, bytes);
}

// A missing file reads as an empty string, the same as an empty file; ReadLog inherits this.
std::string ReadFile(const std::string& native_path) {
    std::ifstream in(native_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& native_path) {
    return fs::exists(native_path);
}

void RemoveFile(const std::string& native_path) {
    std::error_code ec;
    fs::remove(native_path, ec);
}

void ClearGameDir() {
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(GameDir(), ec)) fs::remove_all(entry.path(), ec);
}

std::string ReadLog() {
    return ReadFile(GameDir() + "vorn.log");
}

// The sink holds `this`, so the object must stay where it is until its destructor detaches the
// sink.
DebugCapture::DebugCapture() {
    platform::SetDebugOutputSink([this](const char* text) { text_ += text; });
}

DebugCapture::~DebugCapture() {
    platform::SetDebugOutputSink(nullptr);
}

}  // namespace vorn_test
