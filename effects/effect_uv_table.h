// The texture rectangles of the shared effect picture "shot00" by effect type: shots, beams
// and explosions each take their part of it.
#pragma once

#include <cstdint>

inline constexpr uint32_t kEffectUvRows = 53;

// {uLeft, vTop, uRight, vBottom} as fractions of the texture: the row of `type`, the last
// row (52) for a type above it. Rows not listed are the whole texture; the two beam rows
// (28 and 49) run to v = 5, so the beam's picture repeats five times along its length.
const float* GetEffectUv(uint32_t type);
