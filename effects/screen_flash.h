// The full-screen flash: one colour over the whole back buffer, drawn after the battle's 2D
// screen (layer 5), its opacity following a fade curve over its duration.
#pragma once

#include <cstdint>

#include "effects/effect.h"
#include "effects/particle.h"

// Blend modes of a flash; any other value blends by alpha.
enum : int32_t { kFlashAdditive = 2, kFlashDarkening = 3 };

class ScreenFlash : public Effect {
  public:
    // The alpha channel starts as the identity: the colour's own alpha throughout.
    ScreenFlash(double duration, uint32_t colour, int32_t blend_mode);

    // True while the age is below the duration.
    bool Update(double dt) override;
    bool Draw() override;
    // The colour the fill uses at the current age (before any premultiplying).
    uint32_t CurrentColour() const;

    double duration;
    uint32_t colour;
    uint32_t fullAlpha;
    int32_t blendMode;
    ParticleChannel<1> alpha;
};

// A flash that fades in until `fade_in_end` and out from `fade_out_start` (fractions of the
// duration, linear). Null while ClearEffects runs.
ScreenFlash* CreateScreenFlash(double duration, double fade_in_end, double fade_out_start,
                               uint32_t colour, int32_t blend_mode);
