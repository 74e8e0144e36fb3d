// Index of this file:
// [SECTION] Lists, reset and report entries
// [SECTION] Loader callbacks
// [SECTION] Frames and mesh containers
// [SECTION] Materials
// [SECTION] Objects: loading
// [SECTION] Objects: animation and events
// [SECTION] Objects: drawing, duplicates, destruction
// [SECTION] Reports
#include "foundation/d3d_object.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

#include "foundation/d3d_application.h"
#include "foundation/direct_sound.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] Lists, reset and report entries

namespace {

// The list is a local static, built on first call, so an object constructed during another file's
// static initialisation can still register itself. It holds plain pointers without references: the
// constructor adds the object and the destructor removes it.
std::vector<D3DObject*>& Objects() {
    static std::vector<D3DObject*> list;
    return list;
}

// Live mesh containers, kept in the same way as the objects. The device-reset functions and the
// mesh report find their meshes through this list, so a container missing from it would miss the
// reset.
std::vector<D3DMesh*>& Meshes() {
    static std::vector<D3DMesh*> list;
    return list;
}

// Logs and hands back a result in one expression, so that a failing path can be written as a
// single return statement.
GfxResult Fail(const char* operation, GfxResult result) {
    return D3D_LogObjectFailure(operation, result);
}

// Meshes in the DEFAULT pool (loaded without the managed options) are kept in system memory
// while the device resets; shared meshes are handled once.
GfxResult ReleaseMeshBuffers() {
    // The first failure is remembered while the loop goes on, so one failing mesh does not stop
    // the ones after it from giving up their buffers before the reset.
    GfxResult first = kGfxOk;
    for (D3DMesh* m : Meshes()) {
        // A skinned container has two meshes, the one that is drawn and the bind pose it is
        // computed from. A rigid one has an empty bindPoseMesh, hence the null test.
        for (XMesh* mesh : {m->mesh_data.mesh, m->bindPoseMesh.get()}) {
            if (!mesh) continue;
            GfxResult r = mesh->ReleaseDefaultBuffers();
            if (GfxFailed(r) && !GfxFailed(first)) first = r;
        }
    }
    return first;
}

GfxResult RestoreMeshBuffers() {
    for (D3DMesh* m : Meshes()) {
        for (XMesh* mesh : {m->mesh_data.mesh, m->bindPoseMesh.get()}) {
            if (!mesh) continue;
            // Unlike the release pass, this one stops at the first failure, and the meshes later
            // in the list are then not restored by this call.
            GfxResult r = mesh->RestoreDefaultBuffers();
            if (GfxFailed(r)) return r;
        }
    }
    return kGfxOk;
}

// Both the object and the mesh constructor call this. The assignments are the same each time, so
// repeating them changes nothing, and the framework learns of these functions as soon as the first
// object or mesh exists.
void InstallHooks() {
    FrameworkHooks& hooks = D3D_FrameworkHooks();
    hooks.release_mesh_buffers = ReleaseMeshBuffers;
    hooks.restore_mesh_buffers = RestoreMeshBuffers;
    hooks.report_meshes = D3D_ReportMeshes;
}

// A null name stays null. Callers therefore treat a null result as out of memory only when the
// name they passed was not null. The copy belongs to the record and is freed with delete[].
char* CopyName(const char* name) {
    return name ? DuplicateString(name) : nullptr;
}

// Identifiers of the program's two templates.
const XGuid& TransformTemplateGuid() {
    // The text is parsed once, on the first call, and later calls return the same stored value.
    static const XGuid g = [] {
        XGuid id;
        ParseGuid("DC2BED6E-02A4-41C5-98E9-A38269DE0459", &id);
        return id;
    }();
    return g;
}

const XGuid& EventTemplateGuid() {
    static const XGuid g = [] {
        XGuid id;
        ParseGuid("46787183-A277-4CCB-B4FB-FA4ECA5676F6", &id);
        return id;
    }();
    return g;
}

// Pi divided by 180: a file angle of 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

const std::vector<D3DObject*>& D3D_ObjectList() {
    return Objects();
}
const std::vector<D3DMesh*>& D3D_MeshList() {
    return Meshes();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Loader callbacks

// The hierarchy's records are ours; while an object loads, `owner` is set and the material
// names of the file are at hand.
class AllocateHierarchy final : public XAllocateHierarchy {
  public:
    // The owner may be null when the allocator is needed just to destroy a tree, as in
    // D3DFrame::Clone and ~D3DObject. The destroy methods do not read it.
    explicit AllocateHierarchy(D3DObject* owner) : owner_(owner) {}

    GfxResult CreateFrame(const char* name, XFrame** out) override {
        *out = nullptr;
        // The nothrow form is used so that a failed allocation comes back to the loader as a
        // result code rather than as an exception passing through it.
        auto* f = new (std::nothrow) D3DFrame;
        if (!f) return kGfxOutOfMemory;
        if (name && !(f->name = CopyName(name))) {
            delete f;
            return kGfxOutOfMemory;
        }
        *out = f;
        return kGfxOk;
    }

    GfxResult CreateMeshContainer(const char* name, const XMeshData& data,
                                  const XMaterial* materials, const void*, uint32_t count,
                                  const uint32_t* adjacency, XSkinInfo* skin,
                                  XMeshContainer** out) override;

    // Frees this one frame and its name. Children, siblings and mesh containers are not followed
    // here; the walk over the tree belongs to FrameDestroy.
    GfxResult DestroyFrame(XFrame* frame) override {
        auto* f = static_cast<D3DFrame*>(frame);
        delete[] f->name;
        delete f;
        return kGfxOk;
    }

    // Drops one reference instead of deleting, so a container that someone else still holds
    // outlives its frame.
    GfxResult DestroyMeshContainer(XMeshContainer* container) override {
        static_cast<D3DMesh*>(container)->Release();
        return kGfxOk;
    }

    // The names of the top-level materials, in file order.
    void LoadMaterialNames(const XFileDocument& doc) {
        // Must run before the hierarchy is loaded, because CreateMeshContainer reads the list.
        // Unnamed materials are skipped, which makes the list shorter than the file's material
        // count; SetMaterialNames then rejects it if the lengths differ.
        for (const XFileData* d : doc.TopLevel())
            if (d->Template().guid == XMaterialTemplateGuid() && !d->Name().empty())
                names_.push_back(d->Name());
    }

  private:
    D3DObject* owner_;
    std::vector<std::string> names_;
};

GfxResult AllocateHierarchy::CreateMeshContainer(const char* name, const XMeshData& data,
                                                 const XMaterial* materials, const void*,
                                                 uint32_t count, const uint32_t* adjacency,
                                                 XSkinInfo* skin, XMeshContainer** out) {
    *out = nullptr;
    // Progressive and patch meshes are refused, and so are meshes whose vertex format has no FVF
    // code, since the skinned copy is made with CloneMeshFVF from that code.
    if (data.type != kMeshDataMesh || !data.mesh || data.mesh->GetFVF() == 0)
        return Fail("AllocateHierarchy::CreateMeshContainer", kGfxFail);
    auto* c = new (std::nothrow) D3DMesh;
    if (!c) return Fail("AllocateHierarchy::CreateMeshContainer", kGfxOutOfMemory);
    // From here the result is carried along: each later step runs only while it is still good, and
    // a single exit below destroys the half-built container.
    GfxResult r = kGfxOk;
    // SetMaterials takes its array sizes from num_materials, so the count has to be stored before
    // that call.
    c->num_materials = count;
    if (name && !(c->name = CopyName(name))) r = kGfxOutOfMemory;
    if (!GfxFailed(r)) r = c->SetMaterials(owner_ ? owner_->path.c_str() : nullptr, materials);
    if (!GfxFailed(r)) {
        // This comes after SetMaterials because that call resets materialNames. The result is not
        // checked: when the file's list does not match the material count, the names taken from
        // the texture file names stay in place.
        c->SetMaterialNames(&names_);
        // Adjacency has three neighbours per face, one for each edge. A mesh of 10 faces needs 30
        // words, which is 120 bytes.
        const size_t words = size_t{data.mesh->GetNumFaces()} * 3;
        c->adjacency = new (std::nothrow) uint32_t[words];
        if (!c->adjacency) {
            r = kGfxOutOfMemory;
        } else if (adjacency) {
            std::memcpy(c->adjacency, adjacency, words * 4);
        } else {
            // Without adjacency from the loader, each edge is marked as having no neighbour, so
            // readers of the array do not meet uninitialised values.
            std::fill_n(c->adjacency, words, kNoNeighbour);
        }
    }
    if (!GfxFailed(r)) {
        c->mesh_data = data;
        // The structure copy above copies a bare pointer. This reference is the one that ~D3DMesh
        // gives back.
        data.mesh->AddRef();
        if (skin) {
            c->skin_info = skin;
            skin->AddRef();
            // The mesh from the file becomes the bind pose, which stays unmodified.
            // GenerateSkinnedMesh then puts a separate clone into mesh_data.mesh to receive the
            // computed vertices.
            c->bindPoseMesh = Ref<XMesh>::Share(data.mesh);
            r = D3DMesh::GenerateSkinnedMesh(owner_, c);
        }
    }
    if (GfxFailed(r)) {
        Fail("AllocateHierarchy::CreateMeshContainer", r);
        // The destructor copes with fields that were not reached yet, because it tests the raw
        // references for null and delete[] accepts null.
        DestroyMeshContainer(c);
        return r;
    }
    *out = c;
    return kGfxOk;
}

// Reads the program's two templates from the file's top-level data.
class ObjectUserDataLoader final : public XLoadUserData {
  public:
    explicit ObjectUserDataLoader(D3DObject* owner) : owner_(owner) {}

    // Data of other templates is passed over with a good result, so a file with extra top-level
    // data still loads.
    GfxResult LoadTopLevelData(const XFileData& data) override {
        const XGuid& id = data.Template().guid;
        if (id == TransformTemplateGuid()) {
            LoadTransform(data);
        } else if (id == EventTemplateGuid()) {
            LoadEvents(data);
        }
        return kGfxOk;
    }
    GfxResult LoadFrameChildData(XFrame*, const XFileData&) override { return kGfxOk; }
    GfxResult LoadMeshChildData(XMeshContainer*, const XFileData&) override { return kGfxOk; }

  private:
    // The members are read by name whatever their declaration: a vector or three floats.
    bool Vector(const XFileData& data, const char* member, Vec3* out) {
        // Anything other than exactly three values is logged and refused, and *out keeps what it
        // had.
        XValues v = data.Member(member);
        if (v.size() != 3) {
            LogPrintf("D3DObject::Load: %s: %s (%s) needs three values in \"%s\", it has %d",
                      owner_->path.c_str(), data.Template().name.c_str(), data.Where().c_str(),
                      member, static_cast<int>(v.size()));
            return false;
        }
        *out = {v.Float(0), v.Float(1), v.Float(2)};
        return true;
    }

    void LoadTransform(const XFileData& data) {
        Vec3 scale, rotate, position;
        // All three vectors are read before fileTransform is assigned. If one is malformed the
        // transform keeps its earlier value as a whole, and loading goes on.
        if (!Vector(data, "Scale", &scale) || !Vector(data, "Rotate", &rotate) ||
            !Vector(data, "Position", &position))
            return;
        // About y, then about x, then about z, as the rotation is written.
        owner_->fileTransform = MatrixScaling(scale.x, scale.y, scale.z) *
                                MatrixRotationY(rotate.y * kDegreesToRadians) *
                                MatrixRotationX(rotate.x * kDegreesToRadians) *
                                MatrixRotationZ(rotate.z * kDegreesToRadians) *
                                MatrixTranslation(position.x, position.y, position.z);
    }

    void LoadEvents(const XFileData& data) {
        const std::string set(data.Member("Name").String(0));
        const uint32_t playback = data.Member("Playback").Uint(0);
        const uint32_t count = data.Member("Events").Uint(0);
        const XValues values = data.Member("Data");
        // The events are taken as far as the data holds them.
        uint32_t held = static_cast<uint32_t>(std::min<size_t>(count, values.size() / 3));
        // With a count of 4 and 10 values, 10 / 3 gives 3 whole events; the mismatch is logged and
        // 3 are used. A count of 2 with 9 values uses 2. Taking the smaller number keeps the reads
        // below inside the data.
        if (held != count || values.size() % 3 != 0)
            LogPrintf(
                "D3DObject::Load: %s: the event table of \"%s\" (%s) counts %u events and "
                "holds %u values; %u events are used",
                owner_->path.c_str(), set.c_str(), data.Where().c_str(), count,
                static_cast<unsigned>(values.size()), held);
        // The values are a flat run of triples. Event 2 takes values 6, 7 and 8: the first is its
        // key frame and the other two make up the event itself.
        std::vector<EventTable::Entry> events(held);
        for (uint32_t i = 0; i < held; ++i)
            events[i] = {values.Uint(size_t{i} * 3),
                         {values.Uint(size_t{i} * 3 + 1), values.Uint(size_t{i} * 3 + 2)}};
        owner_->AddAnimationEvents(set, playback, events);
    }

    D3DObject* owner_;
};

// Passes the controller's callbacks on to one object. The owner pointer is fixed at construction
// and not counted, so the handler belongs to that object, and a duplicate needs a handler of its
// own.
class AnimationEventHandler final : public XAnimationCallbackHandler {
  public:
    explicit AnimationEventHandler(D3DObject* owner) : owner_(owner) {}
    GfxResult HandleCallback(uint32_t track, void* data) override {
        owner_->HandleAnimationEvent(track, data);
        return kGfxOk;
    }

  private:
    D3DObject* owner_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Frames and mesh containers

D3DMesh::D3DMesh() {
    InstallHooks();
    Meshes().push_back(this);
}

// Gives back the references held as raw pointers; the Ref members release theirs by themselves.
// The next container in the chain is not touched, so whoever drops a chain must walk it and read
// next before releasing.
D3DMesh::~D3DMesh() {
    if (mesh_data.mesh) mesh_data.mesh->Release();
    delete[] materials;
    if (skin_info) skin_info->Release();
    delete[] adjacency;
    delete[] name;
    std::vector<D3DMesh*>& list = Meshes();
    // The iterator passed to erase must be valid, which holds because the constructor put this
    // container in the list and nothing else takes it out.
    list.erase(std::find(list.begin(), list.end(), this));
}

// The new count is kept in a local because the member no longer exists after delete this. A result
// of 0 tells the caller that the pointer is dead.
int32_t D3DMesh::Release() {
    int32_t n = --refCount;
    if (n <= 0) delete this;
    return n;
}

// Gives a skinned container its own mesh to draw and grows the object's bone palette to fit. It
// expects bindPoseMesh to be set already, and does nothing for a rigid container.
GfxResult D3DMesh::GenerateSkinnedMesh(D3DObject* object, D3DMesh* c) {
    if (!c->skin_info) return kGfxOk;
    XMesh* drawn = nullptr;
    // The clone keeps the FVF of the bind pose, so source and destination vertices have the same
    // layout when UpdateSkinnedMesh writes from one to the other.
    GfxResult r = c->bindPoseMesh->CloneMeshFVF(kMeshManaged, c->bindPoseMesh->GetFVF(),
                                                c->bindPoseMesh->GetDevice(), &drawn);
    if (GfxFailed(r)) return Fail("D3DMesh::GenerateSkinnedMesh", r);
    // Drops the container's own reference to the file's mesh. The mesh stays alive through
    // bindPoseMesh.
    if (c->mesh_data.mesh) c->mesh_data.mesh->Release();
    c->mesh_data.mesh = drawn;
    uint32_t size = 0;
    // The first call, with a null table, asks just for the number of entries; the second fills the
    // table once it has that size.
    drawn->GetAttributeTable(nullptr, &size);
    c->attributeTable.resize(size);
    drawn->GetAttributeTable(c->attributeTable.data(), &size);
    c->attributeCount = size;
    const uint32_t bones = c->skin_info->GetNumBones();
    // One palette serves all skinned meshes of the object, so it is sized for the largest and does
    // not shrink. Meshes of 20, 35 and 12 bones leave it at 35.
    if (object && bones > object->boneCapacity) {
        object->boneCapacity = bones;
        object->boneMatrices.assign(bones, MatrixIdentity());
    }
    return kGfxOk;
}

// Name, materials and adjacency are copied, while meshes, skin data and textures are shared with
// the original. The share flag decides just whether ownerData and ownerCount go along. Returns
// null when memory runs out.
D3DMesh* D3DMesh::Clone(bool share) const {
    auto* c = new (std::nothrow) D3DMesh;
    if (!c) return nullptr;
    // A missing name counts as success. After a failure, the later allocations are skipped through
    // ok, while the assignments that cannot run out of memory here still happen, and the cleanup
    // at the end drops everything together.
    bool ok = !name || (c->name = CopyName(name));
    c->mesh_data = mesh_data;
    // Both containers now draw from the same mesh. For a skinned one this means the original and
    // the clone overwrite the same vertices, so the vertices must be computed right before each
    // draw, as DrawMeshes does.
    if (mesh_data.mesh) mesh_data.mesh->AddRef();
    c->num_materials = num_materials;
    if (ok && num_materials) {
        c->materials = new (std::nothrow) XMaterial[num_materials];
        ok = c->materials != nullptr;
        if (ok) std::copy(materials, materials + num_materials, c->materials);
    }
    if (ok && adjacency && mesh_data.mesh) {
        const size_t words = size_t{mesh_data.mesh->GetNumFaces()} * 3;
        c->adjacency = new (std::nothrow) uint32_t[words];
        ok = c->adjacency != nullptr;
        if (ok) std::memcpy(c->adjacency, adjacency, words * 4);
    }
    c->skin_info = skin_info;
    if (skin_info) skin_info->AddRef();
    // The bone matrix pointers are not copied, since they point into the frames of the original
    // tree. The clone cannot be drawn skinned until SetupAllBoneMatrices has resolved them against
    // its own tree.
    c->bindPoseMesh = bindPoseMesh;
    c->sourcePath = sourcePath;
    c->ownerSetting = ownerSetting;
    c->ownerList = ownerList;
    c->materialNames = materialNames;
    c->textures = textures;
    c->extraTextures = extraTextures;
    c->materialModes = materialModes;
    if (share) {
        c->ownerData = ownerData;
        c->ownerCount = ownerCount;
    }
    c->attributeCount = attributeCount;
    c->attributeTable = attributeTable;
    if (ok && next) {
        // The rest of the chain is cloned by recursion, so the copy keeps the order of the
        // containers.
        D3DMesh* rest = static_cast<const D3DMesh*>(next)->Clone(share);
        ok = rest != nullptr;
        c->next = rest;
    }
    if (!ok) {
        // The records already made after this one go with it.
        for (XMeshContainer* m = c->next; m;) {
            XMeshContainer* after = m->next;
            static_cast<D3DMesh*>(m)->Release();
            m = after;
        }
        c->next = nullptr;
        c->Release();
        return nullptr;
    }
    return c;
}

// Copies the frame together with its containers, its children and its following siblings. Called
// on a root it yields an independent tree; called on an inner frame it also takes the siblings
// after it, but not the parent.
D3DFrame* D3DFrame::Clone(bool share) const {
    auto* f = new (std::nothrow) D3DFrame;
    if (!f) return nullptr;
    bool ok = !name || (f->name = CopyName(name));
    f->transformation = transformation;
    f->combined = combined;
    if (ok && mesh_container) {
        f->mesh_container = static_cast<const D3DMesh*>(mesh_container)->Clone(share);
        ok = f->mesh_container != nullptr;
    }
    if (ok && first_child) {
        f->first_child = static_cast<const D3DFrame*>(first_child)->Clone(share);
        ok = f->first_child != nullptr;
    }
    if (ok && sibling) {
        f->sibling = static_cast<const D3DFrame*>(sibling)->Clone(share);
        ok = f->sibling != nullptr;
    }
    if (!ok) {
        // The links are set one by one and a failed one stays null, so the partial tree is well
        // formed and FrameDestroy can free it. No owner is needed for destruction.
        AllocateHierarchy alloc(nullptr);
        FrameDestroy(f, &alloc);
        return nullptr;
    }
    return f;
}

// Works from the top down, because a child needs the finished combined matrix of its parent. All
// siblings get the same parent matrix.
void UpdateFrameMatrices(D3DFrame* frame, const Matrix& parent) {
    for (D3DFrame* f = frame; f; f = static_cast<D3DFrame*>(f->sibling)) {
        // Vectors are rows here, so the local transform stands on the left and applies first. A
        // frame moved 2 along x under a parent moved 5 ends up at 7.
        f->combined = f->transformation * parent;
        if (f->first_child)
            UpdateFrameMatrices(static_cast<D3DFrame*>(f->first_child), f->combined);
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Materials

namespace {

// The "#" convention of material texture names: "wall#brick.png" loads "wall.png" and names
// the material "brick"; "#brick.png" only names it; without "#" the whole name is the
// texture. Directories before the file name stay with the texture.
void SplitTextureName(const std::string& full, std::string* texture, std::string* material) {
    texture->clear();
    material->clear();
    size_t file = 0;
    // The loop steps by whole characters, since in some multi-byte encodings the second byte of a
    // character has the value of a backslash and would be mistaken for a separator.
    for (size_t i = 0; i < full.size(); i += CharLength(full, i))
        if (full[i] == '\\' || full[i] == '/') file = i + 1;
    const std::string dir = full.substr(0, file);
    const std::string part = full.substr(file);
    size_t hash = std::string::npos;
    for (size_t i = 0; i < part.size(); i += CharLength(part, i))
        if (part[i] == '#') {
            hash = i;
            break;
        }
    if (hash == std::string::npos) {
        *texture = full;
        return;
    }
    // For "tex\wall#brick.png" the directory is "tex\", before is "wall", after is "brick.png" and
    // the extension ".png". The texture becomes "tex\wall.png" and the material "brick". Only the
    // first "#" splits; later ones stay in the material name.
    const std::string before = part.substr(0, hash), after = part.substr(hash + 1);
    // The last dot counts, so "a#b.c.png" gives the material "b.c" and the texture "a.png".
    // Without a dot in the second half, "wall#brick" gives the texture "wall" with no extension.
    const size_t dot = after.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : after.substr(dot);
    *material = dot == std::string::npos ? after : after.substr(0, dot);
    // With nothing before the "#" the texture stays empty, which SetMaterials takes to mean that
    // there is no texture to load.
    if (!before.empty()) *texture = dir + before + extension;
}

// The texture beside the X file, refused when its name leaves the data tree.
bool TexturePath(const char* xfile_path, const std::string& texture, std::string* out) {
    // The slashes are unified first, so the test for a rooted name needs to look for one kind of
    // separator only.
    const std::string name = NormalizePathSlashes(texture.c_str());
    if (name.empty() || name[0] == '\\' || IsUrlPath(name.c_str()) ||
        (name.size() >= 2 && name[1] == ':'))
        return false;
    char joined[kPathMax];
    if (xfile_path && xfile_path[0]) {
        std::string folder(xfile_path);
        // Cuts the X file's path just before its file name and keeps the directory part, so the
        // texture is looked up next to the X file.
        folder.resize(static_cast<size_t>(D3D_FileNamePart(xfile_path) - xfile_path));
        CombinePaths(joined, folder.c_str(), name.c_str());
    } else {
        MakeAbsolutePath(name.c_str(), joined, kPathMax);
    }
    // The front of the joined path is compared with the program directory, ignoring case. The
    // length test comes first because a path shorter than the directory cannot lie under it. *out
    // is written only when the comparison succeeds.
    const std::string_view base(GetProgramDirectory()), result(joined);
    if (result.empty() || result.size() < base.size() ||
        CompareNoCase(result.substr(0, base.size()), base) != 0)
        return false;
    *out = joined;
    return true;
}

}  // namespace

// Rebuilds the material arrays for num_materials entries, discarding earlier ones. The caller must
// set that count first and pass at least as many file materials. A texture that is refused or
// fails to load does not fail the call.
GfxResult D3DMesh::SetMaterials(const char* xfile_path, const XMaterial* file_materials) {
    const uint32_t n = num_materials;
    if (n && !file_materials) return kGfxInvalidCall;
    delete[] materials;
    materials = n ? new (std::nothrow) XMaterial[n] : nullptr;
    if (n && !materials) return kGfxOutOfMemory;
    // These lists run parallel to materials: index i is the same material in each, and it is also
    // the subset number that DrawMeshes draws.
    materialNames.assign(n, std::string());
    textures.assign(n, Ref<D3DTexture>());
    materialModes.assign(n, kMaterialNormal);
    // The folder for textures comes from the path passed in, else from sourcePath. With neither it
    // is null, and TexturePath resolves the name through MakeAbsolutePath instead.
    const char* folder_of = xfile_path           ? xfile_path
                            : sourcePath.empty() ? nullptr
                                                 : sourcePath.c_str();
    for (uint32_t i = 0; i < n; ++i) {
        materials[i].material = file_materials[i].material;
        // Materials in X files carry no ambient colour, so the diffuse colour serves for both;
        // otherwise ambient light would have no defined colour to act on.
        materials[i].material.ambient = materials[i].material.diffuse;
        const std::string& file_name = file_materials[i].texture_filename;
        if (file_name.empty()) continue;
        std::string texture;
        SplitTextureName(file_name, &texture, &materialNames[i]);
        if (texture.empty()) continue;
        std::string path;
        if (!TexturePath(folder_of, texture, &path)) {
            LogPrintf("D3DMesh::SetMaterials: refused a texture outside the data tree. %s",
                      file_name.c_str());
            continue;
        }
        Ref<D3DTexture> t;
        GfxResult r =
            D3D_LoadTexture(path.c_str(), t.out(), 0, 0, 0, kPoolManaged, kD3DXFilterNone);
        if (GfxFailed(r)) continue;  // the record made for it goes with the handle
        // A loaded texture whose file name starts with "@" switches the material to its own mode.
        // The test must come before the handle is moved into the list, because t is empty
        // afterwards.
        if (t->path && D3D_FileNamePart(t->path)[0] == '@') materialModes[i] = kMaterialAtTexture;
        textures[i] = std::move(t);
    }
    return kGfxOk;
}

// Takes the names all together or not at all: three names for a mesh of two materials change
// nothing and return a failure. The names replace those that SetMaterials derived from the texture
// names.
GfxResult D3DMesh::SetMaterialNames(const std::vector<std::string>* names) {
    if (!names || names->empty() || names->size() != num_materials) return kGfxOutOfMemory;
    materialNames = *names;
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Objects: loading

D3DObject::D3DObject() {
    InstallHooks();
    Objects().push_back(this);
}

// When loading fails, *out still holds the new object, so the caller has to release it in that
// case too. It is null only when the object itself could not be allocated.
GfxResult D3D_LoadObject(const char* path, D3DObject** out, uint32_t mesh_options) {
    if (!out) return kGfxInvalidCall;
    *out = new (std::nothrow) D3DObject;
    if (!*out) return kGfxOutOfMemory;
    return (*out)->Load(path, mesh_options);
}

namespace {

// Key-frame count of a set, read from one of its animations: the one of the set's own
// number when it has that many, else the first. Every animation of a set is expected to
// carry as many keys as the set has key frames.
uint32_t KeyCount(const XAnimationSet& set, uint32_t set_index) {
    const uint32_t animations = set.GetNumAnimations();
    if (animations == 0) return 0;
    // Set 2 with 5 animations reads animation 2; set 2 with a single animation reads animation 0.
    // The index is therefore valid whenever the set is not empty.
    const uint32_t a = set_index < animations ? set_index : 0;
    // Scale, rotation and translation may have different numbers of keys, for instance 1, 30 and
    // 1, and the longest channel gives the count, here 30.
    return std::max(
        {set.GetNumScaleKeys(a), set.GetNumRotationKeys(a), set.GetNumTranslationKeys(a)});
}

}  // namespace

GfxResult D3DObject::Load(const char* file_path, uint32_t mesh_options) {
    if (!file_path) return Fail("D3DObject::Load", kGfxInvalidCall);
    // An object loads once. A second call would overwrite the frame tree and the controller it
    // already has.
    if (rootFrame || controller) return Fail("D3DObject::Load", kGfxInvalidCall);
    GfxDevice* device = D3D_Device();
    if (!device) return Fail("D3DObject::Load", kGfxFail);
    uint32_t size = 0;
    uint8_t* image = LoadWholeFile(file_path, &size);
    if (!image) return Fail("D3DObject::Load", kGfxFail);
    // Set before the hierarchy is read, because the callbacks use it: the allocator to find
    // textures beside the file, the user data loader for its messages.
    path = file_path;

    GfxResult r = kGfxOk;
    XFileDocument doc;
    XStatus parsed = doc.Parse(std::span<const uint8_t>(image, size));
    // The block is freed before the parse status is looked at, so both outcomes release it. The
    // document is read further below, so it must not keep pointers into this block.
    FreeFileBlock(image);
    if (!parsed.ok()) {
        LogPrintf("D3DObject::Load: %s: %s", path.c_str(), parsed.reason.c_str());
        return Fail("D3DObject::Load", parsed.result);
    }
    AllocateHierarchy alloc(this);
    alloc.LoadMaterialNames(doc);
    ObjectUserDataLoader user(this);
    XFrame* root = nullptr;
    std::string reason;
    // During this call the callbacks build the frames and containers and fill fileTransform and
    // eventTables. The event tables are therefore complete when the animation sets are rebuilt
    // below.
    r = LoadMeshHierarchyFromX(doc, mesh_options, device, &alloc, &user, &root, controller.out(),
                               &reason);
    if (GfxFailed(r)) {
        if (!reason.empty()) LogPrintf("D3DObject::Load: %s: %s", path.c_str(), reason.c_str());
        return Fail("D3DObject::Load", r);
    }
    rootFrame = static_cast<D3DFrame*>(root);
    // Bones are resolved after the whole tree exists, because a bone's frame may sit anywhere in
    // it, also behind the mesh that uses it. rootFrame must be set first, as the search starts
    // there.
    r = SetupAllBoneMatrices(rootFrame);
    if (GfxFailed(r)) return Fail("D3DObject::Load", r);
    // A name given before loading is kept; otherwise the file name serves, and FindByName matches
    // against it.
    if (name.empty()) name = D3D_FileNamePart(path.c_str());

    if (controller) {
        setCount = controller->GetNumAnimationSets();
        // The replacements are collected first and swapped after the loop, so that the
        // controller's set indices do not shift while i still walks over them.
        std::vector<std::pair<XAnimationSet*, XAnimationSet*>> converted;
        for (uint32_t i = 0; i < setCount; ++i) {
            XAnimationSet* set = nullptr;
            r = controller->GetAnimationSet(i, &set);
            if (GfxFailed(r)) break;
            std::vector<uint8_t> packed;
            r = set->Compress(0, 0, nullptr, &packed);
            if (GfxFailed(r)) {
                set->Release();
                continue;
            }
            uint32_t playback = set->GetPlaybackType();
            const double ticks = set->GetSourceTicksPerSecond();
            // Callback keys are timed in ticks, so the period in seconds is converted: 2 seconds
            // at 4800 ticks per second give 9600.
            const double length = set->GetPeriod() * ticks;
            std::vector<XCallbackKey> keys;
            if (eventTables) {
                auto it = eventTables->find(set->GetName());
                if (it != eventTables->end()) {
                    // An event table overrides the playback type that the set had in the file.
                    playback = it->second.playback;
                    const uint32_t k = KeyCount(*set, i);
                    for (uint32_t e = 0; e < it->second.count(); ++e) {
                        const uint32_t frame = it->second.events[e].frame;
                        // Valid key frames run from 0 to k - 1, so with 10 key frames, frame 10 is
                        // refused. The break also drops the events listed after the bad one. A
                        // count of zero refuses every frame, which keeps k from being a zero
                        // divisor below.
                        if (frame >= k) {
                            LogPrintf("%s: invalid key-frame. \"%s\" %d", "D3DObject::Load",
                                      set->GetName(), static_cast<int>(frame));
                            break;
                        }
                        // With a length of 9600 ticks and 10 key frames, an event at frame 5 falls
                        // on tick 4800. The key carries the event's index plus one, so event 0 is
                        // stored as 1 and stays distinct from the null of the end key.
                        keys.push_back(
                            {length * frame / k, reinterpret_cast<void*>(uintptr_t{e} + 1)});
                    }
                }
            }
            // Each rebuilt set ends with a key without data. HandleAnimationEvent recognises the
            // end of the animation by that null pointer.
            keys.push_back({length, nullptr});
            XAnimationSet* made = nullptr;
            r = XAnimationSet::CreateCompressed(set->GetName(), ticks, playback, packed, keys,
                                                &made);
            if (GfxFailed(r)) {
                Fail("D3DObject::Load", r);
                set->Release();
                continue;
            }
            if (!eventHandler) eventHandler = std::make_unique<AnimationEventHandler>(this);
            converted.push_back({set, made});
        }
        // The old set leaves before its replacement enters, so the controller does not need room
        // for more sets than it already held. The two releases drop the references from
        // GetAnimationSet and CreateCompressed; the controller keeps its own on the new set.
        for (auto& [old_set, new_set] : converted) {
            controller->UnregisterAnimationSet(old_set);
            controller->RegisterAnimationSet(new_set);
            old_set->Release();
            new_set->Release();
        }
        // The object's clock and the controller's clock start together from zero.
        time = 0;
        controller->ResetTime();
        setNames.clear();
        // The names are read back from the controller after the swap, since re-registering may
        // have changed the order. FindAnimation relies on position i in setNames being set i of
        // the controller.
        for (uint32_t i = 0; i < setCount; ++i) {
            XAnimationSet* set = nullptr;
            if (GfxFailed(controller->GetAnimationSet(i, &set))) break;
            setNames.emplace_back(set->GetName());
            set->Release();
        }
    }
    if (GfxFailed(r)) return Fail("D3DObject::Load", r);
    return kGfxOk;
}

// Stores a private copy of the table in which sound numbers have been turned into loaded sounds.
// It runs while the file is being read, before Load turns the tables into callback keys.
void D3DObject::AddAnimationEvents(const std::string& set_name, uint32_t playback,
                                   const std::vector<EventTable::Entry>& events) {
    if (!eventTables) eventTables = std::make_unique<std::map<std::string, EventTable>>();
    // Checked before any sound is loaded, so a repeated table takes no references that would need
    // to be given back.
    if (eventTables->count(set_name)) return;  // the first table of a set stays
    EventTable table;
    table.playback = playback;
    table.events = events;
    for (EventTable::Entry& e : table.events) {
        if (e.event.kind != kEventSound) continue;
        char stem[16];
        // The number is padded to three digits: 7 becomes "se007" and 1234 becomes "se1234". The
        // largest 32-bit value needs 12 characters and the terminator, which fits the buffer.
        std::snprintf(stem, sizeof stem, "se%03u", static_cast<unsigned>(e.event.value));
        DSSound* sound = nullptr;
        // A failed load can still hand back a sound object, which is released here. The event then
        // keeps a value of zero.
        if (GfxFailed(
                LoadSound(GetFileName(PathKind::Sound, stem), &sound, kSoundFlagsVolume, 0)) &&
            sound) {
            sound->Release();
            sound = nullptr;
        }
        // From here on the value of a sound event is a pointer, or zero, and no longer the file's
        // number; other kinds keep theirs. Each non-zero pointer owns one reference, which the
        // destructor releases and Duplicate adds to.
        e.event.value = reinterpret_cast<uintptr_t>(sound);
    }
    eventTables->emplace(set_name, std::move(table));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Objects: animation and events

GfxResult D3DObject::UpdateAnimation(double seconds) {
    if (!controller) return kGfxOk;
    time += seconds;
    // Event callbacks run inside this call, so a handler may already have stopped an animation
    // when it returns. It updates the local frame transforms; UpdateFrames has to follow before
    // the combined matrices show the new pose.
    GfxResult r = controller->AdvanceTime(seconds, eventHandler.get());
    if (GfxFailed(r)) Fail("D3DObject::UpdateAnimation", r);
    return r;
}

// Recomputes all combined matrices from the object's world matrix. Call it after the animation has
// advanced or world has changed, and before drawing, because skinning and rigid meshes both read
// the combined matrices.
GfxResult D3DObject::UpdateFrames() {
    if (rootFrame) UpdateFrameMatrices(rootFrame, world);
    return kGfxOk;
}

GfxResult D3DObject::SetAnimation(uint32_t index, double transition) {
    if (!controller) return Fail("D3DObject::SetAnimation", kGfxFail);
    // The object plays on tracks 0 and 1 in turn: c is the one in use and n the other, so the new
    // animation can start while the old one fades.
    const uint32_t c = static_cast<uint32_t>(currentTrack), n = 1 - c;
    XAnimationSet* set = nullptr;
    GfxResult r = controller->GetAnimationSet(index, &set);
    if (!GfxFailed(r)) {
        r = controller->SetTrackAnimationSet(n, set);
        // Returns the reference from GetAnimationSet, whether or not the track accepted the set.
        set->Release();
    }
    // Events left from an earlier transition are removed from both tracks. Otherwise a pending
    // disable or fade could act on the animation that starts now.
    if (!GfxFailed(r)) r = controller->UnkeyAllTrackEvents(c);
    if (!GfxFailed(r)) r = controller->UnkeyAllTrackEvents(n);
    // Track events are keyed in the controller's global time, not in the position of a single
    // track.
    const double now = controller->GetTime();
    if (!GfxFailed(r)) {
        // The old track fades to speed 0 and weight 0 and is switched off when the fade ends. At
        // time 10 with a transition of 0.5 that is 10.5. Without a transition it is switched off
        // at once.
        if (transition > 0) {
            r = controller->SetTrackEnable(c, true);
            if (!GfxFailed(r)) r = controller->KeyTrackEnable(c, false, now + transition);
            if (!GfxFailed(r))
                r = controller->KeyTrackSpeed(c, 0, now, transition, kTransitionLinear);
            if (!GfxFailed(r))
                r = controller->KeyTrackWeight(c, 0, now, transition, kTransitionLinear);
        } else {
            r = controller->SetTrackEnable(c, false);
        }
    }
    if (!GfxFailed(r)) r = controller->SetTrackEnable(n, true);
    // The new animation starts from its beginning, even if the track was left part way through the
    // same set.
    if (!GfxFailed(r)) r = controller->SetTrackPosition(n, 0);
    if (!GfxFailed(r)) r = controller->KeyTrackEnable(n, true, now);
    // A negative transition counts as none, so the new track reaches full speed and weight
    // immediately.
    const double t = std::max(transition, 0.0);
    if (!GfxFailed(r)) r = controller->KeyTrackSpeed(n, 1, now, t, kTransitionLinear);
    if (!GfxFailed(r)) r = controller->KeyTrackWeight(n, 1, now, t, kTransitionLinear);
    if (GfxFailed(r)) return Fail("D3DObject::SetAnimation", r);
    // The bookkeeping changes only after all controller calls have succeeded. The old track is
    // marked as not playing although it may still be fading, so HandleAnimationEvent ignores its
    // events from now on.
    trackPlaying[c] = 0;
    trackPlaying[n] = 1;
    currentTrack = static_cast<int32_t>(n);
    return kGfxOk;
}

GfxResult D3DObject::SetAnimation(const char* set_name, double transition) {
    // An unknown or null name gives -1, which must be caught before the conversion to an unsigned
    // index.
    int32_t index = FindAnimation(set_name);
    if (index < 0) return Fail("D3DObject::SetAnimation", kGfxFail);
    return SetAnimation(static_cast<uint32_t>(index), transition);
}

// Ignores case, and the first match wins. The result can go straight to SetAnimation as a
// controller index.
int32_t D3DObject::FindAnimation(const char* set_name) const {
    if (!set_name) return -1;
    for (size_t i = 0; i < setNames.size(); ++i)
        if (CompareNoCase(setNames[i].c_str(), set_name) == 0) return static_cast<int32_t>(i);
    return -1;
}

// Switches off the current track and leaves its set and currentTrack in place, so a later
// SetAnimation starts on the other track. It also runs from inside an event callback when a
// once-only animation ends.
GfxResult D3DObject::ResetAnimation() {
    if (!controller) return kGfxOk;
    GfxResult r = controller->SetTrackEnable(static_cast<uint32_t>(currentTrack), false);
    if (GfxFailed(r)) return Fail("D3DObject::ResetAnimation", r);
    trackPlaying[currentTrack] = 0;
    return kGfxOk;
}

GfxResult D3DObject::HandleAnimationEvent(uint32_t track, void* data) {
    // Drops events from tracks outside the pair this object uses and from a track that is fading
    // out or stopped.
    if (track > 1 || !trackPlaying[track] || !controller) return kGfxOk;
    XAnimationSet* set = nullptr;
    if (GfxFailed(controller->GetTrackAnimationSet(track, &set)) || !set) return kGfxOk;
    // The name is copied before the set is released, because the set owns the string.
    const std::string set_name = set->GetName();
    set->Release();
    const EventTable* table = nullptr;
    if (eventTables) {
        // This lookup is case-sensitive, unlike FindAnimation. It still matches, since the name
        // comes from the set itself, as it did when the keys were made.
        auto it = eventTables->find(set_name);
        if (it != eventTables->end()) table = &it->second;
    }
    // The key's event number, looked up in this object's own table: duplicates share the
    // sets and their keys, never the tables.
    const AnimationEvent* event = nullptr;
    if (data) {
        // Reverses the plus one from Load: a stored 3 is entry 2, the third event. The bounds
        // check matters because this object may have no table for the set, or a shorter one.
        const uintptr_t number = reinterpret_cast<uintptr_t>(data) - 1;
        if (!table || number >= table->events.size()) return kGfxOk;
        event = &table->events[number].event;
    } else if (table && table->playback == kPlaybackOnce) {
        ResetAnimation();  // a once-only animation stops at its end
    }
    // A loaded sound is played here and does not reach the callback. A sound event whose load
    // failed has value zero and falls through to the callback.
    if (event && event->kind == kEventSound && event->value) {
        reinterpret_cast<DSSound*>(event->value)->Play(0);
        return kGfxOk;
    }
    // The event is null for the end of an animation, so the callback must accept that. The name
    // pointer is valid only during the call, as it belongs to a local string.
    if (eventCallback) eventCallback(this, set_name.c_str(), event, eventCallbackValue);
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Objects: drawing, duplicates, destruction

GfxResult D3DObject::SetupBoneMatrices(D3DMesh* c) {
    if (!c->skin_info) return kGfxOk;
    const uint32_t bones = c->skin_info->GetNumBones();
    // The pointers are gathered in a local list and moved into the container once all bones are
    // found, so a failure does not leave a partly filled list behind.
    std::vector<const Matrix*> pointers(bones);
    for (uint32_t b = 0; b < bones; ++b) {
        auto* frame = static_cast<D3DFrame*>(FrameFind(rootFrame, c->skin_info->GetBoneName(b)));
        if (!frame) {
            LogPrintf("D3DObject::Load: %s: bone \"%s\" has no frame", path.c_str(),
                      c->skin_info->GetBoneName(b));
            return kGfxFail;
        }
        // The address is stored, not the matrix, so later calls of UpdateFrames are picked up
        // without resolving again. The pointers hold as long as this object's frame tree does.
        pointers[b] = &frame->combined;
    }
    c->boneMatrixPointers = std::move(pointers);
    return kGfxOk;
}

// Visits siblings in the loop and children by recursion, and stops at the first mesh with an
// unresolved bone.
GfxResult D3DObject::SetupAllBoneMatrices(D3DFrame* frame) {
    for (D3DFrame* f = frame; f; f = static_cast<D3DFrame*>(f->sibling)) {
        for (XMeshContainer* c = f->mesh_container; c; c = c->next) {
            GfxResult r = SetupBoneMatrices(static_cast<D3DMesh*>(c));
            if (GfxFailed(r)) return r;
        }
        if (f->first_child) {
            GfxResult r = SetupAllBoneMatrices(static_cast<D3DFrame*>(f->first_child));
            if (GfxFailed(r)) return r;
        }
    }
    return kGfxOk;
}

GfxResult D3DObject::PrepareMeshContainer(D3DFrame* frame, D3DMesh* c) {
    D3DApplication* app = D3DApp();
    if (!app || !frame || !c) return kGfxInvalidCall;
    // A rigid mesh just takes its frame's combined matrix as the world transform.
    if (!c->skin_info) return app->SetTransform(kTransformWorld, frame->combined);
    const uint32_t bones = c->skin_info->GetNumBones();
    // Catches a container whose bones were not resolved or whose palette is too small, before the
    // loops below index either list.
    if (c->boneMatrixPointers.size() != bones || boneMatrices.size() < bones || !c->bindPoseMesh)
        return kGfxFail;
    // The offset matrix takes a vertex from mesh space into the bone's space, and the bone's
    // combined matrix takes it from there into the world. The palette is overwritten for each
    // mesh, so its contents are valid only until the next one.
    for (uint32_t b = 0; b < bones; ++b)
        boneMatrices[b] = *c->skin_info->GetBoneOffsetMatrix(b) * *c->boneMatrixPointers[b];
    // The combined matrices already include the world transform, so the skinned vertices come out
    // in world space. Leaving another world matrix set would transform them twice.
    app->SetTransform(kTransformWorld, MatrixIdentity());
    void *source = nullptr, *dest = nullptr;
    GfxResult r = c->bindPoseMesh->LockVertexBuffer(kLockReadOnly, &source);
    if (GfxFailed(r)) return r;
    // If this second lock fails, the first is still released below, and the failure is what the
    // caller gets.
    r = c->mesh_data.mesh->LockVertexBuffer(0, &dest);
    if (!GfxFailed(r)) {
        r = c->skin_info->UpdateSkinnedMesh(boneMatrices.data(), nullptr, source, dest);
        c->mesh_data.mesh->UnlockVertexBuffer();
    }
    c->bindPoseMesh->UnlockVertexBuffer();
    return r;
}

GfxResult D3DObject::DrawMeshes(const SubsetHook& hook) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return Fail("D3DObject::DrawMeshes", kGfxInvalidCall);
    // Keeps the first failure for the return value while the remaining meshes are still drawn.
    GfxResult first = kGfxOk;
    // Siblings in a loop, children by recursion: depth is the file's nesting, which the
    // reader bounds.
    auto walk = [&](auto& self, D3DFrame* frame) -> void {
        for (; frame; frame = static_cast<D3DFrame*>(frame->sibling)) {
            for (XMeshContainer* c = frame->mesh_container; c; c = c->next) {
                auto* m = static_cast<D3DMesh*>(c);
                GfxResult r = PrepareMeshContainer(frame, m);
                // A mesh without a material list has every face in subset 0.
                if (!GfxFailed(r) && m->num_materials == 0) r = m->mesh_data.mesh->DrawSubset(0);
                // Subset i has the faces of material i. The first failing draw ends the subsets of
                // this mesh.
                for (uint32_t i = 0; !GfxFailed(r) && i < m->num_materials; ++i) {
                    app->device->SetMaterial(&m->materials[i].material);
                    // A null texture clears the stage, so the texture of the previous subset does
                    // not carry over.
                    D3D_SetTexture(0, i < m->textures.size() ? m->textures[i].get() : nullptr);
                    // The hook runs after material and texture are set and can replace them.
                    // Returning false skips the subset; without a hook all subsets are drawn.
                    if (!hook || hook(frame, m, i)) r = m->mesh_data.mesh->DrawSubset(i);
                }
                if (GfxFailed(r)) {
                    Fail("D3DObject::DrawMeshes", r);
                    if (!GfxFailed(first)) first = r;
                }
            }
            // A frame without children passes null here, and the loop in the recursive call ends
            // at once.
            self(self, static_cast<D3DFrame*>(frame->first_child));
        }
    };
    // A lambda cannot name itself, so it receives itself as its first argument in order to
    // recurse.
    walk(walk, rootFrame);
    return first;
}

// Makes an object with its own frames, controller and event tables, while meshes, textures and
// sounds stay shared through references. Returns null on failure.
D3DObject* D3DObject::Duplicate(bool share) const {
    auto* d = new (std::nothrow) D3DObject;
    if (!d) {
        Fail("D3DObject::Duplicate", kGfxOutOfMemory);
        return nullptr;
    }
    GfxResult r = kGfxOk;
    d->name = name;
    d->path = path;
    if (rootFrame) {
        d->rootFrame = rootFrame->Clone(share);
        if (!d->rootFrame) r = kGfxOutOfMemory;
    }
    // The cloned containers have no bone pointers yet; this binds them to the duplicate's frames
    // rather than the original's.
    if (!GfxFailed(r) && d->rootFrame) r = d->SetupAllBoneMatrices(d->rootFrame);
    if (!GfxFailed(r) && controller) {
        r = controller->CloneAnimationController(
            controller->GetMaxNumAnimationOutputs(), controller->GetMaxNumAnimationSets(),
            controller->GetMaxNumTracks(), controller->GetMaxNumEvents(), d->controller.out());
        // Binds the cloned controller's outputs, by name, to the duplicate's own frames, which
        // must therefore exist already. Without it, advancing the duplicate would not move its
        // tree.
        if (!GfxFailed(r)) r = FrameRegisterNamedMatrices(d->rootFrame, d->controller);
    }
    if (GfxFailed(r)) {
        Fail("D3DObject::Duplicate", r);
        // Destroys the partial duplicate through the normal destructor, which handles a missing
        // tree and missing tables.
        d->Release();
        return nullptr;
    }
    d->time = time;
    d->currentTrack = currentTrack;
    d->setCount = setCount;
    d->setNames = setNames;
    d->trackPlaying[0] = trackPlaying[0];
    d->trackPlaying[1] = trackPlaying[1];
    // The palette size has to be copied, because D3DMesh::Clone does not go through
    // GenerateSkinnedMesh, where it would otherwise be set.
    d->boneCapacity = boneCapacity;
    d->boneMatrices = boneMatrices;
    std::copy(std::begin(ownerWords), std::end(ownerWords), d->ownerWords);
    if (eventTables) {
        // Copying the map copies bare sound pointers, so the loop below adds one reference per
        // sound event. Without it, destroying either object would release sounds that the other
        // still uses.
        d->eventTables = std::make_unique<std::map<std::string, EventTable>>(*eventTables);
        for (auto& [set_name, table] : *d->eventTables)
            for (EventTable::Entry& e : table.events)
                if (e.event.kind == kEventSound && e.event.value)
                    reinterpret_cast<DSSound*>(e.event.value)->AddRef();
    }
    // A new handler is made for d, so that its events look at its own tracks and tables and not at
    // those of the original.
    if (eventHandler) d->eventHandler = std::make_unique<AnimationEventHandler>(d);
    d->eventCallback = eventCallback;
    d->eventCallbackValue = eventCallbackValue;
    d->fileTransform = fileTransform;
    d->world = world;
    if (share) d->ownerValue = ownerValue;
    return d;
}

int32_t D3DObject::Release() {
    int32_t n = --refCount;
    if (n <= 0) delete this;
    return n;
}

D3DObject::~D3DObject() {
    // The tree is destroyed only when the root's count reaches zero, so a root that is still held
    // elsewhere survives the object.
    if (rootFrame && --rootFrame->refCount <= 0) {
        AllocateHierarchy alloc(nullptr);
        FrameDestroy(rootFrame, &alloc);
    }
    rootFrame = nullptr;
    if (eventTables)
        for (auto& [set_name, table] : *eventTables)
            for (EventTable::Entry& e : table.events)
                if (e.event.kind == kEventSound && e.event.value)
                    reinterpret_cast<DSSound*>(e.event.value)->Release();
    std::vector<D3DObject*>& list = Objects();
    list.erase(std::find(list.begin(), list.end(), this));
}

// Returns the earliest created object with that name, ignoring case. No reference is added, so the
// caller must take one to keep the object.
D3DObject* D3DObject::FindByName(const char* wanted) {
    if (!wanted) return nullptr;
    for (D3DObject* o : Objects())
        if (!o->name.empty() && CompareNoCase(o->name.c_str(), wanted) == 0) return o;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Reports

namespace {

// Addresses are written at full width on every build.
constexpr int kAddressDigits = static_cast<int>(2 * sizeof(void*));

const char* MeshTypeName(uint32_t type) {
    switch (type) {
        case kMeshDataMesh:
            return "Mesh";
        case kMeshDataProgressive:
            return "PMesh";
        case kMeshDataPatch:
            return "Patch";
        default:
            return "Unknown";
    }
}

}  // namespace

void D3D_ReportMeshes(uint32_t flags) {
    const std::string dashes(91, '-');
    if (flags & kReportMeshes) {
        const std::vector<D3DMesh*>& meshes = Meshes();
        LogPrintf("\nMesh Count: %d", static_cast<int>(meshes.size()));
        if (!meshes.empty()) {
            LogPrintf(
                "Ptr        Ref   Type       Faces   Vertices   Material   Option       Name");
            LogPrintf("%s", dashes.c_str());
            for (const D3DMesh* m : meshes) {
                const XMesh* mesh = m->mesh_data.mesh;
                // The asterisk takes the address width from the first argument, kAddressDigits: 8
                // digits on a 32-bit build and 16 on a 64-bit one.
                LogPrintf("%0*" PRIxPTR "   %3d   %-5s   %8d   %8d   %8d   0x%08x   %s",
                          kAddressDigits, reinterpret_cast<uintptr_t>(m), m->refCount,
                          MeshTypeName(m->mesh_data.type),
                          mesh ? static_cast<int>(mesh->GetNumFaces()) : 0,
                          mesh ? static_cast<int>(mesh->GetNumVertices()) : 0,
                          static_cast<int>(m->num_materials), mesh ? mesh->GetOptions() : 0u,
                          m->name ? m->name : "(no name)");
            }
        }
    }
    // Asking for frame trees alone still prints the object lines, because each tree is printed
    // under the line of its object.
    if (flags & (kReportObjects | kReportFrameTrees)) {
        const std::vector<D3DObject*>& objects = Objects();
        LogPrintf("\nFrame Count: %d", static_cast<int>(objects.size()));
        if (objects.empty()) return;
        LogPrintf("Ptr        Ref   Name                         AnimCtrl");
        LogPrintf("%s", dashes.c_str());
        for (const D3DObject* o : objects) {
            char line[kLogLineMax + 1];
            int n = std::snprintf(line, sizeof line, "%0*" PRIxPTR "   %3d   %-26s   ",
                                  kAddressDigits, reinterpret_cast<uintptr_t>(o), o->refCount,
                                  o->name.empty() ? "(no name)" : o->name.c_str());
            // snprintf returns the length the full text would have had. A name too long for the
            // buffer gives a value at or above its size, and the set count is then left out rather
            // than written past the end.
            if (o->controller && n > 0 && static_cast<size_t>(n) < sizeof line)
                std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%8d",
                              static_cast<int>(o->controller->GetNumAnimationSets()));
            LogLineSafe(line);
            if ((flags & kReportFrameTrees) && o->rootFrame) {
                std::string prefix(17, ' ');
                D3D_ReportFrameTree(prefix, o->rootFrame);
            }
        }
    }
}

// Prints one line per frame. The prefix is shared by the whole recursion and is back to its
// original content when the call returns.
void D3D_ReportFrameTree(std::string& prefix, const D3DFrame* frame) {
    for (const D3DFrame* f = frame; f; f = static_cast<const D3DFrame*>(f->sibling)) {
        LogPrintf("%s|-%s", prefix.c_str(), f->name ? f->name : "(no name)");
        if (!f->first_child) continue;
        // A bar is carried down while more siblings follow, and blanks otherwise. For a root with
        // children A and B, where A has child C, the line of C starts with the prefix, two blanks,
        // then "| |-C".
        prefix += f->sibling ? "| " : "  ";
        D3D_ReportFrameTree(prefix, static_cast<const D3DFrame*>(f->first_child));
        // Removes exactly the two characters added above; both alternatives have that length.
        prefix.resize(prefix.size() - 2);
    }
}
