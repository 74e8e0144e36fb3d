// Little-endian fields of our file formats, read and written at any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Each function moves the value with memcpy and swaps its bytes on big-endian hosts alone, so the
// bytes 34 12 read as 0x1234 everywhere; the caller makes sure the 2 or 4 bytes exist.
inline uint16_t ReadLE16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
    return v;
}

inline uint32_t ReadLE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void WriteLE32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
