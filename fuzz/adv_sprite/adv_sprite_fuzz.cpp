// Fuzz target of the adventure sprites' file reader: the header and sections, the points,
// cells and the compiling of every label's script. Pictures are stand-in texture records
// without a device; sound cues find no sounds. Built with libFuzzer (-DVORN_FUZZ=ON, clang)
// or as a plain program that replays the files named on its command line.
#include <cstdint>

#include "foundation/d3d_texture.h"
#include "fuzz/replay_main.h"
#include "sprite/adv/adv_sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AdvSpriteLoaders loaders;
    loaders.texture = [](const char*) {
        auto* t = new D3DTexture;
        t->imageWidth = t->imageHeight = 100;
        t->usedWidth = t->usedHeight = 50;
        return Ref<D3DTexture>::Adopt(t);
    };
    AdvSpriteDef def;
    if (!ParseAdvSpriteImage(data, size, "sprite\\fuzz.qma", &def, loaders)) return 0;
    // Walk every label entry as the player finds them.
    for (size_t at = 0; at + 2 <= def.codes.size();) {
        const size_t length = def.Word(at);
        if (length < 4) __builtin_trap();
        at += length;
    }
    def.FindLabel("stand");
    return 0;
}
