// The quoted words of the sprite-animation text form: a name or a script that a plain word
// or the rest of a line cannot hold (blanks where they would be lost, ";", a leading '"',
// control characters) is written in double quotes with the escapes \\ \" \n \r \t and \xHH.
// A double-byte character stands whole inside quotes: its second byte may be a backslash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether the text needs quotes as one word (`word`) or as the rest of a line.
bool NeedsQmaQuotes(std::string_view text, bool word);
std::string QuoteQmaText(std::string_view text);
// Reads the quoted text that starts at text[*pos] (a '"'); on success *pos is past the
// closing quote. False with the reason in `error`.
bool UnquoteQmaText(std::string_view text, size_t* pos, std::string* out, std::string* error);
