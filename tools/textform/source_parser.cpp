/*
 * Drives a line-based text form: ParseText tokenizes each line and hands it to Statement, which
 * can read its operands through the typed readers here. They share tokens_ and the position at_,
 * which Accept and successful reads move forward. Faults are collected through Error instead of
 * stopping at the first, and error_count_ runs on across included files. Include calls ParseText
 * again from within a statement, so the current line, file name and position have to be saved and
 * put back around it.
 */
#include "tools/textform/source_parser.h"

#include <bit>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr int kMaxIncludeDepth = 16;
// Bounds both the messages written and the work done: ParseText stops taking lines once this many
// errors are counted.
constexpr int kMaxErrors = 50;

// IEEE single-precision bit patterns, kept as integers because FloatBits returns bits, not a
// float.
constexpr uint32_t kQuietNan = 0x7FC00000u, kPlusInf = 0x7F800000u, kMinusInf = 0xFF800000u;

}  // namespace

bool SourceParser::ParseText(std::string_view text, const std::string& file_name, int depth) {
    // An include runs this function inside itself. Include resolves names against file_, so
    // without the restore a second include in the outer file would be looked up in the first one's
    // directory.
    const std::string saved_file = file_;
    const int saved_line = line_;
    file_ = file_name;
    line_ = 0;
    size_t pos = 0;
    // With <= even an empty text, or the end after a last newline, is handled as one empty line;
    // the break below ends the loop there.
    while (pos <= text.size() && error_count_ < kMaxErrors) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        ++line_;
        std::string error;
        if (!TokenizeSourceLine(text.substr(pos, end - pos), punctuation_, &tokens_, &error)) {
            Error(error);
        } else if (!tokens_.empty()) {
            // Token 0 is passed to Statement itself, so reading goes on with the token after it.
            at_ = 1;
            Statement(tokens_[0], depth);
        }
        if (end == text.size()) break;
        pos = end + 1;
    }
    file_ = saved_file;
    line_ = saved_line;
    // The count is the parser's total, so one earlier error makes later calls return false as
    // well.
    return error_count_ == 0;
}

bool SourceParser::ParseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *errors_ += path + ": cannot read the file\n";
        ++error_count_;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseText(text.str(), path);
}

// Loads one line without running Statement. A fault or an empty line gives false with no message,
// but the former tokens are gone either way.
bool SourceParser::SetLine(std::string_view line) {
    std::string error;
    if (!TokenizeSourceLine(line, punctuation_, &tokens_, &error) || tokens_.empty()) return false;
    at_ = 1;
    return true;
}

// The result is false every time, so a caller can report and fail in one return statement.
bool SourceParser::Error(const std::string& message) {
    return ErrorAt(Where(), message);
}

bool SourceParser::ErrorAt(const std::string& where, const std::string& message) {
    if (error_count_ < kMaxErrors) *errors_ += where + ": " + message + "\n";
    // Counted even when the message is dropped, so the parse still fails.
    ++error_count_;
    return false;
}

bool SourceParser::IsPunct(char c) const {
    return Peek() && Peek()->kind == SourceToken::kPunct && Peek()->text[0] == c;
}

bool SourceParser::Accept(char c) {
    if (!IsPunct(c)) return false;
    ++at_;
    return true;
}

bool SourceParser::IsIdent(const char* text) const {
    return Peek() && Peek()->kind == SourceToken::kIdent && Peek()->text == text;
}

std::string SourceParser::Found() const {
    if (!Peek()) return ", found the end of the line";
    // A string token carries its content in segments and leaves `text` empty, so it is named by
    // kind.
    return Peek()->kind == SourceToken::kString ? ", found a string"
                                                : ", found '" + Peek()->text + "'";
}

// Moves on only after success; a refused token stays current.
std::optional<int64_t> SourceParser::Integer(const std::string& what, int64_t low, int64_t high) {
    const SourceToken* t = Peek();
    if (!t || t->kind != SourceToken::kNumber || IsFloatSpelling(t->text)) {
        Error("expected " + what + Found());
        return std::nullopt;
    }
    const std::optional<int64_t> v = ParseIntSpelling(t->text);
    if (!v || *v < low || *v > high) {
        Error(t->text + " is out of range for " + what);
        return std::nullopt;
    }
    ++at_;
    return v;
}

std::optional<uint32_t> SourceParser::Word(const std::string& what) {
    // Takes signed and unsigned spellings of a word: -1 and 4294967295 both give 0xFFFFFFFF.
    const auto v = Integer(what, INT32_MIN, UINT32_MAX);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

std::optional<uint32_t> SourceParser::FloatBits(const std::string& what) {
    if (IsIdent("nan") || IsIdent("inf")) {
        const bool nan = Peek()->text == "nan";
        ++at_;
        return nan ? kQuietNan : kPlusInf;
    }
    // The lexer joins a sign only to a digit, so "-inf" arrives as two tokens, which needs '-'
    // among the punctuation characters.
    if (IsPunct('-') && PeekAt(1) && PeekAt(1)->text == "inf") {
        at_ += 2;
        return kMinusInf;
    }
    // Lets a source state a pattern that decimal spelling cannot, such as a NaN other than the one
    // "nan" gives.
    if (IsIdent("bits")) {
        ++at_;
        if (!Accept(':')) {
            Error("expected bits:0xHHHHHHHH" + Found());
            return std::nullopt;
        }
        return Word("the float's bits");
    }
    const SourceToken* t = Peek();
    if (t && t->kind == SourceToken::kNumber) {
        const char* begin = t->text.data();
        const char* end = begin + t->text.size();
        // from_chars accepts a leading '-' but not a '+'.
        if (*begin == '+') ++begin;
        float value = 0;
        auto [stop, ec] = std::from_chars(begin, end, value);
        // The whole token must be read: "2" gives 0x40000000, but "0x10" stops at the 'x' and is
        // refused, as is 1e50 for its range.
        if (ec == std::errc() && stop == end) {
            ++at_;
            return std::bit_cast<uint32_t>(value);
        }
        Error(t->text + " is not a float within range for " + what);
        return std::nullopt;
    }
    Error("expected " + what + Found());
    return std::nullopt;
}

bool SourceParser::IsHexLiteral() const {
    return IsIdent("x") && PeekAt(1) && PeekAt(1)->kind == SourceToken::kString;
}

std::optional<std::vector<uint8_t>> SourceParser::HexLiteral(const std::string& what) {
    if (!IsHexLiteral()) {
        Error("expected " + what + " as x\"hex digits\"" + Found());
        return std::nullopt;
    }
    std::string digits;
    for (const TextSegment& s : PeekAt(1)->segments) digits += s.bytes;
    // Both tokens are passed before the digits are checked, so a bad literal is consumed too.
    at_ += 2;
    std::vector<uint8_t> bytes;
    // Holds the first digit of a pair, -1 when none is waiting. Spaces are skipped even inside a
    // pair, so "1 2AB" gives 0x12 and 0xAB.
    int high = -1;
    for (char c : digits) {
        if (c == ' ') continue;
        const int d = HexDigit(c);
        if (d < 0) {
            Error(what + " holds '" + std::string(1, c) + "', not a hex digit");
            return std::nullopt;
        }
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) {
        Error(what + " has an odd number of hex digits");
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> SourceParser::Text(const std::string& what) {
    const SourceToken* t = Peek();
    if (!t || t->kind != SourceToken::kString) {
        Error("expected " + what + " in double quotes" + Found());
        return std::nullopt;
    }
    // The token counts as read even if its text cannot be converted.
    ++at_;
    std::string bad;
    std::optional<std::string> text = StoredText(*t, &bad);
    if (!text) Error(what + " \"" + bad + "\" cannot be stored as GB2312");
    return text;
}

void SourceParser::Include(int depth) {
    const SourceToken* t = Peek();
    if (!t || t->kind != SourceToken::kString) {
        Error("expected a file name in double quotes" + Found());
        return;
    }
    std::string name;
    // The name keeps its source bytes; unlike Text, this does not convert them to code page 936.
    for (const TextSegment& s : t->segments) name += s.bytes;
    ++at_;
    // Also ends a file that includes itself, which would otherwise recurse without limit.
    if (depth >= kMaxIncludeDepth) {
        Error("includes nest deeper than " + std::to_string(kMaxIncludeDepth));
        return;
    }
    // Relative to the including file: "lib/a" in "scripts/main" opens "scripts/lib/a". An absolute
    // name replaces the directory.
    const std::filesystem::path path = std::filesystem::path(file_).parent_path() / name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Error("cannot read " + path.string());
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // ParseText overwrites tokens_ and at_ for each line it reads. Putting them back lets the
    // caller go on behind the file name on its own line.
    const std::vector<SourceToken> saved_tokens = tokens_;
    const size_t saved_at = at_;
    ParseText(text.str(), path.string(), depth + 1);
    tokens_ = saved_tokens;
    at_ = saved_at;
}
