/*
 * Flies a tinted picture over the screen with a trail of fainter copies, drawn between two
 * scrolling streaks. StartCutIn puts a CutIn into the single manager, creating it when none lives;
 * the manager updates and draws its list in order, drops finished entries and ends itself once the
 * list is empty. SetUpMotion lays out four timed phases, Update finds the head's place in them and
 * shifts the trail, and Draw only reads the result. A cut-in owns its streaks and steps them
 * itself.
 */
#include "effects/cut_in.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_camera.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/render_state_guards.h"
#include "platform/gfx/gfx.h"

using platform::Vec2;
using platform::Vec3;

// The local static is built on the first call, so a provider can be set at any point of start-up.
// Callers assign through the reference; while it is empty the default view is used.
std::function<EffectScreenView()>& EffectScreenViewProvider() {
    static std::function<EffectScreenView()> provider;
    return provider;
}

EffectScreenView CurrentEffectScreenView() {
    const std::function<EffectScreenView()>& provider = EffectScreenViewProvider();
    return provider ? provider() : EffectScreenView{};
}

namespace {

constexpr CutInKind kKinds[kCutInKindCount] = {
    {"cut01", 1.0f, 250, 0, 200, 80, 50, -2, 1},
    {"cut02", 1.4f, 100, 140, 100, 100, 200, -1, -1},
    {"cut03a", 1.0f, 190, 10, 200, 50, 50, 3, -1},
    {"cut04", 0.7f, 210, 15, 150, 150, 50, -3, -1},
    {"cut03b", 1.0f, 80, -10, 50, 50, 200, -1, -3},
};

constexpr float kHalfPi = 1.5707964f;
// SetUpMotion multiplies this by the square root of 2, so a flight starts and ends about 2121 from
// the centre.
constexpr float kFlightDistance = 1500;

double SquareRoot(double x) {
    return std::sqrt(x);
}
double Square(double x) {
    return x * x;
}

// A tint channel pulled towards white by t, as a byte.
uint32_t TintByte(float c, double t) {
    // At t = 0 the tint stays and at t = 1 it is white; c = 0.5 with t = 0.5 gives 0.75, the byte
    // 191. The ends are caught before the cast, which is undefined for values out of range.
    const double v = c + (1 - c) * t;
    if (v >= 1) return 255;
    if (v <= 0) return 0;
    return static_cast<uint32_t>(v * 255 + 0.5);
}

// Set by the manager's constructor and cleared by its destructor; it does not own the manager.
CutInManager* g_manager = nullptr;

}  // namespace

const CutInKind* GetCutInKind(int32_t kind) {
    return kind >= 0 && kind < kCutInKindCount ? &kKinds[kind] : nullptr;
}

// The share of the texture the picture fills, times the factor: 640 used of 1024 gives 0.625,
// which Draw's square of 1024 turns back into 640. A missing picture or an empty size counts as a
// ratio of 1.
Vec2 CutInSizeRatio(const D3DTexture* picture, float size_factor) {
    Vec2 ratio{1, 1};
    if (picture && picture->textureWidth > 0 && picture->textureHeight > 0) {
        ratio.x =
            static_cast<float>(picture->usedWidth) / static_cast<float>(picture->textureWidth);
        ratio.y =
            static_cast<float>(picture->usedHeight) / static_cast<float>(picture->textureHeight);
    }
    return {ratio.x * size_factor, ratio.y * size_factor};
}

// [SECTION] Cut-in

CutIn::CutIn(int32_t kind_, float opacity_scale, const Vec3& start_position,
             const Vec2& start_scale, uint32_t trail_length)
    : kind(kind_),
      trailLength(std::min(trail_length, kCutInMaxTrail)),
      opacityScale(opacity_scale) {
    // These two values last only for an unknown kind, which returns early without a picture; for a
    // known one SetUpMotion refills every slot. The trail length is capped above because it
    // indexes the trail arrays.
    trailPositions[0] = start_position;
    trailScales[0] = start_scale;
    const CutInKind* row = GetCutInKind(kind);
    if (!row) return;
    pictureBank.Load(row->picture, kBankFullSize);
    LoadEffectTexture(picture, row->picture, 0, 0, 0, platform::kPoolManaged, kD3DXFilterNone);
    sizeRatio = CutInSizeRatio(picture, row->sizeFactor);
    offset = {row->offsetX, row->offsetY};
    tint[0] = static_cast<float>(row->tintRed) / 255.0f;
    tint[1] = static_cast<float>(row->tintGreen) / 255.0f;
    tint[2] = static_cast<float>(row->tintBlue) / 255.0f;
    SetUpMotion({row->directionX, row->directionY, 0}, kFlightDistance, nullptr);
}

CutIn::~CutIn() {
    // The streaks were never put in a layer, so a plain delete is right here.
    for (EffectParticle*& streak : streaks) {
        delete streak;
        streak = nullptr;
    }
}

// Three moving legs and a hold: a fast approach, a slow drift of 80 units through the centre, a
// fast exit along d2 when given, else along d. They last 0.4, 0.9 and 0.4 s.
void CutIn::SetUpMotion(Vec3 d, float distance, const Vec3* d2) {
    d = platform::Normalize(d);
    const float r = std::sqrt(2.0f) * distance;
    phaseDurations[0] = 0.4f;
    phaseDurations[1] = 0.9f;
    phaseDurations[2] = 0.4f;
    // The hold gives the trail time to catch up: with 10 slots at 0.1 s it lasts 1 s, so the
    // cut-in runs 2.7 s in all.
    phaseDurations[3] = trailLength * trailInterval;
    phaseKeys[0] = d * -r;
    phaseKeys[1] = d * -40.0f;
    phaseKeys[2] = d * 40.0f;
    phaseKeys[3] = (d2 ? platform::Normalize(*d2) : d) * r;
    phaseEasings[0] = SquareRoot;
    phaseEasings[1] = easing::Linear;
    phaseEasings[2] = Square;
    // Update takes a null easing as the closing hold. It must stand in the last phase, since a
    // moving phase reads the key after its own.
    phaseEasings[3] = nullptr;
    // Slots not yet filled by the flight start at the far key, so their copies do not show up in
    // mid-screen.
    for (uint32_t i = 0; i < kCutInMaxTrail; ++i) {
        trailPositions[i] = phaseKeys[0];
        trailScales[i] = {1, 1};
    }

    const EffectScreenView view = CurrentEffectScreenView();
    const float s = static_cast<float>(view.scale);
    // At scale 1 this is about 566, more than the 500 from the centre of an 800 by 600 area to its
    // corner, so the square covers the area at every angle.
    const float half = std::sqrt(2.0f) * std::max(400 * s, 300 * s);
    // The sum of the three moving legs, 1.7 s; the streaks are over when the hold begins.
    const double lifetime = static_cast<double>(0.4f) + 0.9f + 0.4f;
    for (int i = 0; i < 2; ++i) {
        // Frees the streak of an earlier call, so the motion can be set up again.
        delete streaks[i];
        // The first streak repeats the picture twice across at alpha 200; the second shows it once
        // at alpha 100 and scrolls at twice the rate.
        const float uv[4] = {0, 0, static_cast<float>(2 - i), 1};
        const uint32_t alpha = static_cast<uint32_t>((2 - i) * 100);
        const ParticleRecord record =
            MakeParticleRecord({view.left + 400 * s, view.top + 300 * s, 0}, half, half,
                               std::atan2(d.y, d.x) + kHalfPi, alpha << 24 | 0xFFFFFFu, uv);
        auto* streak = new ScreenParticle(record, lifetime, 2);
        LoadEffectTexture(streak->texture, "cutin", 0, 0, 0, platform::kPoolManaged,
                          kD3DXFilterNone);
        streak->alpha.function = ChannelFunction::kFade;
        streak->alpha.easing = easing::Linear;
        streak->alpha.p1[0] = 0.25f;
        streak->alpha.p2[0] = 0.75f;
        streak->uv.function = ChannelFunction::kRate;
        streak->uv.easing = Square;
        const float rate = static_cast<float>(i + 1);
        const float uv_rate[4] = {0, rate, 0, rate};
        std::copy(uv_rate, uv_rate + 4, streak->uv.p1);
        streaks[i] = streak;
    }
}

bool CutIn::Update(double dt) {
    time += dt;
    const EffectCamera& camera = GetEffectCamera();
    double a = 0;
    // The variable a is the start of phase k, so the easing gets the fraction of that phase. At
    // 0.1 s the first leg is a quarter through and its square root is 0.5: half the way is already
    // covered.
    for (int k = 0; k < 4; ++k) {
        if (!phaseEasings[k]) {
            if (time >= a + phaseDurations[k]) return false;
            trailPositions[0] = phaseKeys[k];
            break;
        }
        if (time < a + phaseDurations[k]) {
            const float e = static_cast<float>(phaseEasings[k]((time - a) / phaseDurations[k]));
            // The keys are relative to the middle of the screen; the camera's half sizes move them
            // there.
            trailPositions[0] = phaseKeys[k] + (phaseKeys[k + 1] - phaseKeys[k]) * e +
                                Vec3{camera.halfWidth, camera.halfHeight, 0};
            break;
        }
        a += phaseDurations[k];
    }

    for (EffectParticle*& streak : streaks) {
        if (!streak) continue;
        // No registry steps these particles, so their age must be advanced here before their own
        // update.
        streak->age += dt;
        if (!streak->Update(dt)) {
            delete streak;
            streak = nullptr;
        }
    }

    // Every 0.1 s crossed the trail records where the head was; a long step crosses several.
    // More shifts than slots change nothing further.
    const int32_t shifts = std::min<int32_t>(PeriodsCrossed(time, dt, trailInterval),
                                             static_cast<int32_t>(kCutInMaxTrail));
    for (int32_t n = 0; n < shifts; ++n) {
        // Runs from the oldest slot down, so each takes its neighbour's value before that is
        // overwritten. Slot 0 already holds this step's position and passes it to slot 1.
        for (uint32_t j = kCutInMaxTrail - 1; j > 0; --j) {
            trailPositions[j] = trailPositions[j - 1];
            trailScales[j] = trailScales[j - 1];
        }
    }
    return true;
}

void CutIn::DrawStreak(EffectParticle* streak) {
    if (!streak) return;
    using namespace platform;
    // The streaks' uv runs past 1, by the double repeat and by the scrolling, so the picture has
    // to wrap.
    static const SamplerStateItem kWrap[] = {{0, kSampAddressU, kAddressWrap},
                                             {0, kSampAddressV, kAddressWrap}};
    static const RenderStateItem kAdditive[] = {{kRsSrcBlend, kBlendSrcAlpha},
                                                {kRsDestBlend, kBlendOne}};
    SamplerStateBlockGuard wrap(kWrap, 2);
    RenderStateBlockGuard additive(kAdditive, 2);
    streak->DrawAlone(CurrentParticleView());
}

void CutIn::Draw() {
    // A trail length of 0 must leave here, as it is a divisor below.
    if (opacityScale == 0 || !picture || trailLength == 0) return;
    using namespace platform;
    static const TextureStageStateItem kStage[] = {{0, kTssColorOp, kTopModulate}};
    static const RenderStateItem kStates[] = {{kRsSrcBlend, kBlendSrcAlpha},
                                              {kRsDestBlend, kBlendInvSrcAlpha},
                                              {kRsZEnable, 0},
                                              {kRsZWriteEnable, 0}};
    TextureStageStateBlockGuard stage(kStage, 1);
    RenderStateBlockGuard states(kStates, 4);

    DrawStreak(streaks[0]);
    const EffectScreenView view = CurrentEffectScreenView();
    const float s = static_cast<float>(view.scale);
    // Goes from the oldest copy to slot 0, so the head lands on top. The test before the decrement
    // lets the unsigned slot reach 0 and stop.
    for (uint32_t slot = trailLength; slot-- > 0;) {
        const Vec3& pos = trailPositions[slot];
        const float w = trailScales[slot].x * sizeRatio.x * s;
        const float h = trailScales[slot].y * sizeRatio.y * s;
        const int32_t dx = static_cast<int32_t>(w * offset.x) + view.left;
        const int32_t dy = static_cast<int32_t>(h * offset.y) + view.top;
        const GfxRect rect{
            static_cast<int32_t>(pos.x - 512 * w) + dx, static_cast<int32_t>(pos.y - 512 * h) + dy,
            static_cast<int32_t>(pos.x + 512 * w) + dx, static_cast<int32_t>(pos.y + 512 * h) + dy};
        // With 10 slots the head has t = 1: white tint and full alpha. Slot 1 has t = 0.9 and
        // alpha 91, slot 9 has t = 0.1 and alpha 10 with nearly the plain tint.
        const double t = static_cast<double>(trailLength - slot) / trailLength;
        const double fade = slot == 0 ? 1.0 : 0.4;
        const uint32_t alpha =
            static_cast<uint32_t>(std::clamp(t * opacityScale * fade * 255, 0.0, 255.0));
        const uint32_t colour = alpha << 24 | TintByte(tint[0], t) << 16 |
                                TintByte(tint[1], t) << 8 | TintByte(tint[2], t);
        D3DTexture::DrawRectInt(picture, rect, nullptr, colour);
    }
    DrawStreak(streaks[1]);
}

// [SECTION] Manager

CutInManager::CutInManager() : Effect(5, 1, 1, 0, true) {
    g_manager = this;
}

CutInManager::~CutInManager() {
    // Clears the pointer only if it still names this manager, so a newer one stays reachable.
    if (g_manager == this) g_manager = nullptr;
    cutIns.clear();
}

bool CutInManager::Update(double dt) {
    for (size_t i = 0; i < cutIns.size();) {
        if (cutIns[i]->Update(dt))
            ++i;
        else
            cutIns.erase(cutIns.begin() + static_cast<ptrdiff_t>(i));
    }
    // False once the last cut-in is gone ends the manager; the next StartCutIn then makes a new
    // one.
    return !cutIns.empty();
}

bool CutInManager::Draw() {
    for (const std::unique_ptr<CutIn>& cut_in : cutIns) cut_in->Draw();
    return true;
}

CutInManager* GetCutInManager() {
    return g_manager;
}

// Null while the registry clears. An unknown kind is logged and adds nothing, and the answer is
// then the running manager or null.
CutInManager* StartCutIn(int32_t kind, bool on_top) {
    if (EffectSpawningBlocked()) return nullptr;
    if (!GetCutInKind(kind)) {
        LogPrintf("StartCutIn: no cut-in of kind %d.", kind);
        return g_manager;
    }
    CutInManager* manager = g_manager ? g_manager : new CutInManager;
    auto cut_in = std::make_unique<CutIn>(kind, 1.0f, Vec3{0, 0, 0}, Vec2{1, 1}, 10);
    // The list is drawn from front to back, so an entry at the end covers the others and one at
    // the front lies beneath them.
    if (on_top)
        manager->cutIns.push_back(std::move(cut_in));
    else
        manager->cutIns.insert(manager->cutIns.begin(), std::move(cut_in));
    return manager;
}
