/*
 * Breaks one line of a text form into tokens and turns their spellings into values.
 * TokenizeSourceLine decides only where a token ends and which kind it is, so a number token may
 * still be malformed; IsFloatSpelling and ParseIntSpelling judge its text later. String literals
 * are kept as runs of source text and raw bytes until StoredText joins them into the stored
 * encoding. No state is kept between calls, so a string cannot continue on the next line.
 */
#include "tools/textform/source_lexer.h"

#include <cctype>
#include <charconv>

#include "platform/text/text.h"

bool IsIdentStart(char c) {
    // The cast is needed because isalpha is undefined for negative values, which bytes from 0x80
    // up have where char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Tokens found before a fault stay in `out` when this returns false. A character that can begin an
// identifier never becomes punctuation, even if `punctuation` lists it, because that branch is
// tested first.
bool TokenizeSourceLine(std::string_view line, std::string_view punctuation,
                        std::vector<SourceToken>* out, std::string* error) {
    out->clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            break;
        } else if (c == '"') {
            SourceToken t{SourceToken::kString, {}, {}};
            // Joins neighbouring pieces of the same kind, so ab\x81\x40c becomes three segments:
            // "ab", two raw bytes, "c". Source text arrives here byte by byte, and a multi-byte
            // UTF-8 character must end up whole in one segment to be converted.
            auto add = [&](bool raw, std::string_view bytes) {
                if (t.segments.empty() || t.segments.back().raw != raw)
                    t.segments.push_back({raw, {}});
                t.segments.back().bytes += bytes;
            };
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d != '\\') {
                    add(false, std::string_view(&d, 1));
                    ++i;
                    continue;
                }
                // A backslash at the end of the line has nothing to escape; leaving the loop here
                // reports the string as unterminated.
                if (i + 1 >= line.size()) break;
                const char e = line[i + 1];
                i += 2;
                switch (e) {
                    case '\\':
                        add(false, "\\");
                        break;
                    case '"':
                        add(false, "\"");
                        break;
                    case 'n':
                        add(false, "\n");
                        break;
                    case 'r':
                        add(false, "\r");
                        break;
                    case 't':
                        add(false, "\t");
                        break;
                    case 'x': {
                        // i already stands behind the 'x', so the two digits are at i and i + 1. A
                        // line that ends too early counts as a bad digit.
                        const int hi = i < line.size() ? HexDigit(line[i]) : -1;
                        const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
                        if (hi < 0 || lo < 0) {
                            *error = "\\x needs two hex digits";
                            return false;
                        }
                        const char byte = static_cast<char>(hi * 16 + lo);
                        if (byte == 0) {
                            *error = "a text cannot hold a NUL byte";
                            return false;
                        }
                        add(true, std::string_view(&byte, 1));
                        i += 2;
                        break;
                    }
                    default:
                        *error = std::string("unknown escape \\") + e;
                        return false;
                }
            }
            if (!closed) {
                *error = "unterminated string";
                return false;
            }
            out->push_back(std::move(t));
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+') && i + 1 < line.size() &&
                    std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
            size_t j = i + 1;
            // In a hexadecimal number 'e' is a digit and not an exponent, so 0x1e+2 must split
            // into 0x1e and +2, while 1e+2 stays one token.
            const bool hex = line.substr(c == '-' || c == '+' ? i + 1 : i, 2) == "0x" ||
                             line.substr(c == '-' || c == '+' ? i + 1 : i, 2) == "0X";
            while (j < line.size()) {
                const char d = line[j];
                // Takes letters freely, so "12abc" is one token that the number parsers can refuse
                // as a whole, not a number followed by a name.
                if (std::isalnum(static_cast<unsigned char>(d)) || d == '.' || d == '_') {
                    ++j;
                } else if ((d == '+' || d == '-') && !hex &&
                           (line[j - 1] == 'e' || line[j - 1] == 'E')) {
                    ++j;
                } else {
                    break;
                }
            }
            out->push_back({SourceToken::kNumber, std::string(line.substr(i, j - i)), {}});
            i = j;
        } else if (IsIdentStart(c)) {
            size_t j = i + 1;
            while (j < line.size() && IsIdentChar(line[j])) ++j;
            out->push_back({SourceToken::kIdent, std::string(line.substr(i, j - i)), {}});
            i = j;
        } else if (punctuation.find(c) != std::string_view::npos) {
            out->push_back({SourceToken::kPunct, std::string(1, c), {}});
            ++i;
        } else {
            *error = "unexpected character '" + std::string(1, c) + "'";
            // Such a byte is usually just a part of a UTF-8 character and would be unreadable if
            // quoted alone.
            if (static_cast<unsigned char>(c) >= 0x80) *error = "text outside a string";
            return false;
        }
    }
    return true;
}

bool IsFloatSpelling(std::string_view s) {
    std::string_view digits = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? s.substr(1) : s;
    // Without this test the 'E' in 0x1E would pass for an exponent.
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return false;
    return s.find_first_of(".eE") != std::string_view::npos;
}

std::optional<int64_t> ParseIntSpelling(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A prefix counts only with something behind it: a bare "0x" stays decimal and fails at the
    // 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
        s.remove_prefix(2);
    }
    std::string digits;
    // Separators are dropped wherever they stand, so 1_000 reads as 1000 and -0b1_01 as -5.
    for (char c : s)
        if (c != '_') digits += c;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole spelling must be used up, which refuses stray letters, and a second sign fails
    // because the target is unsigned.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    // Exactly 2^40 still passes. The limit also keeps the conversion to int64_t and the negation
    // free of overflow.
    if (value > (uint64_t{1} << 40)) return std::nullopt;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::optional<std::string> StoredText(const SourceToken& token, std::string* bad_run) {
    std::string stored;
    for (const TextSegment& s : token.segments) {
        // Raw bytes skip the conversion, since a lone byte such as 0x81 is not valid UTF-8. An
        // empty literal has no segments and gives an empty string, not nullopt.
        if (s.raw) {
            stored += s.bytes;
            continue;
        }
        auto converted =
            platform::ConvertText(s.bytes, platform::CodePage::Utf8, platform::CodePage::Cp936);
        if (!converted) {
            if (bad_run) *bad_run = s.bytes;
            return std::nullopt;
        }
        stored += *converted;
    }
    return stored;
}
