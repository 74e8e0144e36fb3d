/*
 * Walks the format once from left to right, copying plain characters and turning each conversion
 * into one checked snprintf call. A conversion is split into flags, width, precision and letter;
 * WantOf maps the letter to the kind of value it needs, Matches compares that kind with the next
 * argument, and ScriptConversionSpec rebuilds the text for the C library. Arguments are taken in
 * order through one index, which moves on even when a conversion is refused, so later conversions
 * stay lined up with theirs. The length limit is tested before each step and enforced by a cut at
 * the end.
 */
#include "shell/adventure/native_commands_format.h"

#include <cstdio>
#include <cstring>

#include "platform/text/text.h"
#include "shell/adventure/native_commands_format_internal.h"
#include "shell/script/scr_value.h"

namespace {

// The C type a conversion letter reads. None marks a letter that is copied instead of performed.
enum class Want { Integer, Unsigned, Char, Float, Text, None };

Want WantOf(char conversion) {
    switch (conversion) {
        case 'd':
        case 'i':
            return Want::Integer;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            return Want::Unsigned;
        case 'c':
            return Want::Char;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return Want::Float;
        case 's':
            return Want::Text;
        default:
            return Want::None;
    }
}

// Integer, Unsigned and Char accept every kind but float and text, because those values are read
// through AsU32 or AsU8.
bool Matches(Want want, const ScrValue& v) {
    switch (want) {
        case Want::Float:
            return v.kind == kScrFloat;
        case Want::Text:
            return v.kind == kScrString;
        case Want::Integer:
        case Want::Unsigned:
        case Want::Char:
            return v.kind != kScrFloat && v.kind != kScrString;
        default:
            return false;
    }
}

// The flags the C library defines for a conversion; the others are dropped ("%#s", "%0c"
// and "%+x" are undefined there). '0' with an integer precision is defined (ignored).
const char* FlagsFor(char conversion) {
    switch (WantOf(conversion)) {
        case Want::Integer:
            return "-+ 0";
        case Want::Unsigned:
            return conversion == 'u' ? "-0" : "-#0";
        case Want::Float:
            return "-+ #0";
        default:  // c and s
            return "-";
    }
}

// Widths and precisions beyond the result's size only waste memory.
constexpr int kMaxField = static_cast<int>(kScriptFormatMax);

}  // namespace

std::string ScriptConversionSpec(std::string_view flags, std::string_view width,
                                 std::string_view precision, char conversion) {
    std::string spec = "%";
    // The duplicate search sees only '%' and the flags kept so far, since the width comes later; a
    // 0 in the width cannot be taken for a flag. Flags "0-0", width "5", precision ".2" and 'd'
    // give "%0-5.2d".
    for (char flag : flags)
        if (std::strchr(FlagsFor(conversion), flag) && spec.find(flag) == std::string::npos)
            spec.push_back(flag);
    spec += width;
    if (WantOf(conversion) != Want::Char) spec += precision;  // undefined for %c
    spec.push_back(conversion);
    return spec;
}

std::string FormatScriptText(const char* format, ScrArgs args) {
    std::string out;
    const std::string_view f = format ? format : "";
    size_t next_arg = 0;
    size_t i = 0;
    // One step may run past the limit, so the text can be too long when the loop ends; the cut
    // below deals with that.
    while (i < f.size() && out.size() < kScriptFormatMax) {
        // A character of several bytes is copied whole, so none of its bytes is examined as the
        // start of a conversion.
        const size_t cl = platform::CharLength(f, i);
        if (cl != 1 || f[i] != '%') {
            out.append(f.substr(i, cl));
            i += cl;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        const size_t start = i++;
        std::string flags, field;
        while (i < f.size() && std::strchr("-+ #0", f[i])) flags.push_back(f[i++]);
        bool valid = true;
        // Reads digits at i and stops at the first other character. Above kMaxField the value is
        // pinned there and the conversion marked invalid, but the digits are still consumed:
        // "99999" is pinned at 9999 and again at 40969, so value cannot overflow. A star is
        // consumed and counts as 0.
        auto number = [&](bool* star) {
            int value = 0;
            *star = i < f.size() && f[i] == '*';
            if (*star) {
                ++i;
                return 0;
            }
            while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                value = value * 10 + (f[i++] - '0');
                if (value > kMaxField) {
                    valid = false;
                    value = kMaxField;
                }
            }
            return value;
        };
        bool star = false;
        const size_t width_at = i;
        const int width = number(&star);
        if (star) valid = false;
        // Stays empty when no width was written. Leading zeros were already taken as flags: "%05d"
        // arrives here with flag 0 and width 5.
        if (i > width_at && !star) field += std::to_string(width);
        std::string precision;
        if (i < f.size() && f[i] == '.') {
            ++i;
            const int digits = number(&star);
            if (star) valid = false;
            // A point without digits becomes ".0", which means the same to the C library.
            precision = "." + std::to_string(digits);
        }
        while (i < f.size() && std::strchr("hlLqjzt", f[i])) ++i;
        // A format that ends inside a conversion gives NUL, which WantOf maps to None, so the
        // unfinished text is copied.
        const char conversion = i < f.size() ? f[i++] : '\0';
        const Want want = WantOf(conversion);
        const std::string_view written = f.substr(start, i - start);
        // %n and %p use up an argument though they are not performed; an unknown letter uses none.
        const bool takes_argument = want != Want::None || conversion == 'n' || conversion == 'p';
        const ScrValue* arg = takes_argument && next_arg < args.size() ? args[next_arg] : nullptr;
        if (arg) ++next_arg;
        if (want == Want::None) {
            out.append(written);  // %n, %p and unknown conversions are not performed
            continue;
        }
        // The argument has already been consumed. "%s %d" with the values 7 and 8 gives "%s 8".
        if (!valid || !arg || !Matches(want, *arg)) {
            out.append(written);
            continue;
        }
        const std::string spec = ScriptConversionSpec(flags, field, precision, conversion);
        std::string piece(kScriptFormatMax + 64, '\0');
        int n = 0;
        // The rebuilt conversion has no length modifier, so each value is cast to exactly the type
        // the C library then reads: int, unsigned or double.
        switch (want) {
            case Want::Integer:
                n = std::snprintf(piece.data(), piece.size(), spec.c_str(),
                                  static_cast<int32_t>(arg->AsU32()));
                break;
            case Want::Unsigned:
                n = std::snprintf(piece.data(), piece.size(), spec.c_str(), arg->AsU32());
                break;
            case Want::Char:
                n = std::snprintf(piece.data(), piece.size(), spec.c_str(),
                                  static_cast<int>(arg->AsU8()));
                break;
            case Want::Float:
                n = std::snprintf(piece.data(), piece.size(), spec.c_str(),
                                  static_cast<double>(arg->AsFloat()));
                break;
            case Want::Text:
                n = std::snprintf(piece.data(), piece.size(), spec.c_str(), arg->text.c_str());
                break;
            case Want::None:
                break;
        }
        // snprintf returns the length the full text would have had, which a long %s can push past
        // the buffer; the minimum limits the append to the bytes written, without the NUL. An
        // error is negative and adds nothing.
        if (n > 0)
            out.append(piece.data(), std::min<size_t>(static_cast<size_t>(n), piece.size() - 1));
    }
    // Cut to the limit without splitting a double-byte character.
    if (out.size() > kScriptFormatMax - 1) {
        // Character boundaries can be found only by walking from the start. With the limit at 4095
        // bytes, a two-byte character starting at 4094 would end at 4096, so the text is cut to
        // 4094.
        size_t keep = 0;
        for (size_t k = 0; k < out.size(); k += platform::CharLength(out, k)) {
            if (k + platform::CharLength(out, k) > kScriptFormatMax - 1) break;
            keep = k + platform::CharLength(out, k);
        }
        out.resize(keep);
    }
    return out;
}
