// PlayerDisplay: what the player's unit shows of itself on the head-up display, its life,
// special stock, shot level, points, score, hi-score and portrait. The display counts the numbers
// it shows towards their targets at a rate, so a setter gives the rate first, then the target.
//
// The head-up display belongs to the battle's flow, above the units; the units reach it only
// through this seam, which the battle holds as `BATTLESYSTEM::playerDisplay` (null while the
// battle has no head-up display: the counters still change, nothing is shown).
#pragma once

#include <cstdint>

class PlayerDisplay {
  public:
    virtual ~PlayerDisplay() = default;

    virtual void SetChargeRate(float rate) = 0;
    virtual void SetCharge(int32_t value, bool immediate) = 0;
    virtual void SetLevelRate(float rate) = 0;
    virtual void SetLevel(int32_t value, bool immediate) = 0;
    // The points value the display is counting towards (not the number on screen).
    virtual int32_t GetPoints() const = 0;
    virtual void SetPointsRate(float rate) = 0;
    virtual void SetPoints(int32_t value, bool immediate) = 0;
    virtual void SetLifeRate(float rate) = 0;
    virtual void SetLife(int32_t value, bool immediate) = 0;
    // The score and hi-score values the display is counting towards.
    virtual int32_t GetScore() const = 0;
    virtual void SetScoreRate(float rate) = 0;
    virtual void SetScore(int32_t value, bool immediate) = 0;
    virtual int32_t GetHiScore() const = 0;
    virtual void SetHiScoreRate(float rate) = 0;
    virtual void SetHiScore(int32_t value, bool immediate) = 0;
    virtual void SetFaceRate(float rate) = 0;
    // Portrait `face`; immediate shows it at once instead of cross-fading.
    virtual void SetFace(int32_t face, bool immediate) = 0;
};
