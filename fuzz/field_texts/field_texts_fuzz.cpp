// Fuzz target of the field's two description texts: the input is parsed as an environment
// text and as a material text, and the records must keep their invariants (layers, ranges
// and frame counts inside their bounds). Built with libFuzzer (-DVORN_FUZZ=ON, clang) or as
// a plain program that replays the files named on its command line.
#include <cmath>
#include <cstdint>

#include "battle/stage/field_description.h"
#include "foundation/log.h"
#include "fuzz/replay_main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    const char* text = reinterpret_cast<const char*>(data);
    FieldEnvironment env;
    CFieldExtend environment(&env);
    environment.ParseText(text, size);
    if (!(env.azimuthMax >= env.azimuthMin) && !std::isnan(env.azimuthMin) &&
        !std::isnan(env.azimuthMax))
        __builtin_trap();

    CXFileExtend materials;
    materials.ParseText(text, size);
    for (const MaterialExtension& m : materials.blocks) {
        if (m.layer < 0 || m.layer > 31 || m.scrollMode < 0 || m.scrollMode > 2) __builtin_trap();
        if (m.animeFrames < 0 || m.animeFrames > kMaxAnimeFrames) __builtin_trap();
        if (m.bumpLevel < 0 || m.bumpLevel > 255) __builtin_trap();
        if (!(m.depthBias >= 0 && m.depthBias <= 16)) __builtin_trap();
        if (!std::isfinite(m.animeCycle)) __builtin_trap();
        materials.FindMaterialExtension(m.kind, m.name.c_str());
    }
    return 0;
}
