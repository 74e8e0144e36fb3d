#include "effects/effect.h"

void DeleteEffect(Effect* effect) {
    delete effect;
}

void SafeEffectRelease(Effect*& slot) noexcept {
    FreeGuarded(slot, DeleteEffect, LogEffectReleaseException);
}
