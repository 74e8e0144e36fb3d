// What the script formatter hands to the C library, open to tests: the C library's
// behaviour for a flag that a conversion does not define is undefined, and glibc happens
// to ignore most of them, so only the conversion itself shows that they are dropped.
#pragma once

#include <string>
#include <string_view>

// The conversion "%<flags><width><precision><conversion>" for one script conversion, keeping
// only the flags the C library defines for `conversion` (each once, in the order written)
// and no precision for 'c'. `width` is the digits written or empty, `precision` ".<digits>"
// or empty.
std::string ScriptConversionSpec(std::string_view flags, std::string_view width,
                                 std::string_view precision, char conversion);
