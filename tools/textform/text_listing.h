// The other direction of the text forms: stored values written back as source spellings
// that read back to the same bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Upper-case hexadecimal with at least `digits` digits.
std::string Hex(uint32_t value, int digits);

// The shortest decimal spelling of a float that reads back to the same bits, always with a
// point or an exponent ("12.0"); nullopt for NaN and infinities.
std::optional<std::string> ShortestFloatSpelling(uint32_t bits);

// The spelling SourceParser::FloatBits reads back to the same bits: nan (the quiet NaN
// 0x7FC00000), inf, -inf, the shortest decimal, or bits:0xHHHHHHHH.
std::string FloatBitsSpelling(uint32_t bits);

// x"0011FF" for raw bytes.
std::string HexBytesSpelling(const uint8_t* bytes, size_t count);

// A stored text as a string literal: double-byte characters that convert to UTF-8 and back
// unchanged are written as UTF-8, every other byte that is not printable ASCII as \xHH.
class TextQuoter {
  public:
    std::string Quote(std::string_view bytes);

  private:
    const std::string* Character(std::string_view pair);

    std::map<std::string, std::string> cache_;
};
