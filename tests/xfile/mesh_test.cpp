// Meshes from X files on the drawing device: vertices split by their normals, polygons cut
// into triangles, faces sorted by material with the attribute table, adjacency, 32-bit
// indices for big meshes, clones into another vertex format, the reset of DEFAULT-pool
// buffers, software skinning, hierarchies through the allocator, one mesh from a file, and
// the counts a file must keep.
#include "platform/xfile/hierarchy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pixel_test.h"
#include "tools/xwrite/x_writer.h"

namespace {

using namespace platform;

// Locked vertex memory is cast to this and skinning reads and writes it, so the order and the 32
// bytes (12 + 12 + 8) must match the format flags.
struct Vertex {  // XYZ | NORMAL | TEX1
    Vec3 p, n;
    float u, v;
};

// Records what the loader asks of the allocator, and can be told to fail.
class CountingAllocator : public XAllocateHierarchy {
  public:
    GfxResult CreateFrame(const char* name, XFrame** out) override {
        *out = nullptr;
        // Counts down to the failing call: with 2, two calls succeed and the third fails. From -1
        // it moves away from zero, so no call fails. The test comes before anything is made, so a
        // failure leaves nothing to free.
        if (fail_frames-- == 0) return kGfxOutOfMemory;
        auto* f = new XFrame;
        // The frame keeps its own copy, made by strdup and so freed with free. An unnamed frame
        // keeps a null name.
        if (name) f->name = strdup(name);
        *out = f;
        ++frames;
        return kGfxOk;
    }
    // The container copies the materials and the adjacency, but shares the mesh and the skin by
    // taking a reference on each. DestroyMeshContainer undoes exactly this.
    GfxResult CreateMeshContainer(const char* name, const XMeshData& data, const XMaterial* mats,
                                  const void*, uint32_t count, const uint32_t* adjacency,
                                  XSkinInfo* skin, XMeshContainer** out) override {
        *out = nullptr;
        if (fail_containers-- == 0) return kGfxOutOfMemory;
        auto* c = new XMeshContainer;
        if (name) c->name = strdup(name);
        c->mesh_data = data;
        // Copying mesh_data copies a bare pointer. Without this reference, the Release on
        // destruction would drop one that belongs to someone else.
        data.mesh->AddRef();
        c->num_materials = count;
        c->materials = new XMaterial[count];
        for (uint32_t i = 0; i < count; ++i) c->materials[i] = mats[i];
        c->adjacency = new uint32_t[data.mesh->GetNumFaces() * 3];
        // Three neighbours of four bytes for each face.
        std::memcpy(c->adjacency, adjacency, data.mesh->GetNumFaces() * 12);
        c->skin_info = skin;
        // A mesh without weights has no skin, so the pointer may be null here and on destruction.
        if (skin) skin->AddRef();
        *out = c;
        ++containers;
        return kGfxOk;
    }
    // Frees this frame alone. Children, siblings and containers are left to the walk in
    // FrameDestroy.
    GfxResult DestroyFrame(XFrame* f) override {
        free(f->name);
        delete f;
        // The counters hold what is alive now, not what was ever made, so zero after a load and a
        // destroy means no leak.
        --frames;
        return kGfxOk;
    }
    GfxResult DestroyMeshContainer(XMeshContainer* c) override {
        // The name may be null, which free accepts.
        free(c->name);
        c->mesh_data.mesh->Release();
        if (c->skin_info) c->skin_info->Release();
        delete[] c->materials;
        delete[] c->adjacency;
        delete c;
        --containers;
        return kGfxOk;
    }
    int frames = 0, containers = 0;
    // Number of calls that succeed before one fails; -1 for no failure.
    int fail_frames = -1, fail_containers = -1;
};

// Notes the template name of the data the loader passes on, and returns success so that loading
// goes on.
class RecordingUserData : public XLoadUserData {
  public:
    GfxResult LoadTopLevelData(const XFileData& d) override {
        top.push_back(d.Template().name);
        return kGfxOk;
    }
    GfxResult LoadFrameChildData(XFrame* frame, const XFileData& d) override {
        // A null name would break the string, so unnamed frames are written as an empty one.
        frame_children.push_back(std::string(frame->name ? frame->name : "") + ":" +
                                 d.Template().name);
        return kGfxOk;
    }
    GfxResult LoadMeshChildData(XMeshContainer*, const XFileData& d) override {
        mesh_children.push_back(d.Template().name);
        return kGfxOk;
    }
    std::vector<std::string> top, frame_children, mesh_children;
};

// Two squares side by side sharing an edge: the left one a single polygon of material 1, the
// right one two triangles of material 0; the shared corners have one normal on the left and another
// on the right.
xwrite::Mesh TwoSquares() {
    xwrite::Mesh m;
    m.name = "squares";
    // Positions 2 and 3, at x = 1, are the corners both squares use.
    m.positions = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}};
    // The four-cornered face becomes two triangles, so three faces in the file give four in the
    // mesh.
    m.faces = {{0, 1, 2, 3}, {3, 2, 4}, {3, 4, 5}};
    m.normals = {{0, 0, -1}, {0.6f, 0, -0.8f}};
    // Must have the same shape as the faces, corner for corner. Positions 2 and 3 get normal 0
    // from the first face and normal 1 from the others, which forces the split.
    m.normalFaces = {{0, 0, 0, 0}, {1, 1, 1}, {1, 1, 1}};
    // One pair for each position, so texture coordinates cause no further split.
    m.uvs = {{0, 1}, {0, 0}, {0.5f, 0}, {0.5f, 1}, {1, 0}, {1, 1}};
    m.materials = {{"red", {1, 0, 0, 1}, 0, {}, {}, ""},
                   {"blue", {0, 0, 1, 0.5f}, 4, {}, {}, "b.png"}};
    // The first face has the higher material, so sorting by material has to move it behind the
    // other two.
    m.faceMaterials = {1, 0, 0};
    return m;
}

std::vector<uint8_t> ModelFile(const xwrite::Model& model) {
    return xwrite::WriteModel(model);
}

// Gives each test a fresh device. SetUp can stop the test with ASSERT when there is none, which a
// constructor could not.
class XMeshTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(device, nullptr); }
    // Must stay before the device pointer: members are initialised in order of declaration, and
    // the pointer is read from this one.
    vorn_test::TestDevice test{64, 64, true};
    GfxDevice* device = test.device;
};

TEST_F(XMeshTest, LoadsVerticesFacesMaterialsAndAdjacency) {
    xwrite::Model model;
    model.frames.push_back({"root", xwrite::Identity(), {TwoSquares()}, {}});
    CountingAllocator alloc;
    XFrame* root = nullptr;
    std::string reason;
    ASSERT_EQ(LoadMeshHierarchyFromXInMemory(ModelFile(model), kMeshManaged, device, &alloc,
                                             nullptr, &root, nullptr, &reason),
              kGfxOk)
        << reason;
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "root");
    XMeshContainer* c = root->mesh_container;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "squares");
    XMesh* mesh = c->mesh_data.mesh;
    EXPECT_EQ(mesh->GetFVF(), kFvfXyz | kFvfNormal | kFvfTex1);
    // Corners 2 and 3 have a second normal on the right: two more vertices.
    EXPECT_EQ(mesh->GetNumVertices(), 8u);
    // Two triangles from the polygon and the two of the right square.
    EXPECT_EQ(mesh->GetNumFaces(), 4u);
    EXPECT_EQ(mesh->GetOptions(), kMeshManaged);
    ASSERT_EQ(c->num_materials, 2u);
    EXPECT_EQ(c->materials[1].texture_filename, "b.png");
    EXPECT_FLOAT_EQ(c->materials[1].material.diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(c->materials[1].material.power, 4);

    uint32_t size = 0;
    // Asked twice: a null table gives the number of ranges, then the table is filled. The size is
    // asserted first, because the array below has room for two.
    ASSERT_EQ(mesh->GetAttributeTable(nullptr, &size), kGfxOk);
    ASSERT_EQ(size, 2u);
    XAttributeRange table[2];
    mesh->GetAttributeTable(table, &size);
    EXPECT_EQ(table[0].attrib_id, 0u);  // the right square's two triangles first
    EXPECT_EQ(table[0].face_start, 0u);
    EXPECT_EQ(table[0].face_count, 2u);
    EXPECT_EQ(table[1].attrib_id, 1u);
    EXPECT_EQ(table[1].face_start, 2u);
    EXPECT_EQ(table[1].face_count, 2u);

    void* data = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(kLockReadOnly, &data), kGfxOk);
    // Eight vertices are far below the limit for wide indices, so the indices are 16-bit.
    const auto* idx = static_cast<const uint16_t*>(data);
    // The polygon as a fan of its first corner, after the right square.
    EXPECT_EQ(std::vector<uint16_t>(idx + 6, idx + 12), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // Copied out, because the index pointer must not be used after the unlock.
    const uint16_t right_first[3] = {idx[0], idx[1], idx[2]};
    mesh->UnlockIndexBuffer();
    ASSERT_EQ(mesh->LockVertexBuffer(kLockReadOnly, &data), kGfxOk);
    const auto* v = static_cast<const Vertex*>(data);
    EXPECT_FLOAT_EQ(v[right_first[0]].p.x, 1);  // file vertex 3, with the right's normal
    EXPECT_FLOAT_EQ(v[right_first[0]].n.x, 0.6f);
    // The first normal met keeps the file's vertex number, so vertex 3 still has the left square's
    // normal and the second normal went to an added vertex.
    EXPECT_FLOAT_EQ(v[3].n.x, 0);
    EXPECT_FLOAT_EQ(v[right_first[0]].u, 0.5f);
    mesh->UnlockVertexBuffer();

    // Adjacency counts corners at one position as one point, across the split.
    const uint32_t N = kNoNeighbour;
    EXPECT_EQ(std::vector<uint32_t>(c->adjacency, c->adjacency + 12),
              (std::vector<uint32_t>{3, N, 1, 0, N, N, N, N, 3, 2, 0, N}));
    // Destroys through the same allocator that made the tree, which brings both live counts back
    // to zero.
    FrameDestroy(root, &alloc);
    EXPECT_EQ(alloc.frames, 0);
    EXPECT_EQ(alloc.containers, 0);
}

TEST_F(XMeshTest, RefusesCountsTheDataDoesNotKeep) {
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas capture nothing and convert to it.
        void (*spoil)(xwrite::Mesh&);
        const char* reason;
    };
    // Each case breaks one thing in a good mesh, and the reason must name the exact item and
    // count. Indices are tried at the first value out of range, as vertex 6 of 6, where a check
    // off by one would show.
    const Case cases[] = {
        {"a corner beyond the vertices", [](xwrite::Mesh& m) { m.faces[1][2] = 6; },
         "face 1 names vertex 6 of 6"},
        {"a face of two corners",
         [](xwrite::Mesh& m) {
             m.faces[2] = {3, 4};
         },
         "face 2 has 2 corners"},
        {"texture coordinates for some vertices", [](xwrite::Mesh& m) { m.uvs.pop_back(); },
         "5 texture coordinates for 6 vertices"},
        {"normal faces for some faces", [](xwrite::Mesh& m) { m.normalFaces.pop_back(); },
         "2 normal faces for 3 faces"},
        {"a normal face of another shape",
         [](xwrite::Mesh& m) {
             m.normalFaces[0] = {0, 0, 0};
         },
         "normal face 0 has 3 corners, the face 4"},
        {"a normal beyond the normals", [](xwrite::Mesh& m) { m.normalFaces[1][0] = 2; },
         "face 1 names normal 2 of 2"},
        {"a material beyond the materials", [](xwrite::Mesh& m) { m.faceMaterials[2] = 2; },
         "face 2 names material 2 of 2"},
        {"more face materials than faces", [](xwrite::Mesh& m) { m.faceMaterials.push_back(0); },
         "4 face materials for 3 faces"},
        {"a material that is not in the file",
         [](xwrite::Mesh& m) { m.materialRefs = {"nowhere"}; },
         "material \"nowhere\" is not in the file"},
        {"a colour for no vertex",
         [](xwrite::Mesh& m) {
             m.colours = {{9, {1, 1, 1, 1}}};
         },
         "colour 0 names vertex 9 of 6"},
        {"a weight for no vertex",
         [](xwrite::Mesh& m) {
             m.skin.push_back({"root", {1, 6}, {1, 1}, xwrite::Identity()});
         },
         "weight 1 names vertex 6 of 6"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one damage does not hide the next.
        xwrite::Mesh mesh = TwoSquares();
        c.spoil(mesh);
        xwrite::Model model;
        model.frames.push_back({"root", xwrite::Identity(), {mesh}, {}});
        CountingAllocator alloc;
        XFrame* root = nullptr;
        std::string reason;
        EXPECT_EQ(LoadMeshHierarchyFromXInMemory(ModelFile(model), kMeshManaged, device, &alloc,
                                                 nullptr, &root, nullptr, &reason),
                  kXFileInvalidData)
            << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(root, nullptr);
        // The mesh sits inside a frame, so any frame made before the fault was found must have
        // been destroyed again.
        EXPECT_EQ(alloc.frames, 0) << c.name;
    }
    // Animation keys must carry the values of their type.
    xwrite::Model model;
    // The frame has no mesh, so the animation is the one thing left that can fail.
    model.frames.push_back({"root", xwrite::Identity(), {}, {}});
    // A rotation key takes four values and this one has three.
    model.sets.push_back({"s", {{"root", {{xwrite::kKeyRotation, {{0, {1, 0, 0}}}}}}}});
    CountingAllocator alloc;
    XFrame* root = nullptr;
    XAnimationController* controller = nullptr;
    std::string reason;
    EXPECT_EQ(LoadMeshHierarchyFromXInMemory(ModelFile(model), 0, device, &alloc, nullptr, &root,
                                             &controller, &reason),
              kXFileInvalidData);
    EXPECT_NE(reason.find("key 0 of type 0 has 3 values"), std::string::npos) << reason;
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(alloc.frames, 0);
}

TEST_F(XMeshTest, BigMeshesTakeWideIndices) {
    // The last count that fits 16-bit indices and the first that does not.
    for (uint32_t n : {kMaxVertices16, kMaxVertices16 + 1}) {
        XMesh* mesh = nullptr;
        ASSERT_EQ(XMesh::Create(1, n, kMeshManaged, kFvfXyz, device, &mesh), kGfxOk);
        GfxBufferDesc desc;
        mesh->IndexBuffer()->GetDesc(&desc);
        EXPECT_EQ(desc.format, n > kMaxVertices16 ? kFmtIndex32 : kFmtIndex16) << n;
        // The caller asks for kMeshManaged alone. The mesh sets the 32-bit option itself, so later
        // code can read the index width from the options.
        EXPECT_EQ((mesh->GetOptions() & kMesh32Bit) != 0, n > kMaxVertices16);
        mesh->Release();
    }
}

TEST_F(XMeshTest, ClonesIntoAnotherFormatAndSurvivesAReset) {
    xwrite::Model model;
    model.meshes.push_back(TwoSquares());
    XMeshFromFile loaded;
    std::string reason;
    // DEFAULT-pool buffers: the device reset needs them gone, and they come back whole.
    ASSERT_EQ(LoadMeshFromXInMemory(ModelFile(model), 0, device, true, &loaded, &reason), kGfxOk)
        << reason;
    XMesh* mesh = loaded.mesh;
    EXPECT_EQ(loaded.materials.size(), 2u);
    // Three entries for each of the four triangles. The true in the call above asks for them; the
    // last mesh-loading test passes false and gets none.
    EXPECT_EQ(loaded.adjacency.size(), 12u);
    XMesh* clone = nullptr;
    const uint32_t fvf = kFvfXyz | kFvfNormal | kFvfDiffuse | kFvfTex2;
    ASSERT_EQ(mesh->CloneMeshFVF(kMeshManaged, fvf, device, &clone), kGfxOk);
    // Position 12, normal 12, colour 4 and two texture pairs of 8 each.
    EXPECT_EQ(clone->GetNumBytesPerVertex(), 44u);
    // Must follow the order in which the format lays out its parts: position, normal, colour,
    // texture coordinates.
    struct Wide {
        Vec3 p, n;
        uint32_t colour;
        float uv[4];
    };
    void* data = nullptr;
    ASSERT_EQ(clone->LockVertexBuffer(kLockReadOnly, &data), kGfxOk);
    // Vertex 2 is the file's corner at (1, 1, 0) with texture coordinates (0.5, 0).
    const Wide& w = static_cast<const Wide*>(data)[2];
    EXPECT_FLOAT_EQ(w.p.x, 1);
    EXPECT_FLOAT_EQ(w.p.y, 1);
    EXPECT_FLOAT_EQ(w.uv[0], 0.5f);
    // Parts the source does not have, the colour and the second texture pair, come out as zero.
    EXPECT_EQ(w.colour, 0u);
    EXPECT_FLOAT_EQ(w.uv[2], 0);
    clone->UnlockVertexBuffer();
    uint32_t size = 0;
    clone->GetAttributeTable(nullptr, &size);
    // The clone keeps the sorted faces and their two ranges; no new sort is needed.
    EXPECT_EQ(size, 2u);

    // Copies the whole vertex buffer out, so it can be compared byte for byte after the buffers
    // have been rebuilt.
    auto vertices = [](XMesh* m) {
        void* p = nullptr;
        m->LockVertexBuffer(kLockReadOnly, &p);
        std::vector<uint8_t> bytes(
            static_cast<uint8_t*>(p),
            static_cast<uint8_t*>(p) + m->GetNumVertices() * m->GetNumBytesPerVertex());
        m->UnlockVertexBuffer();
        return bytes;
    };
    const std::vector<uint8_t> before = vertices(mesh);
    EXPECT_TRUE(mesh->HoldsDefaultBuffers());
    EXPECT_FALSE(clone->HoldsDefaultBuffers());
    EXPECT_EQ(device->Reset(&test.params), kGfxInvalidCall);  // DEFAULT buffers still alive
    // The order is fixed: release, reset the device, restore. Until the restore the mesh has no
    // vertex buffer to lock, so the lock below is refused. The managed clone needs none of this.
    ASSERT_EQ(mesh->ReleaseDefaultBuffers(), kGfxOk);
    EXPECT_EQ(mesh->LockVertexBuffer(0, &data), kGfxInvalidCall);
    ASSERT_EQ(device->Reset(&test.params), kGfxOk);
    ASSERT_EQ(mesh->RestoreDefaultBuffers(), kGfxOk);
    EXPECT_EQ(vertices(mesh), before);
    clone->Release();
    mesh->Release();
}

TEST_F(XMeshTest, SkinningBlendsBonesAndTurnsNormals) {
    XSkinInfo* skin = nullptr;
    const uint32_t fvf = kFvfXyz | kFvfNormal | kFvfTex1;
    // Three vertices and two bones. The vertex format tells the skin where position and normal
    // lie.
    ASSERT_EQ(XSkinInfo::Create(3, fvf, 2, &skin), kGfxOk);
    // Vertex 1 belongs to both bones with half the weight each, so the weights of each vertex add
    // up to 1.
    const uint32_t a_vertices[] = {0, 1}, b_vertices[] = {1, 2};
    const float a_weights[] = {1, 0.5f}, b_weights[] = {0.5f, 1};
    ASSERT_EQ(skin->SetBoneInfluence(0, 2, a_vertices, a_weights), kGfxOk);
    ASSERT_EQ(skin->SetBoneInfluence(1, 2, b_vertices, b_weights), kGfxOk);
    // Three vertices are numbered 0 to 2, so 3 is the first beyond. The refused call must leave
    // bone 1 as it was, since the blend below still counts on its weights.
    const uint32_t beyond[] = {3};
    EXPECT_EQ(skin->SetBoneInfluence(1, 1, beyond, a_weights), kGfxInvalidCall);
    uint32_t most = 0;
    skin->GetMaxVertexInfluences(&most);
    EXPECT_EQ(most, 2u);
    Vertex source[3] = {{{1, 0, 0}, {1, 0, 0}, 0.25f, 0.75f},
                        {{0, 1, 0}, {0, 1, 0}, 0, 0},
                        {{0, 0, 1}, {0, 0, 1}, 0, 0}};
    // Starts as zeros, so the texture coordinates found below must have been copied from the
    // source.
    Vertex dest[3] = {};
    // Bone 0 moves up by 2; bone 1 turns a quarter about z.
    const Matrix bones[2] = {MatrixTranslation(0, 2, 0), MatrixRotationZ(1.5707964f)};
    ASSERT_EQ(skin->UpdateSkinnedMesh(bones, nullptr, source, dest), kGfxOk);
    EXPECT_NEAR(dest[0].p.y, 2, 1e-6);
    // Skinning passes texture coordinates through unchanged, so no tolerance is allowed.
    EXPECT_NEAR(dest[0].u, 0.25f, 0);
    // Moving a bone does not bend normals: vertex 0 rises by 2 while its normal stays (1, 0, 0).
    EXPECT_NEAR(dest[0].n.x, 1, 1e-6);
    // Half of (0, 3, 0) and half of (-1, 0, 0); the normal half up, half turned, normalised.
    EXPECT_NEAR(dest[1].p.x, -0.5f, 1e-6);
    EXPECT_NEAR(dest[1].p.y, 1.5f, 1e-6);
    // Half of (0, 1, 0) and half of (-1, 0, 0) is (-0.5, 0.5, 0), whose length is about 0.707.
    // Without normalising, the parts would be 0.5.
    EXPECT_NEAR(dest[1].n.x, -0.70710677f, 1e-6);
    EXPECT_NEAR(dest[1].n.y, 0.70710677f, 1e-6);
    // Bone 1 turns about z, so a point on that axis stays where it is.
    EXPECT_NEAR(dest[2].p.z, 1, 1e-6);
    skin->Release();
}

TEST_F(XMeshTest, HierarchiesGoThroughTheCallbacks) {
    xwrite::Model model;
    // A mesh outside any frame. The allocator expects containers inside frames, so the loader
    // makes an unnamed frame for it.
    model.meshes.push_back(TwoSquares());
    model.transform = xwrite::Transform{};
    xwrite::Frame root{"root", xwrite::Translation(1, 0, 0), {}, {}};
    root.children.push_back({"a", xwrite::Identity(), {TwoSquares()}, {}});
    root.children.push_back({"b", xwrite::Identity(), {}, {}});
    model.frames.push_back(root);
    model.frames.push_back({"second", xwrite::Identity(), {}, {}});
    // Moves frame "a" from y = 0 at tick 0 to y = 1 at tick 10.
    model.sets.push_back(
        {"idle", {{"a", {{xwrite::kKeyPosition, {{0, {0, 0, 0}}, {10, {0, 1, 0}}}}}}}});
    std::vector<uint8_t> file = ModelFile(model);

    CountingAllocator alloc;
    RecordingUserData user;
    XFrame* first = nullptr;
    XAnimationController* controller = nullptr;
    std::string reason;
    ASSERT_EQ(LoadMeshHierarchyFromXInMemory(file, kMeshManaged, device, &alloc, &user, &first,
                                             &controller, &reason),
              kGfxOk)
        << reason;
    // The loose mesh's unnamed frame, then the file's top-level frames as its siblings.
    ASSERT_NE(first, nullptr);
    // An unnamed frame has a null name, not an empty one, so code that walks the tree must check
    // it.
    EXPECT_EQ(first->name, nullptr);
    ASSERT_NE(first->mesh_container, nullptr);
    ASSERT_NE(first->sibling, nullptr);
    XFrame* r = first->sibling;
    EXPECT_STREQ(r->name, "root");
    EXPECT_FLOAT_EQ(r->transformation.m[3][0], 1);
    ASSERT_NE(r->first_child, nullptr);
    EXPECT_STREQ(r->first_child->name, "a");
    EXPECT_STREQ(r->first_child->sibling->name, "b");
    EXPECT_STREQ(r->sibling->name, "second");
    EXPECT_EQ(FrameFind(first, "b"), r->first_child->sibling);
    // root, a, b and second. The unnamed frame is not counted, though the allocator made five
    // frames.
    EXPECT_EQ(FrameNumNamedMatrices(first), 4u);
    // Frames, the loose mesh and the animation set are used by the loader itself and do not reach
    // the user's callback.
    EXPECT_EQ(user.top, std::vector<std::string>{"FrameTransformTemplate"});
    EXPECT_EQ(alloc.frames, 5);
    EXPECT_EQ(alloc.containers, 2);

    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetNumAnimationSets(), 1u);
    XTrackDesc desc;
    // The loader hands back a controller that is ready to run: track 0 already has the set and is
    // enabled.
    controller->GetTrackDesc(0, &desc);
    EXPECT_TRUE(desc.enable);
    // Five ticks in seconds: half way between the keys, so y is 0.5.
    controller->AdvanceTime(5.0 / kDefaultTicksPerSecond, nullptr);
    // The controller writes straight into the frame's transformation; nothing has to be copied
    // after a step.
    EXPECT_FLOAT_EQ(r->first_child->transformation.m[3][1], 0.5f);
    // Released while the frames still exist, because its outputs point into their matrices.
    controller->Release();
    FrameDestroy(first, &alloc);
    EXPECT_EQ(alloc.frames, 0);
    EXPECT_EQ(alloc.containers, 0);

    // A callback failing half way: what was made is destroyed again.
    for (int fail = 0; fail < 5; ++fail) {
        CountingAllocator failing;
        failing.fail_frames = fail;
        ASSERT_EQ(LoadMeshHierarchyFromXInMemory(file, kMeshManaged, device, &failing, nullptr,
                                                 &first, nullptr, nullptr),
                  kGfxOutOfMemory);
        // Before the first round this still held the address of the destroyed tree, so null shows
        // that a failed load clears it.
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(failing.frames, 0) << fail;
        EXPECT_EQ(failing.containers, 0) << fail;
    }
    CountingAllocator failing;
    // The first container succeeds and the second fails, so a finished container has to be
    // destroyed as well as the frames.
    failing.fail_containers = 1;
    EXPECT_EQ(LoadMeshHierarchyFromXInMemory(file, kMeshManaged, device, &failing, nullptr, &first,
                                             nullptr, nullptr),
              kGfxOutOfMemory);
    EXPECT_EQ(failing.frames, 0);
    EXPECT_EQ(failing.containers, 0);
}

TEST_F(XMeshTest, OneMeshFromAFilePlacesEachByItsFrames) {
    xwrite::Mesh tri;
    tri.positions = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    tri.faces = {{0, 1, 2}};
    tri.materials = {{"m", {1, 1, 1, 1}, 0, {}, {}, ""}};
    tri.faceMaterials = {0};
    xwrite::Model model;
    xwrite::Frame outer{"outer", xwrite::Translation(10, 0, 0), {tri}, {}};
    // The inner frame's place is relative to the outer one: (10, 0, 0) and (0, 5, 0) together give
    // (10, 5, 0).
    outer.children.push_back({"inner", xwrite::Translation(0, 5, 0), {tri}, {}});
    model.frames.push_back(outer);
    XMeshFromFile out;
    std::string reason;
    ASSERT_EQ(LoadMeshFromXInMemory(ModelFile(model), kMeshSystemMem, device, false, &out, &reason),
              kGfxOk)
        << reason;
    EXPECT_EQ(out.mesh->GetNumFaces(), 2u);
    // The materials of the two meshes are put one after the other, without merging equal ones.
    EXPECT_EQ(out.materials.size(), 2u);
    EXPECT_TRUE(out.adjacency.empty());
    void* data = nullptr;
    out.mesh->LockVertexBuffer(kLockReadOnly, &data);
    // The triangles have no normals or texture coordinates, so a vertex is its position alone and
    // the buffer can be read as an array of Vec3.
    const Vec3* p = static_cast<const Vec3*>(data);
    EXPECT_EQ(p[0], (Vec3{10, 0, 0}));
    // The second mesh's vertices follow the first's three, so 5 is its last corner: (1, 0, 0)
    // moved by (10, 5, 0).
    EXPECT_EQ(p[5], (Vec3{11, 5, 0}));
    out.mesh->UnlockVertexBuffer();
    uint32_t* attributes = nullptr;
    out.mesh->LockAttributeBuffer(0, &attributes);
    // The second mesh's material 0 became 1, moved up by the one material before it.
    EXPECT_EQ(attributes[1], 1u);
    out.mesh->Release();

    xwrite::Model empty;
    // A valid file can still have nothing to load: a frame without a mesh is an error here, while
    // the hierarchy loader takes such frames.
    empty.frames.push_back({"nothing", xwrite::Identity(), {}, {}});
    EXPECT_EQ(LoadMeshFromXInMemory(ModelFile(empty), 0, device, false, &out, &reason),
              kXFileInvalidData);
    EXPECT_EQ(reason, "the file holds no mesh with faces");
}

TEST_F(XMeshTest, NormalsFromFacesAreSharedAtAPoint) {
    // A roof of two slopes whose ridge corners are separate vertices at one point.
    struct P {
        Vec3 p, n;
    };
    const P vertices[6] = {{{-1, 0, 0}, {}}, {{0, 1, 0}, {}}, {{-1, 0, 1}, {}},
                           {{0, 1, 0}, {}},  {{1, 0, 0}, {}}, {{1, 0, 1}, {}}};
    // The corners run so that both slopes face outwards: the left normal is (-1, 1, 0) and the
    // right (1, 1, 0) before normalising. Reversed corners would turn a normal inwards.
    const uint16_t faces[6] = {0, 2, 1, 3, 5, 4};
    XMesh* mesh = nullptr;
    ASSERT_EQ(XMesh::Create(2, 6, kMeshManaged, kFvfXyz | kFvfNormal, device, &mesh), kGfxOk);
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    // P has the same 24 bytes as the XYZ and NORMAL format. Its normals start as zeros, so those
    // read back were computed.
    std::memcpy(data, vertices, sizeof vertices);
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    std::memcpy(data, faces, sizeof faces);
    mesh->UnlockIndexBuffer();
    // No adjacency is given, so the faces that meet at a point have to be found from the
    // positions.
    ASSERT_EQ(ComputeNormals(mesh, nullptr), kGfxOk);
    mesh->LockVertexBuffer(kLockReadOnly, &data);
    const P* v = static_cast<const P*>(data);
    // The ridge adds both slopes: (-1, 1, 0) and (1, 1, 0) give (0, 2, 0), which is straight up.
    EXPECT_NEAR(v[1].n.y, 1, 1e-6);
    // Vertices 1 and 3 are separate but lie on one point, so they must get exactly the same normal
    // or the ridge would show a seam.
    EXPECT_EQ(v[1].n, v[3].n);
    // Vertices 0 and 4 each touch one slope and keep that slope's normal.
    EXPECT_NEAR(v[0].n.x, -0.70710677f, 1e-6);
    EXPECT_NEAR(v[4].n.x, 0.70710677f, 1e-6);
    mesh->UnlockVertexBuffer();
    mesh->Release();
    XMesh* no_normals = nullptr;
    ASSERT_EQ(XMesh::Create(1, 3, kMeshManaged, kFvfXyz, device, &no_normals), kGfxOk);
    // There is no room for normals in this format, so the call is refused and the format is not
    // changed for the caller.
    EXPECT_EQ(ComputeNormals(no_normals, nullptr), kGfxInvalidCall);
    no_normals->Release();
}

TEST_F(XMeshTest, AnEdgeOfThreeFacesPairsTheFirstTwo) {
    // Three fins on the edge 0-1; vertex 4 lies on vertex 1, so the third fin shares the
    // edge only by position.
    const Vec3 vertices[6] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The first two fins run along the edge in opposite directions, 0 to 1 and 1 to 0, as
    // neighbouring faces do.
    const uint16_t faces[9] = {0, 1, 2, 1, 0, 3, 0, 4, 5};
    XMesh* mesh = nullptr;
    ASSERT_EQ(XMesh::Create(3, 6, kMeshManaged, kFvfXyz, device, &mesh), kGfxOk);
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    std::memcpy(data, vertices, sizeof vertices);
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    std::memcpy(data, faces, sizeof faces);
    mesh->UnlockIndexBuffer();
    uint32_t adjacency[9];
    ASSERT_EQ(mesh->GenerateAdjacency(0, adjacency), kGfxOk);
    const uint32_t N = kNoNeighbour;
    // An edge has room for one neighbour on each side. Fin 0 names 1 and fin 1 names 0 in their
    // first entries; the third fin gets none, and the pair already made is not changed.
    EXPECT_EQ(std::vector<uint32_t>(adjacency, adjacency + 9),
              (std::vector<uint32_t>{1, N, N, 0, N, N, N, N, N}));
    mesh->Release();
}

}  // namespace
