// The battle's units: the sheet of the player's board skin and the textures of the texture
// skins (seen from above, lying in the board plane).
#pragma once

#include "tools/sampleart/canvas.h"

// The player's sheet, 256 x 256 of 64 x 64 frames, the feet at the bottom centre of each:
// row 0 four walking frames, row 1 the walk leaning fully left, a little left, a little
// right, fully right, row 2 four frames of the lantern pole's swing, row 3 four frames of a
// fall. The sprite source (sample/sprite/unit/board01.qmx.txt) cuts it by these numbers.
inline constexpr int kUnitFrame = 64;
Canvas UnitSheet();

// The texture skins: a lantern spirit (64 x 64), the boss, a great dark lantern with a ring
// of flames (64 x 64), and the pick-up star (32 x 32).
Canvas SpiritFromAbove();
Canvas BossFromAbove();
Canvas StarItem();
