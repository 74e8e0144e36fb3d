// The script assembler: the readable text form of a scenario script (see README.md) to a
// compiled "SCR " file. Texts are written in UTF-8 and stored as GB2312 (code page 936).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Assembles `source`. `file_name` names it in messages and anchors ".include" paths. Every
// error is appended to `errors` as a line "file:line: message"; false when there was one.
bool AssembleScr(std::string_view source, const std::string& file_name, std::vector<uint8_t>* out,
                 std::string* errors);

// The same for a source file read from disk.
bool AssembleScrFile(const std::string& path, std::vector<uint8_t>* out, std::string* errors);
