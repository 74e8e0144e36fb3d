// TEXTURESKIN, its batches and the battle's registry of them.
//
// Index: [SECTION] Drawing, [SECTION] TEXTURESKIN, [SECTION] TEXTURESKINS,
// [SECTION] TextureSkinsRegistry
#include "battle/units/texture_skin.h"

#include <algorithm>
#include <sstream>

#include "battle/stage/battle_system.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/render_state_guards.h"
#include "foundation/resource_paths.h"
#include "foundation/transform_snapshot.h"
#include "sprite/texture/texture_manager.h"

namespace {

// Draws textured quads lying in the board plane, gathering those that share a texture into one
// device call. A skin asks the battle's registry for the batch of its texture when it is built,
// and loads a texture of its own only if it gets none. Setters just mark the quad stale; the blend
// pass rebuilds it if needed and copies it into the batch, which must run after the skins of that
// pass to flush what they appended. When the battle ends, skins drop their batch pointers and
// batches detach themselves, but deleting the batches is left to the registry.
constexpr char kSkinKind[] = "TEXTURESKIN";
constexpr char kBatchKind[] = "TEXTURESKINS";
constexpr char kCantLoadTexture[] = "Can't load texture. ";
// Counted in vertices, six to a quad: room for 512 quads at the start, and 32 spare quads at each
// growth.
constexpr size_t kInitialVertices = 3072;
constexpr size_t kSpareVertices = 192;
// Skins run their blend phase at priority 0. The batch has to come after them, or their quads
// would wait for a later pass.
constexpr int32_t kBatchPriority = 99999999;
constexpr int32_t kStepGroupUnits = 1;

ManagedTexture* AcquireSkinTexture(const char* name, int32_t reduction) {
    // The guard has to be alive while the return expression runs, so that the texture is acquired
    // under this reduction; the previous setting comes back on leaving.
    TextureReductionGuard reduced(reduction, 1);
    return GetTextureManager()->AcquireByName(GetFileName(PathKind::Image, name), 0, 0, 0, 1, 1);
}

}  // namespace

// [SECTION] Drawing

void DrawSkinVertices(ManagedTexture* texture, const SkinVertex* vertices, uint32_t triangles) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device || !texture || !triangles) return;
    // Without culling the winding of the corners does not matter, and a quad shows from both
    // sides.
    RenderStateGuard cull(platform::kRsCullMode, platform::kCullNone);
    RenderStateGuard lighting(platform::kRsLighting, 0);
    // The vertices already hold board coordinates, so the world transform must not move them
    // again.
    TransformGuard world(platform::MatrixIdentity());
    // DrawPrimitiveUP leaves stream 0 unset, so the guard is needed to give the caller's vertex
    // buffer back afterwards.
    StreamSourceGuard stream(nullptr, 0, 0);
    IndicesGuard indices(nullptr);
    TextureGuard stage0(texture->GetD3DTexture(), 0);
    FvfGuard fvf(kSkinVertexFvf);
    app->device->DrawPrimitiveUP(platform::kPrimTriangleList, triangles, vertices,
                                 sizeof(SkinVertex));
}

// [SECTION] TEXTURESKIN

TEXTURESKIN* TEXTURESKIN::Create(BATTLESYSTEM* battle, SkinListener* listener, const char* name,
                                 const float* uv_size, const float* quad_size, float u, float v,
                                 int32_t reduction, std::ostream& errors) {
    return CreateSkinGuarded<TEXTURESKIN>(kSkinKind, name, errors, [&] {
        return new TEXTURESKIN(battle, listener, name, uv_size, quad_size, u, v, reduction, errors);
    });
}

TEXTURESKIN::TEXTURESKIN(BATTLESYSTEM* battle_in, SkinListener* listener, const char* name,
                         const float* uv_size, const float* quad_size, float u, float v,
                         int32_t reduction, std::ostream& errors)
    : SKIN(battle_in, listener, RequireSkinName(name, kSkinKind, errors), errors),
      texture_name_(name) {
    if (battle && battle->textureSkins) batch_ = battle->textureSkins->Get(name, reduction);
    // Reached without a battle or registry, or when the batch could not be made. Exactly one of
    // batch_ and own_texture_ is set once construction succeeds.
    if (!batch_) {
        own_texture_ = AcquireSkinTexture(name, reduction);
        if (!own_texture_) ThrowSkinError(kSkinKind, kCantLoadTexture, name, errors);
    }
    const float uv[2] = {uv_size ? uv_size[0] : -1.0f, uv_size ? uv_size[1] : -1.0f};
    // Half extents, so that Rebuild can centre the quad on the position. A null quad_size gives a
    // quad without area.
    half_width_ = (quad_size ? quad_size[0] : 0.0f) * 0.5f;
    half_height_ = (quad_size ? quad_size[1] : 0.0f) * 0.5f;
    // A negative width takes the whole texture, the batch's or the skin's own (an own
    // texture would otherwise get a cut-out of no size, one texel stretched over the quad).
    const float width = batch_ ? batch_->textureWidth() : own_texture_->width;
    const float height = batch_ ? batch_->textureHeight() : own_texture_->height;
    // The sign of the width alone decides for both directions; the height passed in is then
    // ignored.
    const bool whole = uv[0] < 0;
    rect_[0] = u;
    rect_[1] = v;
    // Texels first, then divided to texture coordinates: u = 36 and a width of 36 in a texture 256
    // wide give 36 to 72, hence 0.140625 to 0.28125.
    rect_[2] = u + (whole ? width : uv[0]);
    rect_[3] = v + (whole ? height : uv[1]);
    if (width > 0) rect_[0] /= width, rect_[2] /= width;
    if (height > 0) rect_[1] /= height, rect_[3] /= height;
    visible_ = groupB;
    SetPhasePriority(kPhaseUpdate, 0);
    SetPhasePriority(kPhaseBlend, 0);
    SetPhaseEnable(kPhaseBlend, true);
    SetPhaseEnable(kPhaseNotify, true);
}

TEXTURESKIN::~TEXTURESKIN() noexcept(false) {
    ReleaseManagedTexture(own_texture_);
}

bool TEXTURESKIN::OnUpdate(BattleStepRecord* step) {
    // The clock stands still while the units' step group is off.
    if (step && step->groups[kStepGroupUnits]) time_ += step->step;
    return true;
}

bool TEXTURESKIN::OnNotify(int32_t event, int32_t value) {
    (void)value;
    if (event == kNotifyBattleEnding) batch_ = nullptr;  // the registry deletes it
    return true;
}

void TEXTURESKIN::SetPosition(float x, float y, float z) {
    if (x == position_[0] && y == position_[1] && z == position_[2]) return;
    // The height is stored but does not reach the quad.
    position_[0] = x;
    position_[1] = y;
    position_[2] = z;
    dirty_ = true;
}

void TEXTURESKIN::SetSize(float size) {
    size = std::max(size, 0.0f);
    if (size == size_) return;
    size_ = size;
    dirty_ = true;
}

void TEXTURESKIN::SetScale(float scale) {
    scale = std::max(scale, 0.0f);
    if (scale == scale_) return;
    scale_ = scale;
    dirty_ = true;
}

void TEXTURESKIN::SetColor(uint32_t rgb) {
    // The top byte of the argument is dropped and the current alpha kept: with alpha 32, a call
    // with 0xFFFF0000 gives 0x20FF0000.
    const uint32_t color = (rgb & 0x00FFFFFFu) | (color_ & 0xFF000000u);
    if (color == color_) return;
    color_ = color;
    dirty_ = true;
}

void TEXTURESKIN::SetAlpha(int32_t alpha) {
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24;
    const uint32_t color = (color_ & 0x00FFFFFFu) | a;
    if (color == color_) return;
    color_ = color;
    dirty_ = true;
}

void TEXTURESKIN::Rebuild() {
    // Size and scale multiply: size 1, scale 2 and a half width of 10 at x = 100 give edges at 80
    // and 120. The edge with the larger z takes vmin, the top row of the cut-out.
    const float s = size_ * scale_;
    const float x = position_[0], z = position_[2];
    const float x0 = x - s * half_width_, x1 = x + s * half_width_;
    const float z0 = z - s * half_height_, z1 = z + s * half_height_;
    const float umin = rect_[0], vmin = rect_[1], umax = rect_[2], vmax = rect_[3];
    // The quad lies in the plane y = 0 whatever the stored height; its vertices are opaque
    // white, as the batch draws every skin of the texture alike.
    const SkinVertex corners[6] = {
        {x0, 0, z0, 0xFFFFFFFFu, umin, vmax}, {x1, 0, z0, 0xFFFFFFFFu, umax, vmax},
        {x1, 0, z1, 0xFFFFFFFFu, umax, vmin}, {x0, 0, z0, 0xFFFFFFFFu, umin, vmax},
        {x1, 0, z1, 0xFFFFFFFFu, umax, vmin}, {x0, 0, z1, 0xFFFFFFFFu, umin, vmin},
    };
    std::copy(std::begin(corners), std::end(corners), quad_);
    dirty_ = false;
}

bool TEXTURESKIN::OnBlend(int32_t pass, int32_t layers) {
    (void)pass;
    // A skin draws only in the pass whose `layers` equals its render number. One that lost its
    // batch at the battle's end has no texture either and stays undrawn.
    if (!visible_ || layers != render_number_ || (!batch_ && !own_texture_)) return true;
    // However many setters ran since the last draw, the corners are computed once.
    if (dirty_) Rebuild();
    if (batch_)
        std::copy(std::begin(quad_), std::end(quad_), batch_->Append());
    else
        DrawSkinVertices(own_texture_, quad_, 2);
    return true;
}

// [SECTION] TEXTURESKINS

TEXTURESKINS::TEXTURESKINS(BATTLESYSTEM* battle_in, const char* name, int32_t reduction,
                           std::ostream& errors)
    : BattleTask(battle_in) {
    // Checked before the assignment below, since a std::string must not be made from null.
    if (!name)
        ThrowSkinError(kBatchKind, "NULL was specified as the parameter. ", "Filename", errors);
    texture_name_ = name;
    texture_ = AcquireSkinTexture(name, reduction);
    if (!texture_) ThrowSkinError(kBatchKind, kCantLoadTexture, name, errors);
    width_ = texture_->width;
    height_ = texture_->height;
    // Resized rather than reserved, because Append hands out pointers to existing elements.
    vertices_.resize(kInitialVertices);
    SetPhasePriority(kPhaseBlend, kBatchPriority);
    SetPhaseEnable(kPhaseBlend, true);
    SetPhaseEnable(kPhaseNotify, true);
    AttachToOwner();
}

TEXTURESKINS::~TEXTURESKINS() noexcept(false) {
    ReleaseManagedTexture(texture_);
}

bool TEXTURESKINS::OnNotify(int32_t event, int32_t value) {
    (void)value;
    if (event == kNotifyBattleEnding) Detach();
    return true;
}

SkinVertex* TEXTURESKINS::Append() {
    // The 513th quad needs 3078 vertices, so the buffer grows to 3270 and the caller gets element
    // 3072. Growth may move the buffer: fill the six vertices before the next call and keep no
    // pointer.
    ++quad_count_;
    const size_t needed = static_cast<size_t>(quad_count_) * 6;
    if (vertices_.size() < needed) vertices_.resize(needed + kSpareVertices);
    return &vertices_[needed - 6];
}

bool TEXTURESKINS::OnBlend(int32_t pass, int32_t layers) {
    (void)pass;
    (void)layers;
    if (quad_count_ == 0) return true;
    DrawSkinVertices(texture_, vertices_.data(), static_cast<uint32_t>(quad_count_) * 2);
    // Only the count is reset. The buffer keeps its size, so later passes reuse it without
    // allocating.
    quad_count_ = 0;
    return true;
}

// [SECTION] TextureSkinsRegistry

TEXTURESKINS* TextureSkinsRegistry::Get(const char* name, int32_t reduction) {
    if (!name) return nullptr;
    bool holes = false;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        TEXTURESKINS* batch = *it;
        if (!batch) {
            holes = true;
            continue;
        }
        // The name alone is the key: the reduction counts only for the request that makes the
        // batch.
        if (batch->textureName() == name) {
            // Erasing invalidates the deque's iterators, so the loop must not go on; the saved
            // pointer is put at the back and returned.
            queue_.erase(it);
            queue_.push_back(batch);
            return batch;
        }
    }
    // Null entries are swept only after a failed search, as a hit returns earlier.
    if (holes) queue_.erase(std::remove(queue_.begin(), queue_.end(), nullptr), queue_.end());
    std::ostringstream errors;
    TEXTURESKINS* batch = nullptr;
    // The constructor reports failure by throwing, and this turns it into null, upon which the
    // skin tries a texture of its own.
    try {
        batch = new TEXTURESKINS(battle_, name, reduction, errors);
    } catch (...) {
        batch = nullptr;
    }
    if (!batch) {
        if (!errors.str().empty()) LogLines(errors.str().c_str());
        return nullptr;
    }
    queue_.push_back(batch);
    return batch;
}

void TextureSkinsRegistry::Clear() {
    std::deque<TEXTURESKINS*> batches;
    // The queue is emptied first, so nothing can find a batch in it while the batches are being
    // deleted.
    batches.swap(queue_);
    for (TEXTURESKINS* batch : batches)
        if (batch) {
            batch->Detach();
            SafeDelete(batch);
        }
}
