// Code-page helpers. Game texts stay GB2312/CP936 bytes inside the system; they are
// converted only at the platform edge (glyph lookup, UI, terminal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Lead byte of a CP936 double-byte character. The trail byte may be any of 0x40..0xFE,
// so it can look like "\" (0x5C): scanners step over a double-byte character whole.
constexpr bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// Length in bytes of the character at text[i] (1 or 2; 1 at the end of the text).
inline size_t CharLength(std::string_view text, size_t i) {
    return (i + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[i])) &&
            text[i + 1] != '\0')
               ? 2
               : 1;
}

enum class CodePage { Cp936, Cp932, Utf8 };

// Converts between code pages with iconv; std::nullopt when the text holds bytes that are
// invalid in the source code page.
std::optional<std::string> ConvertText(std::string_view text, CodePage from, CodePage to);

// Convenience for the edge: invalid bytes become U+FFFD instead of failing.
std::string Cp936ToUtf8(std::string_view text);
std::string Utf8ToCp936(std::string_view text);

// ASCII-only case folding, as the system's multibyte comparisons do.
constexpr unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Case-insensitive comparison of multibyte strings: ASCII letters compare without case, a
// double-byte character compares as one unit (lead << 8 | trail). Returns <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b);

// The same order for NUL-terminated texts, with a fast path for ASCII (archive lookups run
// it a dozen times a file).
inline int CompareNoCase(const char* a, const char* b) {
    auto p = reinterpret_cast<const unsigned char*>(a);
    auto q = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        unsigned ca = *p, cb = *q;
        if (ca < 0x81 && cb < 0x81) {
            ca = FoldAscii(static_cast<unsigned char>(ca));
            cb = FoldAscii(static_cast<unsigned char>(cb));
            if (ca != cb) return ca < cb ? -1 : 1;
            if (ca == 0) return 0;
            ++p;
            ++q;
            continue;
        }
        size_t la = 1, lb = 1;
        if (IsLeadByte(static_cast<unsigned char>(ca)) && p[1]) {
            ca = ca << 8 | p[1];
            la = 2;
        } else {
            ca = FoldAscii(static_cast<unsigned char>(ca));
        }
        if (IsLeadByte(static_cast<unsigned char>(cb)) && q[1]) {
            cb = cb << 8 | q[1];
            lb = 2;
        } else {
            cb = FoldAscii(static_cast<unsigned char>(cb));
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        p += la;
        q += lb;
    }
}

}  // namespace platform
