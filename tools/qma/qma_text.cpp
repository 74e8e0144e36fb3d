/*
 * Converts names and scripts to and from their quoted form. NeedsQmaQuotes decides whether the
 * listing quotes a text, QuoteQmaText writes the quoted form and UnquoteQmaText reads it back. The
 * last two share one test for a double-byte pair, a lead byte and then a byte of at least 40 hex,
 * so they agree on which backslashes and quotes are part of a character.
 */
#include "tools/qma/qma_text.h"

#include <cstdio>

namespace {

bool IsLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool NeedsQmaQuotes(std::string_view text, bool word) {
    // An empty word would vanish from its line and has to be written as ""; an empty rest of a
    // line needs nothing.
    if (text.empty()) return word;
    if (text.front() == '"' || IsBlank(text.front()) || IsBlank(text.back())) return true;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsLead(c) && i + 1 < text.size()) {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F || c == ';' || (word && (c == ' ' || c == '"'))) return true;
    }
    return false;
}

std::string QuoteQmaText(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A pair goes out whole even if its second byte is 5C, the backslash. A lead byte without
        // such a partner falls through to \xHH, and the next byte is then treated on its own.
        if (IsLead(c) && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x40) {
            out += text.substr(i, 2);
            ++i;
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !IsLead(c)) || IsLead(c)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

bool UnquoteQmaText(std::string_view text, size_t* pos, std::string* out, std::string* error) {
    out->clear();
    size_t i = *pos + 1;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (IsLead(c) && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x40) {
            out->append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (c != '\\') {
            *out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A backslash as the last byte has nothing to escape; this leaves the loop and ends in the
        // error for a missing closing quote.
        if (i + 1 >= text.size()) break;
        const char e = text[i + 1];
        switch (e) {
            case '\\':
                *out += '\\';
                break;
            case '"':
                *out += '"';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'x': {
                const int hi = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
                const int lo = i + 3 < text.size() ? HexValue(text[i + 3]) : -1;
                if (hi < 0 || lo < 0) {
                    *error = "\\x takes two hexadecimal digits";
                    return false;
                }
                *out += static_cast<char>(hi * 16 + lo);
                // An escape such as \x41 is four characters long: two are skipped here and two
                // after the switch. Its value is 4 * 16 + 1 = 65.
                i += 2;
                break;
            }
            default:
                *error = std::string("unknown escape \\") + e;
                return false;
        }
        i += 2;
    }
    *error = "a quoted text without its closing quote";
    return false;
}
