// Cut-ins: when a special move starts, a large character picture flies in along a slanted
// line, slows down in the middle, flies out on the other side and leaves a fading trail of
// tinted copies, while two rotated streak textures sweep over the whole screen behind it.
//
// One CutInManager (an effect on layer 5, drawn after the battle's 2D screen) owns every
// running cut-in; it lives while it has cut-ins, and StartCutIn makes a new one when needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effects/effect.h"
#include "effects/particle.h"
#include "effects/texture_bank.h"
#include "foundation/d3d_texture.h"
#include "foundation/ref.h"
#include "platform/math/math.h"

// Where the 800 x 600 virtual screen sits in the window: its scale and top-left corner.
// The shell installs the provider; without one the screen is drawn unscaled at (0, 0).
struct EffectScreenView {
    double scale = 1;
    int32_t left = 0, top = 0;
};
std::function<EffectScreenView()>& EffectScreenViewProvider();
EffectScreenView CurrentEffectScreenView();

inline constexpr int32_t kCutInKindCount = 5;
inline constexpr uint32_t kCutInMaxTrail = 16;

// What a kind of cut-in shows and where it flies.
struct CutInKind {
    const char* picture;
    float sizeFactor;
    float offsetX, offsetY;
    uint8_t tintRed, tintGreen, tintBlue;
    float directionX, directionY;  // on the screen, y downwards
};
// The kind's row; null outside 0-4.
const CutInKind* GetCutInKind(int32_t kind);

// The picture's drawn size as a share of the 1024 x 1024 design square: the used part of
// the texture over its size (1 for a missing picture or an empty texture), times the kind's
// factor.
platform::Vec2 CutInSizeRatio(const D3DTexture* picture, float size_factor);

class CutIn {
  public:
    // `kind` must be 0-4 (GetCutInKind). Loads the kind's picture and the streaks' "cutin"
    // texture and sets up the flight.
    CutIn(int32_t kind, float opacity_scale, const platform::Vec3& start_position,
          const platform::Vec2& start_scale, uint32_t trail_length);
    ~CutIn();
    CutIn(const CutIn&) = delete;
    CutIn& operator=(const CutIn&) = delete;

    // Four phases: in along the line (sqrt easing), slow through the middle, out (x^2), then
    // the trail's own time with the head parked off screen. False once that is over.
    bool Update(double dt);
    // Nothing without a picture or at opacity 0; otherwise streak 0, the trail from its
    // oldest copy to the head, streak 1.
    void Draw();

    // The flight along `d` over `distance` pixels either side of the middle; `d2` (when
    // given) is the direction of the last key. Makes the two streaks anew.
    void SetUpMotion(platform::Vec3 d, float distance, const platform::Vec3* d2);

    int32_t kind = 0;
    platform::Vec2 sizeRatio{1, 1};
    platform::Vec2 offset{0, 0};
    float tint[3] = {};
    platform::Vec3 trailPositions[kCutInMaxTrail] = {};  // screen pixels; 0 is the head
    platform::Vec2 trailScales[kCutInMaxTrail] = {};
    uint32_t trailLength = 0;
    float opacityScale = 1;
    double trailInterval = 0.1f;
    TextureBank pictureBank;
    Ref<D3DTexture> picture;
    EffectParticle* streaks[2] = {};  // owned; null once over
    double time = 0;
    double phaseDurations[4] = {};
    platform::Vec3 phaseKeys[4] = {};
    EasingFunction phaseEasings[4] = {};  // the last one none: the trail phase

  private:
    void DrawStreak(EffectParticle* streak);
};

class CutInManager : public Effect {
  public:
    // Registers on layer 5 and becomes the current manager.
    CutInManager();
    // Destroys every cut-in still listed and clears the current manager.
    ~CutInManager() override;

    // Every cut-in in list order; a finished one is destroyed. True while any is left.
    bool Update(double dt) override;
    bool Draw() override;

    // Front to back: the last one is drawn on top.
    std::vector<std::unique_ptr<CutIn>> cutIns;
};

// The current manager, or null.
CutInManager* GetCutInManager();

// Starts a cut-in of `kind` (opacity 1, a trail of 10), drawn above the running ones when
// `on_top`, else beneath them; makes the manager on first use. Answers the manager, or null
// when there is none (while ClearEffects runs nothing is made). A kind outside 0-4 (from
// data) is logged, starts nothing and answers the manager as it is.
CutInManager* StartCutIn(int32_t kind, bool on_top);
