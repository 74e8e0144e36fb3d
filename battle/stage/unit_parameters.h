// UnitParameters: the record that holds a unit's life. Ordinary units own one; the player's
// persistent values (PlayerData) derive from it and add the player's counters, so that a
// unit changes its life the same way whichever record holds it.
#pragma once

#include <algorithm>
#include <cstdint>

// The player values' record (life first), as the battle tables and the saves store it.
inline constexpr int32_t kUnitParameterWords = 23;

class UnitParameters {
  public:
    virtual ~UnitParameters() = default;

    virtual int32_t GetLife() const { return life; }
    // Unclamped.
    virtual void SetLife(int32_t value) { life = value; }
    // Clamps the record's fields; the life only when asked.
    virtual void Apply(bool check_life) {
        if (check_life) ClampLife();
    }
    // At least 0 (the player's record also at most its maximum); the clamped life.
    virtual int32_t ClampLife() {
        life = std::max(life, 0);
        return life;
    }
    virtual void Load(const int32_t (&record)[kUnitParameterWords], bool all) {
        (void)all;
        life = record[0];
    }
    virtual void Save(int32_t (&out)[kUnitParameterWords]) const {
        std::fill(out, out + kUnitParameterWords, 0);
        out[0] = life;
    }

    int32_t life = 0;
};
