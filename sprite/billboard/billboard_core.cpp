// The BillboardCore: lists, the per-frame update walk, the draw-list build and the passes,
// the coordinate conversions, and the loading of shares and animations.
//
// Sections: coordinate callbacks; construction and release; update; drawing; conversions
// and settings; shares; animations.
#include "sprite/billboard/billboard_core.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/d3d_application.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/render_state_guards.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"
#include "sprite/billboard/anime_player.h"
#include "sprite/billboard/billboard.h"
#include "sprite/billboard/share.h"
#include "sprite/texture/sprite_path.h"
#include "sprite/texture/texture_manager.h"

using namespace platform;

// [SECTION] Coordinate callbacks

namespace {

// The client space: 800 x 600, held as floats.
const float kClientHalfWidth = 400.0f;
// The vertical half is used together with the aspect below, so that both conversions end up with
// the width's scale factor on y.
const float kClientHalfHeight = 300.0f;
const float kClientAspect = 800.0f / 600.0f;

}  // namespace

// Scales about the centre of the target, so its centre lands on (400, 300). For a 1600 x 900
// target the factor is 800 / 1600 = 0.5 on both axes: pixel (0, 0) gives x = 400 - 400 = 0 and y =
// 300 - 225 = 75, leaving a 75-unit margin above and below. Width and height are divisors here and
// must not be zero.
Vec2* DefaultRenderToClient(Vec2* out, const Vec2* in, const Vec2* size, uintptr_t) {
    const float w = size->x, h = size->y;
    const Vec2 p = *in;
    out->x = kClientHalfWidth + (p.x - w / 2) * (kClientHalfWidth * 2 / w);
    // Both axes take the same factor: a target of another shape is fitted by its width.
    out->y =
        kClientHalfHeight + (p.y - h / 2) * (kClientHalfHeight / (h / 2)) * kClientAspect / (w / h);
    return out;
}

// The inverse of DefaultRenderToClient: a single factor w / 800 on both axes. For 1600 x 900,
// client (0, 75) gives x = 800 - 400 * 2 = 0 and y = 450 - 225 * 2 = 0. Change the two functions
// together, or positions no longer survive a round trip.
Vec2* DefaultClientToRender(Vec2* out, const Vec2* in, const Vec2* size, uintptr_t) {
    const float w = size->x, h = size->y;
    const Vec2 p = *in;
    out->x = w / 2 + (p.x - kClientHalfWidth) * (w / (kClientHalfWidth * 2));
    out->y = h / 2 + (p.y - kClientHalfHeight) * (w / (kClientHalfWidth * 2));
    return out;
}

// [SECTION] Construction and release

BillboardCore::BillboardCore() : renderer_(this), state_block_(this, &renderer_) {
    context_.core = this;
    context_.renderer = &renderer_;
}

BillboardCore::~BillboardCore() {
    ReleaseAll(1);
    state_block_.DropReferences();
}

// Sprites go before shares because each loaded sprite holds a reference to its share. Releasing a
// sprite normally unlists it through its destructor, so the size is compared afterwards and the
// front entry is popped only if nothing left the list. Null entries are popped the same way.
void BillboardCore::ReleaseAll(int) {
    while (!billboards_.empty()) {
        Billboard* sprite = billboards_.front();
        const size_t before = billboards_.size();
        if (sprite) Billboard::Release(sprite);
        if (billboards_.size() == before) billboards_.pop_front();
    }
    while (!shares_.empty()) {
        Share* share = shares_.front();
        const size_t before = shares_.size();
        // Drops one reference. A share that still has others is taken off the list below without
        // being deleted.
        if (share && --share->refCount <= 0) delete share;
        if (shares_.size() == before) shares_.pop_front();
    }
    renderer_.ReleaseBuffers();
    // The draw items point at sprites and shares that are now gone, so Draw must refuse until the
    // next successful BuildDrawList.
    context_.listInvalid = true;
    TextureManager* textures = GetTextureManager();
    textures->ReleaseList(textures->alive);
    textures->ReleaseList(textures->dead);
    sound_cache_.Clear();
}

BillboardCore* GetBillboardCore() {
    // Never destroyed: sprites held by objects torn down at exit may still leave its list.
    // The program's teardown calls ReleaseAll while the device exists.
    static BillboardCore* core = new BillboardCore;
    return core;
}

// [SECTION] Update

bool BillboardCore::Update(double dt, bool claim, int32_t group) {
    // A claiming call runs whatever the mark says and makes the next non-claiming call do nothing.
    // With a non-zero dt, the sequence claim, plain, plain therefore runs, skips, runs, because
    // the skipped call clears the mark again. The mark has to be read here before the next line
    // overwrites it, which happens even when dt is 0.
    const bool run = dt != 0 && (claim || !skip_next_update_);
    skip_next_update_ = claim;
    if (!run) return true;
    NextFrame();
    return UpdateBillboards(dt, group);
}

void BillboardCore::NextFrame() {
    // Steps over 0 when the counter wraps, so 0 is never a current frame stamp.
    if (++frame_stamp_ == 0) frame_stamp_ = 1;
}

// Advances each listed player at most once per call, even though callbacks may add or destroy
// sprites during the walk. Whenever the lists change, the walk starts again from the front and
// passes over the players already stamped.
bool BillboardCore::UpdateBillboards(double dt, int32_t group) {
    // Written as a negation so that NaN is turned away along with zero and negative steps.
    if (!(dt > 0)) return true;
    max_lag_ = 0;
    // Remains DBL_MAX when no sprite has a page with a positive duration.
    shortest_page_time_ = DBL_MAX;
    // After a wrap the stamps start again at 1, so old stamps are reset to 0. Otherwise a player
    // last stamped 1 long ago would look already advanced and miss this update.
    if (++update_stamp_ == 0) {
        update_stamp_ = 1;
        for (Billboard* sprite : billboards_)
            if (sprite && sprite->player) sprite->player->updateStamp = 0;
    }
    for (bool restart = true; restart;) {
        restart = false;
        const int32_t remembered = list_changes_;
        for (auto it = billboards_.begin(); it != billboards_.end();) {
            Billboard* sprite = *it;
            if (!sprite) {
                billboards_.erase(it);
                ++list_changes_;
                restart = true;
                break;
            }
            AnimePlayer* player = sprite->player.get();
            if (!player || player->updateStamp == update_stamp_) {
                ++it;
                continue;
            }
            // Stamped before Advance, not after: a callback may destroy the player, and a
            // restarted walk must not advance it a second time.
            player->updateStamp = update_stamp_;
            // Group 0 is no wildcard here, unlike render number 0 in BuildDrawList: it matches
            // only sprites whose updateGroup is 0. Sprites of other groups still go through
            // Advance, with animate false.
            const bool animate = (sprite->flags & kFlagPlaying) && group == sprite->updateGroup;
            const uint64_t serial = sprite->serial();
            player->Advance(dt, frame_stamp_, animate, &max_lag_);
            // A callback may have destroyed this sprite or others: only a sprite still listed
            // as itself is looked at again.
            const bool changed = list_changes_ != remembered;
            // IsListed compares pointers without following them, so it has to come before the
            // serial is read. The serial then tells this sprite from a new one allocated at the
            // same address. When nothing changed, the linear search is avoided.
            if (!changed || (IsListed(sprite) && sprite->serial() == serial)) {
                if (sprite->player && sprite->player->pageDuration > 0)
                    shortest_page_time_ =
                        std::min(shortest_page_time_, sprite->player->pageDuration * 0.001);
            }
            // The iterator may belong to an erased entry by now, so it must not be advanced; the
            // outer loop takes a fresh one.
            if (changed) {
                restart = true;
                break;
            }
            ++it;
        }
    }
    return true;
}

// [SECTION] Drawing

void BillboardCore::ComputeCameraRotation(Matrix* rotation, Matrix* inverse) const {
    // Only eye and target are used. The up vector read here is replaced by world up (0, 1, 0), so
    // a rolled camera does not roll the sprites that face it.
    Vec3 eye, at, up;
    D3D_GetLookAt(&eye, &at, &up);
    Matrix m = MatrixLookAtLH(eye, at, Vec3{0, 1, 0});
    if (m.m[3][3] != 1 && m.m[3][3] != 0)
        for (auto& row : m.m)
            for (float& v : row) v /= m.m[3][3];
    // In this row-vector layout the fourth row holds the translation; clearing it leaves the
    // rotation alone.
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0;
    *rotation = m;
    // A matrix that cannot be inverted gives the identity instead of leaving the output unset.
    if (!MatrixInverse(inverse, nullptr, m)) *inverse = MatrixIdentity();
}

Matrix BillboardCore::InverseCameraRotation() {
    // During a build the value computed once at its start is shared by the items. Outside a build
    // the stored one may belong to an earlier camera, so it is worked out afresh.
    if (context_.building) return context_.inverseCameraRotation;
    Matrix rotation, inverse;
    ComputeCameraRotation(&rotation, &inverse);
    return inverse;
}

// Collects draw items from the visible sprites, sizes the buffers from the collected totals, lets
// each share prepare its items, sorts them by depth and builds the index ranges. Render number 0
// takes every sprite. Returns false when there is nothing to draw or a step fails, and Draw then
// refuses the list.
bool BillboardCore::BuildDrawList(int32_t render_number) {
    SpriteRenderer& r = renderer_;
    GetTextureManager()->Tick();
    // Set before anything else, so an early exit cannot leave a half-replaced list that Draw would
    // accept.
    context_.listInvalid = true;
    r.BeginFrame();
    // BeginFrame has already run, so early exits go through here to pair it with EndFrame.
    auto fail = [&] {
        r.EndFrame();
        return false;
    };
    if (billboards_.empty()) return fail();
    r.drawList.clear();
    if (r.drawList.capacity() < 8 * billboards_.size())
        r.drawList.reserve(8 * billboards_.size() + 64);
    for (Billboard* sprite : billboards_) {
        if (!sprite || !sprite->player) continue;
        if (render_number != 0 && sprite->renderNumber != render_number) continue;
        // IsDrawn receives the visible bit but has the final say, so an override can show a hidden
        // sprite or hide a visible one. It must not destroy the sprite it is asked about, since
        // this walk does not restart as UpdateBillboards does.
        if (sprite->IsDrawn(sprite->flags & kFlagVisible)) sprite->player->SubmitDrawItems(r);
    }
    if (r.drawList.empty()) return fail();
    // The ordered list will hold pointers into drawList, so no item may be added to drawList from
    // here until drawing is over.
    r.ordered.clear();
    r.ranges.clear();
    if (r.ordered.capacity() < r.drawList.size()) r.ordered.reserve(r.drawList.size() + 64);
    if (r.ranges.capacity() < static_cast<size_t>(r.totalPieces))
        r.ranges.reserve(static_cast<size_t>(r.totalPieces) + 64);
    // Reallocates only when the total does not fit, and then with 64 elements to spare, so small
    // increases do not resize on every build.
    auto grow = [](DynamicBuffer& b, int32_t total) {
        return b.capacity >= total || b.Resize(total + 64);
    };
    if (!grow(r.preVertices, r.totalPreVertices) || !grow(r.worldVertices, r.totalWorldVertices) ||
        !grow(r.indexBuffer, r.totalIndices))
        return fail();

    context_.building = false;
    context_.listInvalid = false;
    context_.planeVectorsReady = false;
    ComputeCameraRotation(&context_.cameraRotation, &context_.inverseCameraRotation);
    // Raised only after the camera matrices are stored, because InverseCameraRotation returns the
    // stored one as soon as this is true.
    context_.building = true;
    {
        // Locked once for the build, contents discarded; the items' own locks nest inside.
        DynamicBufferLock pre(r.preVertices, true, true);
        DynamicBufferLock world(r.worldVertices, true, true);
        DynamicBufferLock index(r.indexBuffer, true, true);
        try {
            for (SpriteDrawItem& item : r.drawList)
                if (item.share && item.share->PreparePage(item, context_))
                    r.ordered.push_back(&item);
        } catch (...) {
            // The remaining steps still run on the items gathered so far, so the locks and the
            // frame close normally, but the build reports failure.
            context_.listInvalid = true;
        }
        if (r.ordered.size() >= 2) {
            float least = r.ordered[0]->depth, most = least;
            for (const SpriteDrawItem* item : r.ordered) {
                least = std::min(least, item->depth);
                most = std::max(most, item->depth);
            }
            // With equal depths the list order stands, and the division below would be by zero.
            if (most > least) {
                for (SpriteDrawItem* item : r.ordered) {
                    const double d = std::clamp(item->depth, 0.0f, 1.0f);
                    // Spreads the depths over the whole 32-bit range. Depths 0.25, 0.5 and 0.75
                    // give keys 0, 2147483647 and 4294967295, so the item at 0.75 is drawn first.
                    // The range uses unclamped depths, which is why the key is clamped again
                    // before the cast.
                    const double key = (d - least) / (most - least) * 4294967295.0;
                    item->sortKey = static_cast<uint32_t>(std::clamp(key, 0.0, 4294967295.0));
                }
                // Far to near; equal keys keep the order of the list.
                std::stable_sort(r.ordered.begin(), r.ordered.end(),
                                 [](const SpriteDrawItem* a, const SpriteDrawItem* b) {
                                     return a->sortKey > b->sortKey;
                                 });
            }
        }
        // Runs on the final order and while the three buffers are still locked; the locks end with
        // this block, before EndFrame.
        if (!r.BuildIndexRanges()) context_.listInvalid = true;
    }
    context_.building = false;
    r.EndFrame();
    return !context_.listInvalid;
}

bool BillboardCore::BuildAndDraw(int32_t mask, int32_t render_number) {
    // The list already holds only sprites with the wanted render number, so Draw gets 0 and does
    // not filter again.
    return BuildDrawList(render_number) && Draw(mask, 0);
}

// Draws the list left by the last successful BuildDrawList and does not consume it, so several
// passes with different masks can follow one build. An invalid list gives false, while a zero mask
// gives true without drawing.
bool BillboardCore::Draw(int32_t mask, int32_t render_number) {
    if (context_.listInvalid) return false;
    if (mask == 0) return true;
    state_block_.BeginScope();
    state_block_.passMask = mask;
    try {
        GfxMaterial material;
        material.ambient = {1, 1, 1, 1};
        MaterialGuard material_guard(material);
        if (!renderer_.ordered.empty()) {
            static const RenderStateItem kSaved[] = {
                {kRsFogColor, 0}, {kRsSrcBlend, 0}, {kRsDestBlend, 0}, {kRsAlphaRef, 0}};
            static const RenderStateItem kSet[] = {
                {kRsAlphaBlendEnable, 1}, {kRsDitherEnable, 0}, {kRsSpecularEnable, 0},
                {kRsLighting, 0},         {kRsDepthBias, 0},    {kRsSlopeScaleDepthBias, 0},
                {kRsCullMode, kCullNone}};
            // Stage 0 multiplies texture by vertex colour, for colour and alpha alike; disabling
            // stage 1 ends the chain there.
            static const TextureStageStateItem kStages[] = {
                {0, kTssColorOp, kTopModulate}, {0, kTssColorArg1, kTaTexture},
                {0, kTssColorArg2, kTaDiffuse}, {0, kTssAlphaOp, kTopModulate},
                {0, kTssAlphaArg1, kTaTexture}, {0, kTssAlphaArg2, kTaDiffuse},
                {1, kTssColorOp, kTopDisable},  {1, kTssAlphaOp, kTopDisable}};
            // The literal counts must match the tables above: 4, 7 and 8 entries.
            RenderStateBlock saved(kSaved, 4);
            RenderStateBlockGuard set(kSet, 7);
            TextureStageStateBlockGuard stages(kStages, 8);
            for (SpriteDrawItem* item : renderer_.ordered)
                if (render_number == 0 || item->billboard->renderNumber == render_number)
                    item->share->DrawItem(*item, state_block_);
            // Kept inside the block so that whatever is still pending goes out before the guards
            // are destroyed.
            state_block_.Flush();
        }
    } catch (...) {
        // The guards have already unwound here, but the scope is closed by hand, so every exit
        // after BeginScope needs its own EndScope. An exception ends the pass early and does not
        // by itself make the result false.
        state_block_.EndScope();
        return !context_.listInvalid;
    }
    state_block_.EndScope();
    return true;
}

// [SECTION] Conversions and settings

namespace {

// Without a callback the point passes through unchanged. The input is copied before the callback
// runs, so out and in may be the same object.
Vec2* Convert(const CoordinatePair& pair, Vec2* out, const Vec2* in, const SpriteRenderer& r) {
    if (!pair.callback) {
        *out = *in;
        return out;
    }
    const Vec2 size{static_cast<float>(r.targetWidth), static_cast<float>(r.targetHeight)};
    const Vec2 p = *in;
    pair.callback(out, &p, &size, pair.user);
    return out;
}

// Only x and y are converted; z passes through, so a projected depth survives the trip to client
// space and back.
Vec3* Convert(const CoordinatePair& pair, Vec3* out, const Vec3* in, const SpriteRenderer& r) {
    const float z = in->z;
    Vec2 p{in->x, in->y}, o;
    Convert(pair, &o, &p, r);
    *out = {o.x, o.y, z};
    return out;
}

}  // namespace

void BillboardCore::SetRenderToClient(CoordinateCallback callback, uintptr_t user) {
    render_to_client_ = {callback, user};
}
void BillboardCore::SetRenderToClient(const CoordinatePair* pair) {
    // A null pointer stores a default CoordinatePair; it does not leave the previous callback in
    // place.
    render_to_client_ = pair ? *pair : CoordinatePair{};
}
void BillboardCore::SetClientToRender(CoordinateCallback callback, uintptr_t user) {
    client_to_render_ = {callback, user};
}
void BillboardCore::SetClientToRender(const CoordinatePair* pair) {
    client_to_render_ = pair ? *pair : CoordinatePair{};
}

Vec3* BillboardCore::RenderToClient(Vec3* out, const Vec3* in) {
    return Convert(render_to_client_, out, in, renderer_);
}
Vec2* BillboardCore::RenderToClient(Vec2* out, const Vec2* in) {
    return Convert(render_to_client_, out, in, renderer_);
}
Vec3* BillboardCore::ClientToRender(Vec3* out, const Vec3* in) {
    return Convert(client_to_render_, out, in, renderer_);
}
Vec2* BillboardCore::ClientToRender(Vec2* out, const Vec2* in) {
    return Convert(client_to_render_, out, in, renderer_);
}

Vec3* BillboardCore::Project(Vec3* out, const Vec3* in) {
    // Works from the renderer's frame snapshot, not from a fresh reading of the device. The
    // combined matrix fills one slot and the other two are null, so the point is transformed once.
    TransformSnapshot& s = renderer_.frame;
    *out = Vec3Project(*in, s.viewport, nullptr, nullptr, &s.GetWorldViewProjection());
    return out;
}

Vec3* BillboardCore::Unproject(Vec3* out, const Vec3* in) {
    TransformSnapshot& s = renderer_.frame;
    *out = Vec3Unproject(*in, s.viewport, nullptr, nullptr, &s.GetWorldViewProjection());
    return out;
}

Vec3* BillboardCore::ProjectToClient(Vec3* out, const Vec3* in) {
    Vec3 p;
    Project(&p, in);
    return RenderToClient(out, &p);
}

// Undoes ProjectToClient in reverse order: client to render pixels first, then into the scene. The
// z of the input is the viewport depth, as Project returns it.
Vec3* BillboardCore::UnprojectFromClient(Vec3* out, const Vec3* in) {
    Vec3 p;
    ClientToRender(&p, in);
    return Unproject(out, &p);
}

bool BillboardCore::SetSkipNextUpdate(bool skip) {
    skip_next_update_ = skip;
    return skip_next_update_;
}

// Changes the order in which sprites are updated and, from the next build, the order of items with
// equal depth. A draw list already built stays valid. The predicate must be a strict weak
// ordering.
void BillboardCore::SortBillboards(
    const std::function<bool(const Billboard*, const Billboard*)>& less) {
    billboards_.sort(less);  // a stable merge sort
}

int32_t BillboardCore::GetLimitColors() {
    return GetTextureManager()->GetLimitColors();
}
void BillboardCore::SetLimitColors(int32_t limit) {
    GetTextureManager()->SetLimitColors(limit);
}
uint32_t BillboardCore::FilterTextureFormat(uint32_t format) {
    return GetTextureManager()->FilterTextureFormat(format);
}

bool BillboardCore::PlaySound(const char* name, const Buffer3DParams* params,
                              const float* position) {
    if (!name || !*name) return false;
    const std::string path = GetFileName(PathKind::Sound, name);
    if (path.empty()) return false;  // refused: outside the game tree
    return sound_cache_.Play(path, params, position);
}

void BillboardCore::ClearSoundCache() {
    sound_cache_.Clear();
}

TransformSnapshot* BillboardCore::CaptureTransforms(TransformSnapshot* out) {
    // Within a frame the renderer's snapshot is copied, so the caller sees the same transforms as
    // the sprites being built.
    if (renderer_.inFrame)
        out->Assign(renderer_.frame);
    else
        out->Capture();
    return out;
}

// [SECTION] Sprite list

void BillboardCore::AddBillboard(Billboard* sprite) {
    if (!sprite) return;
    // New sprites go to the front, so they are updated before older ones and submitted first among
    // equal depths.
    billboards_.push_front(sprite);
    ++list_changes_;
    context_.listInvalid = true;
}

// Only unlists; destroying the sprite remains the caller's business. Returns false for null or a
// sprite that is not listed.
bool BillboardCore::RemoveBillboard(Billboard* sprite) {
    if (!sprite) return false;
    const auto it = std::find(billboards_.begin(), billboards_.end(), sprite);
    if (it == billboards_.end()) return false;
    billboards_.erase(it);
    // Draw items keep a pointer to their sprite, so a list built earlier must not be drawn any
    // more.
    context_.listInvalid = true;
    ++list_changes_;
    return true;
}

bool BillboardCore::IsListed(const Billboard* sprite) const {
    return std::find(billboards_.begin(), billboards_.end(), sprite) != billboards_.end();
}

// [SECTION] Shares

Share* BillboardCore::LoadShare(const char* file, std::string* relative_name) {
    // Returns a share together with one reference that the caller must release or hand on. The
    // relative name is filled in only on success and is empty otherwise.
    relative_name->clear();
    if (!file || !*file) return nullptr;
    std::string path;
    if (!ResolveSpritePath(&path, file, SpriteExtensions::kAnimation)) return nullptr;
    const std::string relative = RelativeToSpriteFolder(path);
    // A file already loaded is found by its path relative to the sprite folder, ignoring case, and
    // gains a reference instead of being read again.
    for (Share* share : shares_)
        if (share &&
            CompareNoCase(std::string_view(share->name), std::string_view(relative)) == 0) {
            ++share->refCount;
            *relative_name = relative;
            return share;
        }
    uint32_t size = 0;
    uint8_t* block = LoadWholeFile(path.c_str(), &size);
    if (!block) return nullptr;  // the file layer logged why
    Share* share =
        size > 3 ? CreateShare(block, size, relative.c_str(), FolderOfPath(path).c_str()) : nullptr;
    if (size <= 3) LogPrintf("LoadShare: %s: shorter than its header", relative.c_str());
    // The block is freed as soon as the share is built, so a Share must not keep pointers into it.
    FreeFileBlock(block);
    if (share) *relative_name = relative;
    return share;
}

Share* BillboardCore::CreateShare(const uint8_t* data, size_t size, const char* share_name,
                                  const char* folder) {
    if (!share_name || !data || size < 4) return nullptr;
    // The first three bytes choose the kind: QMA makes a flat share, QMX a 3D one. The size check
    // above guarantees that they can be read.
    const bool flat = std::memcmp(data, "QMA", 3) == 0;
    if (!flat && std::memcmp(data, "QMX", 3) != 0) {
        LogPrintf("LoadShare: %s: not a sprite-animation file", share_name);
        return nullptr;
    }
    auto* share = new Share(share_name, !flat);
    std::string error;
    if (!share->ReadShare(share_name, folder ? folder : "", data, size,
                          static_cast<uint32_t>(texture_format_), &error)) {
        LogPrintf("LoadShare: %s: %s", share_name, error.c_str());
        ReleaseShare(share);
        return nullptr;
    }
    // Listed only after a complete read, so LoadShare can never hand out a share whose reading
    // failed.
    AddShare(share);
    return share;
}

void BillboardCore::AddShare(Share* share) {
    if (!share || std::find(shares_.begin(), shares_.end(), share) != shares_.end()) return;
    shares_.push_front(share);
    share->core = this;
    // Share changes use the same counter as sprites, so loading a file from a callback also
    // restarts the update walk; the stamps keep players from advancing twice.
    ++list_changes_;
}

bool BillboardCore::RemoveShare(Share* share) {
    // A share that is still referenced stays listed. Removal does not delete the share, it only
    // detaches it from the core.
    if (!share || share->refCount >= 1) return false;
    const auto it = std::find(shares_.begin(), shares_.end(), share);
    if (it == shares_.end()) return false;
    shares_.erase(it);
    share->core = nullptr;
    ++list_changes_;
    return true;
}

// [SECTION] Animations

bool BillboardCore::LoadAnime(Billboard* sprite, const char* file, uint32_t flags) {
    std::string relative;
    // The sprite is touched only once the share is there, so a failed load leaves it as it was.
    Share* share = sprite ? LoadShare(file, &relative) : nullptr;
    if (!share) {
        LogPrintf("can't load animation billboard. (%s)", file ? file : "no name");
        return false;
    }
    sprite->player = std::make_unique<AnimePlayer>(this, share);
    sprite->player->owner = sprite;
    sprite->share = share;  // the reference LoadShare gave
    sprite->name = relative;
    // The file decides between flat and 3D; other state bits are kept. From the initial state 2, a
    // flat file gives 1 and a 3D file gives 3. This precedes SetFlags, which then meets an
    // initialised sprite.
    sprite->state = static_cast<uint8_t>((sprite->state & ~kState3D) |
                                         (share->is3D ? kState3D : 0) | kStateInitialised);
    if (flags != kKeepFlags) sprite->SetFlags(&flags);
    AddBillboard(sprite);
    return true;
}

bool BillboardCore::DuplicateBillboard(Billboard* sprite, Billboard* source, uint32_t flags) {
    if (!sprite || !source || !source->IsInitialised() || !source->share || !source->player) {
        LogPrintf("can't duplicate billboard. (%s)",
                  source && !source->name.empty() ? source->name.c_str() : "no name");
        return false;
    }
    // The player is copied but the share is common to both sprites, hence the extra reference
    // below. The copy needs its owner set to the new sprite.
    sprite->player = source->player->Copy();
    sprite->player->owner = sprite;
    sprite->share = source->share;
    ++sprite->share->refCount;
    sprite->name = source->name;
    sprite->state = static_cast<uint8_t>((sprite->state & ~kState3D) | (source->state & kState3D) |
                                         kStateInitialised);
    if (flags != kKeepFlags) sprite->SetFlags(&flags);
    AddBillboard(sprite);
    return true;
}

Share* BillboardCore::LoadExtraShare(AnimePlayer* player, const char* file) {
    std::string relative;
    Share* share = player ? LoadShare(file, &relative) : nullptr;
    const bool registered = share && RegistExtraShare(player, share);
    Share* result = registered ? share : nullptr;
    // Reached on failure too, where it gives back the reference of a share that was loaded but not
    // registered. The returned pointer is borrowed and lasts as long as something else holds the
    // share.
    ReleaseShare(share);  // the handle holds its own reference
    if (!result)
        LogPrintf("can't load extra billboard from animation. (%s)", file ? file : "no name");
    return result;
}

Share* BillboardCore::ExtraShareFromBillboard(AnimePlayer* player, Billboard* other) {
    if (player && other && other->IsInitialised() && other->share &&
        RegistExtraShare(player, other->share))
        return other->share;
    LogPrintf("can't create extra billboard from other billboard.");
    return nullptr;
}

// Refuses the player's own main share. One that is already attached counts as success and gets no
// second handle.
bool BillboardCore::RegistExtraShare(AnimePlayer* player, Share* share) {
    if (!player || !share || share == player->share) return false;
    if (player->HandleOf(share)) return true;
    player->AddHandle(share);
    try {
        share->ReadDirectives();
    } catch (...) {
        LogPrintf("%s Error. exception.", "BillboardCore::RegistExtraShare");
        // Takes back the handle added above, so a share whose directives failed to read does not
        // stay attached.
        player->RemoveHandle(share);
        return false;
    }
    return true;
}
