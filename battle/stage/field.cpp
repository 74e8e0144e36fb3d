// Index: [SECTION] Field mesh, [SECTION] Vertex lists, [SECTION] Material extensions,
// [SECTION] Field
#include "battle/stage/field.h"
#include "battle/stage/field_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/d3d_application.h"
#include "foundation/geometry.h"
#include "foundation/log.h"

using namespace platform;

FieldSettings& TheFieldSettings() {
    // Built on the first call and shared by every caller afterwards.
    static FieldSettings settings;
    return settings;
}

FieldContainerData* FieldDataOf(D3DMesh* container) {
    // The cast relies on ownerData holding a FieldContainerData, which is what FieldMesh::Load
    // stores there. A null container and one without data both give null.
    return container ? static_cast<FieldContainerData*>(container->ownerData.get()) : nullptr;
}

namespace {

// Frames in hierarchy order (its containers, its first child, its next sibling), on an
// explicit stack.
template <class Visit>
void WalkFrames(D3DFrame* root, Visit visit) {
    std::vector<D3DFrame*> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
        D3DFrame* f = stack.back();
        stack.pop_back();
        // A false from the visitor ends the whole walk, not just this branch.
        if (!visit(f)) return;
        // The sibling goes on the stack first so that the child, pushed last, is popped first and
        // its whole subtree comes before the sibling.
        if (f->sibling) stack.push_back(static_cast<D3DFrame*>(f->sibling));
        if (f->first_child) stack.push_back(static_cast<D3DFrame*>(f->first_child));
    }
}

}  // namespace

// [SECTION] Field mesh

FieldMesh::FieldMesh() {
    std::fill(std::begin(highestLayer), std::end(highestLayer), kNoLayer);
}

FieldMesh::~FieldMesh() {
    Unload();
}

void FieldMesh::Unload() {
    // The containers' data is given up before the object is released, since the walk needs its
    // frames.
    for (D3DObject* o : objects) {
        WalkFrames(o->rootFrame, [](D3DFrame* f) {
            for (auto* c = static_cast<D3DMesh*>(f->mesh_container); c;
                 c = static_cast<D3DMesh*>(c->next)) {
                // Duplicated objects can share a container, and Load counts one owner for each.
                // Only the last owner to leave frees the entries, which the others still draw
                // from.
                if (c->ownerData && --c->ownerCount <= 0) {
                    c->ownerData.reset();
                    c->ownerCount = 0;
                }
            }
            return true;
        });
        o->Release();
    }
    objects.clear();
    std::fill(std::begin(highestLayer), std::end(highestLayer), kNoLayer);
}

namespace {

// The sorted distinct vertices of one material's faces; false when the mesh cannot be read.
bool MaterialVertices(XMesh* mesh, uint32_t material, std::vector<uint32_t>* out) {
    // Finds the faces by the attribute table where the mesh has one, otherwise by the attribute of
    // each face, then gathers their indices. Faces (0, 1, 2) and (2, 1, 3) give 0, 1, 2, 3. When a
    // lock fails the list stays empty, and Load, which ignores the result, skips the material for
    // that reason.
    out->clear();
    uint32_t ranges = 0;
    mesh->GetAttributeTable(nullptr, &ranges);
    std::vector<XAttributeRange> table(ranges);
    if (ranges) mesh->GetAttributeTable(table.data(), &ranges);
    std::vector<uint32_t> faces;
    if (ranges) {
        for (const XAttributeRange& r : table)
            if (r.attrib_id == material)
                for (uint32_t f = r.face_start; f < r.face_start + r.face_count; ++f)
                    faces.push_back(f);
    } else {
        uint32_t* attributes = nullptr;
        if (GfxFailed(mesh->LockAttributeBuffer(kLockReadOnly, &attributes))) return false;
        for (uint32_t f = 0; f < mesh->GetNumFaces(); ++f)
            if (attributes[f] == material) faces.push_back(f);
        mesh->UnlockAttributeBuffer();
    }
    void* indices = nullptr;
    if (GfxFailed(mesh->LockIndexBuffer(kLockReadOnly, &indices))) return false;
    // The option bit decides whether the index buffer holds 32-bit or 16-bit values; reading with
    // the wrong width would give wrong vertices.
    const bool wide = mesh->GetOptions() & kMesh32Bit;
    for (uint32_t f : faces) {
        // Faces and vertices beyond the mesh's own counts are dropped, so later code can index the
        // vertex buffer with the list unchecked.
        if (f >= mesh->GetNumFaces()) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = wide ? static_cast<const uint32_t*>(indices)[f * 3 + k]
                                    : static_cast<const uint16_t*>(indices)[f * 3 + k];
            if (v < mesh->GetNumVertices()) out->push_back(v);
        }
    }
    mesh->UnlockIndexBuffer();
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
    return true;
}

Vec3 Centre(XMesh* mesh, const std::vector<uint32_t>& vertices) {
    void* data = nullptr;
    Vec3 sum{0, 0, 0};
    // The mean of the distinct vertices, each weighing the same however many faces use it. An
    // empty list or a failed lock gives the origin, which also avoids dividing by zero.
    if (vertices.empty() || GfxFailed(mesh->LockVertexBuffer(kLockReadOnly, &data))) return sum;
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    for (uint32_t v : vertices) {
        Vec3 p;
        // Relies on the position being the first 12 bytes of a vertex.
        std::memcpy(&p, static_cast<const uint8_t*>(data) + v * stride, 12);
        sum = sum + p;
    }
    mesh->UnlockVertexBuffer();
    return sum * (1.0f / static_cast<float>(vertices.size()));
}

}  // namespace

GfxResult FieldMesh::Load(const char* path, LoadCallback callback, void* user) {
    if (!path) return kGfxInvalidCall;
    D3DObject* object = nullptr;
    // An object already loaded under the same file name is duplicated instead of being read from
    // the file again.
    if (D3DObject* loaded = D3DObject::FindByName(D3D_FileNamePart(path))) {
        object = loaded->Duplicate(true);
        if (!object) return kGfxOutOfMemory;
    } else {
        const GfxResult r = D3D_LoadObject(path, &object, kMeshManaged);
        if (GfxFailed(r)) {
            if (object) object->Release();
            return r;
        }
    }
    // Brings the frames to the pose at time 0 before the callbacks, which work with world
    // positions.
    object->UpdateAnimation(0);
    object->UpdateFrames();
    bool stopped = false;
    WalkFrames(object->rootFrame, [&](D3DFrame* frame) {
        for (auto* c = static_cast<D3DMesh*>(frame->mesh_container); c && !stopped;
             c = static_cast<D3DMesh*>(c->next)) {
            XMesh* mesh = c->mesh_data.mesh;
            if (!mesh) continue;
            // The first object to meet a container creates its data, with one entry and one
            // second-layer slot per material. The count starts at 0 and is raised just below, for
            // this object as for later ones.
            if (!c->ownerData) {
                auto data = std::make_shared<FieldContainerData>();
                data->entries.resize(c->num_materials);
                data->secondLayer.resize(c->num_materials);
                c->ownerData = data;
                c->ownerCount = 0;
            }
            ++c->ownerCount;
            FieldContainerData* data = FieldDataOf(c);
            // Only the first owner runs the callback; a duplicate finds the entries already
            // prepared and just counts itself. Preparing the container comes first because
            // PrepareClone reads the world transform back from the device.
            if (callback && c->ownerCount == 1) {
                object->PrepareMeshContainer(frame, c);
                for (uint32_t m = 0; m < c->num_materials && !stopped; ++m) {
                    MaterialDrawEntry& e = data->entries[m];
                    e.material = static_cast<int32_t>(m);
                    // The mesh is read from the container each time, not from the local above: the
                    // callback may have replaced it with a clone and released the old one.
                    MaterialVertices(c->mesh_data.mesh, m, &e.vertices);
                    if (e.vertices.empty()) continue;
                    e.centre = Centre(c->mesh_data.mesh, e.vertices);
                    if (callback(user, frame, c, e) < 0) stopped = true;
                }
            }
            // Runs after the callback, which may change blend mode and layer, and for duplicates
            // too, because highestLayer belongs to this FieldMesh. Only layers below 16 and blend
            // modes 0 to 21 count; layers 3 and 7 in one mode leave 7.
            for (const MaterialDrawEntry& e : data->entries) {
                if (e.layer >= 16 || e.blendMode < 0 || e.blendMode >= 22) continue;
                int32_t& h = highestLayer[e.blendMode];
                h = h == kNoLayer ? e.layer : std::max(h, e.layer);
            }
        }
        return !stopped;
    });
    // The object is kept even when a callback stopped the load, so that Unload can release it.
    objects.push_back(object);
    return stopped ? kGfxFail : kGfxOk;
}

// Moves only the animations; the frame matrices follow in ForEachEntry, when something is drawn.
void FieldMesh::Advance(double dt) {
    time += dt;
    for (D3DObject* o : objects) o->UpdateAnimation(dt);
}

bool FieldMesh::HasAnimation(uint32_t index) const {
    return index < objects.size() && objects[index]->controller;
}

GfxResult FieldMesh::SetAnimation(uint32_t animation, double at, uint32_t index) {
    if (index >= objects.size()) return kGfxFail;
    // There is one clock for the whole field mesh, so starting an animation on one object sets the
    // time for all of them. A bad index leaves it untouched.
    time = at;
    return objects[index]->SetAnimation(animation, at);
}

GfxResult FieldMesh::SetAnimationByName(const char* name, double at, uint32_t index) {
    if (index >= objects.size()) return kGfxFail;
    time = at;
    return objects[index]->SetAnimation(name, at);
}

template <class Visit>
void FieldMesh::ForEachEntry(int32_t blend, uint32_t layers, Visit visit) {
    for (D3DObject* o : objects) {
        // Frame matrices are refreshed on each pass, before the visitor sees the frame, as
        // DrawSorted reads the combined matrix and drawing prepares containers from it.
        o->UpdateFrames();
        WalkFrames(o->rootFrame, [&](D3DFrame* frame) {
            for (auto* c = static_cast<D3DMesh*>(frame->mesh_container); c;
                 c = static_cast<D3DMesh*>(c->next)) {
                FieldContainerData* data = FieldDataOf(c);
                if (!data) continue;
                for (MaterialDrawEntry& e : data->entries) {
                    // Each layer has one bit in the mask: layer 3 is visited when bit 3 (value 8)
                    // is set. Entries without vertices are passed over, as the callback never set
                    // them up.
                    if (e.blendMode != blend || !(layers & (1u << (e.layer & 31))) ||
                        e.vertices.empty())
                        continue;
                    // A false from the visitor ends the walk of this object only; the next object
                    // is still visited.
                    if (!visit(o, frame, c, e)) return false;
                }
            }
            return true;
        });
    }
}

namespace {

bool DrawEntry(D3DObject* object, D3DFrame* frame, D3DMesh* c, MaterialDrawEntry& e,
               FieldDrawContext& context, D3DFrame** prepared_frame, D3DMesh** prepared) {
    // Preparing is repeated only when the frame or container changes, so the materials of one
    // container share a single preparation. The caller's two pointers carry that memory from entry
    // to entry and must start as null in each pass.
    if (*prepared_frame != frame || *prepared != c) {
        object->PrepareMeshContainer(frame, c);
        *prepared_frame = frame;
        *prepared = c;
    }
    // A routine that returns false has left the drawing to the plain path below: material, first
    // texture, subset.
    if (e.routine && e.routine(frame, c, e, context)) return true;
    GfxDevice* device = D3D_Device();
    device->SetMaterial(&c->materials[e.material].material);
    D3D_SetTexture(0, c->textures[e.material].get());
    c->mesh_data.mesh->DrawSubset(static_cast<uint32_t>(e.material));
    return true;
}

}  // namespace

GfxResult FieldMesh::DrawPass(int32_t blend, uint32_t layers, FieldDrawContext& context) {
    D3DFrame* pf = nullptr;
    D3DMesh* pc = nullptr;
    // Draws in hierarchy order, which keeps the materials of a container together; DrawSorted
    // gives that up for depth order.
    ForEachEntry(blend, layers, [&](D3DObject* o, D3DFrame* f, D3DMesh* c, MaterialDrawEntry& e) {
        return DrawEntry(o, f, c, e, context, &pf, &pc);
    });
    return kGfxOk;
}

GfxResult FieldMesh::DrawSorted(bool far_first, int32_t blend, uint32_t layers,
                                FieldDrawContext& context) {
    struct Item {
        float z;
        D3DObject* object;
        D3DFrame* frame;
        D3DMesh* container;
        MaterialDrawEntry* entry;
    };
    GfxDevice* device = D3D_Device();
    Matrix view = MatrixIdentity();
    device->GetTransform(kTransformView, &view);
    std::vector<Item> items;
    ForEachEntry(blend, layers, [&](D3DObject* o, D3DFrame* f, D3DMesh* c, MaterialDrawEntry& e) {
        // Skinned containers are placed by the object's world matrix, the others by their frame's
        // combined matrix. The depth is that of the entry's centre, so each entry is sorted as a
        // whole, not by triangle.
        const Matrix& world = c->skin_info ? o->world : f->combined;
        // Entry pointers stay valid until the drawing below because the entry lists are not
        // resized after Load.
        items.push_back({Vec3TransformCoord(e.centre, world * view).z, o, f, c, &e});
        return true;
    });
    if (items.empty()) return kGfxOk;
    // Larger view z is farther: depths 5, 12, 8 are drawn as 12, 8, 5, or as 5, 8, 12 after the
    // reversal. Equal depths keep hierarchy order when far comes first, and the reverse of it
    // otherwise.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.z > b.z; });
    if (!far_first) std::reverse(items.begin(), items.end());
    D3DFrame* pf = nullptr;
    D3DMesh* pc = nullptr;
    for (Item& i : items) DrawEntry(i.object, i.frame, i.container, *i.entry, context, &pf, &pc);
    return kGfxOk;
}

// [SECTION] Material extensions

namespace {

// Handed through the callback's user pointer: the parser and environment go in, while the flags,
// layer maxima and reflection sums build up over all materials for Field::Load to read. It lives
// only for the duration of that call.
struct LoadContext {
    CXFileExtend* parser;
    uint32_t flags = 0;
    // Highest translucent layers by group: 0 for the copy blend, 1 for kBlendMask, 2 for
    // kBlendCopyM, 3 for kBlendAnti.
    int32_t transMax[4] = {kNoLayer, kNoLayer, kNoLayer, kNoLayer};
    Vec3 positionSum{0, 0, 0};
    int32_t reflectCount = 0;
    Vec3 normalSum{0, 0, 0};
    const FieldEnvironment* environment = nullptr;
};

void RaiseMax(int32_t& slot, int32_t layer) {
    // kNoLayer means nothing was recorded, so it is replaced outright and never compared as a
    // layer.
    slot = slot == kNoLayer ? layer : std::max(slot, layer);
}

std::string TextureFileOf(D3DMesh* c, int32_t m) {
    const D3DTexture* t = c->textures[m].get();
    return t && t->path ? t->path : std::string();
}

// The file names of the animation frames of a texture: the digits that end its stem count
// up from their value with their width; a stem without digits gets 0, 1, 2, ...
std::vector<std::string> FrameNames(const std::string& texture, int32_t count) {
    const size_t name_start =
        texture.find_last_of("\\/") == std::string::npos ? 0 : texture.find_last_of("\\/") + 1;
    size_t dot = texture.find_last_of('.');
    // A dot inside a folder name is no extension; the name then counts as having none.
    if (dot == std::string::npos || dot < name_start) dot = texture.size();
    const std::string ext = texture.substr(dot);
    size_t digits = dot;
    // Stops at the start of the file name, so digits in a folder name are left alone. For
    // "water08.dds" the stem is "water", the width 2 and the first number 8; three frames give
    // water08, water09 and water10.
    while (digits > name_start && std::isdigit(static_cast<unsigned char>(texture[digits - 1])))
        --digits;
    const std::string stem = texture.substr(0, digits);
    const size_t width = dot - digits;
    uint64_t first = 0;
    // At most 18 digits are read, which always fits 64 bits.
    for (size_t i = digits; i < dot && i < digits + 18; ++i)
        first = first * 10 + (texture[i] - '0');
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        char number[32];
        // Width 0 prints the bare number, so "fire.dds" gives fire0.dds, fire1.dds and so on. The
        // cap of 20 keeps the result within the buffer.
        std::snprintf(number, sizeof number, "%0*llu",
                      static_cast<int>(std::min<size_t>(width, 20)),
                      static_cast<unsigned long long>(first + static_cast<uint64_t>(i)));
        names.push_back(stem + number + ext);
    }
    return names;
}

Ref<D3DTexture> LoadBeside(const std::string& texture, const std::string& file) {
    Ref<D3DTexture> t;
    const std::string path = ReplaceFileName(texture, file);
    D3D_LoadTextureOrNone(path.c_str(), t.out(), 0, 0, 0, kPoolManaged, kD3DXFilterNone);
    return t;
}

// The clone for second coordinates and colours; the copied colours of a bump material.
void PrepareClone(LoadContext& ctx, D3DMesh* c, MaterialDrawEntry& e, MaterialRuntime& r) {
    XMesh* mesh = c->mesh_data.mesh;
    // Read before cloning, because the clone has a colour field whether or not the source had one.
    // For a later material of the same mesh it is true, so colours already there are not
    // overwritten.
    const bool had_colours = mesh->GetFVF() & kFvfDiffuse;
    XMesh* clone = mesh;
    if (mesh->GetFVF() != kFieldCloneFvf) {
        if (GfxFailed(
                mesh->CloneMeshFVF(mesh->GetOptions(), kFieldCloneFvf, mesh->GetDevice(), &clone)))
            return;
        // The container takes over the clone and the old mesh is released; pointers to the old
        // mesh must not be used after this call.
        c->mesh_data.mesh = clone;
        mesh->Release();
    }
    void* data = nullptr;
    if (GfxFailed(clone->LockVertexBuffer(0, &data))) return;
    auto* bytes = static_cast<uint8_t*>(data);
    const uint32_t stride = clone->GetNumBytesPerVertex(), n = clone->GetNumVertices();
    // A mesh without colours gets opaque white.
    if (!had_colours)
        for (uint32_t v = 0; v < n; ++v)
            std::memcpy(bytes + v * stride + kFieldCloneColour, "\xff\xff\xff\xff", 4);
    if (r.flags & kMatBump) {
        // Holds the colours of the whole mesh, not just this material's vertices, so it can be
        // indexed by vertex number.
        r.savedColours.resize(n);
        for (uint32_t v = 0; v < n; ++v)
            std::memcpy(&r.savedColours[v], bytes + v * stride + kFieldCloneColour, 4);
    }
    // The second coordinates are the first ones scaled: (0.5, 0.25) with scale (4, 2) becomes (2,
    // 0.5). Only this material's vertices are written.
    for (uint32_t v : e.vertices) {
        float uv[2];
        std::memcpy(uv, bytes + v * stride + kFieldCloneUv0, 8);
        uv[0] *= r.multiScale[0];
        uv[1] *= r.multiScale[1];
        std::memcpy(bytes + v * stride + kFieldCloneUv1, uv, 8);
    }
    if ((r.flags & kMatReflect) && !e.vertices.empty()) {
        Matrix world = MatrixIdentity();
        D3D_Device()->GetTransform(kTransformWorld, &world);
        // Sums up the world-space centres of all reflecting materials; Field::Load divides by
        // reflectCount to get one plane for the field.
        ctx.positionSum = ctx.positionSum + Vec3TransformCoord(e.centre, world);
        // Kept as the system does it: the normal of the mesh's first vertex.
        Vec3 normal;
        std::memcpy(&normal, bytes + 12, 12);
        ctx.normalSum = ctx.normalSum + normal;
        ++ctx.reflectCount;
    }
    clone->UnlockVertexBuffer();
}

bool FitTrans(D3DMesh* c, MaterialDrawEntry& e, MaterialRuntime& r) {
    XMesh* mesh = c->mesh_data.mesh;
    std::vector<uint16_t> narrow;
    for (uint32_t v : e.vertices) {
        // The subset list holds 16-bit indices, so a material using a vertex above 65535 cannot be
        // fitted and falls back to the default routine.
        if (v > 0xFFFF) return false;
        narrow.push_back(static_cast<uint16_t>(v));
    }
    VertexBufferMesh source(mesh->VertexBuffer(), mesh->GetNumBytesPerVertex());
    const SubsetIndexList list{static_cast<uint32_t>(narrow.size()), narrow.data()};
    TransParams& t = r.trans;
    // Kinds 0 and 1 get a capsule (two ends with a radius each), kind 2 the two corners of its
    // bounds. Other kinds need no fit and succeed with the block's own values.
    if (t.kind == 0 || t.kind == 1) {
        Vec3 ends[2];
        float radii[2];
        if (GfxFailed(SubsetCapsule(source, list, e.centre, ends, radii))) return false;
        t.endA = ends[0];
        t.endB = ends[1];
        t.radiusA = radii[0];
        t.radiusB = radii[1];
    } else if (t.kind == 2) {
        if (GfxFailed(SubsetBounds(source, list, e.centre, &t.endA, &t.endB))) return false;
    }
    return true;
}

void SetNormals(D3DMesh* c, MaterialDrawEntry& e, const Vec3& normal) {
    XMesh* mesh = c->mesh_data.mesh;
    // Adds normals to a mesh that has none, swapping the clone into the container as PrepareClone
    // does. If cloning fails, the mesh stays as it was.
    if (!(mesh->GetFVF() & kFvfNormal)) {
        XMesh* clone = nullptr;
        if (GfxFailed(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | kFvfNormal,
                                         mesh->GetDevice(), &clone)))
            return;
        c->mesh_data.mesh = clone;
        mesh->Release();
        mesh = clone;
    }
    // The normal follows the position (and its blend weights, which field meshes lack).
    void* data = nullptr;
    // Offset 12 is right only when the position is a plain XYZ; with any other position format the
    // normals are left alone.
    if ((mesh->GetFVF() & kFvfPositionMask) != kFvfXyz ||
        GfxFailed(mesh->LockVertexBuffer(0, &data)))
        return;
    for (uint32_t v : e.vertices)
        std::memcpy(static_cast<uint8_t*>(data) + v * mesh->GetNumBytesPerVertex() + 12, &normal,
                    12);
    mesh->UnlockVertexBuffer();
}

int ApplyMaterialExtension(void* user, D3DFrame*, D3DMesh* c, MaterialDrawEntry& e) {
    LoadContext& ctx = *static_cast<LoadContext*>(user);
    // Leaves an entry alone once it has a routine or runtime data, so its settings are applied
    // once. The function returns 0 on every path and so never stops the load.
    if (e.routine || e.runtime || c->num_materials == 0) return 0;
    const int32_t m = e.material;
    const std::string texture = TextureFileOf(c, m);
    const MaterialExtension* block = nullptr;
    // A block for the material's name wins; the texture's file name is tried only when that finds
    // nothing.
    if (!c->materialNames[m].empty())
        block = ctx.parser->FindMaterialExtension(kExtensionMaterial, c->materialNames[m].c_str());
    if (!block && !texture.empty())
        block =
            ctx.parser->FindMaterialExtension(kExtensionTexture, D3D_FileNamePart(texture.c_str()));
    // Made even without a block, so the routines find runtime data for every entry set up here.
    e.runtime = std::make_unique<MaterialRuntime>();
    MaterialRuntime& r = *e.runtime;
    if (block) {
        e.blendMode = block->blendMode;
        e.layer = block->layer;
        r.flags = block->flags;
        r.depthBias = block->depthBias;
        r.multiFile = block->multiFile;
        r.multiScale[0] = block->multiScale[0];
        r.multiScale[1] = block->multiScale[1];
        r.bumpFile = block->bumpFile;
        r.bumpLevel = block->bumpLevel;
        r.scrollMode = block->scrollMode;
        std::copy(block->scroll, block->scroll + 3, r.scroll);
        r.frames.resize(static_cast<size_t>(block->animeFrames));
        r.animeCycle = block->animeCycle;
        r.trans = block->trans;
    }
    float& alpha = c->materials[m].material.diffuse.a;
    // Zero diffuse alpha is a marker in the mesh file, not a real opacity. Together with the trans
    // flag it selects the translucent routine; without the flag it leads to the pocket or clip
    // case below.
    if ((r.flags & kMatTrans) && alpha == 0.0f) {
        ctx.flags |= kMatTrans;
        const int32_t group = e.blendMode == kBlendMask    ? 1
                              : e.blendMode == kBlendCopyM ? 2
                              : e.blendMode == kBlendAnti  ? 3
                                                           : 0;
        if (group == 0) e.blendMode = kBlendCopy;
        // The maximum takes the block's own layer, while the entry's layer is shifted by
        // kLayerTransBase: layer 3 records 3 but is drawn as kLayerTransBase + 3.
        RaiseMax(ctx.transMax[group], block->layer);
        e.layer = block->layer + kLayerTransBase;
        e.routine = DrawMaterialTrans;
        // The marker is replaced by full opacity, otherwise the material would be drawn invisible.
        if (alpha == 0.0f) alpha = 1.0f;
        r.trans.materialAlpha = alpha;
    } else if ((r.flags & (kMatPoket | kMatClip)) || alpha == 0.0f) {
        // The texture decides, not the flag: a clip material with a texture becomes a pocket one,
        // and a pocket material without a texture becomes a clip one.
        if (!texture.empty()) {
            ctx.flags |= kMatPoket;
            r.flags |= kMatPoket;
            e.layer = kLayerPocket;
            e.routine = DrawMaterialPocket;
        } else {
            ctx.flags |= kMatClip;
            r.flags |= kMatClip;
            e.layer = kLayerClip;
            e.routine = DrawSubsetOnly;
        }
        e.blendMode = kBlendCopy;
        alpha = 1.0f;
    } else if (r.flags & kMatWater) {
        // Water keeps the blend mode and layer of its block, unlike the two cases above.
        ctx.flags |= kMatWater;
        e.routine = DrawMaterialWater;
    } else {
        e.routine = DrawMaterialDefault;
    }
    if (r.flags & kMatReflect) ctx.flags |= kMatReflect;
    if (r.flags & kMatMulti) {
        ctx.flags |= kMatMulti;
        if (!texture.empty()) FieldDataOf(c)->secondLayer[m] = LoadBeside(texture, r.multiFile);
    }
    if (r.flags & kMatBump) ctx.flags |= kMatBump;
    // Without a texture there is no name to count from, and the frame slots stay empty.
    if (!r.frames.empty() && !texture.empty()) {
        const std::vector<std::string> names =
            FrameNames(D3D_FileNamePart(texture.c_str()), static_cast<int32_t>(r.frames.size()));
        for (size_t i = 0; i < names.size(); ++i) r.frames[i] = LoadBeside(texture, names[i]);
    }
    // Copied only now, after the cases above may have changed the entry's blend mode.
    r.blendMode = e.blendMode;
    // Must come before FitTrans and SetNormals: it may replace the mesh, and both work on the
    // vertex buffer the container holds at that moment.
    if (r.flags & (kMatReflect | kMatBump | kMatMulti)) PrepareClone(ctx, c, e, r);
    // On a failed fit the material is drawn by the default routine, but keeps the layer, blend
    // mode and alpha chosen above.
    if ((r.flags & kMatTrans) && e.routine == DrawMaterialTrans && !FitTrans(c, e, r)) {
        r.flags &= ~kMatTrans;
        e.routine = DrawMaterialDefault;
    }
    // The normals point against the light, so these faces are lit head-on: a light direction of
    // (0, -2, 0) gives the normal (0, 1, 0). Without an environment the mesh's normals stay.
    if ((r.flags & kMatNormalLight) && ctx.environment)
        SetNormals(c, e, Normalize(ctx.environment->light.direction) * -1.0f);
    return 0;
}

}  // namespace

// [SECTION] Field

Field::Field() = default;

Field::~Field() {
    Unload();
}

void Field::Unload() {
    mesh.reset();
    background.reset();
    reflection.reset();
    sky.reset();
}

bool Field::Load(const char* mesh_path, FieldEnvironment* environment, bool animate) {
    if (!mesh_path) return false;
    // Parsed before the mesh, because SetNormals reads the light direction from it during the
    // load.
    if (environment) {
        CFieldExtend env_parser(nullptr);
        env_parser.ParseEnvironmentFile(environment, EnvironmentTextPath(mesh_path).c_str());
    }
    CXFileExtend parser;
    parser.ParseMaterialFile(mesh_path);
    LoadContext ctx;
    ctx.parser = &parser;
    ctx.environment = environment;
    // An earlier field mesh is unloaded by this assignment, before the new one is read.
    mesh = std::make_unique<FieldMesh>();
    if (GfxFailed(mesh->Load(mesh_path, ApplyMaterialExtension, &ctx))) {
        LogPrintf("Field::Load: the field mesh cannot be loaded. %s", mesh_path);
        Unload();
        return false;
    }
    // Tries the first animation by index and falls back to the one named "field". If that fails
    // too, the field still counts as loaded.
    if (animate && mesh->HasAnimation(0) && GfxFailed(mesh->SetAnimation(0, 0, 0)))
        mesh->SetAnimationByName("field", 0, 0);
    flags = ctx.flags | kFieldWantsBackground | kFieldWantsSky;
    std::copy(ctx.transMax, ctx.transMax + 4, transMax);
    // Averages what PrepareClone summed up: centres at heights 2 and 4 put the plane's point at 3.
    // Without a reflecting material the division is skipped and the reflection members keep their
    // values.
    if (ctx.reflectCount > 0) {
        const float k = 1.0f / static_cast<float>(ctx.reflectCount);
        reflectionPoint = ctx.positionSum * k;
        reflectionNormal = ctx.normalSum * k;
        reflectionPlane = PlaneFromPointNormal(reflectionPoint, reflectionNormal);
    }
    return true;
}

void Field::Advance(double dt) {
    // Does nothing before a successful Load or after Unload, when there is no mesh.
    if (mesh) mesh->Advance(dt);
}
