/*
 * Turns the battle's numbers into the status column and the boss gauge. A write comes through one
 * of the two display adapters at the end or straight from the battle, becomes a channel's target,
 * is moved on by Update and is read by Draw through CurrentValue, so drawing changes no state.
 * Load has to fill the texture list first, because Draw gives up on an empty one. Positions are in
 * design units, which a PanelPlacement maps to the screen.
 */
#include "battle/flow/battle_hud.h"

#include <algorithm>
#include <limits>

using namespace platform;

namespace {

// Slots of textures_. Load sizes the list to 3 by number, so a new slot needs that number raised
// too.
enum : size_t { kBackground = 0, kUnitPicture = 1, kSheet = 2 };

constexpr const char* kUnitPictures[4] = {"status_03", "status_04", "status_08", "status_09"};

// Both rectangles are left, top, right, bottom. Each pair has equal width and height, so only the
// placement scales a label.
struct Label {
    DesignRect design, source;
};
constexpr Label kLabels[] = {
    {{4, 8, 76, 48}, {0, 40, 72, 80}},        // hi-score
    {{4, 48, 76, 88}, {0, 0, 72, 40}},        // score
    {{18, 92, 42, 116}, {0, 120, 24, 144}},   // points icon
    {{44, 92, 72, 120}, {120, 40, 148, 68}},  // the mark after it
    {{8, 456, 56, 496}, {72, 40, 120, 80}},   // level
    {{4, 496, 76, 536}, {144, 0, 216, 40}},   // player life
    {{4, 536, 76, 576}, {72, 0, 144, 40}},    // charge
};

// The tops lie 8 below those of the matching labels, which centres a 24-unit icon on a 40-unit
// label: (40 - 24) / 2 = 8.
struct IconRow {
    int32_t channel;
    float top;
    DesignRect source;
};
constexpr IconRow kIconRows[] = {
    {kHudLevel, 464, {24, 120, 48, 144}},
    {kHudLife, 504, {72, 120, 96, 144}},
    {kHudCharge, 544, {48, 120, 72, 144}},
};

// The face channel runs at 1275 a second, so a fade from 0 to 255 takes 0.2 seconds at rate 1.
constexpr uint32_t kFaceOpaqueAlpha = 255;

}  // namespace

BattleHud::BattleHud() = default;

BattleHud::~BattleHud() {
    ReleasePanelTextures(textures_);
}

GfxResult BattleHud::Load(int32_t unit_kind) {
    ReleasePanelTextures(textures_);
    textures_.resize(3);
    GfxResult r = kGfxOk;
    // Another kind skips the figure but still loads the background and the sheet, so the counters
    // work without it.
    if (unit_kind >= 1 && unit_kind <= 4)
        r = LoadPanelTexture(kUnitPictures[unit_kind - 1], textures_[kUnitPicture]);
    if (!GfxFailed(r)) r = LoadPanelTexture("status_02", textures_[kBackground]);
    if (!GfxFailed(r)) r = LoadPanelTexture("status_01", textures_[kSheet]);
    if (GfxFailed(r)) {
        ReleasePanelTextures(textures_);
        return r;
    }
    // Set only once all loads have succeeded, so that DrawFace does not cut a picture by another
    // kind's layout.
    unitKind_ = unit_kind;
    return kGfxOk;
}

bool BattleHud::Update(double dt) {
    channels_.Update(dt);
    return true;
}

int32_t BattleHud::CurrentValue(int32_t channel) const {
    if (channel < 0 || channel >= kHudChannelCount) return 0;
    return channels_.Current(channel);
}

// Writes the channel's fields itself because every change has to start again from 0, even when the
// target is already 255. A change in the middle of a fade drops the oldest face: after 0, 1 and 2
// in quick succession, 2 fades in over an opaque 1.
void BattleHud::SetFace(int32_t face, bool immediate) {
    previousFace_ = currentFace_;
    currentFace_ = face;
    channels_.start[kHudFace] = immediate ? kFaceOpaqueAlpha : 0;
    channels_.target[kHudFace] = kFaceOpaqueAlpha;
    channels_.elapsed[kHudFace] = 0;
}

// Sets everything at once, so nothing rolls up from an earlier player. Life 7, level 2, best 900
// and score 1200 show 5 life icons, 3 level icons and a hi-score of 1200.
void BattleHud::ShowPlayer(const HudPlayerValues& v) {
    SetPlayerLife(std::min(v.life, 5), true);
    SetCharge(v.charge, true);
    SetLevel(v.level + 1, true);
    SetPoints(v.points, true);
    SetScore(v.score, true);
    SetHiScore(std::max(v.bestTotal, v.score), true);
}

// One icon is 100 channel units: a counted step from 2 to 3 icons runs from 200 to 300, a third of
// a second at rate 1.
void BattleHud::SetIcons(int32_t channel, int32_t icons, bool immediate) {
    // Saturated: the writers keep to a handful of icons, but a wrapped product would show
    // a negative row.
    const int64_t hundredths = static_cast<int64_t>(icons) * 100;
    channels_.Set(
        channel,
        static_cast<int32_t>(std::clamp<int64_t>(hundredths, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max())),
        immediate);
}

void BattleHud::DrawFace(const PanelPlacement& place, D3DTexture* picture, int32_t f,
                         uint32_t colour) const {
    // Kinds 3 and 4 keep their cells in two columns, so face 3 of kind 3 is cut from {256, 220,
    // 512, 440}. Kinds 1 and 2 stack theirs 112 apart, so face 2 of kind 1 starts at 8 + 224 =
    // 232.
    const float fx = static_cast<float>(f % 2), fy = static_cast<float>(f / 2);
    const float ff = static_cast<float>(f);
    switch (unitKind_) {
        case 1:
            place.Draw(picture, {64, 208, 176, 304}, {392, 8 + 112 * ff, 504, 104 + 112 * ff},
                       colour);
            break;
        case 2:
            place.Draw(picture, {60, 212, 168, 308}, {396, 8 + 112 * ff, 504, 104 + 112 * ff},
                       colour);
            break;
        case 3:
            place.Draw(picture, {0, 220, 256, 440},
                       {256 * fx, 220 * fy, 256 * fx + 256, 220 * fy + 220}, colour);
            break;
        case 4:
            place.Draw(picture, {0, 216, 244, 440},
                       {244 * fx, 224 * fy, 244 * fx + 244, 224 * fy + 224}, colour);
            break;
        default:
            break;
    }
}

GfxResult BattleHud::Draw(const float* panel, const float* play_area) const {
    if (textures_.empty()) return kGfxOutOfMemory;
    const float height = panel[3] - panel[1];
    // Written as a negation so that a NaN height is turned away along with zero and negative ones.
    if (!(height > 0)) return kGfxOk;  // nothing to see; the background's cut needs a height
    const PanelPlacement place = PanelPlacement::Of(panel);
    D3DTexture* background = textures_[kBackground];
    D3DTexture* picture = textures_[kUnitPicture];
    D3DTexture* sheet = textures_[kSheet];

    // The background is cut to the column's aspect, never stretched.
    if (background) {
        // A column of 250 by 750 pixels takes a strip 600 * 250 / 750 = 200 wide at the full
        // height of 600.
        const float source[4] = {0, 0, 600 * (panel[2] - panel[0]) / height, 600};
        D3DTexture::DrawRect(background, panel, source, kPanelOpaque);
    }

    // Kinds 3 and 4 draw the figure and the face as one cell; kinds 1 and 2 the body now and
    // the face over it after the labels.
    const int32_t alpha = CurrentValue(kHudFace);
    auto cross_fade = [&] {
        // The old face goes down opaque and the new one over it with its alpha in the top byte:
        // 128 gives 0x80FFFFFF. From 255 on one draw is enough, so the shift only gets 0 to 254.
        if (alpha <= 254) {
            DrawFace(place, picture, previousFace_, kPanelOpaque);
            DrawFace(place, picture, currentFace_,
                     (static_cast<uint32_t>(std::max(alpha, 0)) << 24) | 0xFFFFFFu);
        } else {
            DrawFace(place, picture, currentFace_, kPanelOpaque);
        }
    };
    if (unitKind_ == 1)
        place.Draw(picture, {0, 120, 352, 600}, {0, 32, 352, 512});
    else if (unitKind_ == 2)
        place.Draw(picture, {0, 136, 380, 600}, {0, 48, 380, 512});
    else
        cross_fade();

    for (const Label& label : kLabels) place.Draw(sheet, label.design, label.source);
    if (unitKind_ == 1 || unitKind_ == 2) cross_fade();

    DrawDigits(place, sheet, CurrentValue(kHudHiScore), 210, 8, 24, 48, 20, 80, 120);
    DrawDigits(place, sheet, CurrentValue(kHudScore), 210, 48, 24, 88, 20, 80, 120);
    // The points digits are the score digits at 0.8: 24 becomes 19.2, the height 40 becomes 32 and
    // 20 becomes 16.
    DrawDigits(place, sheet, CurrentValue(kHudPoints), 210, 90, 19.2f, 122, 16, 80, 120);

    for (const IconRow& row : kIconRows) {
        for (const DesignRect& icon : LayOutIconRow(CurrentValue(row.channel), 80, 28, row.top, 24))
            place.Draw(sheet, icon, row.source);
    }

    if (play_area) {
        // The gauge sits on the play area with the column's scale.
        const PanelPlacement gauge{play_area[0], play_area[1], place.scale};
        gauge.Draw(sheet, {156, 8, 404, 15}, {4, 189, 252, 196});
        const int32_t life = CurrentValue(kHudEnemyLife);
        if (life > 0) {
            // The full bar is squeezed, not cut: 500 per mille ends at 158 + 122 = 280. At 1 per
            // mille it would be 0.244 wide, so it is held to one unit and a living boss still
            // shows a sliver.
            const float right = std::max(158 + 244 * static_cast<float>(life) / 1000, 159.0f);
            gauge.Draw(sheet, {158, 10, right, 13}, {6, 203, 250, 206});
        }
    }
    return kGfxOk;
}

// The player's side, for the units.

void HudPlayerDisplay::SetChargeRate(float rate) {
    hud_.SetChargeRate(rate);
}
void HudPlayerDisplay::SetCharge(int32_t value, bool immediate) {
    hud_.SetCharge(value, immediate);
}
void HudPlayerDisplay::SetLevelRate(float rate) {
    hud_.SetLevelRate(rate);
}
// The value is an icon count. The 1 is added only in ShowPlayer, so a unit at level 2 passes 3
// here.
void HudPlayerDisplay::SetLevel(int32_t value, bool immediate) {
    hud_.SetLevel(value, immediate);
}
// Being the target, this suits read, add and write back: with 500 set and 320 shown, adding 100
// gives 600 and loses nothing.
int32_t HudPlayerDisplay::GetPoints() const {
    return hud_.GetPoints();
}
void HudPlayerDisplay::SetPointsRate(float rate) {
    hud_.SetPointsRate(rate);
}
void HudPlayerDisplay::SetPoints(int32_t value, bool immediate) {
    hud_.SetPoints(value, immediate);
}
void HudPlayerDisplay::SetLifeRate(float rate) {
    hud_.SetPlayerLifeRate(rate);
}
void HudPlayerDisplay::SetLife(int32_t value, bool immediate) {
    hud_.SetPlayerLife(value, immediate);
}
int32_t HudPlayerDisplay::GetScore() const {
    return hud_.GetScore();
}
void HudPlayerDisplay::SetScoreRate(float rate) {
    hud_.SetScoreRate(rate);
}
// Leaves the hi-score alone; a writer that passes it has to call SetHiScore as well.
void HudPlayerDisplay::SetScore(int32_t value, bool immediate) {
    hud_.SetScore(value, immediate);
}
int32_t HudPlayerDisplay::GetHiScore() const {
    return hud_.GetHiScore();
}
void HudPlayerDisplay::SetHiScoreRate(float rate) {
    hud_.SetHiScoreRate(rate);
}
void HudPlayerDisplay::SetHiScore(int32_t value, bool immediate) {
    hud_.SetHiScore(value, immediate);
}
void HudPlayerDisplay::SetFaceRate(float rate) {
    hud_.SetFaceRate(rate);
}
void HudPlayerDisplay::SetFace(int32_t face, bool immediate) {
    hud_.SetFace(face, immediate);
}
void HudBossGauge::SetEnemyLifeRate(double rate) {
    hud_.SetEnemyLifeRate(rate);
}
void HudBossGauge::SetEnemyLife(int32_t per_mille, bool immediate) {
    hud_.SetEnemyLife(per_mille, immediate);
}
