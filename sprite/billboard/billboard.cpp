// The Billboard: placement, flags, the animation operations it forwards to its player and
// share handles, and the world matrix of a 3D sprite.
//
// Sections: transform; construction; animation; pictures; time queries; placement; flags;
// hooks.
#include "sprite/billboard/billboard.h"

#include <cmath>
#include <cstring>

#include "foundation/log.h"
#include "foundation/numeric_utils.h"
#include "sprite/billboard/anime_player.h"
#include "sprite/billboard/billboard_core.h"
#include "sprite/billboard/share.h"
#include "sprite/texture/texture_manager.h"

using namespace platform;

namespace {

// This is the gap between 1 and the next larger float, so a scale one float step above 1 still
// counts as 1. Larger differences give a real matrix.
constexpr float kTolerance = 1.1920929e-7f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

// A NaN fails the comparison, so a part holding NaN is never taken for identity.
bool NearZero(float v) {
    return std::fabs(v) <= kTolerance;
}

// The constructor increments before it reads, so the first sprite gets serial 1 and 0 is not given
// to the early sprites.
uint64_t g_next_serial = 0;

}  // namespace

// Builds a quiet NaN from its bit pattern; memcpy moves the bits without breaking the aliasing
// rules. The result is unequal to everything, itself included, so test for it with std::isnan and
// not with ==.
float UnsetFloat() {
    const uint32_t bits = 0x7FC00000;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// [SECTION] Transform

const Matrix& SpriteTransform::PositionMatrix() {
    Position& p = position;
    // The matrix is built only when it is asked for after a change. Assigning flags outright
    // clears kRecompute and records whether the result is identity, which Update reads.
    if (p.flags & TransformPart::kRecompute) {
        const bool identity = NearZero(p.x) && NearZero(p.y) && NearZero(p.z);
        p.matrix = identity ? MatrixIdentity() : MatrixTranslation(p.x, p.y, p.z);
        p.flags = identity ? TransformPart::kIdentity : 0;
    }
    return p.matrix;
}

// Answers from the angles alone, without building the matrix. It has its own bit, kRetest, so
// asking here leaves kRecompute standing for RotationMatrix. A changed angle must set both bits,
// or the old identity answer would be reused.
bool SpriteTransform::RotationIsIdentity() {
    Rotation& r = rotation;
    if (r.flags & TransformPart::kRetest) {
        // Only angles near zero count. An angle just under a full turn, such as 6.2831, is treated
        // as a real rotation.
        const bool identity = NearZero(r.x) && NearZero(r.y) && NearZero(r.z);
        r.flags =
            static_cast<uint8_t>((r.flags & ~(TransformPart::kRetest | TransformPart::kIdentity)) |
                                 (identity ? TransformPart::kIdentity : 0));
    }
    return r.flags & TransformPart::kIdentity;
}

const Matrix& SpriteTransform::RotationMatrix() {
    Rotation& r = rotation;
    // The same three angles give different matrices in the two orders, so a change of yawPitchRoll
    // needs kRecompute just as a change of angle does. In the combined call y comes first because
    // it is the yaw, then x as pitch and z as roll.
    if (r.flags & TransformPart::kRecompute) {
        const bool identity = RotationIsIdentity();
        if (identity)
            r.matrix = MatrixIdentity();
        else if (r.yawPitchRoll)
            r.matrix = MatrixRotationYawPitchRoll(r.y, r.x, r.z);
        else
            r.matrix = MatrixRotationY(r.y) * MatrixRotationX(r.x) * MatrixRotationZ(r.z);
        r.flags = identity ? TransformPart::kIdentity : 0;
    }
    return r.matrix;
}

const Matrix& SpriteTransform::ScaleMatrix() {
    Scale& s = scale;
    if (s.flags & TransformPart::kRecompute) {
        // The uniform factor multiplies both axes, and identity is judged on the products: uniform
        // 2 with x and y at 0.5 gives 1 and 1, so no scaling. Depth is left at 1.
        const float x = s.x * s.uniform, y = s.y * s.uniform;
        const bool identity = NearZero(x - 1) && NearZero(y - 1);
        s.matrix = identity ? MatrixIdentity() : MatrixScaling(x, y, 1);
        s.flags = identity ? TransformPart::kIdentity : 0;
    }
    return s.matrix;
}

// Returns the combined matrix, rebuilt only when the transform's own flag is set. A setter must
// therefore mark both the part and the transform: with the part alone marked, this would keep
// returning the old matrix.
const Matrix& SpriteTransform::Update() {
    if (flags & TransformPart::kRecompute) {
        // The three parts are fetched before their identity bits are tested, because those bits
        // are brought up to date only by these calls.
        const Matrix& s = ScaleMatrix();
        const Matrix& r = RotationMatrix();
        const Matrix& p = PositionMatrix();
        const bool identity = (scale.flags & TransformPart::kIdentity) &&
                              (rotation.flags & TransformPart::kIdentity) &&
                              (position.flags & TransformPart::kIdentity);
        matrix = identity ? MatrixIdentity() : s * r * p;
        flags = identity ? TransformPart::kIdentity : 0;
    }
    return matrix;
}

// [SECTION] Construction

Billboard::Billboard()
    : core(GetBillboardCore()), sortDepth(UnsetFloat()), serial_(++g_next_serial) {}

Billboard::~Billboard() {
    // The callback runs first, while the share and the player are still held. Derived destructors
    // have already run by then, so virtual calls made on the sprite reach Billboard's own
    // versions.
    if (destroyCallback.function) {
        // The callback is copied and the member cleared before the call, so the member no longer
        // names it while it runs.
        const auto callback = destroyCallback;
        destroyCallback = {};
        callback.function(this, callback.user);
    }
    // The player has a share reference of its own, so giving up the sprite's reference first does
    // not take the share from under it.
    ReleaseShare(share);
    player.reset();
    depthBias.reset();
    sound3D.reset();
    // A sprite that was never initialised skips this step; for the others, leaving the core is the
    // last explicit step.
    if (state & kStateInitialised) core->RemoveBillboard(this);
}

// The sprite must have been created with new, and the pointer is dead after this call.
void Billboard::Release() {
    delete this;
}

void Billboard::Release(Billboard* sprite) {
    if (sprite) sprite->Release();
}

// Takes ownership of the sprite. A null result means a sprite passed in is already deleted, so the
// caller must not release it again. That includes a sprite that was initialised before, because
// LoadAnime refuses it.
Billboard* CreateBillboard(Billboard* sprite, const char* file, uint32_t flags) {
    if (!sprite) return nullptr;
    // The sprite was handed over: it is freed whenever nothing is made of it.
    if (!file || !sprite->LoadAnime(file, flags)) {
        Billboard::Release(sprite);
        return nullptr;
    }
    return sprite;
}

// Gate for the operations that reach into the player or the share: they return false, null or a
// default value while this is false.
bool Billboard::Ready() const {
    return IsInitialised() && share && player;
}

// [SECTION] Animation

bool Billboard::LoadAnime(const char* file, uint32_t new_flags) {
    // A sprite is filled only once: after it is initialised, loading, duplicating and copying all
    // return false.
    if (IsInitialised() || !file) return false;
    return core->LoadAnime(this, file, new_flags);
}

bool Billboard::DuplicateAnime(Billboard* source, uint32_t new_flags) {
    if (IsInitialised() || !source) return false;
    return core->DuplicateBillboard(this, source, new_flags);
}

bool Billboard::CopyFrom(Billboard* source, uint32_t new_flags) {
    if (IsInitialised() || !source) return false;
    // The keep value is replaced by the source's real flags here, since this sprite has no flags
    // of its own worth keeping yet.
    if (new_flags == kKeepFlags) new_flags = source->flags;
    if (!core->DuplicateBillboard(this, source, new_flags)) return false;
    // The setters are used instead of plain assignments so that changed scale, angles and position
    // mark their matrices for rebuilding.
    SetBlendRemap(source->blendRemap);
    SetColor(source->color);
    SetExtraMatrix(&source->extraMatrix);
    SetRenderNumber(source->renderNumber);
    SetSortDepth(source->sortDepth);
    SetScale(source->transform.scale.uniform);
    const float xy[2] = {source->transform.scale.x, source->transform.scale.y};
    SetScaleXY(xy);
    const auto& r = source->transform.rotation;
    const float angles[3] = {r.x, r.y, r.z};
    SetRotation(angles);
    // The position is read in the space this copy uses, not the source's. If the copy is 3D and
    // the source 2D, WorldPosition unprojects the source's screen point.
    const Vec3 p = Is3D() ? source->WorldPosition() : source->ScreenPosition();
    const float position[3] = {p.x, p.y, p.z};
    if (Is3D())
        SetWorldPosition(position);
    else
        SetScreenPosition(position);
    advanceCallback = source->advanceCallback;
    labelEndCallback = source->labelEndCallback;
    markerCallback = source->markerCallback;
    destroyCallback = source->destroyCallback;
    // An empty label means there is nothing to start. The name is copied and the play time read
    // before SetAnime runs, so the source is not touched afterwards. The result is not looked at:
    // the copy counts as made even when the label does not start.
    const std::string playing = source->label;
    if (!playing.empty()) SetAnime(playing.c_str(), kKeepFlags, source->GetPlayTime());
    return true;
}

bool Billboard::SetAnime(const char* name_in, uint32_t new_flags, double start_time) {
    if (!name_in || !Ready()) return false;
    const std::string requested = name_in;  // the caller's text may be our own label
    // On failure the function leaves without touching the sprite again, and label keeps its old
    // text.
    if (!player->SetAnime(requested.c_str(), new_flags, start_time)) return false;
    // The name stored in the share's label is preferred; the requested text is kept only when the
    // player has no label.
    label = player->label ? player->label->label : requested;
    return true;
}

const char* Billboard::GetAnimeLabel() {
    // The pointer leads into the label string, so it is good only until the next successful
    // SetAnime or the end of the sprite.
    return label.c_str();
}

bool Billboard::IsExistAnime(const char* name_in) {
    if (!player || !share) {
        LogPrintf("Billboard::IsExistAnime(): error. no initialize");
        return false;
    }
    return share->FindAnime(name_in) != nullptr;
}

int32_t Billboard::GetStoreAnimeCount() {
    if (!player || !share) {
        LogPrintf("Billboard::GetStoreAnimeCount(): error. no initialize");
        return 0;
    }
    return static_cast<int32_t>(share->labels.size());
}

const char* Billboard::GetStoreAnime(int32_t index) {
    if (!player || !share) {
        LogPrintf("Billboard::GetStoreAnime(): error. no initialize");
        return nullptr;
    }
    return share->GetLabel(index);
}

bool Billboard::SeekAnime(double time) {
    return Ready() && player->Seek(time, false);
}

// [SECTION] Pictures

bool Billboard::LoadTextures() {
    if (!Ready()) return false;
    bool all = true;
    // The running result stands last in the condition, so each graph with a texture is still asked
    // for it after an earlier one failed. Only the sprite's own share is covered, and a share
    // without graphs gives true.
    for (ShareGraph& g : share->graphs) all = g.texture && g.texture->GetD3DTexture() && all;
    return all;
}

Share* Billboard::AddExtraShareFromFile(const char* file) {
    return Ready() ? core->LoadExtraShare(player.get(), file) : nullptr;
}

Share* Billboard::AddExtraShare(Billboard* other) {
    return Ready() ? core->ExtraShareFromBillboard(player.get(), other) : nullptr;
}

bool Billboard::RemoveExtraShare(Share* extra) {
    return Ready() && player->RemoveHandle(extra);
}

bool Billboard::RemoveExtraShares() {
    if (!Ready()) return false;
    player->ResetHandles();
    return true;
}

// Runs op on every handle and tells whether at least one succeeded. op stands left of the || so
// that a success does not stop the later calls. op must not add or remove handles, because the
// loop is walking that vector.
template <typename Op>
bool Billboard::EachHandle(Op op) {
    if (!Ready()) return false;
    bool any = false;
    for (const auto& handle : player->handles) any = op(*handle) || any;
    return any;
}

namespace {

// A null share means the sprite's own one, which is looked up among the handles like any extra
// share.
ShareHandle* HandleFor(AnimePlayer* player, Share* primary, Share* wanted) {
    return player ? player->HandleOf(wanted ? wanted : primary) : nullptr;
}

}  // namespace

bool Billboard::ReplaceImage(const char* graph, const char* image, Share* of) {
    // False can mean that the sprite is not ready, that the share has no handle here, or that the
    // handle refused the replacement.
    ShareHandle* h = Ready() ? HandleFor(player.get(), share, of) : nullptr;
    return h && h->ReplaceGraph(graph, image);
}

bool Billboard::ReplaceImageAll(const char* graph, const char* image) {
    return EachHandle([&](ShareHandle& h) { return h.ReplaceGraph(graph, image); });
}

bool Billboard::ReplaceImageAt(const char* old_image, const char* new_image, Share* of) {
    ShareHandle* h = Ready() ? HandleFor(player.get(), share, of) : nullptr;
    return h && h->ReplaceImageAt(old_image, new_image);
}

bool Billboard::ReplaceImageAtAll(const char* old_image, const char* new_image) {
    return EachHandle([&](ShareHandle& h) { return h.ReplaceImageAt(old_image, new_image); });
}

bool Billboard::RestoreImage(const char* graph, Share* of) {
    ShareHandle* h = Ready() ? HandleFor(player.get(), share, of) : nullptr;
    return h && h->RestoreGraphNamed(graph);
}

bool Billboard::RestoreImageAll(const char* graph) {
    return EachHandle([&](ShareHandle& h) { return h.RestoreGraphNamed(graph); });
}

bool Billboard::RestoreImageAt(const char* image, Share* of) {
    ShareHandle* h = Ready() ? HandleFor(player.get(), share, of) : nullptr;
    return h && h->RestoreImageAt(image);
}

bool Billboard::RestoreImageAtAll(const char* image) {
    return EachHandle([&](ShareHandle& h) { return h.RestoreImageAt(image); });
}

bool Billboard::RestoreImages(Share* of) {
    ShareHandle* h = Ready() ? HandleFor(player.get(), share, of) : nullptr;
    return h && h->RestoreAll();
}

bool Billboard::RestoreImagesAll() {
    return EachHandle([](ShareHandle& h) { return h.RestoreAll(); });
}

// [SECTION] Time queries

double Billboard::GetPlayTime() {
    // A sprite that is not ready gives 0, which looks the same as a label at its start; call Ready
    // to tell them apart.
    return Ready() ? player->playTime : 0;
}
double Billboard::GetLabelTime() {
    return Ready() ? player->labelTime : 0;
}
double Billboard::GetLag() {
    // With a label time of 1.50 and a play time of 1.25 the lag is 0.25.
    return Ready() ? player->labelTime - player->playTime : 0;
}
double Billboard::GetLabelDuration() {
    return Ready() ? player->labelDuration : 0;
}
int32_t Billboard::GetPage() {
    // A player that has not shown a page yet gives -1, while a sprite that is not ready gives 0.
    return Ready() ? player->pageIndex : 0;
}
double Billboard::GetPageTime() {
    // The page duration is kept in thousandths, so 250 is returned as 0.25.
    return Ready() ? player->pageDuration * 0.001 : 0.2;
}

const AnimeMarkerTable* Billboard::GetMarkerTimes() {
    // One shared empty table stands in when there is no script, so callers need no null check.
    // Otherwise the pointer leads into the label's script and must not outlive it.
    static const AnimeMarkerTable kEmpty;
    if (!Ready() || !player->label || !player->label->script) return &kEmpty;
    return &player->label->script->markers;
}

// [SECTION] Placement

Vec3 Billboard::WorldPosition() {
    // The stored position is in the sprite's own space: world for a 3D sprite, screen for a 2D
    // one. Only the 2D case needs converting here, and ScreenPosition does the reverse.
    const auto& p = transform.position;
    const Vec3 v{p.x, p.y, p.z};
    if (Is3D()) return v;
    Vec3 out;
    core->Unproject(&out, &v);
    return out;
}

Vec3 Billboard::ScreenPosition() {
    const auto& p = transform.position;
    const Vec3 v{p.x, p.y, p.z};
    if (!Is3D()) return v;
    Vec3 out;
    core->Project(&out, &v);
    return out;
}

Vec3 Billboard::ClientPosition() {
    const Vec3 screen = ScreenPosition();
    // A NaN x is handed back as it is, without conversion, so callers should test x with
    // std::isnan before using the point.
    if (std::isnan(screen.x)) return screen;
    Vec3 out;
    core->RenderToClient(&out, &screen);
    return out;
}

namespace {

void StorePosition(SpriteTransform& t, const float* p) {
    auto& pos = t.position;
    // An unchanged position keeps the cached matrices. NaN never compares equal, so storing it
    // marks them each time.
    if (pos.x == p[0] && pos.y == p[1] && pos.z == p[2]) return;
    pos.x = p[0];
    pos.y = p[1];
    pos.z = p[2];
    pos.Mark();
    t.Mark();
}

}  // namespace

// A 2D sprite has the point projected and passed to SetScreenPosition, which stores it. The two
// functions call each other, but the call ends after one hop because Is3D picks the storing branch
// there. The result is 1 even for null.
int Billboard::SetWorldPosition(const float* p) {
    if (!p) return 1;
    if (Is3D()) {
        StorePosition(transform, p);
        return 1;
    }
    const Vec3 world{p[0], p[1], p[2]};
    Vec3 screen;
    core->Project(&screen, &world);
    const float v[3] = {screen.x, screen.y, screen.z};
    return SetScreenPosition(v);
}

int Billboard::SetScreenPosition(const float* p) {
    if (!p) return 1;
    if (!Is3D()) {
        StorePosition(transform, p);
        return 1;
    }
    const Vec3 screen{p[0], p[1], p[2]};
    Vec3 world;
    core->Unproject(&world, &screen);
    const float v[3] = {world.x, world.y, world.z};
    return SetWorldPosition(v);
}

int Billboard::SetClientPosition(const float* p) {
    if (!p) return 1;
    const Vec3 client{p[0], p[1], p[2]};
    Vec3 render;
    // Client coordinates become render coordinates first; a 3D sprite then gets a second
    // conversion, to world, inside SetScreenPosition.
    core->ClientToRender(&render, &client);
    const float v[3] = {render.x, render.y, render.z};
    return SetScreenPosition(v);
}

int Billboard::SetPosition(const float* p) {
    // Differs from SetRenderPosition only for 2D sprites: here the point is in client coordinates,
    // there in render coordinates.
    return Is3D() ? SetWorldPosition(p) : SetClientPosition(p);
}
int Billboard::SetRenderPosition(const float* p) {
    return Is3D() ? SetWorldPosition(p) : SetScreenPosition(p);
}

int Billboard::SetScale(float uniform) {
    auto& s = transform.scale;
    if (s.uniform != uniform) {
        s.uniform = uniform;
        s.Mark();
        transform.Mark();
    }
    return 1;
}

// These factors are kept apart from the uniform one and multiplied with it in ScaleMatrix: uniform
// 2 with 3 and 0.5 draws at 6 and 1. Setting one does not reset the other.
int Billboard::SetScaleXY(const float* xy) {
    auto& s = transform.scale;
    if (xy && (s.x != xy[0] || s.y != xy[1])) {
        s.x = xy[0];
        s.y = xy[1];
        s.Mark();
        transform.Mark();
    }
    return 1;
}

int Billboard::SetRotation(const float* angles) {
    if (!angles) return 1;
    auto& r = transform.rotation;
    float* stored[3] = {&r.x, &r.y, &r.z};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        // The wrapped angle is what is stored, so it is also what is compared. Comparing the raw
        // input would rebuild the matrix for every angle that wrapping alters, even when nothing
        // changed.
        const float a = WrapRange(angles[i], 0, kTwoPi);
        if (*stored[i] != a) {
            *stored[i] = a;
            changed = true;
        }
    }
    if (changed) {
        r.Mark();
        transform.Mark();
    }
    return 1;
}

void Billboard::SetExtraMatrix(const Matrix* m) {
    // Null keeps the current matrix. No mark is needed, since the extra matrix is not part of the
    // cached transform.
    if (m) extraMatrix = *m;
}

float Billboard::GetYaw() {
    return yaw;
}

// This yaw is separate from the rotation's y angle: it is not wrapped, does not mark the
// transform, and has a matrix that is rebuilt at once.
void Billboard::SetYaw(float angle) {
    if (angle == yaw) return;
    yaw = angle;
    yawMatrix = MatrixRotationY(angle);
}

void Billboard::SetBlendRemap(int32_t row) {
    blendRemap = row;
}
void Billboard::SetColor(uint32_t argb) {
    color = argb;
}
void Billboard::SetUpdateGroup(int32_t group) {
    updateGroup = group;
}
void Billboard::SetRenderNumber(int32_t number) {
    renderNumber = number;
}
void Billboard::SetSortDepth(float depth) {
    // A new sprite starts with UnsetFloat here, and passing that value again returns it to unset.
    sortDepth = depth;
}

Matrix Billboard::CameraFacingMatrix(const Matrix* inverse_camera) {
    // Factors apply from left to right. The half turn about X takes (2, 3, 0) to (2, -3, 0) before
    // scaling and rotation.
    Matrix l = MatrixRotationX(kPi) * transform.ScaleMatrix() * transform.RotationMatrix();
    // Mirroring is done with half turns, not negative scales, so the winding of the corners is
    // kept. MirrorX takes (2, -3, 0) to (-2, -3, 0), and MirrorY takes it to (2, 3, 0).
    if (flags & kFlagMirrorX) l = l * MatrixRotationY(kPi);
    if (flags & kFlagMirrorY) l = l * MatrixRotationX(kPi);
    const Matrix f = inverse_camera ? *inverse_camera : core->InverseCameraRotation();
    // The position comes after the camera rotation, so the sprite turns about its own origin
    // instead of swinging around the world's.
    return l * f * transform.PositionMatrix() * extraMatrix;
}

// [SECTION] Flags

const uint32_t* Billboard::GetFlags() {
    // The pointer shows the live word, not a snapshot: later flag changes are visible through it.
    return &flags;
}

int Billboard::GetFlagBit(int bit) {
    return (*GetFlags() >> bit) & 1;
}

// Builds the whole word and goes through SetFlags, so a single bit has the same side effects. With
// flags 0x5, turning bit 3 on gives 0xD, and turning it off gives 0x5 again. The bit must be from
// 0 to 31.
int Billboard::SetFlagBit(int bit, bool on) {
    const uint32_t word = on ? flags | (1u << bit) : flags & ~(1u << bit);
    return SetFlags(&word);
}

int Billboard::SetFlags(const uint32_t* word) {
    // The keep value is a request to change nothing, so it cannot be stored as a flag word.
    if (!word || *word == kKeepFlags || *word == flags) return 1;
    // Only bits that differ trigger work: 0x5 replaced by 0xD leaves 0x8. The new word is stored
    // before the work below because RefreshMirror takes its factors from the sprite's flags.
    const uint32_t changed = flags ^ *word;
    flags = *word;
    // Only the top entry of the stack follows the new catch-up flag; the entries under it keep
    // their values.
    if ((changed & kFlagCatchUp) && !bitStack.empty()) bitStack.back() = flags & kFlagCatchUp;
    if (changed & (kFlagMirrorX | kFlagMirrorY)) {
        if (player) player->RefreshMirror();
        transform.Mark();
        auto& p = transform.position;
        const bool x = flags & kFlagMirrorX, y = flags & kFlagMirrorY;
        if (p.mirrorX != x || p.mirrorY != y) {
            p.mirrorX = x;
            p.mirrorY = y;
            p.Mark();
        }
    }
    if (changed & kFlagYawPitchRoll) {
        transform.Mark();
        auto& r = transform.rotation;
        // The rotation keeps its own copy of the order, since RotationMatrix does not see the flag
        // word. Without the mark it would go on returning the matrix built in the old order.
        const bool order = flags & kFlagYawPitchRoll;
        if (r.yawPitchRoll != order) {
            r.yawPitchRoll = order;
            r.Mark();
        }
    }
    return 1;
}

int Billboard::GetFlagBit0() {
    return GetFlagBit(0);
}
int Billboard::GetFlagBit1() {
    return GetFlagBit(1);
}
int Billboard::GetFlagBit2() {
    return GetFlagBit(2);
}
int Billboard::GetFlagBit3() {
    return GetFlagBit(3);
}
int Billboard::GetFlagBit4() {
    return GetFlagBit(4);
}
int Billboard::GetFlagBit5() {
    return GetFlagBit(5);
}
int Billboard::GetFlagBit6() {
    return GetFlagBit(6);
}
int Billboard::GetFlagBit7() {
    return GetFlagBit(7);
}
int Billboard::GetFlagBit8() {
    return GetFlagBit(8);
}
int Billboard::GetFlagBit9() {
    return GetFlagBit(9);
}
int Billboard::GetFlagBit10() {
    return GetFlagBit(10);
}
int Billboard::GetFlagBit11() {
    return GetFlagBit(11);
}
int Billboard::GetFlagBit12() {
    return GetFlagBit(12);
}
int Billboard::GetFlagBit13() {
    return GetFlagBit(13);
}
// These setters take the same path as SetFlags, so mirror, order and catch-up changes reach the
// transform and player whichever one is used.
int Billboard::SetFlagBit0(bool on) {
    return SetFlagBit(0, on);
}
int Billboard::SetFlagBit1(bool on) {
    return SetFlagBit(1, on);
}
int Billboard::SetFlagBit2(bool on) {
    return SetFlagBit(2, on);
}
int Billboard::SetFlagBit3(bool on) {
    return SetFlagBit(3, on);
}
int Billboard::SetFlagBit4(bool on) {
    return SetFlagBit(4, on);
}
int Billboard::SetFlagBit5(bool on) {
    return SetFlagBit(5, on);
}
int Billboard::SetFlagBit6(bool on) {
    return SetFlagBit(6, on);
}
int Billboard::SetFlagBit7(bool on) {
    return SetFlagBit(7, on);
}
int Billboard::SetFlagBit8(bool on) {
    return SetFlagBit(8, on);
}
int Billboard::SetFlagBit9(bool on) {
    return SetFlagBit(9, on);
}
int Billboard::SetFlagBit10(bool on) {
    return SetFlagBit(10, on);
}
int Billboard::SetFlagBit11(bool on) {
    return SetFlagBit(11, on);
}
int Billboard::SetFlagBit12(bool on) {
    return SetFlagBit(12, on);
}
int Billboard::SetFlagBit13(bool on) {
    return SetFlagBit(13, on);
}

bool Billboard::IsPlaying() {
    return flags & kFlagPlaying;
}

void Billboard::SetPlaying(bool on) {
    // Writes the word directly, as SetFlags has no extra work tied to the playing flag.
    flags = on ? flags | kFlagPlaying : flags & ~kFlagPlaying;
}

// [SECTION] Hooks

void Billboard::OnAdvanced(double, bool) {}
// The default leaves the decision as it came in.
bool Billboard::IsDrawn(bool visible) {
    return visible;
}
void Billboard::OnLabelEnd(double) {}
void Billboard::OnEvent(int32_t) {}
