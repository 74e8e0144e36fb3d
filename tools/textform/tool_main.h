// What the build and list programs of our text forms share: reading and writing whole files
// and the shape of a build program's command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// False (with a message on standard error naming `program`) when the file cannot be read
// or written.
bool ReadWholeBinaryFile(const char* program, const std::string& path, std::vector<uint8_t>* bytes);
bool WriteWholeBinaryFile(const char* program, const std::string& path,
                          const std::vector<uint8_t>& bytes);

// main() of "<program> <source.txt> [-o] <file.dat>": `build` turns the source file into
// the file's bytes or appends its errors. 0 on success, 1 on errors, 2 on a wrong command
// line.
int RunBuildProgram(int argc, char** argv, const char* program,
                    const std::function<bool(const std::string& source, std::vector<uint8_t>* bytes,
                                             std::string* errors)>& build);
