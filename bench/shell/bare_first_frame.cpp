// The yardstick of first_frame.sh: a bare SDL2 + OpenGL program that presents one cleared
// frame, and says so on stderr with the line vorn writes for its first frame.
#include <cstdio>

#include "platform/gfx/gfx_reference.h"

int main() {
    const bool shown = platform::PresentBareFirstFrame([] {
        std::fputs("Test: first frame presented\n", stderr);
        std::fflush(stderr);
    });
    return shown ? 0 : 1;
}
