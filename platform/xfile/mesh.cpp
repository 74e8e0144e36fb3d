// Index of this file:
// [SECTION] Vertex layouts
// [SECTION] Meshes
// [SECTION] Adjacency and normals
// [SECTION] Skin information
#include "platform/xfile/mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/xfile/xfile_internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] Vertex layouts

VertexLayout LayoutOf(uint32_t fvf) {
    VertexLayout l;
    // The position type is a value held in the masked bits, not a set of independent flags, so it
    // is compared whole. Texture coordinate sizes and blend weights follow from it only through
    // the cases listed.
    switch (fvf & kFvfPositionMask) {
        case kFvfXyz:
            l.position_size = 12;
            break;
        case kFvfXyzRhw:
        case kFvfXyzw:
        case kFvfXyzB1:
            l.position_size = 16;
            break;
        case kFvfXyzB2:
            l.position_size = 20;
            break;
        case kFvfXyzB3:
            l.position_size = 24;
            break;
        case kFvfXyzB4:
            l.position_size = 28;
            break;
        case kFvfXyzB5:
            l.position_size = 32;
            break;
        default:
            // An unlisted position type returns before the stride is set. Create and XSkinInfo
            // take a zero stride to mean an unusable format.
            return l;
    }
    // Elements are packed in a fixed order, each starting where the last one ended. With a 12-byte
    // position, a normal and one two-float texture coordinate, the normal lies at 12, tex[0] at 24
    // and the stride is 32.
    uint32_t at = l.position_size;
    if (fvf & kFvfNormal) {
        l.normal = at;
        at += 12;
    }
    // Point size takes up room but no offset is recorded for it; it only moves the elements behind
    // it by four bytes.
    if (fvf & kFvfPSize) at += 4;
    if (fvf & kFvfDiffuse) {
        l.diffuse = at;
        at += 4;
    }
    if (fvf & kFvfSpecular) {
        l.specular = at;
        at += 4;
    }
    // The cap of eight bounds the writes into tex and tex_size below.
    l.tex_count = std::min<uint32_t>((fvf & kFvfTexCountMask) >> kFvfTexCountShift, 8);
    for (uint32_t i = 0; i < l.tex_count; ++i) {
        l.tex[i] = at;
        l.tex_size[i] = 4 * FvfTexCoordSize(fvf, static_cast<int>(i));
        at += l.tex_size[i];
    }
    l.stride = at;
    return l;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Meshes

GfxResult XMesh::Create(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf,
                        GfxDevice* device, XMesh** out) {
    // The output is cleared before the other checks, so a failed call leaves the caller with null
    // and not with a stale pointer.
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    const VertexLayout layout = LayoutOf(fvf);
    if (!device || faces == 0 || vertices == 0 || layout.stride == 0) return kGfxInvalidCall;
    // Buffers are sized in 32 bits.
    if (uint64_t{vertices} * layout.stride > 0x7FFFFFFF || uint64_t{faces} * 12 > 0x7FFFFFFF)
        return kGfxOutOfMemory;
    auto* m = new XMesh;
    m->device_ = device;
    m->faces_ = faces;
    m->vertices_ = vertices;
    // More vertices than 16-bit indices reach need 32-bit ones, asked or not.
    m->options_ = vertices > kMaxVertices16 ? options | kMesh32Bit : options;
    m->fvf_ = fvf;
    m->stride_ = layout.stride;
    // One attribute per face, all starting in subset 0.
    m->attributes_.assign(faces, 0);
    // MakeBuffers works only from the fields set above, so counts, options, format and stride have
    // to be in place first.
    GfxResult r = m->MakeBuffers();
    if (GfxFailed(r)) {
        // Releasing the mesh also frees the vertex buffer when only the index buffer could not be
        // made.
        m->Release();
        return r;
    }
    *out = m;
    return kGfxOk;
}

namespace {

// Managed wins when both bits are set; with neither, the buffer goes to the default pool and its
// contents must then be saved around a device reset.
GfxPool PoolOf(uint32_t options, uint32_t managed, uint32_t system) {
    return (options & managed) ? kPoolManaged : (options & system) ? kPoolSystemMem : kPoolDefault;
}

// Dynamic buffers cannot be managed.
uint32_t UsageOf(uint32_t options, uint32_t write_only, uint32_t dynamic, GfxPool pool) {
    uint32_t usage = 0;
    if (options & write_only) usage |= kUsageWriteOnly;
    if ((options & dynamic) && pool != kPoolManaged) usage |= kUsageDynamic;
    return usage;
}

}  // namespace

// Creates both buffers from the stored options, which lets RestoreDefaultBuffers repeat what
// Create did. When the second creation fails the vertex buffer stays in vb_, and the caller has to
// deal with it.
GfxResult XMesh::MakeBuffers() {
    GfxPool vb_pool = PoolOf(options_, kMeshVbManaged, kMeshVbSystemMem);
    GfxPool ib_pool = PoolOf(options_, kMeshIbManaged, kMeshIbSystemMem);
    GfxResult r = device_->CreateVertexBuffer(
        vertices_ * stride_, UsageOf(options_, kMeshVbWriteOnly, kMeshVbDynamic, vb_pool), fvf_,
        vb_pool, &vb_);
    if (GfxFailed(r)) return r;
    const bool wide = options_ & kMesh32Bit;
    // Three indices a face: 100 faces take 600 bytes with 16-bit indices and 1200 with 32-bit
    // ones. The limit of 12 bytes a face checked in Create keeps this product within 32 bits.
    return device_->CreateIndexBuffer(faces_ * 3 * (wide ? 4 : 2),
                                      UsageOf(options_, kMeshIbWriteOnly, kMeshIbDynamic, ib_pool),
                                      wide ? kFmtIndex32 : kFmtIndex16, ib_pool, &ib_);
}

// Either pointer may be null here, after a creation that failed part way or while the default
// buffers are released.
XMesh::~XMesh() {
    if (vb_) vb_->Release();
    if (ib_) ib_->Release();
}

uint32_t XMesh::Release() {
    // The count is copied first because the member no longer exists once the object is deleted.
    uint32_t n = --ref_count_;
    if (n == 0) delete this;
    return n;
}

GfxResult XMesh::LockVertexBuffer(uint32_t flags, void** data) {
    // The buffer is missing between ReleaseDefaultBuffers and RestoreDefaultBuffers if it lived in
    // the default pool.
    if (!vb_) return kGfxInvalidCall;
    // Offset and size of zero lock the whole buffer.
    return vb_->Lock(0, 0, data, flags);
}

GfxResult XMesh::UnlockVertexBuffer() {
    return vb_ ? vb_->Unlock() : kGfxInvalidCall;
}

GfxResult XMesh::LockIndexBuffer(uint32_t flags, void** data) {
    if (!ib_) return kGfxInvalidCall;
    return ib_->Lock(0, 0, data, flags);
}

GfxResult XMesh::UnlockIndexBuffer() {
    return ib_ ? ib_->Unlock() : kGfxInvalidCall;
}

// Attributes live in ordinary memory, so locking just hands out the array and unlocking has
// nothing to do. Writing through the pointer does not touch the attribute table; since DrawSubset
// prefers the table, a caller that changes attributes must set a matching table too.
GfxResult XMesh::LockAttributeBuffer(uint32_t, uint32_t** data) {
    if (!data) return kGfxInvalidCall;
    *data = attributes_.data();
    return kGfxOk;
}

GfxResult XMesh::UnlockAttributeBuffer() {
    return kGfxOk;
}

GfxResult XMesh::GetAttributeTable(XAttributeRange* table, uint32_t* size) const {
    if (!size) return kGfxInvalidCall;
    // Without a table the call only reports how many ranges there are, so the caller can size its
    // array and call again.
    if (!table) {
        *size = static_cast<uint32_t>(table_.size());
        return kGfxOk;
    }
    // On entry size is the room in the caller's array, on return the number of ranges written.
    // With five ranges and room for three, three are copied and size stays 3.
    uint32_t n = std::min<uint32_t>(*size, static_cast<uint32_t>(table_.size()));
    std::copy_n(table_.begin(), n, table);
    *size = n;
    return kGfxOk;
}

GfxResult XMesh::SetAttributeTable(const XAttributeRange* table, uint32_t size) {
    if (size && !table) return kGfxInvalidCall;
    // All ranges are checked before any is stored, so a rejected table leaves the old one in
    // place. The sums are made in 64 bits because a start of 0xFFFFFFFF plus a count of 2 would
    // wrap to 1 and pass.
    for (uint32_t i = 0; i < size; ++i) {
        const XAttributeRange& r = table[i];
        if (uint64_t{r.face_start} + r.face_count > faces_ ||
            uint64_t{r.vertex_start} + r.vertex_count > vertices_)
            return kGfxInvalidCall;
    }
    // A size of zero empties the table, which sends DrawSubset back to scanning the attributes.
    table_.assign(table, table + size);
    return kGfxOk;
}

GfxResult XMesh::DrawSubset(uint32_t attrib_id) {
    if (!vb_ || !ib_) return kGfxInvalidCall;
    GfxResult r = device_->SetFVF(fvf_);
    if (!GfxFailed(r)) r = device_->SetStreamSource(0, vb_, 0, stride_);
    if (!GfxFailed(r)) r = device_->SetIndices(ib_);
    if (GfxFailed(r)) return r;
    // Ranges count faces while the device wants a first index, hence the factor of three. The
    // vertex range tells the device which vertices the indices may refer to.
    auto draw = [&](uint32_t face_start, uint32_t face_count, uint32_t vertex_start,
                    uint32_t vertex_count) {
        return device_->DrawIndexedPrimitive(kPrimTriangleList, 0, vertex_start, vertex_count,
                                             face_start * 3, face_count);
    };
    // With a table its ranges are trusted over the per-face attributes, and several ranges of the
    // same id are each drawn. An id that is not in the table draws nothing and still succeeds.
    if (!table_.empty()) {
        for (const XAttributeRange& range : table_) {
            if (range.attrib_id != attrib_id || range.face_count == 0) continue;
            r = draw(range.face_start, range.face_count, range.vertex_start, range.vertex_count);
            if (GfxFailed(r)) return r;
        }
        return kGfxOk;
    }
    // Without a table, runs of neighbouring faces with this id become one draw each. For
    // attributes 0 0 1 1 0, subset 0 takes two draws: faces 0 to 1, then face 4.
    for (uint32_t f = 0; f < faces_;) {
        if (attributes_[f] != attrib_id) {
            ++f;
            continue;
        }
        uint32_t end = f;
        while (end < faces_ && attributes_[end] == attrib_id) ++end;
        // The vertices used by a run are not known here, so the whole vertex buffer is given as
        // the range.
        r = draw(f, end - f, 0, vertices_);
        if (GfxFailed(r)) return r;
        f = end;
    }
    return kGfxOk;
}

GfxResult XMesh::CloneMeshFVF(uint32_t options, uint32_t fvf, GfxDevice* device,
                              XMesh** out) const {
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    if (!vb_ || !ib_) return kGfxInvalidCall;
    // The index width follows the source: its indices are copied as they are.
    options = (options & ~kMesh32Bit) | (options_ & kMesh32Bit);
    XMesh* m = nullptr;
    // Create adds the 32-bit flag only above the 16-bit vertex limit. The source has the same
    // vertex count and so carries the flag already, which keeps both index widths equal.
    GfxResult r = Create(faces_, vertices_, options, fvf, device ? device : device_, &m);
    if (GfxFailed(r)) return r;
    void *src = nullptr, *dst = nullptr;
    r = vb_->Lock(0, 0, &src, kLockReadOnly);
    if (GfxFailed(r)) {
        m->Release();
        return r;
    }
    r = m->vb_->Lock(0, 0, &dst, 0);
    if (GfxFailed(r)) {
        // The source belongs to the caller and must not stay locked when the copy is given up.
        vb_->Unlock();
        m->Release();
        return r;
    }
    const VertexLayout a = LayoutOf(fvf_), b = LayoutOf(fvf);
    // Copies one element of every vertex, stepping through each buffer by its own stride, so the
    // two layouts may place it differently.
    auto copy = [&](uint32_t from, uint32_t to, uint32_t size) {
        for (uint32_t v = 0; v < vertices_; ++v)
            std::memcpy(static_cast<uint8_t*>(dst) + size_t{v} * b.stride + to,
                        static_cast<const uint8_t*>(src) + size_t{v} * a.stride + from, size);
    };
    // Only x, y and z are carried over. The fourth component and blend weights mean different
    // things in different position types, so they are not copied.
    copy(0, 0, std::min<uint32_t>(std::min(a.position_size, b.position_size), 12));
    // From here on an element is copied only when both layouts have it. One that only the new
    // layout has is not written; for normals, ComputeNormals can fill them in afterwards.
    if (a.normal != VertexLayout::kNone && b.normal != VertexLayout::kNone)
        copy(a.normal, b.normal, 12);
    if (a.diffuse != VertexLayout::kNone && b.diffuse != VertexLayout::kNone)
        copy(a.diffuse, b.diffuse, 4);
    if (a.specular != VertexLayout::kNone && b.specular != VertexLayout::kNone)
        copy(a.specular, b.specular, 4);
    // Sets are matched by number and cut to the smaller size: going from two floats to three
    // copies 8 bytes and leaves the third float unwritten.
    for (uint32_t t = 0; t < std::min(a.tex_count, b.tex_count); ++t)
        copy(a.tex[t], b.tex[t], std::min(a.tex_size[t], b.tex_size[t]));
    m->vb_->Unlock();
    vb_->Unlock();

    r = ib_->Lock(0, 0, &src, kLockReadOnly);
    if (!GfxFailed(r)) {
        r = m->ib_->Lock(0, 0, &dst, 0);
        if (!GfxFailed(r)) {
            std::memcpy(dst, src, size_t{faces_} * 3 * ((options_ & kMesh32Bit) ? 4 : 2));
            m->ib_->Unlock();
        }
        ib_->Unlock();
    }
    if (GfxFailed(r)) {
        m->Release();
        return r;
    }
    // Faces and vertices keep their order and number, so the attributes and the table's ranges
    // hold for the clone unchanged.
    m->attributes_ = attributes_;
    m->table_ = table_;
    *out = m;
    return kGfxOk;
}

// A mesh whose buffers are currently released still counts, because it still has to be restored.
bool XMesh::HoldsDefaultBuffers() const {
    return released_ || (vb_ && vb_->Pool() == kPoolDefault) ||
           (ib_ && ib_->Pool() == kPoolDefault);
}

GfxResult XMesh::ReleaseDefaultBuffers() {
    if (released_ || !HoldsDefaultBuffers()) return kGfxOk;
    // Reads a default-pool buffer back into memory and lets it go. Setting the pointer to null is
    // what later tells RestoreDefaultBuffers to refill this buffer; one from another pool keeps
    // its pointer and is left alone.
    auto save = [](auto*& buffer, std::vector<uint8_t>* saved) -> GfxResult {
        if (!buffer || buffer->Pool() != kPoolDefault) return kGfxOk;
        GfxBufferDesc desc;
        buffer->GetDesc(&desc);
        void* data = nullptr;
        GfxResult r = buffer->Lock(0, 0, &data, kLockReadOnly);
        if (GfxFailed(r)) return r;
        saved->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + desc.size);
        buffer->Unlock();
        buffer->Release();
        buffer = nullptr;
        return kGfxOk;
    };
    GfxResult r = save(vb_, &saved_vertices_);
    if (!GfxFailed(r)) r = save(ib_, &saved_indices_);
    released_ = true;
    return r;
}

GfxResult XMesh::RestoreDefaultBuffers() {
    if (!released_) return kGfxOk;
    // MakeBuffers overwrites both members, so buffers that survived the release are set aside
    // first.
    GfxVertexBuffer* old_vb = vb_;
    GfxIndexBuffer* old_ib = ib_;
    vb_ = nullptr;
    ib_ = nullptr;
    GfxResult r = MakeBuffers();
    // Buffers of the other pools were kept: the new ones of that kind go again.
    auto refill = [](auto*& made, auto* kept, std::vector<uint8_t>* saved) -> GfxResult {
        if (kept) {
            if (made) made->Release();
            made = kept;
            return kGfxOk;
        }
        if (!made) return kGfxOk;
        void* data = nullptr;
        GfxResult rr = made->Lock(0, 0, &data, 0);
        if (GfxFailed(rr)) return rr;
        std::memcpy(data, saved->data(), saved->size());
        made->Unlock();
        // Clearing alone would keep the capacity; shrinking gives the memory of the saved copy
        // back.
        saved->clear();
        saved->shrink_to_fit();
        return kGfxOk;
    };
    GfxResult a = refill(vb_, old_vb, &saved_vertices_);
    GfxResult b = refill(ib_, old_ib, &saved_indices_);
    released_ = false;
    // The earliest failure is the one reported: creation, then vertices, then indices.
    return GfxFailed(r) ? r : GfxFailed(a) ? a : b;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Adjacency and normals

namespace {

// For each vertex the first vertex at the same point.
std::vector<uint32_t> PointReps(const uint8_t* vertices, uint32_t count, uint32_t stride,
                                float epsilon) {
    std::vector<uint32_t> rep(count);
    auto pos = [&](uint32_t v) {
        Vec3 p;
        std::memcpy(&p, vertices + size_t{v} * stride, 12);
        return p;
    };
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // Each vertex starts as its own representative, which is the final answer for one that shares
    // its point with no other.
    std::iota(rep.begin(), rep.end(), 0u);
    if (epsilon <= 0) {
        // Equal positions, bit for bit, sorted next to each other (ties by vertex number).
        std::vector<std::array<uint32_t, 4>> keys(count);
        for (uint32_t v = 0; v < count; ++v) {
            std::memcpy(keys[v].data(), vertices + size_t{v} * stride, 12);
            keys[v][3] = v;
        }
        // The vertex number is the last part of the key, so each run of equal positions starts
        // with its lowest vertex. Comparing bits means that 0.0 and -0.0 count as different
        // points.
        std::sort(keys.begin(), keys.end());
        // Going in sorted order passes the first vertex along the run: if 2, 5 and 9 coincide, 5
        // takes 2, and 9 takes the 2 that 5 already holds.
        for (size_t i = 1; i < keys.size(); ++i)
            if (std::equal(keys[i].begin(), keys[i].begin() + 3, keys[i - 1].begin()))
                rep[keys[i][3]] = rep[keys[i - 1][3]];
        return rep;
    }
    // Sorted by x, the candidates for a match lie just before a vertex, so the inner loop can stop
    // at the first one too far away.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return pos(a).x < pos(b).x; });
    for (size_t i = 0; i < order.size(); ++i) {
        Vec3 p = pos(order[i]);
        for (size_t j = i; j-- > 0;) {
            Vec3 q = pos(order[j]);
            if (p.x - q.x > epsilon) break;
            if (std::fabs(p.y - q.y) <= epsilon && std::fabs(p.z - q.z) <= epsilon) {
                // Taking the representative and not the vertex itself lets matches chain. With
                // epsilon 1 and vertices 0, 1, 2 at x = 0, 0.9 and 1.8, vertex 2 ends with
                // representative 0 through vertex 1.
                rep[order[i]] = std::min(rep[order[i]], rep[order[j]]);
            }
        }
    }
    return rep;
}

// The three corners of each face.
std::vector<uint32_t> ReadIndices(XMesh* mesh) {
    // Indices are widened to 32 bits so that callers need not care about the buffer's width.
    std::vector<uint32_t> out(size_t{mesh->GetNumFaces()} * 3);
    void* data = nullptr;
    // An empty result means the lock failed; it cannot be mistaken for a mesh without faces, since
    // Create refuses those.
    if (GfxFailed(mesh->LockIndexBuffer(kLockReadOnly, &data))) return {};
    if (mesh->GetOptions() & kMesh32Bit)
        std::memcpy(out.data(), data, out.size() * 4);
    else
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<const uint16_t*>(data)[i];
    mesh->UnlockIndexBuffer();
    return out;
}

}  // namespace

GfxResult XMesh::GenerateAdjacency(float epsilon, uint32_t* adjacency) const {
    if (!adjacency || !vb_ || !ib_) return kGfxInvalidCall;
    // The index buffer is read and unlocked before the vertex buffer is locked, so no failure here
    // leaves a lock behind.
    std::vector<uint32_t> indices = ReadIndices(const_cast<XMesh*>(this));
    if (indices.empty()) return kGfxInvalidCall;
    void* data = nullptr;
    GfxResult r = vb_->Lock(0, 0, &data, kLockReadOnly);
    if (GfxFailed(r)) return r;
    std::vector<uint32_t> rep =
        PointReps(static_cast<const uint8_t*>(data), vertices_, stride_, epsilon);
    vb_->Unlock();
    // Entries that are never paired keep this value: open edges, edges whose ends share a point
    // and edges naming vertices out of range.
    std::fill_n(adjacency, size_t{faces_} * 3, kNoNeighbour);
    // Each edge by its two points, filed under the lower one, so the faces on either side
    // meet in a short list; an edge of more than two faces pairs the first two.
    struct Edge {
        // half_edge is face * 3 + edge, which is also the position in the adjacency array;
        // dividing by three gives the face back.
        uint32_t high, half_edge;
    };
    std::vector<uint32_t> first(size_t{vertices_} + 1, 0);
    // Works on representatives, so faces meet across vertices that were split for their normals or
    // texture coordinates. Ordering the two ends makes the edge the same from both sides, as
    // neighbouring faces usually run along it in opposite directions.
    auto points = [&](uint32_t f, uint32_t e, uint32_t* low, uint32_t* high) {
        uint32_t a = indices[size_t{f} * 3 + e], b = indices[size_t{f} * 3 + (e + 1) % 3];
        if (a >= vertices_ || b >= vertices_) return false;
        a = rep[a];
        b = rep[b];
        *low = std::min(a, b);
        *high = std::max(a, b);
        return a != b;
    };
    uint32_t low, high;
    for (uint32_t f = 0; f < faces_; ++f)
        for (uint32_t e = 0; e < 3; ++e)
            if (points(f, e, &low, &high)) ++first[low + 1];
    // Running sums turn the counts into starts. With two edges under vertex 0 and one under vertex
    // 1, first becomes 0, 2, 3, and the edges of v are those from first[v] up to first[v + 1].
    for (uint32_t v = 0; v < vertices_; ++v) first[v + 1] += first[v];
    std::vector<Edge> edges(first.back());
    // Write positions are a copy, because first is still needed as the list bounds afterwards.
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t f = 0; f < faces_; ++f)
        for (uint32_t e = 0; e < 3; ++e)
            if (points(f, e, &low, &high)) edges[fill[low]++] = {high, f * 3 + e};
    for (uint32_t v = 0; v < vertices_; ++v) {
        for (uint32_t i = first[v]; i < first[v + 1]; ++i) {
            // Already paired, or a surplus face on an edge that was paired before.
            if (edges[i].half_edge == kNoNeighbour) continue;
            for (uint32_t j = i + 1; j < first[v + 1]; ++j) {
                if (edges[j].high != edges[i].high || edges[j].half_edge == kNoNeighbour) continue;
                // With x = 7 and y = 3, edge 1 of face 2 meets edge 0 of face 1, so adjacency[7]
                // becomes 1 and adjacency[3] becomes 2.
                const uint32_t x = edges[i].half_edge, y = edges[j].half_edge;
                adjacency[x] = y / 3;
                adjacency[y] = x / 3;
                // Further faces on the edge stay without a neighbour there.
                for (uint32_t k = i; k < first[v + 1]; ++k)
                    if (edges[k].high == edges[i].high) edges[k].half_edge = kNoNeighbour;
                break;
            }
        }
    }
    return kGfxOk;
}

GfxResult ComputeNormals(XMesh* mesh, const uint32_t*) {
    if (!mesh || !(mesh->GetFVF() & kFvfNormal)) return kGfxInvalidCall;
    const VertexLayout layout = LayoutOf(mesh->GetFVF());
    std::vector<uint32_t> indices = ReadIndices(mesh);
    if (indices.empty()) return kGfxInvalidCall;
    void* data = nullptr;
    GfxResult r = mesh->LockVertexBuffer(0, &data);
    if (GfxFailed(r)) return r;
    auto* bytes = static_cast<uint8_t*>(data);
    const uint32_t n = mesh->GetNumVertices();
    // Normals are smoothed over all vertices at exactly the same position, so vertices split along
    // a texture seam get the same normal and show no crease.
    std::vector<uint32_t> rep = PointReps(bytes, n, layout.stride, 0);
    std::vector<Vec3> sum(n);
    auto pos = [&](uint32_t v) {
        Vec3 p;
        std::memcpy(&p, bytes + size_t{v} * layout.stride, 12);
        return p;
    };
    for (size_t f = 0; f + 2 < indices.size(); f += 3) {
        uint32_t a = indices[f], b = indices[f + 1], c = indices[f + 2];
        if (a >= n || b >= n || c >= n) continue;
        // Normalizing first gives each face the same say whatever its area. The direction follows
        // the corner order: (0,0,0), (0,1,0), (1,0,0) gives (0,0,-1).
        Vec3 normal = Normalize(Cross(pos(b) - pos(a), pos(c) - pos(a)));
        for (uint32_t v : {a, b, c}) sum[rep[v]] = sum[rep[v]] + normal;
    }
    // Sums were gathered only at the representatives, so each vertex reads its representative's
    // sum and not its own.
    for (uint32_t v = 0; v < n; ++v) {
        Vec3 normal = Normalize(sum[rep[v]]);
        std::memcpy(bytes + size_t{v} * layout.stride + layout.normal, &normal, 12);
    }
    return mesh->UnlockVertexBuffer();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Skin information

GfxResult XSkinInfo::Create(uint32_t vertices, uint32_t fvf, uint32_t bones, XSkinInfo** out) {
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    // UpdateSkinnedMesh walks vertices by this format's stride, so a format without one is refused
    // here and in SetFVF.
    if (LayoutOf(fvf).stride == 0) return kGfxInvalidCall;
    auto* s = new XSkinInfo;
    s->vertices_ = vertices;
    s->fvf_ = fvf;
    s->bones_.resize(bones);
    for (Bone& b : s->bones_) b.offset = MatrixIdentity();
    *out = s;
    return kGfxOk;
}

uint32_t XSkinInfo::Release() {
    uint32_t n = --ref_count_;
    if (n == 0) delete this;
    return n;
}

GfxResult XSkinInfo::SetFVF(uint32_t fvf) {
    if (LayoutOf(fvf).stride == 0) return kGfxInvalidCall;
    fvf_ = fvf;
    return kGfxOk;
}

// The pointer belongs to the skin and holds until the bone is renamed or the skin goes away.
const char* XSkinInfo::GetBoneName(uint32_t bone) const {
    return bone < bones_.size() ? bones_[bone].name.c_str() : nullptr;
}

GfxResult XSkinInfo::SetBoneName(uint32_t bone, const char* name) {
    if (bone >= bones_.size() || !name) return kGfxInvalidCall;
    bones_[bone].name = name;
    return kGfxOk;
}

const Matrix* XSkinInfo::GetBoneOffsetMatrix(uint32_t bone) const {
    return bone < bones_.size() ? &bones_[bone].offset : nullptr;
}

GfxResult XSkinInfo::SetBoneOffsetMatrix(uint32_t bone, const Matrix& offset) {
    if (bone >= bones_.size()) return kGfxInvalidCall;
    bones_[bone].offset = offset;
    return kGfxOk;
}

// Replaces the bone's whole list. Vertex numbers are checked before anything is stored, which is
// why BuildInfluences can index by them without checks.
GfxResult XSkinInfo::SetBoneInfluence(uint32_t bone, uint32_t count, const uint32_t* vertices,
                                      const float* weights) {
    if (bone >= bones_.size() || (count && (!vertices || !weights))) return kGfxInvalidCall;
    for (uint32_t i = 0; i < count; ++i)
        if (vertices[i] >= vertices_) return kGfxInvalidCall;
    bones_[bone].vertices.assign(vertices, vertices + count);
    bones_[bone].weights.assign(weights, weights + count);
    // The per-vertex lists no longer match and are rebuilt at the next use.
    influences_built_ = false;
    return kGfxOk;
}

uint32_t XSkinInfo::GetNumBoneInfluences(uint32_t bone) const {
    return bone < bones_.size() ? static_cast<uint32_t>(bones_[bone].vertices.size()) : 0;
}

// The arrays must have room for GetNumBoneInfluences entries; no size is passed to check against.
GfxResult XSkinInfo::GetBoneInfluence(uint32_t bone, uint32_t* vertices, float* weights) const {
    if (bone >= bones_.size() || !vertices || !weights) return kGfxInvalidCall;
    std::copy(bones_[bone].vertices.begin(), bones_[bone].vertices.end(), vertices);
    std::copy(bones_[bone].weights.begin(), bones_[bone].weights.end(), weights);
    return kGfxOk;
}

// Turns the lists kept per bone into lists per vertex, with the same counting and running sums as
// GenerateAdjacency. If bone 0 holds vertices 0 and 1 and bone 1 holds vertex 1, first_ becomes 0,
// 1, 3 and vertex 1 has bones 0 and 1. Later calls return at once until an influence changes.
void XSkinInfo::BuildInfluences() const {
    if (influences_built_) return;
    first_.assign(size_t{vertices_} + 1, 0);
    for (const Bone& b : bones_)
        for (uint32_t v : b.vertices) ++first_[v + 1];
    for (uint32_t v = 0; v < vertices_; ++v) first_[v + 1] += first_[v];
    influences_.assign(first_.back(), {0, 0.0f});
    std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
    for (uint32_t b = 0; b < bones_.size(); ++b)
        for (size_t i = 0; i < bones_[b].vertices.size(); ++i)
            influences_[fill[bones_[b].vertices[i]]++] = {b, bones_[b].weights[i]};
    influences_built_ = true;
}

GfxResult XSkinInfo::GetMaxVertexInfluences(uint32_t* most) const {
    if (!most) return kGfxInvalidCall;
    BuildInfluences();
    uint32_t m = 0;
    // A vertex listed twice by the same bone counts twice.
    for (uint32_t v = 0; v < vertices_; ++v) m = std::max(m, first_[v + 1] - first_[v]);
    *most = m;
    return kGfxOk;
}

GfxResult XSkinInfo::UpdateSkinnedMesh(const Matrix* transforms, const Matrix* inv_transposes,
                                       const void* source, void* dest) const {
    // The offset matrices stored in the bones are not read here, so transforms must already
    // include them. It is indexed by bone number and needs an entry for each bone that has
    // influences.
    if (!transforms || !source || !dest) return kGfxInvalidCall;
    BuildInfluences();
    const VertexLayout layout = LayoutOf(fvf_);
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(dest);
    // Copying the whole vertices first carries over colours and texture coordinates, which the
    // loop does not write. Source and destination may be the same buffer, but must not overlap
    // partly.
    if (src != dst) std::memcpy(dst, src, size_t{vertices_} * layout.stride);
    const bool normals = layout.normal != VertexLayout::kNone;
    for (uint32_t v = 0; v < vertices_; ++v) {
        uint32_t begin = first_[v], end = first_[v + 1];
        // A vertex without bones keeps its source position and normal instead of collapsing to the
        // origin.
        if (begin == end) continue;
        const uint8_t* in = src + size_t{v} * layout.stride;
        uint8_t* out = dst + size_t{v} * layout.stride;
        float p[3], n[3] = {0, 0, 0};
        // Position and normal are read into locals before anything is written, which is what makes
        // skinning in place work.
        std::memcpy(p, in, 12);
        if (normals) std::memcpy(n, in + layout.normal, 12);
        float rp[3] = {0, 0, 0}, rn[3] = {0, 0, 0};
        for (uint32_t i = begin; i < end; ++i) {
            // Weights are used as given, not scaled to a sum of one. With x = 2 and two bones, one
            // moving x by 4 at weight 0.25 and one at rest at 0.75, the result is 0.25 * 6 + 0.75
            // * 2 = 3.
            const float w = influences_[i].second;
            const Matrix& m = transforms[influences_[i].first];
            for (int c = 0; c < 3; ++c)
                rp[c] += w * (p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c]);
            if (normals) {
                // Inverse transposes keep normals perpendicular under uneven scaling. Without them
                // the bone matrix itself is used, which gives the right direction for rotation and
                // uniform scale. The translation row is left out, as a normal is a direction.
                const Matrix& nm = inv_transposes ? inv_transposes[influences_[i].first] : m;
                for (int c = 0; c < 3; ++c)
                    rn[c] += w * (n[0] * nm.m[0][c] + n[1] * nm.m[1][c] + n[2] * nm.m[2][c]);
            }
        }
        std::memcpy(out, rp, 12);
        if (normals) {
            // Blending several rotations shortens the normal, so it is brought back to unit
            // length; a zero sum stays zero and is not divided.
            float len = std::sqrt(rn[0] * rn[0] + rn[1] * rn[1] + rn[2] * rn[2]);
            if (len > 0)
                for (float& c : rn) c /= len;
            std::memcpy(out + layout.normal, rn, 12);
        }
    }
    return kGfxOk;
}

}  // namespace platform
