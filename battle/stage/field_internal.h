// What the field's load, draw and material routines share: the vertex layout of the mesh
// copies made for second coordinates and colours, and the float bits of device states.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/gfx/gfx.h"

// Position, normal, colour and two coordinate sets (0x252), with the byte offsets of the
// colour and of the two sets.
inline constexpr uint32_t kFieldCloneFvf =
    platform::kFvfXyz | platform::kFvfNormal | platform::kFvfDiffuse | platform::kFvfTex2;
inline constexpr uint32_t kFieldCloneColour = 24, kFieldCloneUv0 = 28, kFieldCloneUv1 = 36;

// A float as the device's float-valued states take it.
inline uint32_t FieldFloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
