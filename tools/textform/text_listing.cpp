/*
 * Turns stored values into spellings that the source parsers can read back. The number functions
 * work on raw bit patterns, and a decimal is accepted after a trial read returns the same bits.
 * Text goes through TextQuoter, which tries each double-byte pair as a character and falls back to
 * byte escapes; its cache lives as long as the object, so one quoter serves a whole listing.
 */
#include "tools/textform/text_listing.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text/text.h"

std::string Hex(uint32_t v, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, v);
    return buffer;
}

std::optional<std::string> ShortestFloatSpelling(uint32_t bits) {
    const float f = std::bit_cast<float>(bits);
    if (!std::isfinite(f)) return std::nullopt;
    // Nine significant digits are enough to tell any two floats apart, so the loop tries 1 to 9
    // and keeps the first that survives the trip. For 12.0 one digit gives "1e+01", which reads as
    // 10 and is rejected; two digits give "12".
    for (int precision = 1; precision <= 9; ++precision) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(f));
        std::string text = buffer;
        // Marks a whole number as a float: "12" becomes "12.0", while "1e+01" already has an
        // exponent.
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        float back = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        // Comparing bits rather than values keeps -0.0 apart from 0.0.
        if (ec == std::errc() && end == text.data() + text.size() &&
            std::bit_cast<uint32_t>(back) == bits)
            return text;
    }
    return std::nullopt;
}

std::string FloatBitsSpelling(uint32_t bits) {
    // Just this one NaN pattern is called nan. Another, such as 0x7FC00001, makes
    // ShortestFloatSpelling return nullopt and is written as bits:0x7FC00001.
    if (bits == 0x7FC00000u) return "nan";
    if (bits == 0x7F800000u) return "inf";
    if (bits == 0xFF800000u) return "-inf";
    return ShortestFloatSpelling(bits).value_or("bits:0x" + Hex(bits, 8));
}

std::string HexBytesSpelling(const uint8_t* bytes, size_t count) {
    std::string out = "x\"";
    for (size_t i = 0; i < count; ++i) out += Hex(bytes[i], 2);
    return out + "\"";
}

std::string TextQuoter::Quote(std::string_view bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A lead byte that is the last byte, or whose pair does not convert exactly, drops to the
        // escape below. That consumes one byte, so the following byte is examined afresh.
        if (platform::IsLeadByte(c) && i + 1 < bytes.size()) {
            if (const std::string* utf8 = Character(bytes.substr(i, 2))) {
                out += *utf8;
                i += 2;
                continue;
            }
        }
        out += "\\x" + Hex(c, 2);
        ++i;
    }
    return out + "\"";
}

// Returns the UTF-8 form of a two-byte character, or null when it would not convert back to the
// same pair. Failures are cached too, as empty strings. The pointer refers into the map, whose
// elements stay in place when others are added.
const std::string* TextQuoter::Character(std::string_view pair) {
    auto it = cache_.find(std::string(pair));
    if (it == cache_.end()) {
        std::optional<std::string> utf8 =
            platform::ConvertText(pair, platform::CodePage::Cp936, platform::CodePage::Utf8);
        bool exact = false;
        if (utf8) {
            auto back =
                platform::ConvertText(*utf8, platform::CodePage::Utf8, platform::CodePage::Cp936);
            exact = back && *back == pair;
        }
        it = cache_.emplace(std::string(pair), exact ? *utf8 : std::string()).first;
    }
    return it->second.empty() ? nullptr : &it->second;
}
