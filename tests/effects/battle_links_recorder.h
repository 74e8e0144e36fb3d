// Records what the effects ask of the battle (effect fade levels and camera quakes) in place
// of a running battle, and gives the links back afterwards.
#pragma once

#include <vector>

#include "effects/effect_fade.h"

struct QuakeCall {
    double duration;
    float amplitude, frequency;
    float direction[3];
    float envelopeTime, envelopeLevel;
};

class BattleLinksRecorder {
  public:
    BattleLinksRecorder() : saved_(GetEffectBattleLinks()) {
        Levels().clear();
        Quakes().clear();
        GetEffectBattleLinks() = {
            [](float level, int32_t mode) {
                if (mode == 0) Levels().push_back(level);
                return true;
            },
            [](double d, float a, float f, const float* dir, float t, float l) {
                Quakes().push_back({d, a, f, {dir[0], dir[1], dir[2]}, t, l});
                return true;
            }};
    }
    ~BattleLinksRecorder() { GetEffectBattleLinks() = saved_; }
    BattleLinksRecorder(const BattleLinksRecorder&) = delete;
    BattleLinksRecorder& operator=(const BattleLinksRecorder&) = delete;

    // Every level set, in order.
    static std::vector<float>& Levels() {
        static std::vector<float> levels;
        return levels;
    }
    static std::vector<QuakeCall>& Quakes() {
        static std::vector<QuakeCall> quakes;
        return quakes;
    }
    // The level the channel was left at (1 when nothing set it).
    static float Level() { return Levels().empty() ? 1.0f : Levels().back(); }

  private:
    EffectBattleLinks saved_;
};
