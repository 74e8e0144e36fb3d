/*
 * Ramps the battle's effect fade channel linearly with an effect's age and hands camera quakes on,
 * both through the function pointers of one static links struct, tested for null at each call.
 */
#include "effects/effect_fade.h"

#include <algorithm>
#include <new>

EffectBattleLinks& GetEffectBattleLinks() {
    static EffectBattleLinks links;
    return links;
}

bool SetEffectFadeLevel(float level) {
    auto set = GetEffectBattleLinks().setEffectFade;
    return set && set(level, 0);
}

EffectFade::EffectFade(double duration_, float target_level)
    : Effect(kEffectUndrawnLayer, 1, 1, 0, true), duration(duration_), targetLevel(target_level) {}

EffectFade::~EffectFade() {
    if (watcher_) *watcher_ = nullptr;
}

bool EffectFade::Update(double) {
    // The cap stops an update past the end from overshooting the target. A fade to 0.2 over 2
    // seconds sets 0.6 at age 1.
    const double t = std::min(age / duration, 1.0);
    SetEffectFadeLevel(static_cast<float>(startLevel + t * (targetLevel - startLevel)));
    return age < duration;
}

EffectFade* StartEffectFade(double duration, float target_level) {
    if (EffectSpawningBlocked()) return nullptr;
    // Update divides by the duration, so zero or less must not reach it.
    if (duration <= 0) {
        SetEffectFadeLevel(target_level);
        return nullptr;
    }
    return new (std::nothrow) EffectFade(duration, target_level);
}

void QuakeCamera(double duration, float amplitude) {
    if (auto quake = GetEffectBattleLinks().addCameraQuake) {
        const float none[3] = {0, 0, 0};
        quake(duration, amplitude, 20.0f, none, 0.75f, 0.75f);
    }
}
