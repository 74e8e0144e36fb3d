// The sprite renderer: dynamic buffers, the frame of drawing, submission of draw items, the
// four drawing modes that write an item's vertices, the index ranges, the device state block,
// and the drawing of an item's pieces.
//
// Sections: tables; dynamic buffers; renderer frame; pieces; submission; vertex helpers;
// flat sprites (mode 5); camera-facing sprites (mode 2); plane-laid sprites (modes 3 and 4);
// preparation; index ranges; state block; drawing an item.
#include "sprite/billboard/sprite_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "sprite/billboard/anime_player.h"
#include "sprite/billboard/billboard.h"
#include "sprite/billboard/billboard_core.h"
#include "sprite/billboard/share.h"
#include "sprite/texture/texture_manager.h"

using namespace platform;

// [SECTION] Tables

namespace {

// One row per drawing mode. SubmitItem adds up the counts to tell how much buffer space the draw
// list needs, before it is known which vertex buffer an item will write to.
struct ModeRow {
    int32_t preVertices, worldVertices, indices;
    bool worldTransform;
};
// Reservations per piece of each drawing mode; never smaller than what a mode writes.
constexpr ModeRow kModes[6] = {{0, 0, 0, false}, {0, 4, 6, true},     {4, 4, 6, false},
                               {4, 4, 6, false}, {14, 14, 24, false}, {4, 0, 6, false}};

// Corners run left-top, right-top, right-bottom, left-bottom; the two triangles share the diagonal
// from 0 to 2.
constexpr uint16_t kFourPattern[6] = {0, 2, 3, 0, 1, 2};
// Vertices 2 and 3 lie on the origin line: the first two triangles cover the part above it, the
// last two the part below. Both parts use the same two vertices, so no gap opens at the fold.
constexpr uint16_t kSixPattern[12] = {0, 1, 2, 2, 3, 0, 3, 2, 4, 4, 5, 3};

struct BlendRow {
    uint32_t src, dest;
};
// Indexed by the blend mode that RemapBlend returns, not by the piece's mode from the file.
constexpr BlendRow kBlends[kBlendModeCount] = {
    {kBlendSrcAlpha, kBlendInvSrcAlpha}, {kBlendSrcAlpha, kBlendInvSrcAlpha},
    {kBlendSrcAlpha, kBlendOne},         {kBlendZero, kBlendInvSrcColor},
    {kBlendSrcAlpha, kBlendInvSrcAlpha}, {kBlendInvDestColor, kBlendZero}};

// Row: the sprite's remap; column: the piece's blend mode.
constexpr int32_t kRemap[6][7] = {{0, 1, 2, 3, 0, 5, 0}, {1, 1, 2, 3, 1, 5, 1},
                                  {2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3},
                                  {0, 1, 2, 3, 0, 5, 0}, {5, 5, 5, 5, 5, 5, 5}};

// Depth offsets by the piece's own blend mode, before any remap. A negative offset brings the
// piece nearer, so it wins the depth test against an opaque piece at the same depth.
constexpr float kDefaultBias[kBlendModeCount] = {0, -0.0004887581f, -0.0004887581f, -0.0004887581f,
                                                 0, -0.0004887581f};
// Corners closer than this to the sprite's depth are flattened onto it in PrepareFacing.
constexpr float kDepthBand = 0.0005865097f;

GfxDevice* Device() {
    return D3D_Device();
}

}  // namespace

// Finds the blend mode a piece is really drawn with. Both indices are clamped, so odd values fall
// on the nearest row or column. With row 1, a piece of mode 0 becomes 1 in the primary pass; in
// the glow pass it first becomes 2, and row 1 leaves that at 2. Rows 2, 3 and 5 force their own
// mode on every piece.
int32_t RemapBlend(int32_t row, int32_t piece_mode, bool primary) {
    int32_t mode = std::clamp(piece_mode, 0, 6);
    if (!primary) mode = mode == 3 ? 3 : 2;  // the glow pass draws additively, darkening stays
    return kRemap[std::clamp(row, 0, 5)][mode];
}

// [SECTION] Dynamic buffers

DynamicBuffer::DynamicBuffer(bool is_index, uint32_t element_size, uint32_t buffer_format)
    : elementSize(static_cast<int32_t>(element_size)), format(buffer_format), is_index_(is_index) {}

DynamicBuffer::~DynamicBuffer() {
    if (lockCount > 0) {
        // Unlock only unmaps at the last level, and Release does nothing while a lock is held, so
        // nested locks are folded into one first.
        lockCount = 1;
        Unlock();
    }
    Release();
}

// Makes a buffer of exactly `count` elements. The old contents are not copied and `used` is left
// as it was, so the caller must start writing afresh. Refused while locked, since the mapped
// pointer would die with the old buffer.
bool DynamicBuffer::Resize(int32_t count) {
    if (lockCount > 0) return false;
    if (count == capacity) return true;
    if (count < 1) {
        Release();
        return true;
    }
    GfxDevice* device = Device();
    if (!device) return false;
    // Worked out in 64 bits, so a product beyond the 32-bit length the device takes is refused and
    // not wrapped to a small one.
    const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(elementSize);
    if (bytes > 0xFFFFFFFFu) return false;
    const uint32_t length = static_cast<uint32_t>(bytes);
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    bool made_dynamic = true;
    // Sets only the pointer of this buffer's kind; the other stays null, which the assignments
    // below rely on.
    auto create = [&](uint32_t usage, GfxPool pool) {
        return is_index_ ? device->CreateIndexBuffer(length, usage, static_cast<GfxFormat>(format),
                                                     pool, &ib)
                         : device->CreateVertexBuffer(length, usage, format, pool, &vb);
    };
    // A dynamic buffer is tried first, then a managed one without usage flags. The outcome is kept
    // in `dynamic`, because Lock may ask for discard only on a dynamic buffer.
    if (GfxFailed(create(kUsageDynamic | kUsageWriteOnly, kPoolSystemMem))) {
        made_dynamic = false;
        if (GfxFailed(create(0, kPoolManaged))) return false;
    }
    // The old buffer goes only after the new one exists, so a failed creation leaves the old one
    // usable.
    Release();
    vertex_buffer_ = vb;
    index_buffer_ = ib;
    dynamic = made_dynamic;
    capacity = count;
    return true;
}

// Locks may nest: the first one maps the whole buffer, later ones count up and get the same
// pointer. Each successful Lock needs its own Unlock.
void* DynamicBuffer::Lock(bool reset, bool discard) {
    // Takes effect even when the buffer is already locked or the lock then fails.
    if (reset) used = 0;
    // The discard wish is ignored here, since the outer holder's data must survive.
    if (lockCount > 0) {
        ++lockCount;
        return mapped;
    }
    if (!HasBuffer()) return nullptr;
    const uint32_t flags = discard && dynamic ? static_cast<uint32_t>(kLockDiscard) : 0u;
    void* p = nullptr;
    const GfxResult r =
        is_index_ ? index_buffer_->Lock(0, 0, &p, flags) : vertex_buffer_->Lock(0, 0, &p, flags);
    if (GfxFailed(r) || !p) return nullptr;
    mapped = p;
    lockCount = 1;
    return p;
}

void DynamicBuffer::Unlock() {
    if (lockCount <= 0) return;
    // An inner unlock only counts down; the device buffer stays mapped until the outermost one.
    if (--lockCount > 0) return;
    if (is_index_)
        index_buffer_->Unlock();
    else
        vertex_buffer_->Unlock();
    mapped = nullptr;
    lockCount = 0;
}

// Does nothing while a lock is held. `used` keeps its value, but with a capacity of 0 no vertices
// can be taken.
void DynamicBuffer::Release() {
    if (lockCount > 0) return;
    if (vertex_buffer_) vertex_buffer_->Release();
    if (index_buffer_) index_buffer_->Release();
    vertex_buffer_ = nullptr;
    index_buffer_ = nullptr;
    capacity = 0;
    dynamic = false;
}

void DynamicBufferLock::Unlock() {
    // Only a lock that got its pointer undoes one: a failed lock took none.
    if (!pointer_) return;
    // Nulled first, so a second call finds nothing to undo and the holder's count drops once per
    // lock.
    pointer_ = nullptr;
    holder_->Unlock();
}

// [SECTION] Renderer frame

SpriteRenderer::SpriteRenderer(BillboardCore* owner) : core(owner) {
    // Usable values for anyone who asks for the snapshot before the first BeginFrame.
    frame.viewport = Viewport{0, 0, 800, 600, 0, 1};
    frame.projection = frame.view = frame.world = MatrixIdentity();
}

// Opens a frame: clears the totals that SubmitItem adds to, and reads the transforms, target size
// and fog that the Prepare functions work from. It returns true even without a device, with the
// default size and no fog.
bool SpriteRenderer::BeginFrame() {
    if (inFrame) EndFrame();
    inFrame = true;
    totalPieces = totalPreVertices = totalWorldVertices = totalIndices = 0;
    // Set before Capture, so the snapshot is taken with no leftover world matrix from other
    // drawing.
    if (D3DApplication* app = D3DApp(); app && app->device)
        app->SetTransform(kTransformWorld, MatrixIdentity());
    frame.Capture();
    // Kept when the device or its render target can't be asked.
    targetWidth = 800;
    targetHeight = 600;
    fogEnabled = 0;
    GfxDevice* device = Device();
    if (!device) return inFrame;
    GfxSurface* target = nullptr;
    if (!GfxFailed(device->GetRenderTarget(0, &target)) && target) {
        GfxSurfaceDesc desc;
        if (!GfxFailed(target->GetDesc(&desc))) {
            targetWidth = static_cast<int32_t>(desc.width);
            targetHeight = static_cast<int32_t>(desc.height);
        }
        // GetRenderTarget added a reference; keeping it would block a later device reset.
        target->Release();
    }
    uint32_t enable = 0, mode = 0, start = 0, end = 0;
    // Fog counts only when it is on, its vertex mode is linear and both distances can be read;
    // otherwise FogOf returns 0.
    if (!GfxFailed(device->GetRenderState(kRsFogEnable, &enable)) && enable &&
        !GfxFailed(device->GetRenderState(kRsFogVertexMode, &mode)) && mode == kFogLinear &&
        !GfxFailed(device->GetRenderState(kRsFogStart, &start)) &&
        !GfxFailed(device->GetRenderState(kRsFogEnd, &end))) {
        fogEnabled = 1;
        // The device hands out these floats as the bits of a 32-bit integer, so they are copied
        // and not converted.
        std::memcpy(&fogStart, &start, sizeof fogStart);
        std::memcpy(&fogEnd, &end, sizeof fogEnd);
    }
    return inFrame;
}

// The snapshot, target size and totals stay readable after the frame.
void SpriteRenderer::EndFrame() {
    inFrame = false;
    fogEnabled = 0;
}

void SpriteRenderer::ReleaseBuffers() {
    indexBuffer.Release();
    worldVertices.Release();
    preVertices.Release();
}

// [SECTION] Pieces

const Matrix& BillboardPiece::GetMatrix(bool rotate, bool primary, bool force) {
    // One matrix is cached, so asking for the glow and the primary form in turn rebuilds it each
    // time. The result is a reference to that cache: the next call with other arguments overwrites
    // it.
    if (matrixValid && !force && rotate == lastRotate && primary == lastPrimary) return matrix;
    lastRotate = rotate;
    lastPrimary = primary;
    Matrix m = MatrixIdentity();
    if (is3D) {
        const float hx = width / 2, hy = height / 2;
        // With row vectors the leftmost factor acts first: the centre moves to the origin, then
        // the scale applies, so the centre stays put.
        m = m * MatrixTranslation(-hx, -hy, 0) * MatrixScaling(scale[0], scale[1], scale[2]);
        if (!primary) {
            // The midpoint between the piece's centre and the sprite's origin, measured from the
            // piece's corner. With width 2 and x = 0 the centre lies at 1 and the origin at 0, so
            // dx is 0.5; with x = -1 both lie at 1 and the piece grows about its centre.
            const float dx = (width / 2 - x) / 2, dy = (height / 2 - y) / 2;
            m = m * MatrixTranslation(hx, hy, 0) * MatrixTranslation(-dx, -dy, 0) *
                MatrixScaling(1.075f, 1.075f, 1.075f) * MatrixTranslation(dx, dy, 0) *
                MatrixTranslation(-hx, -hy, 0);
        }
        // The centre is at the origin again at this point, so the piece turns about itself and not
        // about the sprite's origin.
        if (rotate) m = m * MatrixRotationYawPitchRoll(-rotation[1], rotation[0], -rotation[2]);
        m = m * MatrixTranslation(hx, hy, 0);
    }
    // The corner offset comes last, so neither scale nor rotation moves the piece about the
    // sprite's origin. For a piece that isn't 3D it is the whole matrix.
    matrix = m * MatrixTranslation(x, y, 0);
    matrixValid = true;
    return matrix;
}

// [SECTION] Submission

bool Share::SubmitItem(SpriteRenderer& renderer, AnimePlayer* player, ShareHandle* handle,
                       int32_t page_index, bool map_page, bool primary) {
    Billboard* sprite = player ? player->owner : nullptr;
    if (!sprite || page_index < 0) return false;
    if (map_page) {
        // A negative entry of the page map means the page is not to be drawn.
        page_index = MapPage(page_index);
        if (page_index < 0) return false;
    }
    if (static_cast<size_t>(page_index) >= pages.size() ||
        pages[static_cast<size_t>(page_index)].pieces.empty())
        return false;
    // A flat sprite has one mode. A 3D one faces the camera unless it has the strip flag; with
    // strip it lies on a plane, and it is folded over two planes only with the split flag and no
    // rotation of its own.
    int32_t mode = kSpriteModeFlat;
    if (sprite->Is3D()) {
        if (!(sprite->flags & kFlagStrip))
            mode = kSpriteModeFacing;
        else
            mode = (sprite->flags & kFlagSplit) && sprite->transform.RotationIsIdentity()
                       ? kSpriteModeSplit
                       : kSpriteModePlane;
    }
    const int32_t n = static_cast<int32_t>(pages[static_cast<size_t>(page_index)].pieces.size());
    renderer.totalPieces += n;
    // Both vertex totals are raised for a 3D item, because the world-space flag picks the buffer
    // only at preparation. Three pieces in mode 4 add 42 to each vertex total and 72 to the
    // indices.
    renderer.totalPreVertices += n * kModes[mode].preVertices;
    renderer.totalWorldVertices += n * kModes[mode].worldVertices;
    renderer.totalIndices += n * kModes[mode].indices;
    SpriteDrawItem item;
    item.billboard = sprite;
    item.player = player;
    item.share = this;
    item.handle = handle;
    item.mode = mode;
    item.worldTransform = kModes[mode].worldTransform;
    item.page = page_index;
    item.primary = primary;
    renderer.drawList.push_back(item);
    return true;
}

// [SECTION] Vertex helpers

namespace {

// The vertices an item writes, with the used counts to put back when it fails.
class ItemWriter {
  public:
    // Notes the used counts of all three buffers on entry; unless Done is called, leaving the
    // function by any return puts them back, so half an item never takes up space.
    ItemWriter(SpriteRenderer& r, DynamicBuffer& buffer)
        : renderer_(r),
          buffer_(buffer),
          lock_(buffer, false, false),
          used_pre_(r.preVertices.used),
          used_world_(r.worldVertices.used),
          used_index_(r.indexBuffer.used) {}
    ~ItemWriter() {
        if (!done_) {
            renderer_.preVertices.used = used_pre_;
            renderer_.worldVertices.used = used_world_;
            renderer_.indexBuffer.used = used_index_;
        }
    }
    // The next `n` vertices, or null when the buffer gave no pointer or has no room.
    SpriteVertex* Take(int32_t n) {
        // Nothing grows here: the buffer must have been sized before, and an item that doesn't fit
        // fails as a whole.
        if (!lock_.get() || buffer_.used + n > buffer_.capacity) return nullptr;
        auto* v = static_cast<SpriteVertex*>(lock_.get()) + buffer_.used;
        buffer_.used += n;
        return v;
    }
    int32_t Used() const { return buffer_.used; }
    void Done() { done_ = true; }

  private:
    SpriteRenderer& renderer_;
    DynamicBuffer& buffer_;
    DynamicBufferLock lock_;
    int32_t used_pre_, used_world_, used_index_;
    bool done_ = false;
};

uint32_t ItemColor(const SpriteDrawItem& item) {
    const uint32_t c = item.billboard->color;
    if (item.primary) return c;
    // The glow pass draws at half the alpha: 0xFF123456 becomes 0x7F123456.
    return ((c >> 24) >> 1) << 24 | (c & 0xFFFFFF);
}

// Fills colours and texture coordinates only. The 3D modes write whole vertices with zeros in
// these fields, so this must come after the positions.
void FillFour(SpriteVertex* v, const BillboardPiece& p, uint32_t color, uint32_t specular) {
    for (int k = 0; k < 4; ++k) {
        v[k].diffuse = color;
        v[k].specular = specular;
        v[k].u = p.uv[k][0];
        v[k].v = p.uv[k][1];
    }
}

void FillSix(SpriteVertex* v, const BillboardPiece& p, uint32_t color, uint32_t specular) {
    // The two middle vertices take originV, so the picture is cut at the row where the mesh folds.
    const float uvs[6][2] = {{p.uv[0][0], p.uv[0][1]}, {p.uv[1][0], p.uv[1][1]},
                             {p.uv[2][0], p.originV},  {p.uv[3][0], p.originV},
                             {p.uv[2][0], p.uv[2][1]}, {p.uv[3][0], p.uv[3][1]}};
    for (int k = 0; k < 6; ++k) {
        v[k].diffuse = color;
        v[k].specular = specular;
        v[k].u = uvs[k][0];
        v[k].v = uvs[k][1];
    }
}

// The vertex fog factor of a world position, in the top byte of the specular colour.
uint32_t FogOf(SpriteRenderer& r, const Vec3& pos) {
    if (!r.fogEnabled) return 0;
    // One factor per sprite, taken at its position, so a page is fogged evenly.
    const Vec4 eye = Vec3Transform(pos, r.frame.view);
    const Vec4 clip = Vec4Transform(eye, r.frame.GetNormalizedProjection());
    const float range = r.fogEnd - r.fogStart;
    // Start and end at the same distance would divide by zero.
    if (range == 0) return 0;
    // Linear fog by clip-space w: with start 100, end 300 and w = 150 this is 150 / 200 * 255 =
    // 191.25, stored as 0xBF in the top byte.
    const float f = (r.fogEnd - clip.w) / range * 255.0f;
    // Clamped while still a float, because converting NaN or a value outside the range of int is
    // undefined.
    const int factor = std::isnan(f) ? 0 : static_cast<int>(std::clamp(f, -1.0f, 256.0f));
    return static_cast<uint32_t>(std::clamp(factor, 0, 255)) << 24;
}

const float* BiasTable(const Billboard& sprite) {
    return sprite.depthBias ? sprite.depthBias.get() : kDefaultBias;
}

float BiasOf(const Billboard& sprite, int32_t piece_blend) {
    // Looked up by the piece's mode from the file; a mode outside the table gets no bias.
    return piece_blend >= 0 && piece_blend < kBlendModeCount ? BiasTable(sprite)[piece_blend]
                                                             : 0.0f;
}

// Tells BuildIndexRanges and DrawItem where the vertices lie. The Prepare functions call it only
// after the last piece is written, so a failed item carries no half-true record.
void Record(SpriteDrawItem& item, DynamicBuffer& buffer, int32_t first, int32_t per_piece,
            int32_t triangles) {
    item.vertexBuffer = &buffer;
    item.firstVertex = first;
    item.verticesPerPiece = per_piece;
    item.trianglesPerPiece = triangles;
}

// [SECTION] Flat sprites (mode 5)

bool PrepareFlat(SpriteDrawItem& item, const SharePage& page, SpriteRenderer& r) {
    Billboard& s = *item.billboard;
    item.depth = s.ClientPosition().z;
    const bool mx = s.flags & kFlagMirrorX, my = s.flags & kFlagMirrorY;
    // The sprite's own transform takes the pixel positions to the screen; the camera plays no part
    // in this mode.
    const Matrix& m = s.transform.Update();
    ItemWriter out(r, r.preVertices);
    const int32_t first = out.Used();
    const uint32_t color = ItemColor(item);
    for (const BillboardPiece& p : page.pieces) {
        SpriteVertex* v = out.Take(4);
        if (!v) return false;
        // From scene units back to pixels: a width of 2 units is 96.
        float x0 = p.x * kPixelsPerUnit, x1 = (p.x + p.width) * kPixelsPerUnit;
        float y0 = p.y * kPixelsPerUnit, y1 = (p.y + p.height) * kPixelsPerUnit;
        // Mirrors about the sprite's origin, not the piece's centre. The texture coordinates stay
        // with their corners, so the picture flips too and the winding order turns round.
        if (mx) x0 = -x0, x1 = -x1;
        if (my) y0 = -y0, y1 = -y1;
        const Vec3 corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        for (int k = 0; k < 4; ++k) {
            const Vec4 t = Vec3Transform(corners[k], m);
            // Direct3D 9 puts pixel centres at whole coordinates; without the half-pixel shift the
            // texels would fall between pixels and blur.
            v[k].x = t.x - 0.5f;
            v[k].y = t.y - 0.5f;
            v[k].z = t.z;
            // Pre-transformed vertices carry the reciprocal of w.
            v[k].w = 1.0f / t.w;
        }
        FillFour(v, p, color, 0);
    }
    Record(item, r.preVertices, first, 4, 2);
    out.Done();
    return true;
}

// [SECTION] Camera-facing sprites (mode 2)

bool PrepareFacing(SpriteDrawItem& item, SharePage& page, SpriteRenderer& r) {
    Billboard& s = *item.billboard;
    const bool world_space = s.flags & kFlagWorldSpace;
    // Overrides the mode's row: DrawItem must set a world matrix per piece only when the vertices
    // below are written in piece space.
    item.worldTransform = world_space;
    DynamicBuffer& buffer = world_space ? r.worldVertices : r.preVertices;
    const Viewport& vp = r.frame.viewport;
    const Matrix view_projection = r.frame.view * r.frame.projection;
    const Vec3 pos = s.WorldPosition();
    // NaN stands for a sort depth that isn't set; then the projected depth of the sprite's
    // position is used.
    const bool sorted = !std::isnan(s.sortDepth);
    const Matrix world_identity = MatrixIdentity();
    item.depth = sorted
                     ? s.sortDepth
                     : Vec3Project(pos, vp, &r.frame.projection, &r.frame.view, &world_identity).z;
    const uint32_t fog = FogOf(r, pos);
    const uint32_t color = ItemColor(item);
    ItemWriter out(r, buffer);
    const int32_t first = out.Used();
    Matrix previous;
    // No ordinary matrix equals one with a NaN in it, so the first piece works out `combined`.
    previous.m[0][0] = std::nanf("");
    Matrix combined;
    for (BillboardPiece& p : page.pieces) {
        SpriteVertex* v = out.Take(4);
        if (!v) return false;
        const Matrix w = p.GetMatrix(true, item.primary, false) * item.world;
        // Pieces in a row with the same matrix share one product.
        if (!(w == previous)) {
            previous = w;
            combined = w * view_projection;
        }
        const Vec3 local[4] = {
            {0, 0, 0}, {p.width, 0, 0}, {p.width, p.height, 0}, {0, p.height, 0}};
        const float bias = BiasOf(s, p.blend);
        for (int k = 0; k < 4; ++k) {
            Vec3 c = Vec3Project(local[k], vp, nullptr, nullptr, &combined);
            // A set sort depth flattens every corner onto it. Otherwise only corners within the
            // band snap to the sprite's depth, which keeps a nearly flat piece from fighting with
            // its neighbours, while a strongly tilted one keeps its real depth.
            if (c.z != item.depth && (sorted || std::fabs(c.z - item.depth) < kDepthBand))
                c.z = item.depth;
            // Applied after the flattening, which would otherwise undo it, and held within the
            // viewport's depth range.
            if (bias != 0) c.z = std::clamp(c.z + bias, 0.0f, 1.0f);
            if (world_space) {
                // Going back through the same matrix gives piece-space coordinates with the
                // adjusted depth built in. They only land in the right place when DrawItem sets
                // the same piece matrix times item.world.
                const Vec3 back = Vec3Unproject(c, vp, nullptr, nullptr, &combined);
                v[k] = {back.x, back.y, back.z, 1.0f, 0, 0, 0, 0};
            } else {
                v[k] = {c.x, c.y, c.z, 1.0f, 0, 0, 0, 0};
            }
        }
        FillFour(v, p, color, fog);
    }
    Record(item, buffer, first, 4, 2);
    out.Done();
    return true;
}

// [SECTION] Plane-laid sprites (modes 3 and 4)

bool PreparePlane(SpriteDrawItem& item, SharePage& page, SpriteRenderer& r, DrawContext& context) {
    Billboard& s = *item.billboard;
    const bool split = item.mode == kSpriteModeSplit;
    const bool world_space = s.flags & kFlagWorldSpace;
    DynamicBuffer& buffer = world_space ? r.worldVertices : r.preVertices;
    const Viewport& vp = r.frame.viewport;
    const Matrix& view = r.frame.view;
    const Matrix& projection = r.frame.projection;
    const Matrix view_projection = view * projection;
    const Vec3 pos = s.WorldPosition();
    const Vec3 screen = Vec3Project(pos, vp, &projection, &view, nullptr);
    const bool sorted = !std::isnan(s.sortDepth);
    item.depth = sorted ? s.sortDepth : screen.z;
    // The point at the same place on the screen but at the set sort depth. The planes pass through
    // it, so the sprite stays where it was on screen while its depth changes.
    const Vec3 anchor = sorted ? Vec3Unproject(Vec3{screen.x, screen.y, s.sortDepth}, vp,
                                               &projection, &view, nullptr)
                               : pos;
    const uint32_t fog = FogOf(r, pos);
    const uint32_t color = ItemColor(item);

    const Vec3* dirs = context.PlaneVectors();
    const Vec3 p0 = Vec3TransformCoord(anchor, s.extraMatrix);
    // The planes go through the anchor after extraMatrix. The first two direction vectors span the
    // upright plane, the last two the ground.
    const Plane vertical = PlaneFromPoints(p0, p0 + dirs[0], p0 + dirs[1]);
    const Plane ground = PlaneFromPoints(p0, p0 + dirs[2], p0 + dirs[3]);
    // Mirroring vertically turns the part above the origin line into the part below it, so the two
    // planes change places.
    const bool swap = split && (s.flags & kFlagMirrorY);
    const Plane& first_plane = swap ? ground : vertical;
    // Without a split both names mean the same plane, and the corners below need no separate case.
    const Plane& second_plane = split ? (swap ? vertical : ground) : first_plane;

    const int32_t per_piece = split ? 6 : 4;
    ItemWriter out(r, buffer);
    const int32_t first = out.Used();
    for (BillboardPiece& p : page.pieces) {
        SpriteVertex* v = out.Take(per_piece);
        if (!v) return false;
        const Matrix combined =
            p.GetMatrix(true, item.primary, false) * item.world * view_projection;
        const float bias = BiasOf(s, p.blend);
        // Distance from the piece's top to the sprite's origin line, held inside the piece. With y
        // = -2 and height 3 the fold lies at 2, leaving 1 unit for the second plane; with y = 0.5
        // it lies at 0, and the upper part has no area.
        const float o = std::clamp(-p.y, 0.0f, p.height);
        Vec3 corners[6];
        const Plane* planes[6];
        int n = 0;
        // Corners are added in the order that the index patterns and the Fill functions expect.
        // The stored pointers lead to the two planes above, which outlive the loop.
        auto add = [&](float cx, float cy, const Plane& plane) {
            corners[n] = {cx, cy, 0};
            planes[n++] = &plane;
        };
        add(0, 0, first_plane);
        add(p.width, 0, first_plane);
        if (split) {
            add(p.width, o, first_plane);
            add(0, o, first_plane);
        }
        add(p.width, p.height, second_plane);
        add(0, p.height, second_plane);
        for (int k = 0; k < n; ++k) {
            // Each corner is placed on the screen as if the sprite faced the camera; the view ray
            // through that point is then cut with the plane. The picture keeps its shape on screen
            // and takes its depth from the plane.
            const Vec3 c = Vec3Project(corners[k], vp, nullptr, nullptr, &combined);
            const Vec3 near_point =
                Vec3Unproject(Vec3{c.x, c.y, 0}, vp, &projection, &view, nullptr);
            const Vec3 far_point =
                Vec3Unproject(Vec3{c.x, c.y, 1}, vp, &projection, &view, nullptr);
            Vec3 hit;
            const bool meets = PlaneIntersectLine(&hit, *planes[k], near_point, far_point);
            Vec3 out_point;
            // A ray parallel to the plane has no hit; that corner falls back to the sprite's own
            // projected point, without bias.
            if (bias == 0 || !meets) {
                if (world_space)
                    out_point =
                        meets ? hit : Vec3Unproject(screen, vp, &projection, &view, nullptr);
                else
                    out_point = meets ? Vec3Project(hit, vp, &projection, &view, nullptr) : screen;
            } else {
                Vec3 q = Vec3Project(hit, vp, &projection, &view, nullptr);
                q.z = std::clamp(q.z + bias, 0.0f, 1.0f);
                // World-space vertices here are true world coordinates, unlike those of
                // PrepareFacing, so item.worldTransform stays false and DrawItem sets an identity
                // world matrix.
                out_point = world_space ? Vec3Unproject(q, vp, &projection, &view, nullptr) : q;
            }
            v[k] = {out_point.x, out_point.y, out_point.z, 1.0f, 0, 0, 0, 0};
        }
        if (split)
            FillSix(v, p, color, fog);
        else
            FillFour(v, p, color, fog);
    }
    Record(item, buffer, first, per_piece, split ? 4 : 2);
    out.Done();
    return true;
}

}  // namespace

// Worked out once and kept until planeVectorsReady is cleared, so the flag must be cleared when
// the camera turns.
const Vec3* DrawContext::PlaneVectors() {
    if (!planeVectorsReady) {
        Vec3 eye, at;
        D3D_GetLookAt(&eye, &at, nullptr);
        // Only the horizontal direction of the camera counts. With the eye at (0, 0, -10) looking
        // at the origin, atan2(-10, 0) is -pi/2 and the yaw comes out as 0, so the base vectors
        // are used unturned.
        const float yaw = -std::atan2(eye.z - at.z, eye.x - at.x) - 1.5707964f;
        const Matrix turn = MatrixRotationY(yaw);
        // The first pair spans the upright plane z = 0, the second the ground y = 0; the length
        // only spaces the points the planes are built from.
        const Vec3 base[4] = {{100, -100, 0}, {100, 100, 0}, {0, 0, -100}, {100, 0, 100}};
        for (int i = 0; i < 4; ++i) planeVectors[i] = Vec3TransformNormal(base[i], turn);
        planeVectorsReady = true;
    }
    return planeVectors;
}

// [SECTION] Preparation

bool Share::PreparePage(SpriteDrawItem& item, DrawContext& context) {
    auto failed = [&] {
        // Marks the item itself, so later steps can tell that it has no vertices.
        item.mode = kSpriteModeFailed;
        return false;
    };
    // Tested again although SubmitItem did so, because the item holds a page number and not the
    // page.
    if (item.page < 0 || static_cast<size_t>(item.page) >= pages.size() ||
        pages[static_cast<size_t>(item.page)].pieces.empty())
        return failed();
    SharePage& page = pages[static_cast<size_t>(item.page)];
    SpriteRenderer& r = *context.renderer;
    // The 3D modes read item.world, so it is set before they run; a flat item works with its
    // sprite's own transform.
    if (item.mode != kSpriteModeFlat)
        item.world = item.billboard->CameraFacingMatrix(&context.inverseCameraRotation);
    bool ok = false;
    switch (item.mode) {
        case kSpriteModeFlat:
            ok = PrepareFlat(item, page, r);
            break;
        case kSpriteModeFacing:
            ok = PrepareFacing(item, page, r);
            break;
        case kSpriteModePlane:
        case kSpriteModeSplit:
            ok = PreparePlane(item, page, r, context);
            break;
        default:
            break;
    }
    return ok || failed();
}

// [SECTION] Index ranges

bool SpriteRenderer::BuildIndexRanges() {
    DynamicBufferLock lock(indexBuffer, false, false);
    auto* indices = static_cast<uint16_t*>(lock.get());
    // With nothing to draw, a missing index buffer is no failure.
    if (!indices && !ordered.empty()) return false;
    int32_t base_pre = 0, base_world = 0;
    // Appends after the indices already in use; the count is stored only at the end, so an early
    // return doesn't advance it.
    int32_t i = indexBuffer.used;
    for (SpriteDrawItem* item : ordered) {
        const SharePage& page = item->share->pages[static_cast<size_t>(item->page)];
        const uint16_t* pattern = item->verticesPerPiece == 6 ? kSixPattern : kFourPattern;
        const int32_t per_piece_indices = 3 * item->trianglesPerPiece;
        // A reference, so each vertex buffer keeps its own running base when items of both kinds
        // alternate.
        int32_t& base = item->vertexBuffer == &worldVertices ? base_world : base_pre;
        item->firstRange = static_cast<int32_t>(ranges.size());
        item->rangeCount = 0;
        int32_t vertex = item->firstVertex;
        for (size_t k = 0; k < page.pieces.size(); ++k) {
            if (i + per_piece_indices > indexBuffer.capacity) return false;
            // 16-bit indices: a new batch starts where a piece would reach past them.
            if (vertex < base ||
                static_cast<uint32_t>(vertex + item->verticesPerPiece - base) > kMaxBatchVertices)
                base = vertex;
            // One range per piece, in page order, so DrawItem can find piece i at firstRange + i
            // even when it skips others.
            ranges.push_back({i, item->trianglesPerPiece, base});
            ++item->rangeCount;
            // Indices count from the base that goes with the range. With vertex 8 and base 0 the
            // four-corner pattern gives 8, 10, 11, 8, 9, 10.
            for (int32_t n = 0; n < per_piece_indices; ++n)
                indices[i + n] = static_cast<uint16_t>(vertex - base + pattern[n]);
            i += per_piece_indices;
            vertex += item->verticesPerPiece;
        }
    }
    indexBuffer.used = i;
    return true;
}

// [SECTION] State block

namespace {

template <typename T>
void Hold(T*& slot, T* object) {
    // The new reference is taken first: if both are the same object, releasing first could destroy
    // it.
    if (object) object->AddRef();
    if (slot) slot->Release();
    slot = object;
}

template <typename T>
void Drop(T*& slot) {
    if (slot) slot->Release();
    slot = nullptr;
}

void DropRecord(DeviceStateBlock::Record& r) {
    Drop(r.texture);
    Drop(r.indices);
    Drop(r.stream);
}

// The last logged reference count per kind, shared by every use of the block.
int32_t g_refer[3] = {-1, -1, -1};

// Logs a count only when it differs from the last one of that kind, so a steady state writes
// nothing each frame. A count of -1 means no object was set.
void LogReferChange(int kind, int32_t count) {
    if (count == g_refer[kind]) return;
    g_refer[kind] = count;
    switch (kind) {
        case 0:
            LogPrintf("texture: refer change %d", count);
            break;
        case 1:
            LogPrintf("vertex:  refer change %d", count);
            break;
        default:
            LogPrintf("index:   refer change %d", count);
            break;
    }
}

bool SameMatrix(const Matrix& a, const Matrix& b) {
    // Compares bits, so 0 and -0 differ; that costs at most a needless set.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

DeviceStateBlock::DeviceStateBlock(BillboardCore* owner, SpriteRenderer* r)
    : core(owner), renderer(r) {}

DeviceStateBlock::~DeviceStateBlock() {
    DropReferences();
}

void DeviceStateBlock::DropReferences() {
    DropRecord(saved);
    DropRecord(shadow);
}

// Takes over the device state for a run of drawing. `saved` keeps what Restore puts back, while
// `shadow` follows what the setters have sent since. A scope still open is restored first, or its
// state would be lost.
void DeviceStateBlock::BeginScope() {
    Restore();
    // Must come before Save, which does nothing on an inactive block.
    active = true;
    // No valid mode equals this, so the first SetBlendMode reaches the device.
    blend = kNoBlendMode;
    Save();
    DropRecord(saved);
    saved = shadow;
    // The plain copy doubled the pointers without counting them; both records release theirs
    // later, so each needs its own reference.
    if (saved.texture) saved.texture->AddRef();
    if (saved.indices) saved.indices->AddRef();
    if (saved.stream) saved.stream->AddRef();
    // Restore goes back to the transforms of the renderer's frame, not to those just captured.
    saved.snapshot.Assign(renderer->frame);
}

void DeviceStateBlock::EndScope() {
    if (active) Restore();
}

void DeviceStateBlock::Save() {
    if (!active) return;
    // Releases the old references before the pointers are overwritten.
    DropRecord(shadow);
    shadow.snapshot.Capture();
    GfxDevice* device = Device();
    if (!device) return;
    GfxBaseTexture* texture = nullptr;
    device->GetTexture(0, &texture);
    shadow.texture = texture;  // Get added the reference the record holds
    // This call and GetIndices also add a reference that the record then owns.
    device->GetStreamSource(0, &shadow.stream, &shadow.offset, &shadow.stride);
    device->GetIndices(&shadow.indices);
    device->GetFVF(&shadow.fvf);
    LogReferChange(0, shadow.texture ? static_cast<int32_t>(shadow.texture->RefCount()) : -1);
    LogReferChange(1, shadow.stream ? static_cast<int32_t>(shadow.stream->RefCount()) : -1);
    LogReferChange(2, shadow.indices ? static_cast<int32_t>(shadow.indices->RefCount()) : -1);
}

bool DeviceStateBlock::Restore() {
    if (!active) return true;
    // The waiting range still needs the textures and buffers of the scope, so it is drawn before
    // they change.
    Flush();
    SetBlendMode(0);
    D3DApplication* app = D3DApp();
    GfxDevice* device = Device();
    const TransformSnapshot& s = saved.snapshot;
    const TransformSnapshot& now = shadow.snapshot;
    if (app && app->device) {
        // Transforms are sent only where they differ from what the block last knew the device to
        // have.
        if (!SameMatrix(s.view, now.view)) app->SetTransform(kTransformView, s.view);
        if (!SameMatrix(s.world, now.world)) app->SetTransform(kTransformWorld, s.world);
        if (!SameMatrix(s.projection, now.projection))
            app->SetTransform(kTransformProjection, s.projection);
    }
    if (device) {
        if (std::memcmp(&s.viewport, &now.viewport, sizeof s.viewport) != 0)
            device->SetViewport(&s.viewport);
        // Buffers and texture are set without comparing.
        device->SetFVF(saved.fvf);
        device->SetStreamSource(0, saved.stream, saved.offset, saved.stride);
        device->SetIndices(saved.indices);
        device->SetTexture(0, saved.texture);
    }
    // The device holds its own references by now, so the records may let go of theirs.
    DropReferences();
    // Cleared last, since SetBlendMode above refuses to work on an inactive block.
    active = false;
    return true;
}

bool DeviceStateBlock::SetWorld(const Matrix& m) {
    if (!active) return false;
    // Skipped only when the shadow can be relied on: the dirty bit is clear and the matrix holds
    // no NaN in its first element. The setters follow the same plan, each with its own bit: 1
    // world, 2 texture, 4 indices, 8 stream, 16 blend.
    if (!(dirty & 1) && !std::isnan(shadow.snapshot.world.m[0][0]) &&
        SameMatrix(shadow.snapshot.world, m))
        return true;
    // Ranges already queued were meant for the old matrix, so they are drawn before it changes.
    Flush();
    dirty &= ~1;
    shadow.snapshot.world = m;
    if (D3DApplication* app = D3DApp(); app && app->device) app->SetTransform(kTransformWorld, m);
    return true;
}

bool DeviceStateBlock::SetTexture(GfxBaseTexture* texture) {
    if (!active) return false;
    if (!(dirty & 2) && shadow.texture == texture) return true;
    Flush();
    dirty &= ~2;
    // The record keeps its own reference, so the pointer compared above can't come to mean a new
    // texture at the same address.
    Hold(shadow.texture, texture);
    if (GfxDevice* device = Device()) device->SetTexture(0, texture);
    return true;
}

bool DeviceStateBlock::SetIndices(GfxIndexBuffer* buffer) {
    if (!active) return false;
    if (!(dirty & 4) && shadow.indices == buffer) return true;
    Flush();
    dirty &= ~4;
    Hold(shadow.indices, buffer);
    if (GfxDevice* device = Device()) device->SetIndices(buffer);
    return true;
}

bool DeviceStateBlock::SetStream(GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride,
                                 uint32_t fvf) {
    if (!active) return false;
    // Buffer, offset, stride and vertex format count as one state: a change of any sends all four.
    if (!(dirty & 8) && shadow.stream == buffer && shadow.offset == offset &&
        shadow.stride == stride && shadow.fvf == fvf)
        return true;
    Flush();
    dirty &= ~8;
    Hold(shadow.stream, buffer);
    shadow.offset = offset;
    shadow.stride = stride;
    shadow.fvf = fvf;
    if (GfxDevice* device = Device()) {
        device->SetFVF(fvf);
        device->SetStreamSource(0, buffer, offset, stride);
    }
    return true;
}

bool DeviceStateBlock::SetBlendMode(int32_t mode) {
    // A mode without a row in the blend table is refused before it can index it.
    if (!active || mode < 0 || mode >= kBlendModeCount) return false;
    if (!(dirty & 16) && mode == blend) return true;
    Flush();
    blend = mode;
    dirty &= ~16;
    if (GfxDevice* device = Device()) {
        device->SetRenderState(kRsAlphaBlendEnable, 1);
        device->SetRenderState(kRsSrcBlend, kBlends[mode].src);
        device->SetRenderState(kRsDestBlend, kBlends[mode].dest);
    }
    return true;
}

// Queues a range and joins it to the waiting one when it follows on directly. With the same base,
// 2 triangles from index 0 and 2 more from index 6 become one call of 4. The setters flush before
// any change, so joined ranges share the same state.
bool DeviceStateBlock::DrawRange(const IndexRange& range, uint32_t vertex_count) {
    if (!active || range.triangles <= 0) return false;
    if (pending_.triangles > 0 && range.base == pending_.base &&
        range.first == pending_.first + 3 * pending_.triangles) {
        pending_.triangles += range.triangles;
        pending_.vertexCount = std::max(pending_.vertexCount, vertex_count);
        return true;
    }
    Flush();
    pending_ = {range.base, range.first, range.triangles, vertex_count};
    return true;
}

void DeviceStateBlock::Flush() {
    if (pending_.triangles <= 0) return;
    const Pending p = pending_;
    // Emptied before the draw call, so a range is tried once even when the device is missing or
    // the call fails.
    pending_ = {};
    GfxDevice* device = Device();
    if (!device) return;
    const GfxResult r = device->DrawIndexedPrimitive(kPrimTriangleList, p.base, 0, p.vertexCount,
                                                     static_cast<uint32_t>(p.first),
                                                     static_cast<uint32_t>(p.triangles));
    if (GfxFailed(r)) D3D_LogFailure("Share::DrawItem", r);
}

// [SECTION] Drawing an item

bool Share::DrawItem(SpriteDrawItem& item, DeviceStateBlock& block) {
    // An item without ranges or vertices was never prepared, which is reported as false; a page
    // that has vanished or is empty just has nothing to draw.
    if (item.firstRange < 0 || item.rangeCount <= 0 || !item.vertexBuffer) return false;
    if (item.page < 0 || static_cast<size_t>(item.page) >= pages.size()) return true;
    SharePage& page = pages[static_cast<size_t>(item.page)];
    if (page.pieces.empty()) return true;
    SpriteRenderer& r = *block.renderer;
    Billboard& sprite = *item.billboard;
    const bool half = !item.primary && (sprite.flags & kFlagGlowHalfSize);
    GfxDevice* device = Device();
    uint32_t alpha_ref = 0;
    bool started = false;
    // The ranges were counted when the list was built; the smaller number keeps both lookups
    // inside their lists.
    const size_t count = std::min(page.pieces.size(), static_cast<size_t>(item.rangeCount));
    for (size_t i = 0; i < count; ++i) {
        BillboardPiece& piece = page.pieces[i];
        const int32_t blend = RemapBlend(sprite.blendRemap, piece.blend, item.primary);
        // The pass is chosen by the remapped mode, so a sprite's remap can move its pieces into
        // another pass.
        if (!(PassBit(blend) & block.passMask)) continue;
        ManagedTexture* managed =
            item.handle ? item.handle->TextureOf(piece.image) : GetGraphTexture(piece.image);
        GfxTexture* texture =
            managed ? (half ? managed->GetHalfSizeTexture() : managed->GetDirect3DTexture())
                    : nullptr;
        // A piece without a picture is left out, and the rest of the page is still drawn.
        if (!texture) continue;
        // Shared state is set at the first piece that is really drawn, so an item with nothing in
        // this pass touches no device state.
        if (!started) {
            started = true;
            // These vertices are already in world or screen space, and a matrix left by an earlier
            // item would move them again.
            if (!item.worldTransform) block.SetWorld(MatrixIdentity());
            block.SetStream(item.vertexBuffer->vertices(), 0, kSpriteVertexStride,
                            item.vertexBuffer->format);
            block.SetIndices(r.indexBuffer.indices());
            if (device) {
                device->GetRenderState(kRsAlphaRef, &alpha_ref);
                const uint32_t a = sprite.color >> 24;
                // A fading sprite needs a lower alpha threshold, or its pixels would vanish all at
                // once. With a sprite alpha of 128 and a threshold of 100 the new one is 12800 /
                // 255 = 50, and it doesn't fall below 4 unless the old one was lower. The glow
                // pass uses 4 at most.
                uint32_t ref = alpha_ref;
                if (!item.primary)
                    ref = std::min(alpha_ref, 4u);
                else if (a != 255)
                    ref = std::min(255u, std::max(a * alpha_ref / 255, std::min(alpha_ref, 4u)));
                if (ref != alpha_ref) {
                    // This render state bypasses the block's setters, so pieces queued under the
                    // old threshold must be drawn by hand first.
                    block.Flush();
                    device->SetRenderState(kRsAlphaRef, ref);
                }
            }
        }
        if (item.worldTransform)
            block.SetWorld(piece.GetMatrix(true, item.primary, true) * item.world);
        block.SetBlendMode(blend);
        block.SetTexture(texture);
        // The vertex count is that of the whole used buffer, an upper bound for the vertices a
        // range can reach.
        block.DrawRange(r.ranges[static_cast<size_t>(item.firstRange) + i],
                        static_cast<uint32_t>(item.vertexBuffer->used));
    }
    if (started && device) {
        uint32_t now = 0;
        device->GetRenderState(kRsAlphaRef, &now);
        // The device is asked again, so the old threshold is put back only if it changed. The
        // flush comes first, so the item's last pieces are still drawn with their own threshold.
        if (now != alpha_ref) {
            block.Flush();
            device->SetRenderState(kRsAlphaRef, alpha_ref);
        }
    }
    return true;
}
