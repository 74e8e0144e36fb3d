// The pictures of the battle's explosions, special moves and their strikes (bmp\effect\*.png):
// the sheets of bursts and splashes, the glowing balls, rings and puffs the particles are made
// of, the crystal, wind, sparkle, lightning and beam textures, the running horde, the two
// monsters and the cut-ins of the moves. The effects cut their sheets by fixed cells (a 4 x 4,
// 3 x 3 or 2 x 2 grid, effects/explosion_effect.cpp and the strikes); the pictures put their
// frames exactly there.
#pragma once

#include <filesystem>

struct FaceLook;

// The two monsters' pictures, by the names the monster move loads.
inline constexpr const char* kMonsterPictures[2] = {"monster_00", "monster_01"};

// Paints them all into `effect` (the game tree's bmp\effect folder); the cut-ins of the
// thunder, element and horde moves show the three characters' faces.
void PaintEffectPictures(const std::filesystem::path& effect, const FaceLook& first,
                         const FaceLook& second, const FaceLook& third);
