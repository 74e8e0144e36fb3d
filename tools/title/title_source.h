// The readable text form of the title tables (README.md): the name and balloon tables of
// 64-byte text records, the page counts, and the item record files of 244-byte records,
// with their writer and the lister that prints a file back in the same form. Building a
// listing gives the same bytes again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TitleTableKind { kNames, kBalloons, kPages, kItems };

// Parses a source file; false with the errors ("file:line: message") appended.
bool BuildTitleTableFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* errors);
bool BuildTitleTable(const std::string& text, const std::string& name, std::vector<uint8_t>* bytes,
                     std::string* errors);

// The kind a file name suggests: "tiName.dat" names, "tiPage.dat" pages, "tiBaloon.dat"
// balloons (letter case ignored), anything else items.
TitleTableKind TitleKindOfFile(const std::string& path);
bool ParseTitleKind(const std::string& text, TitleTableKind* kind);

// The text form of a file's bytes, as that kind.
std::string ListTitleTable(const std::vector<uint8_t>& bytes, TitleTableKind kind);
