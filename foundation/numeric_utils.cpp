// Index of this file:
// [SECTION] Helpers
// [SECTION] Rounding and arithmetic
// [SECTION] Number texts
// [SECTION] Integers
// [SECTION] Floats
// [SECTION] Formatting
#include "foundation/numeric_utils.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/input/input.h"
#include "platform/text/text.h"

// ---------------------------------------------------------------------------------------
// [SECTION] Helpers

namespace {

// Truncation through a 64-bit integer. Anything the integer cannot hold (NaN, infinities,
// magnitudes of 2^63 and more) is whole or NaN already, so it passes through instead of
// taking the undefined conversion.
double Truncate64(double x) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!(std::fabs(x) < kLimit)) return x;
    return static_cast<double>(static_cast<int64_t>(x));
}

// For -2.5 this truncates -3.5 to -3, and for -2.0 it truncates -3.0 to -3 as well. A negative
// whole number thus lies 1 above its result, while a negative half lies exactly 0.5 above; the
// half tests of the rounding functions rely on that.
double FloorOf(double x) {
    return x < 0 ? Truncate64(x - 1.0) : Truncate64(x);
}

double SignOf(double x) {
    return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

int DigitValue(char c, int radix) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    // A digit too large for the radix becomes -1, as '9' does in radix 2. The terminating zero
    // gives -1 too, which ends the digit loops.
    return value < radix ? value : -1;
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

// End of the run of single-byte characters from p: the terminating zero or the first lead
// byte, whichever comes first. Every later read stays below or at this point.
const char* RunEnd(const char* p) {
    while (*p != '\0' && !platform::IsLeadByte(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Index i must mean the same number here and in kSpecialValues: ScanFloatParts finds the index by
// text, and ParseFloat fetches the value by that index.
constexpr TextSpan kSpecialTexts[kSpecialNumberCount + 1] = {
    TextSpan(nullptr), TextSpan("1.#QNAN"), TextSpan("-1.#IND"), TextSpan("1.#INF"),
    TextSpan("-1.#INF")};

constexpr float kSpecialValues[kSpecialNumberCount + 1] = {
    0.0f, std::bit_cast<float>(0x7FC00000u), std::bit_cast<float>(0xFFC00000u),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

// What ScanFloat found, for ParseFloat to convert without scanning a second time.
struct FloatParts {
    // For a special text this is its first character, sign included, and `negative` stays false
    // because the table value carries the sign.
    const char* first_digit = nullptr;
    int special = 0;
    bool negative = false;
    const char* int_begin = nullptr;
    const char* int_end = nullptr;
    const char* frac_begin = nullptr;
    const char* frac_end = nullptr;
    bool has_exponent = false;
    bool exponent_negative = false;
    const char* exp_begin = nullptr;
    const char* exp_end = nullptr;
};

// Walks p once over the text and records ranges into it without copying. " -12.5e3x" gives the
// ranges 12, 5 and 3 when not strict, and fails when strict because of the x. After a failure
// `parts` may be partly filled and must not be used.
bool ScanFloatParts(const char* text, bool strict, FloatParts* parts) {
    if (!text) return false;
    const char* p = SkipBlanks(text);
    const char* end = RunEnd(p);
    if (p == end) return false;

    const auto run_length = end - p;
    // Special texts are tried before digits: otherwise a scan that is not strict would take
    // "1.#INF" as the number 1 and stop at '#'.
    for (int i = 1; i <= kSpecialNumberCount; ++i) {
        const TextSpan& special = kSpecialTexts[i];
        const bool fits = strict ? run_length == special.length : run_length >= special.length;
        if (fits && std::memcmp(p, special.text, special.length) == 0) {
            parts->special = i;
            parts->first_digit = p;
            return true;
        }
    }

    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        parts->negative = true;
        ++p;
    }
    parts->int_begin = p;
    while (p < end && IsDecimalDigit(*p)) ++p;
    parts->int_end = p;
    parts->frac_begin = parts->frac_end = p;
    if (p < end && *p == '.') {
        parts->frac_begin = ++p;
        while (p < end && IsDecimalDigit(*p)) ++p;
        parts->frac_end = p;
    }
    if (parts->int_begin != parts->int_end) {
        parts->first_digit = parts->int_begin;
    } else if (parts->frac_begin != parts->frac_end) {
        parts->first_digit = parts->frac_begin;
    } else {
        return false;
    }

    if (p < end && (*p == 'd' || *p == 'D' || *p == 'e' || *p == 'E')) {
        // q looks ahead, and p follows only once a digit is found. In "2e+" p stays on the e, so
        // the lenient scan yields 2 and the strict one fails below.
        const char* q = p + 1;
        bool exponent_negative = false;
        if (q < end && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
        if (q < end && IsDecimalDigit(*q)) {
            parts->has_exponent = true;
            parts->exponent_negative = exponent_negative;
            parts->exp_begin = q;
            while (q < end && IsDecimalDigit(*q)) ++q;
            parts->exp_end = q;
            p = q;
        }
    }
    if (strict && *p != '\0' && !IsBlank(*p)) return false;
    return true;
}

// Decimal exponent of the leading significant digit, to tell overflow from underflow.
int64_t LeadingExponent(const FloatParts& parts, int64_t exponent) {
    // In "123" the 1 stands three places before int_end, which gives exponent + 2; in "0.001" it
    // stands two places after frac_begin, which gives exponent - 3.
    for (const char* p = parts.int_begin; p < parts.int_end; ++p) {
        if (*p != '0') return exponent + (parts.int_end - p) - 1;
    }
    for (const char* p = parts.frac_begin; p < parts.frac_end; ++p) {
        if (*p != '0') return exponent - (p - parts.frac_begin) - 1;
    }
    return 0;
}

double ConvertFloatParts(const FloatParts& parts) {
    // Exponents beyond any double are capped; the digits cannot make up for them.
    constexpr int64_t kExponentCap = 999999999;
    int64_t exponent = 0;
    if (parts.has_exponent) {
        for (const char* p = parts.exp_begin; p < parts.exp_end; ++p) {
            exponent = exponent * 10 + (*p - '0');
            // Capping after each digit keeps the next multiplication by ten far inside 64 bits,
            // however long the digit run is.
            if (exponent > kExponentCap) exponent = kExponentCap;
        }
        if (parts.exponent_negative) exponent = -exponent;
    }
    // The number is rebuilt because from_chars takes no leading plus and no d as exponent letter:
    // "+.5D+3" becomes "0.5e3", which is 500.
    std::string normal;
    if (parts.negative) normal += '-';
    if (parts.int_begin == parts.int_end) {
        normal += '0';
    } else {
        normal.append(parts.int_begin, parts.int_end);
    }
    if (parts.frac_begin != parts.frac_end) {
        normal += '.';
        normal.append(parts.frac_begin, parts.frac_end);
    }
    if (exponent != 0) {
        normal += 'e';
        normal += std::to_string(exponent);
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value,
                                     std::chars_format::general);
    (void)ptr;
    // from_chars reports overflow and underflow with the same code, so the leading exponent
    // decides: "1e400" gives 400 and infinity, "1e-400" gives -400 and zero. The sign is put back
    // afterwards, so a negative underflow ends as -0.0.
    if (ec == std::errc::result_out_of_range) {
        value = LeadingExponent(parts, exponent) > 0 ? HUGE_VAL : 0.0;
        if (parts.negative) value = -value;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Rounding and arithmetic

float Sign(float x) {
    return static_cast<float>(SignOf(x));
}

float Floor(float x) {
    return static_cast<float>(FloorOf(x));
}

float Trunc(float x) {
    return static_cast<float>(Truncate64(x));
}

float RoundHalfUpOf(const float& value) {
    const double x = value;
    const double f = FloorOf(x);
    // Halves are settled before the general formula, which does not suit negative ones: -2.5 + 0.5
    // is -2.0, and FloorOf(-2.0) is -3 where -2 is wanted.
    if (x - f == 0.5) return static_cast<float>(f + 1.0);
    return static_cast<float>(FloorOf(x + 0.5));
}

float RoundHalfAwayOf(const float& value) {
    const double x = value;
    const double f = FloorOf(x);
    if (x - f != 0.5) return static_cast<float>(Truncate64(x >= 0 ? x + 0.5 : x - 0.5));
    if (x >= 0) return static_cast<float>(f + 1.0);
    return static_cast<float>(Truncate64(x) + SignOf(x));
}

float RoundHalfEvenOf(const float& value) {
    const double x = value;
    // Halves first go away from zero, and an odd result is then pulled back by one: 2.5 gives 3
    // and then 2, 3.5 gives 4 and stays, -2.5 gives -3 and then -2.
    const double r = Truncate64(x >= 0 ? x + 0.5 : x - 0.5);
    if (x - FloorOf(x) != 0.5) return static_cast<float>(r);
    // An exact half of a float lies well inside the 64-bit range.
    if (static_cast<int64_t>(r) & 1) return static_cast<float>(x >= 0 ? r - 1.0 : r + 1.0);
    return static_cast<float>(r);
}

bool IsNaN(const float& x) {
    return std::isnan(x);
}

double Hypot(const float& a, const float& b) {
    return std::hypot<double>(a, b);
}

float WrapRange(float x, float a, float b) {
    if (std::isnan(x) || std::isnan(a) || std::isnan(b))
        return std::numeric_limits<float>::quiet_NaN();
    const float lo = b < a ? b : a;
    const float hi = b < a ? a : b;
    // A value already in range comes back unchanged. This must precede the infinity test, or a
    // finite x inside a range with an infinite bound would become NaN.
    if (x >= lo && x < hi) return x;
    const float span = hi - lo;
    if (span == 0) return lo;
    if (std::isinf(x) || std::isinf(lo) || std::isinf(hi)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    // A finite range whose float span overflows still has a double one.
    const double width = std::isinf(span) ? static_cast<double>(hi) - lo : span;
    // The remainder is exact, so the result equals stepping span by span at any distance.
    double offset = std::fmod(static_cast<double>(x) - lo, width);
    // fmod takes the sign of its first argument. For -30 in [0, 360) the offset is -30 and becomes
    // 330; for 190 in [-180, 180) it is 370 mod 360 = 10, which gives -170.
    if (offset < 0) offset += width;
    const float result = static_cast<float>(lo + offset);
    // Rounding may land on hi itself, which is lo again.
    return result >= hi ? lo : result;
}

int32_t TruncToInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (x >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(x);
}

int32_t PowerOfTwo(int n) {
    if (n < 0) return 0;
    if (n >= 31) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::pow(2.0, n));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Number texts

const TextSpan& SpecialNumberText(int index) {
    // An index outside 1 to 4 falls back to entry 0, so the caller gets a span with a null pointer
    // and length 0.
    return kSpecialTexts[(index >= 1 && index <= kSpecialNumberCount) ? index : 0];
}

float SpecialNumberValue(int index) {
    return kSpecialValues[(index >= 1 && index <= kSpecialNumberCount) ? index : 0];
}

int ClassifyNumberChar(const char* p, const char* end) {
    if (!p) return -10;
    if ((end && p >= end) || *p == '\0') return 0;
    const auto c = static_cast<unsigned char>(*p);
    if (platform::IsLeadByte(c)) return -9;
    switch (c) {
        case ' ':
        case '\t':
            return 2;
        case '+':
            return 3;
        case '-':
            return 4;
        case '.':
            return 5;
        case 'd':
        case 'D':
        case 'e':
        case 'E':
            return 6;
        case '0':
            return 7;
        case 'b':
        case 'B':
            return 8;
        case 'x':
        case 'X':
            return 9;
        default:
            // The digits 1 to 9 land here together with every unlisted character; only 0 has a
            // class of its own.
            return 1;
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Integers

const char* ScanInteger(const char* text, bool strict, bool* negative, int* radix) {
    // The outputs are reset first and written again only on success, so each failing return leaves
    // them false and 0.
    if (negative) *negative = false;
    if (radix) *radix = 0;
    if (!text) return nullptr;
    const char* p = SkipBlanks(text);
    const char* end = RunEnd(p);
    if (p == end) return nullptr;

    bool is_negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        is_negative = true;
        ++p;
    }
    if (p == end) return nullptr;

    int base = 10;
    // Once a prefix is seen the base is fixed: "0x" and "0b2" are rejected even when not strict,
    // not read as 0. A leading zero without such a letter stays decimal, so "012" is 12.
    if (*p == '0' && p + 1 < end) {
        if (p[1] == 'b' || p[1] == 'B') {
            base = 2;
            p += 2;
        } else if (p[1] == 'x' || p[1] == 'X') {
            base = 16;
            p += 2;
        }
    }
    if (p == end) return nullptr;
    const char* first = p;
    while (p < end && DigitValue(*p, base) >= 0) ++p;
    if (p == first) return nullptr;
    if (strict && *p != '\0' && !IsBlank(*p)) return nullptr;

    if (negative) *negative = is_negative;
    if (radix) *radix = base;
    return first;
}

bool IsIntegerText(const char* text, bool strict) {
    return ScanInteger(text, strict) != nullptr;
}

int64_t ParseInteger(const char* text, bool strict, bool* error) {
    bool negative = false;
    int radix = 0;
    const char* p = ScanInteger(text, strict, &negative, &radix);
    if (error) *error = p == nullptr;
    if (!p) return 0;
    // Unsigned, so that overlong digit strings wrap instead of overflowing.
    uint64_t value = 0;
    // The loop starts past sign and prefix and needs no end pointer, since neither the terminating
    // zero nor a lead byte is a digit. "-0x1F" gives 1 * 16 + 15 = 31, then -31.
    for (int digit; (digit = DigitValue(*p, radix)) >= 0; ++p) {
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    }
    // Negating while unsigned also covers the lowest value: for "-9223372036854775808", 0 - 2^63
    // wraps to 2^63, which converts to the int64_t minimum.
    if (negative) value = 0 - value;
    return static_cast<int64_t>(value);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Floats

const char* ScanFloat(const char* text, bool strict, bool* negative, int* special) {
    if (negative) *negative = false;
    if (special) *special = 0;
    FloatParts parts;
    if (!ScanFloatParts(text, strict, &parts)) return nullptr;
    if (negative) *negative = parts.negative;
    if (special) *special = parts.special;
    return parts.first_digit;
}

bool IsFloatText(const char* text, bool strict) {
    return ScanFloat(text, strict) != nullptr;
}

double ParseFloat(const char* text, bool strict, bool* error) {
    FloatParts parts;
    const bool ok = ScanFloatParts(text, strict, &parts);
    if (error) *error = !ok;
    if (!ok) return 0.0;
    // Special texts leave before the conversion because their digit ranges were never filled.
    if (parts.special != 0) return SpecialNumberValue(parts.special);
    return ConvertFloatParts(parts);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Formatting

std::string FormatGeneral(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-1.#IND" : "1.#QNAN";
    if (std::isinf(value)) return value < 0 ? "-1.#INF" : "1.#INF";
    const int digits_wanted = precision <= 0 ? 1 : precision;

    // The library rounded a 17-digit decimal form of the value half up to the precision.
    constexpr int kFormDigits = 17;
    std::string digits;
    int exponent = 0;
    if (value != 0) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, kFormDigits - 1);
        // The buffer holds one digit, the point at index 1, sixteen more digits, then the e and a
        // signed exponent. from_chars accepts a minus but not a plus, so a plus is stepped over.
        const char* e = static_cast<const char*>(std::memchr(buffer, 'e', result.ptr - buffer));
        digits += buffer[0];
        digits.append(buffer + 2, static_cast<size_t>(e - (buffer + 2)));
        std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, exponent);
    } else {
        digits = "0";
    }
    if (digits_wanted < static_cast<int>(digits.size())) {
        // Only the first dropped digit counts, so 2.5 at precision 1 becomes 3, not the even 2.
        const bool round_up = digits[digits_wanted] >= '5';
        digits.resize(digits_wanted);
        if (round_up) {
            // The carry turns trailing nines into zeros. If all were nines, a 1 goes in front, the
            // last zero is dropped and the exponent grows: 9.996 at precision 3 goes from 999 to
            // 100 with exponent 1 and prints as 10.
            int i = digits_wanted - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++exponent;
            }
        }
    }
    // Pads the single 0 of zero, or a precision above 17, so the slices below can count on
    // digits_wanted digits.
    digits.resize(digits_wanted, '0');

    std::string text;
    // Testing the sign bit instead of value < 0 makes negative zero print as -0.
    if (std::signbit(value)) text += '-';
    // The exponent after rounding decides: 999999.5 at precision 6 rounds to 100000 with exponent
    // 6 and prints as 1e+006.
    if (exponent < -4 || exponent >= digits_wanted) {
        size_t last = digits.find_last_not_of('0');
        text += digits[0];
        if (last != std::string::npos && last > 0) {
            text += '.';
            text.append(digits, 1, last);
        }
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+',
                      exponent < 0 ? -exponent : exponent);
        text += tail;
    } else if (exponent < 0) {
        // 0.00123 has exponent -3: two zeros, then 123000, trimmed to 00123. The first digit is
        // never 0 here, so the trim always finds a place to stop.
        std::string fraction(static_cast<size_t>(-exponent - 1), '0');
        fraction += digits;
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "0.";
        text += fraction;
    } else {
        // The first exponent + 1 digits are the whole part and keep their zeros; only the fraction
        // is trimmed. 1234.5 splits 123450 into 1234 and 50, giving 1234.5.
        text.append(digits, 0, static_cast<size_t>(exponent) + 1);
        std::string fraction = digits.substr(static_cast<size_t>(exponent) + 1);
        const size_t last = fraction.find_last_not_of('0');
        if (last != std::string::npos) {
            text += '.';
            text.append(fraction, 0, last + 1);
        }
    }
    return text;
}

std::string GuidToString(const platform::InputGuid& guid) {
    const uint8_t* b = guid.bytes;
    // Building the groups by shifts makes the text independent of the machine's byte order: bytes
    // 78 56 34 12 print as 12345678. The cast keeps the shift by 24 out of an int's sign bit.
    const unsigned data1 = b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24;
    const unsigned data2 = b[4] | b[5] << 8;
    const unsigned data3 = b[6] | b[7] << 8;
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                  data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}
