/*
 * Presents a unit as one Billboard and turns the skin calls into operations on that sprite. The
 * sequencer hands frames to StartFrame, which starts the named animation; the sprite then reports
 * label ends and markers through callbacks that lead back to the skin, and the answers go back to
 * the sprite. The callbacks carry the skin's own pointer, so they are detached while the frame
 * changes and before the sprite is released. Position, scale and colour are recomposed at each
 * call from the parts the skin keeps or the sprite already holds.
 */
#include "battle/units/board_skin.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "foundation/transform_snapshot.h"  // TextureReductionGuard
#include "sprite/billboard/billboard.h"

namespace {

constexpr char kKind[] = "BOARDSKIN";
constexpr float kSpriteScale = 3.0f;
constexpr int32_t kCharReduce = 2;

// The sprite's label-end callback: the skin advances its sequence; true (1) holds the
// picture.
int OnSpriteLabelEnd(Billboard*, double, void* user) {
    auto* skin = static_cast<BOARDSKIN*>(user);
    return !skin || skin->OnAnimationEnd() ? 1 : 0;
}

int OnSpriteMarker(Billboard*, int32_t, void* user) {
    auto* skin = static_cast<BOARDSKIN*>(user);
    return !skin || skin->LastOperation() ? 1 : 0;
}

}  // namespace

BOARDSKIN* BOARDSKIN::Create(BATTLESYSTEM* battle, SkinListener* listener, const char* name,
                             std::ostream& errors) {
    return CreateSkinGuarded<BOARDSKIN>(
        kKind, name, errors, [&] { return new BOARDSKIN(battle, listener, name, errors); });
}

BOARDSKIN::BOARDSKIN(BATTLESYSTEM* battle_in, SkinListener* listener, const char* name,
                     std::ostream& errors)
    : SKIN(battle_in, listener, RequireSkinName(name, kKind, errors), errors),
      sprite_file_(std::string("unit/") + name) {
    {
        // The guard lives for this block only: it covers the creation of the billboard and has
        // ended before LoadTextures runs below.
        TextureReductionGuard reduced(kCharReduce, 1);
        sprite_ = CreateBillboard(new Billboard, sprite_file_.c_str(), 0);
    }
    if (!sprite_) ThrowSkinError(kKind, "Can't load billboard. ", name, errors);
    sprite_->SetScale(size_ * scale_ * kSpriteScale);
    height_ = GetBtConfig(0, 0.0f);
    BindCallbacks();
    sprite_->LoadTextures();
    ApplyPlaying(true, true);
    ApplyVisibility();
    SetPhasePriority(kPhaseUpdate, 0);
}

BOARDSKIN::~BOARDSKIN() noexcept(false) {
    // The callbacks go first, as they point at this skin. The member is then cleared before the
    // release, so that methods testing it find no sprite while the release runs.
    if (sprite_) UnbindCallbacks();
    Billboard* sprite = sprite_;
    sprite_ = nullptr;
    Billboard::Release(sprite);
}

void BOARDSKIN::BindCallbacks() {
    sprite_->labelEndCallback = {OnSpriteLabelEnd, this};
    sprite_->markerCallback = {OnSpriteMarker, this};
}

void BOARDSKIN::UnbindCallbacks() {
    sprite_->advanceCallback = {};
    sprite_->labelEndCallback = {};
    sprite_->markerCallback = {};
    sprite_->destroyCallback = {};
}

bool BOARDSKIN::SetGroupB(bool on) {
    Task::SetGroupB(on);
    ApplyVisibility();
    return true;
}

void BOARDSKIN::SetPosition(float x, float y, float z) {
    // The field's blob-shadow lift lives in its working environment, which the camera may
    // rewrite, so it is read at every placement.
    const float lift = battle ? battle->environment.shadow[1] : 0.0f;
    const float at[3] = {x, y + lift + height_, z};
    sprite_->SetPosition(at);
}

// Size and scale are kept apart and multiplied at each change, so neither call undoes the other:
// size 2 and scale 0.5 give 2 * 0.5 * 3 = 3.
void BOARDSKIN::SetSize(float size) {
    size_ = size;
    sprite_->SetScale(size_ * scale_ * kSpriteScale);
}

void BOARDSKIN::SetScale(float scale) {
    scale_ = scale;
    sprite_->SetScale(size_ * scale_ * kSpriteScale);
}

// The top byte, which SetAlpha owns, is kept: 0x112233 over a current 0x80FFFFFF gives 0x80112233.
void BOARDSKIN::SetColor(uint32_t rgb) {
    sprite_->SetColor((rgb & 0x00FFFFFFu) | (sprite_->color & 0xFF000000u));
}

void BOARDSKIN::SetAlpha(int32_t alpha) {
    const auto a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
    sprite_->SetColor((sprite_->color & 0x00FFFFFFu) | (a << 24));
}

void BOARDSKIN::SetRenderNumber(int32_t number) {
    sprite_->SetRenderNumber(number);
}

void BOARDSKIN::SetOption(bool on) {
    sprite_->SetFlagBit(2, on);
}

double BOARDSKIN::GetMotionLength() {
    return sprite_ ? sprite_->GetLabelDuration() : 0;
}

double BOARDSKIN::GetTime() {
    return sprite_ ? sprite_->GetLabelTime() : 0;
}

void BOARDSKIN::SetTime(double seconds) {
    if (sprite_ && !std::isnan(seconds)) sprite_->SeekAnime(seconds);
}

void BOARDSKIN::ApplyVisibility() {
    if (sprite_) sprite_->SetFlagBit(0, groupB);
}

// With `flag` false the animate() test is skipped; the other three conditions hold in either case.
void BOARDSKIN::ApplyPlaying(bool flag, bool playing) {
    if (!sprite_) return;
    sprite_->SetFlagBit(1, playing && (!flag || animate()) && IsAnimating() && groupA);
}

bool BOARDSKIN::StartFrame(const SkinFrame* frame, bool apply_lean) {
    (void)apply_lean;
    UnbindCallbacks();
    events().clear();
    eventIndex() = 0;
    // The callbacks are already detached here and the events emptied, so a held picture reports no
    // label end or marker to the skin.
    if (!frame || frame->name.empty()) return true;  // a hold or a pause keeps the picture
    const std::string name =
        frame->leanRange != 0 ? LeanFrameName(frame->name, leanFrame()) : frame->name;
    // The current mirror bits are handed on, so a new animation keeps the way the unit faces.
    const uint32_t mirrors = sprite_->flags & (kFlagMirrorX | kFlagMirrorY);
    if (!sprite_->SetAnime(name.c_str(), mirrors, 0)) return false;
    BindCallbacks();
    // The cache key is the plain frame name, so all leaning variants share the events of whichever
    // was read first. The entry is a reference: filling it fills the cache.
    SkinEventList& entry = MotionEventCache::Instance().Entry(sprite_file_, frame->name);
    if (entry.empty()) entry = ReadSpriteEvents(sprite_);
    events() = entry;
    return true;
}
