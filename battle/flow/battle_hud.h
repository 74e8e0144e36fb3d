// BattleHud: the battle's status column on the right of the play area: its background, the
// unit's figure with a face that cross-fades when it changes, the hi-score, score and points
// counters, the icon rows of level, life and charge, and the boss's life gauge along the
// top of the play area.
//
// Every number it shows is a counting channel: writers give a target (at once or counted),
// the HUD rolls the shown value towards it at the channel's speed times its rate. The
// battle owns one HUD, loads it for the selected unit kind, updates it once a frame and
// draws it over the field and the effects. The units and the result screen write its
// channels, each after checking that play is not over (BATTLESYSTEM::IsPlayOver).
#pragma once

#include <cstdint>

#include "battle/flow/panel_drawing.h"
#include "battle/stage/boss_gauge.h"
#include "battle/stage/player_display.h"

// The player's values as the status column shows them, taken from the player's record
// (whoever holds it: the player unit, or the carried player data).
struct HudPlayerValues {
    int32_t life = 0;
    int32_t charge = 0;  // the special-move stock
    int32_t level = 0;   // the shot level, 0 to 4
    int32_t points = 0;
    int32_t score = 0;
    int32_t bestTotal = 0;  // the top score of the current hi-score table
};

enum BattleHudChannel : int32_t {
    kHudFace = 0,       // alpha of the current face, 0 to 255
    kHudHiScore = 1,    // points
    kHudScore = 2,      // points
    kHudPoints = 3,     // the points counter
    kHudLevel = 4,      // the unit's level plus 1, hundredths of an icon
    kHudLife = 5,       // the player's life, hundredths of an icon
    kHudCharge = 6,     // hundredths of an icon
    kHudReserved = 7,   // no writer: stays 0, shows nothing
    kHudEnemyLife = 8,  // per mille of the boss's maximum life
    kHudChannelCount = 9,
};

// Units per second at rate 1.
inline constexpr double kHudChannelSpeeds[kHudChannelCount] = {1275, 5000, 5000, 500, 300,
                                                               300,  300,  300,  500};

class BattleHud;

// The player's side of a BattleHud as the units reach it (BATTLESYSTEM::playerDisplay).
class HudPlayerDisplay final : public PlayerDisplay {
  public:
    explicit HudPlayerDisplay(BattleHud& hud) : hud_(hud) {}
    void SetChargeRate(float rate) override;
    void SetCharge(int32_t value, bool immediate) override;
    void SetLevelRate(float rate) override;
    void SetLevel(int32_t value, bool immediate) override;
    int32_t GetPoints() const override;
    void SetPointsRate(float rate) override;
    void SetPoints(int32_t value, bool immediate) override;
    void SetLifeRate(float rate) override;
    void SetLife(int32_t value, bool immediate) override;
    int32_t GetScore() const override;
    void SetScoreRate(float rate) override;
    void SetScore(int32_t value, bool immediate) override;
    int32_t GetHiScore() const override;
    void SetHiScoreRate(float rate) override;
    void SetHiScore(int32_t value, bool immediate) override;
    void SetFaceRate(float rate) override;
    void SetFace(int32_t face, bool immediate) override;

  private:
    BattleHud& hud_;
};

// The boss gauge of a BattleHud as the boss units reach it (BATTLESYSTEM::bossGauge).
class HudBossGauge final : public BossGauge {
  public:
    explicit HudBossGauge(BattleHud& hud) : hud_(hud) {}
    void SetEnemyLifeRate(double rate) override;
    void SetEnemyLife(int32_t per_mille, bool immediate) override;

  private:
    BattleHud& hud_;
};

class BattleHud {
  public:
    BattleHud();
    ~BattleHud();
    BattleHud(const BattleHud&) = delete;
    BattleHud& operator=(const BattleHud&) = delete;

    // The pictures for unit kind 1 to 4 (another kind has no figure). On a failure every
    // picture is given up, the kind stays as it was and the failing result is returned.
    platform::GfxResult Load(int32_t unit_kind);
    bool Update(double dt);
    // `panel` is the status column, `play_area` the play area once the boss is in play (else
    // null: no gauge); both {left, top, right, bottom} in screen pixels. kGfxOutOfMemory
    // (nothing drawn) without pictures.
    platform::GfxResult Draw(const float* panel, const float* play_area) const;

    int32_t CurrentValue(int32_t channel) const;

    // Faces 0 to 3; an immediate face shows at once, another fades in over the old one.
    void SetFace(int32_t face, bool immediate);
    void SetHiScore(int32_t value, bool immediate) { channels_.Set(kHudHiScore, value, immediate); }
    void SetScore(int32_t value, bool immediate) { channels_.Set(kHudScore, value, immediate); }
    void SetPoints(int32_t value, bool immediate) { channels_.Set(kHudPoints, value, immediate); }
    // Icon rows take whole icons: 3 shows three.
    void SetLevel(int32_t value, bool immediate) { SetIcons(kHudLevel, value, immediate); }
    void SetPlayerLife(int32_t value, bool immediate) { SetIcons(kHudLife, value, immediate); }
    void SetCharge(int32_t value, bool immediate) { SetIcons(kHudCharge, value, immediate); }
    void SetEnemyLife(int32_t per_mille, bool immediate) {
        channels_.Set(kHudEnemyLife, per_mille, immediate);
    }

    // All the player's values at once, as a new player shows them: life at most 5, the
    // level plus 1, the hi-score the higher of the best total and the score; rates unchanged.
    void ShowPlayer(const HudPlayerValues& values);

    // Writers set the rate before the value.
    void SetFaceRate(double rate) { channels_.rate[kHudFace] = rate; }
    void SetHiScoreRate(double rate) { channels_.rate[kHudHiScore] = rate; }
    void SetScoreRate(double rate) { channels_.rate[kHudScore] = rate; }
    void SetPointsRate(double rate) { channels_.rate[kHudPoints] = rate; }
    void SetLevelRate(double rate) { channels_.rate[kHudLevel] = rate; }
    void SetPlayerLifeRate(double rate) { channels_.rate[kHudLife] = rate; }
    void SetChargeRate(double rate) { channels_.rate[kHudCharge] = rate; }
    void SetEnemyLifeRate(double rate) { channels_.rate[kHudEnemyLife] = rate; }

    // The targets being counted towards, not the values shown.
    int32_t GetHiScore() const { return channels_.target[kHudHiScore]; }
    int32_t GetScore() const { return channels_.target[kHudScore]; }
    int32_t GetPoints() const { return channels_.target[kHudPoints]; }

    int32_t unitKind() const { return unitKind_; }
    int32_t previousFace() const { return previousFace_; }
    int32_t currentFace() const { return currentFace_; }
    double rate(int32_t channel) const { return channels_.rate[channel]; }
    const PanelTextures& textures() const { return textures_; }
    PlayerDisplay& playerDisplay() { return playerDisplay_; }
    BossGauge& bossGauge() { return bossGauge_; }

  private:
    void SetIcons(int32_t channel, int32_t icons, bool immediate);
    void DrawFace(const PanelPlacement& place, D3DTexture* sheet, int32_t face,
                  uint32_t colour) const;

    PanelTextures textures_;  // [0] background, [1] the unit kind's, [2] the sheet
    int32_t unitKind_ = 0;
    int32_t previousFace_ = 0;
    int32_t currentFace_ = 0;
    CountingChannels channels_{kHudChannelSpeeds};
    HudPlayerDisplay playerDisplay_{*this};
    HudBossGauge bossGauge_{*this};
};
