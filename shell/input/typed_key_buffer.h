// The typed-character buffer: the last 79 characters typed into the main window, so the
// adventure and the battle can react to typed words.
#pragma once

#include <cstddef>

inline constexpr size_t kTypedKeyBufferSize = 80;

// Appends one typed character (a byte of the character message), dropping the oldest one
// when 79 are held. NUL is not stored.
void AppendTypedKey(char c);
// The buffer's text, NUL-terminated.
const char* TypedKeys();
// Null clears the buffer and gives false. Otherwise true when the buffer ends with the word
// (ASCII letters without regard to case); a match clears the buffer.
bool CheckTypedWord(const char* word);
