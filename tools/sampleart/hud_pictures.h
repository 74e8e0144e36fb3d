// The pictures of the battle's head-up display and of its panels (bmp\effect\*.png): the
// status column's background and sheet, the four unit kinds' figures with their faces, the
// result tally's, the name entry's letter sheet, the ranking list's and the unit
// selector's. The texel rectangles the battle cuts out of them are fixed by the battle's
// drawing code (battle/flow/battle_hud.cpp, result_panels.cpp, ranking_panels.cpp); the
// pictures put their parts exactly there.
#pragma once

#include <filesystem>

// Paints them all into `effect` (the game tree's bmp\effect folder).
void PaintHudPictures(const std::filesystem::path& effect);
