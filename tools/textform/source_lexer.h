// The line lexer of our readable text forms (scripts, tables, command scripts): identifiers,
// numbers, string literals and one-character punctuation, with ';' starting a comment.
// String literals are UTF-8 in the source and are stored as GB2312 (code page 936); the
// escapes \" \\ \n \r \t and \xHH (a raw byte, stored as it is) are understood.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A string literal: runs of source text (UTF-8, converted when stored) and raw bytes
// written as \xHH (stored as they are).
struct TextSegment {
    bool raw;
    std::string bytes;
};

struct SourceToken {
    enum Kind { kIdent, kNumber, kString, kPunct } kind;
    std::string text;  // spelling; the character of a punctuation token
    std::vector<TextSegment> segments;
};

// Identifiers begin with a letter, '_', '.' or '$' and go on with those and digits.
bool IsIdentStart(char c);
bool IsIdentChar(char c);
// 0-15 for a hexadecimal digit, else -1.
int HexDigit(char c);

// Splits one line into tokens; `punctuation` lists the characters that are tokens of their
// own. A number begins with a digit, or a sign followed by one. False with the reason.
bool TokenizeSourceLine(std::string_view line, std::string_view punctuation,
                        std::vector<SourceToken>* out, std::string* error);

// A number spelled with a point or an exponent (not a hexadecimal one).
bool IsFloatSpelling(std::string_view s);
// Decimal, 0x hexadecimal or 0b binary, with an optional sign and '_' separators; nullopt
// for anything else and beyond 2^40.
std::optional<int64_t> ParseIntSpelling(std::string_view s);

// The bytes a string literal stores: its source runs converted to code page 936. Nullopt,
// with the run that has no GB2312 form in `bad_run`, when one cannot be converted.
std::optional<std::string> StoredText(const SourceToken& token, std::string* bad_run);
