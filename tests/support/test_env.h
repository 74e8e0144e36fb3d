// Test environment: each test process gets a fresh temporary folder that serves as the
// program directory (the game tree) and as the settings location, and the headless
// settings for video and audio. Set VORN_KEEP_TEST_DIRS=1 to keep the folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_test {

// Native path of the program directory, with a trailing "/".
const std::string& GameDir();
// Native path of a fresh scratch folder outside the game tree.
const std::string& ScratchDir();

// Internal ("\"-separated) full path of a file below the game tree.
std::string GamePath(std::string_view relative);

void WriteFile(const std::string& native_path, std::string_view bytes);
void WriteGameFile(std::string_view relative, std::string_view bytes);
std::string ReadFile(const std::string& native_path);
bool Exists(const std::string& native_path);
void RemoveFile(const std::string& native_path);

// Empties the game tree, for a test that starts clean.
void ClearGameDir();

// The log file's bytes.
std::string ReadLog();

// Collects what goes to the debugger output while it lives.
class DebugCapture {
  public:
    DebugCapture();
    ~DebugCapture();
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

}  // namespace vorn_test
