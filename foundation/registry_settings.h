// Settings access: one value below HKCU "Software\Quillmoor\vorn", in an optional subkey.
// The store is the platform's settings file; failures are reported only by the result 0.
#pragma once

#include <cstdint>

#include "platform/system/registry.h"

inline constexpr char kMakerName[] = "Quillmoor";
inline constexpr char kShortName[] = "vorn";

// Value types: platform::kRegSz, kRegBinary, kRegDword, kRegMultiSz.

// Reads at most `capacity` bytes; 1 and the byte count when read, 0 (size 0) otherwise.
// A stored value larger than the capacity counts as missing.
int RegReadValue(const char* subkey, const char* name, void* destination, uint32_t capacity,
                 uint32_t* size);
// The 32-bit value, or 0 when it cannot be read.
uint32_t RegReadDword(const char* subkey, const char* name);
// Size 0: REG_SZ its length plus NUL, REG_DWORD 4, REG_MULTI_SZ through the double NUL,
// other types an empty value.
int RegWriteValue(const char* subkey, const char* name, uint32_t type, const void* data,
                  uint32_t size);
int RegWriteDword(const char* subkey, const char* name, uint32_t value);
