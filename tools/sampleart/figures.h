// The sample game's characters: their face pictures, their stand pictures and the mascot.
#pragma once

#include <cstdint>

#include "tools/sampleart/canvas.h"

struct FaceLook {
    uint32_t hair, clothes, iris;
    bool long_hair;
    int mouth;  // 0 smile, 1 open, 2 calm
    bool clip;  // a flower in the hair
};

enum class Eyes { kOpen, kHalf, kClosed };

// A face picture of 192 x 224 for the message window.
Canvas Face(const FaceLook& look);
// The face picture's head and shoulders drawn into `c`, its centre (96, 116) at (cx, cy)
// and scaled by s (the HUD's portraits).
void Portrait(Canvas& c, float cx, float cy, float s, const FaceLook& look, Eyes eyes);

// A stand picture sheet of 256 x 512: the figure, 240 x 440 at (0, 0), its feet at the
// bottom centre; below it two patches of the eyes, half-closed and closed, which the blink
// draws over the figure at kStandEyesAt. The sprite sources cut the sheet by these numbers.
struct StandRect {
    int x, y, w, h;
};
inline constexpr StandRect kStandFigure{0, 0, 240, 440};
inline constexpr StandRect kStandEyesHalf{0, 448, 64, 30};
inline constexpr StandRect kStandEyesClosed{64, 448, 64, 30};
inline constexpr int kStandEyesAt[2] = {88, 90};  // in the figure
Canvas Stand(const FaceLook& look);
// The stand picture's figure alone, drawn into `c` at (0, 0).
void StandFigure(Canvas& c, const FaceLook& look);

// The mascot sheet of 256 x 64: four 64 x 48 frames side by side, a little lantern spirit
// awake (eyes open), blinking, asleep, and asleep with a "z".
Canvas Mascot();

// The battle's river lantern, 256 x 128: four 64 x 64 frames of a square paper lantern on a
// little raft, its flame flickering (top row); below, at (0, 64), a 64 x 64 soft glow drawn
// additively behind it, and at (64, 64) four 16 x 16 frames of a twinkling spark.
inline constexpr int kRiverLanternFrame = 64;
inline constexpr int kRiverLanternGlowAt[2] = {0, 64};
inline constexpr int kRiverLanternSparkAt[2] = {64, 64};
Canvas RiverLantern();
