/*
 * Builds a fresh game tree, assembles both scripts into it and runs the program there through the
 * shell, leaving the picture and the log on disk for Shot and Log to read after Run.
 */
#include "tests/e2e/headless_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/test_env.h"

namespace vorn_test {
namespace {

namespace fs = std::filesystem;

bool Assemble(const std::string& source_text, const std::string& source, const std::string& out) {
    WriteFile(source, source_text);
    const std::string command = std::string(VORN_SCRBUILD) + " '" + source + "' -o '" + out + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace

bool HeadlessRun::Run() {
    root = ScratchDir() + "run" + std::to_string(::getpid()) + "/";
    // Runs in one process share this folder, so an earlier run's picture or log must go before it
    // can pass for the new one's.
    fs::remove_all(root);
    fs::create_directories(root + "game/script");
    fs::copy_file(VORN_PROGRAM, root + "game/vorn");
    if (!Assemble(start_script, root + "start.sa", root + "game/script/start.scr")) return false;
    if (!Assemble(global_script, root + "global.sa", root + "game/script/global.scr")) return false;
    WriteFile(root + "input.txt", input);
    const std::string command =
        "cd '" + root + "' && XDG_CONFIG_HOME='" + root + "config' SDL_VIDEODRIVER=offscreen " +
        "SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 VORN_TEST_FRAMES=" + std::to_string(frames) +
        " VORN_TEST_INPUT='" + root + "input.txt' VORN_TEST_CAPTURE='" + root + "shot.png' " +
        "timeout 600 '" + root + "game/vorn'";  // a hung run fails instead of stalling
    const int status = std::system(command.c_str());
    // The wait status needs decoding: a run stopped by the time limit exits with 124 and gives
    // false, as does death by a signal.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<Picture> HeadlessRun::Shot() const {
    return ReadPng(root + "shot.png");
}

// Looks beside the copied program, not in the run's working directory, which is root.
std::string HeadlessRun::Log() const {
    return ReadFile(root + "game/vorn.log");
}

}  // namespace vorn_test
