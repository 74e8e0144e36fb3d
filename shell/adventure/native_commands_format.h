// The printf-style texts that scripts build (native command 35). The format comes from the
// script, so it is never handed to the C library as it is: each conversion is checked
// against the kind of the argument it takes, and only a conversion that matches its
// argument is performed. A conversion that does not match, has no argument left, asks for a
// width or precision from the arguments ("*") or would write into memory ("%n") is copied
// into the text as it stands, and its argument (if any) is used up.
#pragma once

#include <cstddef>
#include <string>

#include "shell/script/script_host.h"

// The longest formatted text, its terminating NUL included.
inline constexpr size_t kScriptFormatMax = 4096;

// Formats `args` (the values after the format) by the format. Integers d, i, u, x, X, o, c
// take any value but a float or a text (read as a 32-bit value, references by their word);
// e, E, f, F, g, G, a, A take floats; s takes texts. Length modifiers are accepted and
// ignored, and so are flags that do not apply to the conversion (and a precision for c).
// The result is cut to kScriptFormatMax - 1 bytes on a character boundary.
std::string FormatScriptText(const char* format, ScrArgs args);
