// UnitParameters: the record that holds a unit's life. Ordinary units own one; the player's
// persistent values (PlayerData, battle/stage/player_data.h) derive from it and add the
// player's counters, so that a unit changes its life the same way whichever record holds it.
// The functions are defined with PlayerData's in player_data.cpp.
#pragma once

#include <cstdint>

#include "battle/stage/battle_records.h"  // kPlayerValueCount

// A unit's life record. Ordinary units hold this plain counter; the player's unit holds its
// life inside its `PlayerData`, which adds the persistent counters.
class UnitParameters {
  public:
    virtual ~UnitParameters() = default;

    virtual int32_t GetLife() const { return life; }
    virtual void SetLife(int32_t value) { life = value; }
    // Enforces the ranges; with check_life also the life's own (ClampLife).
    virtual void Apply(bool check_life);
    // Life at least 0 (the player's also at most its maximum); the new life.
    virtual int32_t ClampLife();
    // From the 23-word record (life first); `all` also takes the counters and scores.
    virtual void Load(const int32_t record[kPlayerValueCount], bool all);
    // All 23 words in record order (a plain unit has only its life, the rest 0).
    virtual void Save(int32_t out[kPlayerValueCount]) const;
    // Every value of another record.
    void CopyFrom(const UnitParameters& other);

    int32_t life = 0;
};
