/*
 * Keeps typed bytes as one NUL-terminated string and compares words with its end.
 */
#include "shell/input/typed_key_buffer.h"

#include <cstring>

#include "platform/text/text.h"

namespace {

char g_typed[kTypedKeyBufferSize] = {};
size_t g_length = 0;

}  // namespace

void AppendTypedKey(char c) {
    if (c == '\0') return;
    if (g_length == kTypedKeyBufferSize - 1) {
        // With 79 held, 78 bytes move down one place; the terminator is written again below.
        std::memmove(g_typed, g_typed + 1, g_length - 1);
        --g_length;
    }
    g_typed[g_length++] = c;
    g_typed[g_length] = '\0';
}

const char* TypedKeys() {
    return g_typed;
}

bool CheckTypedWord(const char* word) {
    if (!word) {
        g_length = 0;
        g_typed[0] = '\0';
        return false;
    }
    const size_t n = std::strlen(word);
    // An empty word passes this test and the loop, so it matches and clears the buffer.
    if (n > g_length) return false;
    const char* tail = g_typed + (g_length - n);
    for (size_t i = 0; i < n; ++i) {
        if (platform::FoldAscii(static_cast<unsigned char>(tail[i])) !=
            platform::FoldAscii(static_cast<unsigned char>(word[i])))
            return false;
    }
    g_length = 0;
    g_typed[0] = '\0';
    return true;
}
