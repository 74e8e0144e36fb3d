// BossGauge: the boss's life gauge along the top of the play area, as the boss units reach
// it. Like PlayerDisplay it is a seam: the head-up display belongs to the battle's flow,
// above the units, and the battle holds it as `BATTLESYSTEM::bossGauge` (null while there
// is no head-up display: the boss still lives and dies, nothing is shown).
#pragma once

#include <cstdint>

class BossGauge {
  public:
    virtual ~BossGauge() = default;

    // The counting rate goes first, then the target in per mille of the boss's maximum life.
    virtual void SetEnemyLifeRate(double rate) = 0;
    virtual void SetEnemyLife(int32_t per_mille, bool immediate) = 0;
};
