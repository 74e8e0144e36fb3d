// Small numeric services of the script value, the sprite engine and the battle: roundings
// and signs on 32-bit floats, wrapping into a range, the text-to-number scanners, the float
// text form the game writes, and the registry form of a GUID.
//
// Texts are byte strings in the program's multibyte code page; the scanners stop before the
// first double-byte character and never read past the terminating zero.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
struct InputGuid;
}

// -1 below zero, 0 for either zero, 1 otherwise (NaN included).
float Sign(float x);
// Truncation of x - 1 for negative x, of x otherwise, through a 64-bit integer: a negative
// whole number x gives x - 1 (kept: callers were written against it). NaN, infinities and
// values beyond the 64-bit range are already whole and come back unchanged.
float Floor(float x);
// Truncation toward zero through a 64-bit integer; out-of-range values as for Floor.
float Trunc(float x);

// Nearest whole number; exact halves go toward plus infinity / away from zero / to the even
// neighbour. The sums are formed at double precision, so the largest float below 0.5
// rounds to 0.
float RoundHalfUpOf(const float& x);
float RoundHalfAwayOf(const float& x);
float RoundHalfEvenOf(const float& x);
inline float RoundHalfUp(float x) {
    return RoundHalfUpOf(x);
}
inline float RoundHalfAway(float x) {
    return RoundHalfAwayOf(x);
}
inline float RoundHalfEven(float x) {
    return RoundHalfEvenOf(x);
}

// b when b < a, else a (ties and NaN give a).
inline const float& MinFloat(const float& a, const float& b) {
    return b < a ? b : a;
}
bool IsNaN(const float& x);
// sqrt(a*a + b*b) without intermediate overflow.
double Hypot(const float& a, const float& b);

// x moved into [min(a,b), max(a,b)) by whole multiples of the span. Always terminates:
// a NaN x or bound gives NaN; an empty range (a == b) gives that bound; an infinite x, or a
// value outside a range with an infinite bound, gives NaN (no whole number of spans
// reaches it).
float WrapRange(float x, float a, float b);

// x truncated toward zero into 32 bits, for coordinates that data can push anywhere: beyond
// the range it gives the nearest end, NaN gives 0 (a plain conversion is undefined there).
int32_t TruncToInt32(double x);

// 2 to the power n; 0 for n < 0; for n >= 31, where the power does not fit, the value of
// the out-of-range conversion the game was built with (0x80000000).
int32_t PowerOfTwo(int n);

// A text with its byte length (0 for a null pointer).
struct TextSpan {
    const char* text;
    int32_t length;
    constexpr TextSpan(const char* s) : text(s), length(s ? Length(s) : 0) {}

  private:
    static constexpr int32_t Length(const char* s) {
        int32_t n = 0;
        while (s[n]) ++n;
        return n;
    }
};

// Special number texts, index 1 to 4 (0 means none): "1.#QNAN", "-1.#IND", "1.#INF",
// "-1.#INF", for the positive and negative quiet NaN and the two infinities.
inline constexpr int kSpecialNumberCount = 4;
const TextSpan& SpecialNumberText(int index);
float SpecialNumberValue(int index);

// Class of the character at p: -10 null pointer; 0 at the end (p at or beyond `end` when
// given, or at the terminating zero); -9 double-byte character; 2 blank (space, tab); 3 '+';
// 4 '-'; 5 '.'; 6 exponent letter (d D e E); 7 '0'; 8 b B; 9 x X; 1 anything else.
int ClassifyNumberChar(const char* p, const char* end = nullptr);

// Integer texts: blanks, an optional sign, then decimal digits, or "0b"/"0B" and binary
// digits, or "0x"/"0X" and hexadecimal digits. Strict: only the end of the text or a blank
// may follow the digits. Returns the first digit, or null when the text is not an integer.
const char* ScanInteger(const char* text, bool strict, bool* negative = nullptr,
                        int* radix = nullptr);
bool IsIntegerText(const char* text, bool strict);
// 0 with the error flag set when the scan fails. More than 64 bits of digits wrap.
int64_t ParseInteger(const char* text, bool strict, bool* error = nullptr);

// Float texts: blanks, then one of the special texts, or an optional sign, digits with an
// optional point and fraction (one digit at least), and an optional exponent (d D e E, an
// optional sign, digits; a letter without digits is not taken). Returns the first digit
// (the start of a special text), or null.
const char* ScanFloat(const char* text, bool strict, bool* negative = nullptr,
                      int* special = nullptr);
bool IsFloatText(const char* text, bool strict);
// The nearest double to the scanned number (infinity on overflow, 0 on underflow), or the
// special value; 0 with the error flag set when the scan fails.
double ParseFloat(const char* text, bool strict, bool* error = nullptr);

// The value as the game's C library wrote it with %g: `precision` significant digits
// rounded half up from a 17-digit decimal form, fixed or exponent notation by the %g rule,
// trailing zeros dropped, at least three exponent digits ("1e+008"), and the special texts
// above for NaN ("1.#QNAN", "-1.#IND" when the sign is set) and infinities.
std::string FormatGeneral(double value, int precision = 6);

// The registry form of a GUID held in its 16-byte memory layout (a little-endian 32-bit
// group, two little-endian 16-bit groups, eight bytes):
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal (38 characters).
std::string GuidToString(const platform::InputGuid& guid);
