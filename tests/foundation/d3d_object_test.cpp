// D3DObject over a headless device, with models written by our X-file writer: the frame
// hierarchy's combined matrices, one model in the text and the binary form, the transform
// template, material textures and names, a skinned pose drawn and compared with a
// reference picture, two animation sets cross-faded on two tracks, events that play a sound
// and call back at their times, duplicates, the reset of DEFAULT-pool meshes, the report,
// and files refused with a reason.
#include "foundation/d3d_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/direct_sound.h"
#include "foundation/resource_paths.h"
#include "tests/foundation/d3d_framework_fixture.h"
#include "tools/sound/wave_writer.h"
#include "tools/xwrite/x_writer.h"

namespace {

using namespace platform;

// Builds small models in memory, writes them as X files into the game tree, loads them through
// D3D_LoadObject and checks what the object then holds, draws, plays or logs. Data runs from Box,
// Move or SkinnedBar through PutModel and Load to a D3DObject, whose frames and mesh containers
// are walked by hand. A pose needs its calls in order: SetAnimation picks a set, UpdateAnimation
// moves time, UpdateFrames combines the matrices, and DrawMeshes uses them. Objects a test does
// not release stay in the global list until TearDown. Key times count in the 4800 ticks a second
// below.
constexpr uint32_t kTicks = 4800;

// A box around `centre` with half sizes `half`, its faces outwards, one material.
xwrite::Mesh Box(const std::string& name, xwrite::Vec3 centre, xwrite::Vec3 half,
                 xwrite::Colour colour) {
    xwrite::Mesh m;
    m.name = name;
    // Corner bits: x, y, z.
    for (int i = 0; i < 8; ++i)
        m.positions.push_back({centre[0] + ((i & 1) ? half[0] : -half[0]),
                               centre[1] + ((i & 2) ? half[1] : -half[1]),
                               centre[2] + ((i & 4) ? half[2] : -half[2])});
    // Clockwise seen from outside.
    m.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // The order matches the faces above, so normal f belongs to face f.
    const xwrite::Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                     {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
    for (uint32_t f = 0; f < 6; ++f) {
        m.normals.push_back(normals[f]);
        // All four corners of a face share its normal. A corner therefore has three normals across
        // its faces, and the loader must split it: 8 corners become 24 vertices.
        m.normalFaces.push_back({f, f, f, f});
    }
    m.materials = {{"", colour, 0, {0, 0, 0}, {0, 0, 0}, ""}};
    // One entry stands for all six faces.
    m.faceMaterials = {0};
    return m;
}

xwrite::Key Rotation(uint32_t time, float angle_z) {
    // The quaternion is stored w first and takes half the angle: a turn of -90 degrees gives w =
    // 0.7071 and z = -0.7071.
    return {time, {std::cos(angle_z / 2), 0, 0, std::sin(angle_z / 2)}};
}

// A set moving frame `frame` from 0 to `to` over one second, in 30 key frames.
xwrite::AnimationSet Move(const std::string& name, const std::string& frame, xwrite::Vec3 to) {
    xwrite::AnimationKey key{xwrite::kKeyPosition, {}};
    for (uint32_t k = 0; k < 30; ++k) {
        // The multiplication comes first, so the last key falls on tick 4800 exactly. Others are
        // cut to whole ticks: key 15 is 72000 / 29 = 2482.
        const uint32_t time = kTicks * k / 29;
        // The position follows the cut tick and not k / 29, so key 15 lies at 2482 / 4800 = 0.5171
        // of the way. Interpolation between keys then stays on one straight line, and tests can
        // expect exactly half the way at half a second.
        const float f = static_cast<float>(time) / kTicks;  // on the line through both ends
        key.keys.push_back({time, {to[0] * f, to[1] * f, to[2] * f}});
    }
    return {name, {{frame, {key}}}};
}

class D3DObjectTest : public D3DFrameworkTest {
  protected:
    // The fixture's device again, with a depth buffer.
    void SetUp() override {
        D3DFrameworkTest::SetUp();
        // The base class left a scene open, and it must be closed before the device is set up
        // again.
        device->EndScene();
        GfxPresentParams p = D3DApp()->presentParams;
        p.enable_auto_depth_stencil = 1;
        p.auto_depth_stencil_format = kFmtD24S8;
        ASSERT_EQ(D3DApp()->SetDevice(nullptr, &p, 0, kDevTypeHal, kDefaultBehaviourFlags), kGfxOk);
        // The pointer is read again because SetDevice may have put another device in place; the
        // drawing states and the open scene are then set up anew.
        device = D3DApp()->device;
        Begin2D();
    }

    // Releasing the front object takes it off the list once its last reference goes, which is what
    // ends the loop. Any mesh still listed afterwards was leaked by an object. Sound is shut down
    // after the objects, since their event tables hold sounds, and the base class comes last
    // because it deletes the application.
    void TearDown() override {
        while (!D3D_ObjectList().empty()) D3D_ObjectList().front()->Release();
        EXPECT_TRUE(D3D_MeshList().empty());
        DirectSound_Destroy();
        D3DFrameworkTest::TearDown();
    }

    std::string PutModel(const std::string& name, const xwrite::Model& model,
                         const xwrite::Options& options = {}) {
        std::vector<uint8_t> bytes = xwrite::WriteModel(model, options);
        return PutFile(name, bytes);
    }

    // A failed load is reported but does not stop the test, as a function that returns a value
    // cannot use ASSERT. The object may then be only partly filled. Options of 0 in place of the
    // default put the meshes in the DEFAULT pool.
    D3DObject* Load(const std::string& path, uint32_t options = kMeshManaged) {
        D3DObject* o = nullptr;
        GfxResult r = D3D_LoadObject(path.c_str(), &o, options);
        EXPECT_EQ(r, kGfxOk) << path;
        return o;
    }

    // Switches from the 2D states to lit, opaque drawing with depth. It clears both colour and
    // depth but opens no scene, so one must already be open. The light points along +z, away from
    // the camera at z = -9, and so falls on the sides the camera sees.
    void Begin3D() {
        device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF203040, 1, 0);
        device->SetRenderState(kRsZEnable, 1);
        device->SetRenderState(kRsAlphaBlendEnable, 0);
        device->SetRenderState(kRsCullMode, kCullCcw);
        device->SetRenderState(kRsLighting, 1);
        device->SetRenderState(kRsAmbient, 0xFF404040);
        GfxLight light;
        light.type = kLightDirectional;
        light.diffuse = {1, 1, 1, 1};
        light.direction = Normalize(Vec3{0.3f, -0.4f, 1});
        device->SetLight(0, &light);
        device->LightEnable(0, 1);
        D3D_SetLookAt({1, 2, -9}, {1, 2, 0}, {0, 1, 0});
        D3D_SetPerspective(0.7f, static_cast<float>(kWidth) / kHeight, 1, 50);
    }

    // Compares element by element with an absolute tolerance; the two digits after the label in a
    // failure are row and column.
    static void ExpectMatrix(const Matrix& a, const Matrix& b, const char* what) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5) << what << " " << i << j;
    }
};

TEST_F(D3DObjectTest, CombinedMatricesFollowTheHierarchyAndTheWorld) {
    xwrite::Model model;
    xwrite::Frame root{"root",
                       xwrite::Translation(1, 2, 3),
                       {Box("body", {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1})},
                       {}};
    xwrite::Frame arm{"arm", xwrite::Placement({0, 90, 0}, {0, 1, 0}), {}, {}};
    // push_back copies, so the hand must be hung on the arm before the arm goes into the root, and
    // the root must be complete before it goes into the model.
    arm.children.push_back({"hand", xwrite::Translation(0, 0, 5), {}, {}});
    root.children.push_back(arm);
    root.children.push_back({"leg", xwrite::Translation(0, -1, 0), {}, {}});
    model.frames.push_back(root);
    D3DObject* o = Load(PutModel("mesh\\obj\\tree.x", model));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->rootFrame, nullptr);
    EXPECT_EQ(o->name, "tree.x");
    // The name is the file name without its folders, and the search ignores case.
    EXPECT_EQ(D3DObject::FindByName("TREE.X"), o);
    // A model without animation sets gets no controller, so code using one must check for null.
    EXPECT_EQ(o->controller, nullptr);
    o->world = MatrixTranslation(10, 0, 0);
    // Each frame's own matrix is multiplied by its parent's combined one, and the top frame's by
    // the object's world matrix. A later change of world has no effect until this is called again.
    ASSERT_EQ(o->UpdateFrames(), kGfxOk);
    auto* r = o->rootFrame;
    auto* a = static_cast<D3DFrame*>(r->first_child);
    auto* h = static_cast<D3DFrame*>(a->first_child);
    // The leg hangs off the arm as its sibling, not off the root: a parent points at its first
    // child only, and the rest form a chain.
    auto* l = static_cast<D3DFrame*>(a->sibling);
    // The root lands at (11, 2, 3), the arm one higher at (11, 3, 3) and the leg one lower at (11,
    // 1, 3).
    const Matrix root_m = MatrixTranslation(1, 2, 3) * o->world;
    const Matrix arm_m = MatrixRotationY(1.5707964f) * MatrixTranslation(0, 1, 0) * root_m;
    ExpectMatrix(r->combined, root_m, "root");
    ExpectMatrix(a->combined, arm_m, "arm");
    ExpectMatrix(h->combined, MatrixTranslation(0, 0, 5) * arm_m, "hand");
    ExpectMatrix(l->combined, MatrixTranslation(0, -1, 0) * root_m, "leg");
    // The hand sits 5 along the arm's turned z: world x + 5.
    EXPECT_NEAR(h->combined.m[3][0], 16, 1e-5);
    EXPECT_NEAR(h->combined.m[3][1], 3, 1e-5);
    // Without skin, preparing sets the frame's matrix as the world transform.
    auto* body = static_cast<D3DMesh*>(r->mesh_container);
    ASSERT_EQ(o->PrepareMeshContainer(r, body), kGfxOk);
    ExpectMatrix(D3DApp()->world, root_m, "world transform");
}

// Everything a loaded object holds, as text, for comparing two loads.
std::string Describe(const D3DObject& o) {
    // Walks the tree with an explicit stack and writes matrices, counts, names and sets as text,
    // so that one string comparison covers the whole object. Matrix numbers are rounded to six
    // decimals by to_string, while vertices enter as a hash of their raw bytes and must match bit
    // for bit.
    std::string out;
    std::vector<const D3DFrame*> stack{o.rootFrame};
    while (!stack.empty()) {
        const D3DFrame* f = stack.back();
        stack.pop_back();
        // Missing children and siblings are pushed without a check and dropped here, as is the
        // root of an object that has no frames.
        if (!f) continue;
        out += std::string("frame ") + (f->name ? f->name : "-");
        for (int i = 0; i < 16; ++i) out += " " + std::to_string(f->transformation.m[i / 4][i % 4]);
        out += "\n";
        for (const XMeshContainer* c = f->mesh_container; c; c = c->next) {
            const auto* m = static_cast<const D3DMesh*>(c);
            XMesh* mesh = m->mesh_data.mesh;
            void* data = nullptr;
            mesh->LockVertexBuffer(kLockReadOnly, &data);
            std::string bytes(static_cast<char*>(data),
                              mesh->GetNumVertices() * mesh->GetNumBytesPerVertex());
            mesh->UnlockVertexBuffer();
            out += "mesh " + std::to_string(std::hash<std::string>()(bytes)) + " " +
                   std::to_string(mesh->GetNumFaces()) + " " + std::to_string(mesh->GetFVF()) +
                   " " + std::to_string(m->num_materials) + " bones " +
                   std::to_string(m->skin_info ? m->skin_info->GetNumBones() : 0) + "\n";
            for (const std::string& n : m->materialNames) out += "name " + n + "\n";
        }
        // The sibling goes on first so that the child comes off first: a branch is finished before
        // the next begins, and the order is the same for equal trees.
        stack.push_back(static_cast<const D3DFrame*>(f->sibling));
        stack.push_back(static_cast<const D3DFrame*>(f->first_child));
    }
    for (const std::string& s : o.setNames) out += "set " + s + "\n";
    if (o.eventTables)
        for (const auto& [set, table] : *o.eventTables)
            out += "events " + set + " " + std::to_string(table.playback) + " " +
                   std::to_string(table.count()) + "\n";
    for (int i = 0; i < 16; ++i) out += " " + std::to_string(o.fileTransform.m[i / 4][i % 4]);
    return out;
}

xwrite::Model SkinnedBar();

TEST_F(D3DObjectTest, TextAndBinaryFormsLoadToTheSameObject) {
    // The bar brings skin, bones and an animation set; a top-level material, an event and a
    // transform are added so that more kinds of data pass through both kinds of reader.
    xwrite::Model model = SkinnedBar();
    model.materials.push_back({"stone", {1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}, ""});
    model.events.push_back({"bend", 1, {{3, 7, 1}}});
    model.transform = xwrite::Transform{{2, 2, 2}, {10, 20, 30}, {1, 2, 3}};
    const std::string text = Describe(*Load(PutModel("text.x", model)));
    // Without these two checks the comparison below would also hold if each form lost the set or
    // the events alike.
    EXPECT_NE(text.find("set bend"), std::string::npos) << text;
    EXPECT_NE(text.find("events bend 1 1"), std::string::npos) << text;
    for (xwrite::Form form : {xwrite::Form::kBinary, xwrite::Form::kBinary64,
                              xwrite::Form::kTextCompressed, xwrite::Form::kBinaryCompressed}) {
        xwrite::Options o{form};
        // The 64-bit form also covers number lists broken into several pieces.
        o.splitLists = form == xwrite::Form::kBinary64;
        EXPECT_EQ(Describe(*Load(PutModel("other.x", model, o))), text) << static_cast<int>(form);
        // The object just loaded is the last in the list, while the text version stays loaded at
        // the front.
        D3D_ObjectList().back()->Release();
    }
}

TEST_F(D3DObjectTest, TheTransformTemplateTurnsAboutYThenXThenZ) {
    xwrite::Model model;
    model.frames.push_back({"f", xwrite::Identity(), {}, {}});
    model.transform = xwrite::Transform{{2, 3, 4}, {10, 20, 30}, {5, 6, 7}};
    // Degrees to radians, pi / 180: the file holds degrees, the matrix functions take radians.
    const float k = 0.017453292f;
    const Matrix expected = MatrixScaling(2, 3, 4) * MatrixRotationY(20 * k) *
                            MatrixRotationX(10 * k) * MatrixRotationZ(30 * k) *
                            MatrixTranslation(5, 6, 7);
    const Matrix yaw_pitch_roll = MatrixScaling(2, 3, 4) *
                                  MatrixRotationYawPitchRoll(20 * k, 10 * k, 30 * k) *
                                  MatrixTranslation(5, 6, 7);
    // The element is about 1.043 in the expected order and 0.985 in the usual yaw, pitch, roll
    // order, so the tolerance of 1e-5 used below separates the two clearly.
    EXPECT_GT(std::fabs(expected.m[0][1] - yaw_pitch_roll.m[0][1]), 0.01f);  // the orders differ
    // Every natural declaration, in both forms, under any template name.
    for (bool arrays : {false, true}) {
        for (xwrite::Form form : {xwrite::Form::kText, xwrite::Form::kBinary}) {
            xwrite::Options o{form};
            o.vectorsAsFloatArrays = arrays;
            // The name changes along with the vector layout, so the loader cannot depend on what
            // the template is called.
            o.transformTemplate = arrays ? "Placing" : "FrameTransformTemplate";
            D3DObject* obj = Load(PutModel("t.x", model, o));
            ExpectMatrix(obj->fileTransform, expected, arrays ? "float arrays" : "vectors");
            obj->Release();
        }
    }
}

TEST_F(D3DObjectTest, MaterialTexturesNamesAndModes) {
    const std::vector<uint8_t> png = WritePng(GradientPicture(4, 4));
    PutFile("mesh\\obj\\wall.png", png);
    PutFile("mesh\\obj\\@glow.png", png);
    PutFile("mesh\\tex\\up.png", png);
    PutFile("outside.png", png);
    xwrite::Mesh m = Box("walls", {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1});
    auto material = [](const std::string& texture) {
        return xwrite::Material{"", {1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}, texture};
    };
    m.materials = {material("wall#brick.png"),
                   material("#moss.png"),
                   material("@glow.png"),
                   material("@missing.png"),
                   material("wall.png"),
                   material("..\\tex\\up.png"),
                   material("..\\..\\..\\..\\..\\..\\..\\..\\outside.png")};
    // The seventh material is used by no face, yet it is still loaded and counted.
    m.faceMaterials = {0, 1, 2, 3, 4, 5};
    xwrite::Model model;
    model.frames.push_back({"f", xwrite::Identity(), {m}, {}});
    D3DObject* o = Load(PutModel("mesh\\obj\\walls.x", model));
    auto* c = static_cast<D3DMesh*>(o->rootFrame->mesh_container);
    ASSERT_EQ(c->num_materials, 7u);
    EXPECT_EQ(c->materialNames, (std::vector<std::string>{"brick", "moss", "", "", "", "", ""}));
    ASSERT_NE(c->textures[0], nullptr);
    EXPECT_STREQ(c->textures[0]->name, "wall.png");
    EXPECT_EQ(c->textures[4], c->textures[0]);  // shared by path
    // Materials 0 and 4 hold one reference each to the same texture.
    EXPECT_EQ(c->textures[0]->refCount, 2);
    EXPECT_EQ(c->textures[1], nullptr);
    ASSERT_NE(c->textures[2], nullptr);
    // A missing picture does not fail the load; the slot stays null, and drawing must allow for
    // that.
    EXPECT_EQ(c->textures[3], nullptr);
    ASSERT_NE(c->textures[5], nullptr);  // up and out of the folder, still in the game tree
    EXPECT_EQ(c->textures[6], nullptr);  // beyond the game tree
    EXPECT_NE(vorn_test::ReadLog().find("refused a texture outside the data tree"),
              std::string::npos);
    // Mode 2 for a texture loaded from a name beginning with "@"; a failed one stays 1.
    EXPECT_EQ(c->materialModes, (std::vector<int32_t>{1, 1, 2, 1, 1, 1, 1}));
    // Copies of the materials: ambient is the diffuse colour, no texture name kept.
    EXPECT_FLOAT_EQ(c->materials[0].material.ambient.r, 1);
    EXPECT_TRUE(c->materials[0].texture_filename.empty());
    // Both a null list and one of the wrong length, two names for seven materials, are refused
    // with the same code, and the old names stay in place.
    EXPECT_EQ(c->SetMaterialNames(nullptr), kGfxOutOfMemory);
    std::vector<std::string> two{"a", "b"};
    EXPECT_EQ(c->SetMaterialNames(&two), kGfxOutOfMemory);
    EXPECT_EQ(c->materialNames[0], "brick");
}

TEST_F(D3DObjectTest, TopLevelMaterialNamesApplyByPositionWhenTheyCountAlike) {
    // With three top-level materials the count equals the mesh's, so their names win. With two it
    // does not, no partial match is made, and the names x, y and z from the texture entries
    // remain.
    for (int top_level : {3, 2}) {
        xwrite::Model model;
        const char* names[] = {"first", "second", "third"};
        for (int i = 0; i < top_level; ++i)
            model.materials.push_back({names[i], {1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}, ""});
        xwrite::Mesh m = Box("b", {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1});
        m.materials = {{"", {1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}, "#x.png"},
                       {"", {1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}, "#y.png"},
                       {"", {1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}, "#z.png"}};
        // Each material covers two of the six faces, so all three are in use.
        m.faceMaterials = {0, 1, 2, 0, 1, 2};
        model.frames.push_back({"f", xwrite::Identity(), {m}, {}});
        D3DObject* o = Load(PutModel("named.x", model));
        auto* c = static_cast<D3DMesh*>(o->rootFrame->mesh_container);
        EXPECT_EQ(c->materialNames, top_level == 3
                                        ? (std::vector<std::string>{"first", "second", "third"})
                                        : (std::vector<std::string>{"x", "y", "z"}));
        o->Release();
    }
}

// A bar of two boxes: "lower" from y 0 to 2 on the bone of that name, "upper" from 2 to 4 on
// its own bone, whose bottom corners follow both bones by half. The set "bend" holds the
// upper bone turned a quarter clockwise about z.
xwrite::Model SkinnedBar() {
    xwrite::Mesh lower = Box("", {0, 1, 0}, {0.5f, 1, 0.5f}, {0.9f, 0.6f, 0.2f, 1});
    xwrite::Mesh upper = Box("", {0, 3, 0}, {0.5f, 1, 0.5f}, {0.2f, 0.6f, 0.9f, 1});
    // The bar starts as the lower box, so corners 0 to 7 and the six normals are already there.
    xwrite::Mesh bar = lower;
    bar.name = "bar";
    for (const auto& p : upper.positions) bar.positions.push_back(p);
    for (auto f : upper.faces) {
        // The upper box's corners follow the 8 lower ones, so its corner 0 becomes 8. The normal
        // indices below are not shifted, because both boxes use the same six directions and the
        // bar keeps one set of them.
        for (uint32_t& v : f) v += 8;
        bar.faces.push_back(f);
    }
    for (auto f : upper.normalFaces) bar.normalFaces.push_back(f);
    bar.materials.push_back(upper.materials[0]);
    // With two materials the single entry per box no longer does, so all twelve faces are listed.
    bar.faceMaterials = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    xwrite::SkinWeights l{"lower", {}, {}, xwrite::Identity()};
    // The offset takes a vertex from mesh space into the bone's space. The upper bone rests at (0,
    // 2, 0), so moving by -2 cancels it and the resting pose reproduces the mesh as built.
    xwrite::SkinWeights u{"upper", {}, {}, xwrite::Translation(0, -2, 0)};
    for (uint32_t v = 0; v < 8; ++v) {
        l.vertices.push_back(v);
        l.weights.push_back(1);
    }
    for (uint32_t v = 8; v < 16; ++v) {
        // Bit 2 of a corner number means the top in y, so 8, 9, 12 and 13 are the bottom corners.
        // They get 0.5 from each bone, which keeps every vertex's weights at a sum of 1.
        const bool bottom = !((v - 8) & 2);
        u.vertices.push_back(v);
        u.weights.push_back(bottom ? 0.5f : 1);
        if (bottom) {
            l.vertices.push_back(v);
            l.weights.push_back(0.5f);
        }
    }
    bar.skin = {l, u};
    xwrite::Frame root{"root", xwrite::Identity(), {bar}, {}};
    xwrite::Frame lower_bone{"lower", xwrite::Identity(), {}, {}};
    // The upper bone is a child of the lower one, and its offset of 2 puts the joint where the
    // boxes meet.
    lower_bone.children.push_back({"upper", xwrite::Translation(0, 2, 0), {}, {}});
    root.children.push_back(lower_bone);
    xwrite::Model model;
    model.ticksPerSecond = kTicks;
    model.frames.push_back(root);
    const float quarter = -1.5707964f;
    // Both rotation keys are equal, so the pose is the same at whatever time it is sampled. The
    // position keys repeat the bone's resting offset, which keeps the joint at height 2 while the
    // bone is turned.
    model.sets.push_back(
        {"bend",
         {{"upper",
           {{xwrite::kKeyRotation, {Rotation(0, quarter), Rotation(kTicks, quarter)}},
            {xwrite::kKeyPosition, {{0, {0, 2, 0}}, {kTicks, {0, 2, 0}}}}}}}});
    return model;
}

TEST_F(D3DObjectTest, ASkinnedPoseIsSkinnedInSoftwareAndDrawn) {
    D3DObject* o = Load(PutModel("bar.x", SkinnedBar()));
    auto* c = static_cast<D3DMesh*>(o->rootFrame->mesh_container);
    ASSERT_NE(c->skin_info, nullptr);
    EXPECT_EQ(c->skin_info->GetNumBones(), 2u);
    EXPECT_EQ(o->boneCapacity, 2u);
    ASSERT_EQ(c->boneMatrixPointers.size(), 2u);
    // Skinning reads the bind pose and writes to the drawn mesh. If they were one mesh, each draw
    // would deform the result of the last.
    EXPECT_NE(c->bindPoseMesh, c->mesh_data.mesh);
    EXPECT_EQ(c->mesh_data.mesh->GetOptions(), kMeshManaged);
    EXPECT_EQ(c->attributeCount, 2u);
    // The u selects the overload that takes an index; a plain 0 could also be a null name.
    ASSERT_EQ(o->SetAnimation(0u, 0), kGfxOk);
    ASSERT_EQ(o->UpdateAnimation(0.25), kGfxOk);
    o->world = MatrixTranslation(0.5f, 0, 0);
    ASSERT_EQ(o->UpdateFrames(), kGfxOk);
    Begin3D();
    ASSERT_EQ(o->DrawMeshes(), kGfxOk);
    // The bone matrices already include the object's world matrix, so skinned vertices come out in
    // world space. Any other world transform would move them twice.
    ExpectMatrix(D3DApp()->world, MatrixIdentity(), "skinned world transform");

    // The upper top corner (0.5, 4, 0.5) turned about the joint: (2.5, 1.5, 0.5), moved by
    // the world; a bottom corner of the upper box halfway between both bones.
    struct V {
        Vec3 p, n;
    };
    void* data = nullptr;
    XMesh* skinned = c->mesh_data.mesh;
    ASSERT_EQ(skinned->LockVertexBuffer(kLockReadOnly, &data), kGfxOk);
    // The struct mirrors the vertex layout, a position and then a normal, and indexing depends on
    // that. Vertices 9 and 15 are expected to keep the corner numbers of the model.
    const V* v = static_cast<const V*>(data);
    // Seen from the joint the corner is (0.5, 2). A quarter turn clockwise makes it (2, -0.5),
    // adding the joint's height gives (2, 1.5), and the world adds 0.5 to x.
    EXPECT_NEAR(v[15].p.x, 2.5f, 1e-5);
    EXPECT_NEAR(v[15].p.y, 1.5f, 1e-5);
    EXPECT_NEAR(v[9].p.x, 0.5f + 0.25f, 1e-5);  // (0.5, 2, -0.5): halfway to (0, 1.5)
    // The lower bone leaves the corner at y = 2 and the upper one takes it to 1.5; half of each is
    // 1.75.
    EXPECT_NEAR(v[9].p.y, 1.75f, 1e-5);
    skinned->UnlockVertexBuffer();
    EXPECT_TRUE(vorn_test::MatchesGolden(
        Frame(), std::string(VORN_FOUNDATION_GOLDEN) + "/skinned_bar.png", 4, 12));
}

// The walk draws every container of every frame material by material, with the material
// and texture set before the owner's hook; the hook can skip a subset.
TEST_F(D3DObjectTest, TheDrawingWalkDrawsEveryMaterialOfEveryFrame) {
    PutFile("mesh\\obj\\wall.png", WritePng(GradientPicture(4, 4)));
    xwrite::Mesh two = Box("two", {0, 2, 0}, {1, 1, 1}, {0, 1, 0, 1});
    two.materials.push_back({"", {0, 0, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}, "wall.png"});
    // Two faces use the plain material and four the textured one, which makes two subsets in one
    // mesh.
    two.faceMaterials = {0, 0, 1, 1, 1, 1};
    xwrite::Model model;
    xwrite::Frame root{
        "root", xwrite::Identity(), {Box("one", {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1})}, {}};
    root.children.push_back({"top", xwrite::Translation(2, 0, 0), {two}, {}});
    model.frames.push_back(root);
    // A second frame at the top level becomes the root's sibling, so a walk that followed children
    // alone would miss it.
    model.frames.push_back({"side",
                            xwrite::Translation(-2, 0, 0),
                            {Box("three", {0, 0, 0}, {1, 1, 1}, {1, 1, 0, 1})},
                            {}});
    D3DObject* o = Load(PutModel("mesh\\obj\\walk.x", model));
    ASSERT_NE(o, nullptr);
    auto* top = static_cast<D3DMesh*>(o->rootFrame->first_child->mesh_container);
    ASSERT_EQ(top->textures.size(), 2u);
    EXPECT_NE(top->textures[1], nullptr);
    ASSERT_EQ(o->UpdateFrames(), kGfxOk);
    Begin3D();
    // Taken after the clear and before any drawing, as the picture to compare with.
    const vorn_test::Picture empty = Frame();

    std::vector<std::string> seen;
    // The hook runs before each subset is drawn, so what it reads from the device is what the draw
    // would use.
    auto record = [&](D3DFrame* f, D3DMesh* c, uint32_t i) {
        GfxMaterial m;
        device->GetMaterial(&m);
        EXPECT_FLOAT_EQ(m.diffuse.b, c->materials[i].material.diffuse.b) << c->name << i;
        GfxBaseTexture* t = nullptr;
        device->GetTexture(0, &t);
        // An untextured material must leave the stage empty; otherwise it would be drawn with the
        // texture of the subset before it.
        EXPECT_EQ(t != nullptr, c->textures[i] != nullptr) << c->name << i;
        // GetTexture added a reference for the caller.
        if (t) t->Release();
        ExpectMatrix(D3DApp()->world, f->combined, c->name);
        seen.push_back(std::string(f->name) + "/" + c->name + "/" + std::to_string(i));
        // Returning false tells the walk to leave the subset out.
        return false;
    };
    ASSERT_EQ(o->DrawMeshes(record), kGfxOk);
    // A frame's children come before its siblings, and a mesh's materials in ascending order.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"root/one/0", "top/two/0", "top/two/1", "side/three/0"}));
    EXPECT_EQ(Frame().argb, empty.argb);  // every subset skipped
    // With no hook every subset is drawn, which shows that the unchanged picture above came from
    // the hook and not from a walk that draws nothing.
    ASSERT_EQ(o->DrawMeshes(), kGfxOk);
    EXPECT_NE(Frame().argb, empty.argb);
}

TEST_F(D3DObjectTest, TwoSetsCrossFadeOnTwoTracks) {
    xwrite::Model model;
    model.frames.push_back(
        {"root", xwrite::Identity(), {Box("b", {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1})}, {}});
    // The bone starts at the origin and its parent stands still, so its combined position is the
    // animated one alone.
    model.frames[0].children.push_back({"bone", xwrite::Identity(), {}, {}});
    model.sets.push_back(Move("walk", "bone", {10, 0, 0}));
    model.sets.push_back(Move("jump", "bone", {0, 10, 0}));
    D3DObject* o = Load(PutModel("fade.x", model));
    ASSERT_NE(o->controller, nullptr);
    EXPECT_EQ(o->setNames, (std::vector<std::string>{"walk", "jump"}));
    EXPECT_EQ(o->FindAnimation("JUMP"), 1);
    EXPECT_EQ(o->FindAnimation("run"), -1);
    auto* bone = static_cast<D3DFrame*>(o->rootFrame->first_child);
    // Half a second into a fade of one, walk has slowed from full speed and advanced 0.5 - 0.125 =
    // 0.375, reaching 8.75 at weight 0.5. Jump runs at full speed and weight 1 and stands at 5.
    // The means are 8.75 * 0.5 / 1.5 for x and 5 / 1.5 for y. A quarter second later walk is at
    // 9.6875 with weight 0.25.
    struct Step {
        const char* start;  // a set to start before the step, with its transition
        double transition, seconds;
        float x, y;
    };
    // See the fade's arithmetic: the track left behind slows to 0 and fades out linearly
    // over the transition; the poses are the weighted means of both tracks.
    const Step steps[] = {
        {"walk", 0, 0.5, 5, 0},
        {"jump", 1, 0.5, 8.75f * 0.5f / 1.5f, 5 / 1.5f},
        {nullptr, 0, 0.25, 9.6875f * 0.25f / 1.25f, 7.5f / 1.25f},
        {nullptr, 0, 0.5, 0, 2.5f},
        {"walk", 0.5, 0.25, 0.3125f, 2.1875f},
    };
    // After the fourth step jump has run 1.25 s and looped to 2.5. The last fade takes 0.5 s, and
    // walk returns on a track that had faded to zero, so its speed and weight rise from there:
    // 0.0625 s gives x = 0.625 at weight 0.5. Jump, slowing, reaches 4.375, also at 0.5. Half of
    // each gives 0.3125 and 2.1875.
    for (const Step& s : steps) {
        if (s.start) {
            ASSERT_EQ(o->SetAnimation(s.start, s.transition), kGfxOk) << s.start;
        }
        ASSERT_EQ(o->UpdateAnimation(s.seconds), kGfxOk);
        // UpdateAnimation changes only the frames' own matrices; the combined ones read below are
        // made here.
        o->UpdateFrames();
        EXPECT_NEAR(bone->combined.m[3][0], s.x, 1e-4) << o->time;
        EXPECT_NEAR(bone->combined.m[3][1], s.y, 1e-4) << o->time;
    }
    // Each start moves to the other of the two tracks. The three starts used 1, 0 and 1, which
    // leaves walk on track 1 and jump stopped on 0.
    EXPECT_EQ(o->currentTrack, 1);
    EXPECT_EQ(o->trackPlaying[1], 1);
    EXPECT_EQ(o->trackPlaying[0], 0);
    // A name no set has: E_FAIL, logged, the tracks as they were.
    ResetLogState();
    EXPECT_EQ(o->SetAnimation("run", 1), kGfxFail);
    EXPECT_NE(vorn_test::ReadLog().find("D3DObject::SetAnimation: E_FAIL"), std::string::npos);
    EXPECT_EQ(o->currentTrack, 1);
}

// Collects callbacks as text lines. Its address is passed as the callback value and turned back
// into a pointer in the static function, so a log must stay alive while its object is being
// updated.
class EventLog {
  public:
    static void Callback(D3DObject* object, const char* set, const AnimationEvent* event,
                         uintptr_t value) {
        auto* log = reinterpret_cast<EventLog*>(value);
        // A null event means that the set has ended and is written as "end". The time is the
        // object's running time, not the position in the set, and a call from an object other than
        // the expected one is marked.
        log->calls.push_back(std::string(set) + " " +
                             (event
                                  ? std::to_string(event->kind) + ":" + std::to_string(event->value)
                                  : std::string("end")) +
                             " at " + std::to_string(object->time) +
                             (object == log->expected ? "" : " (another object)"));
    }
    std::vector<std::string> calls;
    D3DObject* expected = nullptr;
};

TEST_F(D3DObjectTest, EventsPlaySoundsAndCallBackAtTheirTimes) {
    platform::SetAudioPulledOutput(true);
    ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    // 4410 samples at 44100 Hz make a tenth of a second of sound.
    std::vector<int16_t> samples(4410, 5000);
    vorn_test::WriteGameFile(
        "sound\\se001.wav", BuildWave(platform::MakePcmFormat(1, 44100, 16), SampleBytes(samples)));
    xwrite::Model model;
    model.frames.push_back({"root", xwrite::Identity(), {}, {}});
    model.frames[0].children.push_back({"bone", xwrite::Identity(), {}, {}});
    model.sets.push_back(Move("walk", "bone", {10, 0, 0}));
    model.sets.push_back(Move("wave", "bone", {0, 10, 0}));
    // Frame 15 of 30 is half the second; frame 30 is past the last one and goes, with the
    // event after it; sound 9 does not exist and reaches the callback.
    model.events.push_back(
        {"walk",
         1,
         {{15, kEventSound, 1}, {20, 7, 99}, {24, kEventSound, 9}, {30, 7, 1}, {3, 7, 2}}});
    model.events.push_back({"walk", 0, {{1, 7, 5}}});  // a second table of one set: ignored
    ResetLogState();
    D3DObject* o = Load(PutModel("events.x", model, {xwrite::Form::kBinary}));
    EXPECT_NE(vorn_test::ReadLog().find("D3DObject::Load: invalid key-frame. \"walk\" 30"),
              std::string::npos)
        << vorn_test::ReadLog();
    ASSERT_TRUE(o->eventTables);
    const EventTable& table = o->eventTables->at("walk");
    EXPECT_EQ(table.playback, 1u);
    // The count still includes the two events cut off at frame 30: it gives the size of the table,
    // not how many will fire.
    ASSERT_EQ(table.count(), 5u);
    // Loading replaces the sound number in the event's value with a pointer to the sound, or with
    // 0 when the file is missing.
    auto* sound = reinterpret_cast<DSSound*>(table.events[0].event.value);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(table.events[2].event.value, 0u);  // se009 is missing

    EventLog log;
    log.expected = o;
    o->eventCallback = EventLog::Callback;
    o->eventCallbackValue = reinterpret_cast<uintptr_t>(&log);
    // No track is playing after the load: nothing is handled.
    o->UpdateAnimation(0.75);
    EXPECT_TRUE(log.calls.empty());
    ASSERT_EQ(o->SetAnimation("walk", 0), kGfxOk);
    auto* bone = static_cast<D3DFrame*>(o->rootFrame->first_child);
    uint32_t status = 0;
    for (int step = 0; step < 10; ++step) {
        o->UpdateAnimation(0.125);
        // Step 3 ends exactly on frame 15 at 0.5 s. An event on the end of a step belongs to the
        // next step, so it cannot fire in both; step 4 starts the sound.
        if (step == 3) {  // the step from 0.375 to 0.5 s has not reached frame 15 yet
            sound->buffer->GetStatus(&status);
            EXPECT_EQ(status & kStatusPlaying, 0u);
        }
        if (step == 4) {
            sound->buffer->GetStatus(&status);
            EXPECT_NE(status & kStatusPlaying, 0u);
        }
    }
    o->UpdateFrames();
    // Played once: the closing key stopped the track at the end, where it stays.
    EXPECT_EQ(o->trackPlaying[o->currentTrack], 0);
    EXPECT_NEAR(bone->combined.m[3][0], 10, 1e-4);
    // Frame 20 lies at 0.667 s and is passed by the step ending at 0.75, which is 1.5 on the
    // object's clock. Frame 24 at 0.8 is passed at 0.875, or 1.625. The end at 1.0 is handled one
    // step later, at 1.125, or 1.875. Sound 1 was found and played, so it makes no call.
    const std::vector<std::string> expected = {"walk 7:99 at 1.500000", "walk 0:0 at 1.625000",
                                               "walk end at 1.875000"};
    EXPECT_EQ(log.calls, expected);

    // A duplicate handles events with its own tables, also once the original is gone.
    D3DObject* copy = o->Duplicate(false);
    ASSERT_NE(copy, nullptr);
    // The copy holds its own reference to the sound, so releasing the original below leaves it in
    // existence.
    EXPECT_EQ(sound->refCount, 2);
    EventLog copy_log;
    copy_log.expected = copy;
    // Only the value is replaced; the callback function itself came over with the duplicate.
    copy->eventCallbackValue = reinterpret_cast<uintptr_t>(&copy_log);
    o->Release();
    EXPECT_EQ(sound->refCount, 1);
    ASSERT_EQ(copy->SetAnimation("walk", 0), kGfxOk);
    copy->UpdateAnimation(0.7);
    // The copy took over the clock at 0.75 + 10 * 0.125 = 2.0 and adds 0.7. Its set starts afresh,
    // so frame 20 at 0.667 s is passed again.
    EXPECT_EQ(copy_log.calls, std::vector<std::string>{"walk 7:99 at 2.700000"});
}

// The key-frame count of a set comes from its animation of the set's own number, else from
// its first; matrix keys count as keys. Without a ticks line a second has 4800 ticks.
TEST_F(D3DObjectTest, EventFramesCountTheKeysOfOneAnimation) {
    xwrite::Model model;
    model.frames.push_back({"root", xwrite::Identity(), {}, {}});
    model.frames[0].children.push_back({"a", xwrite::Identity(), {}, {}});
    model.frames[0].children.push_back({"b", xwrite::Identity(), {}, {}});
    // Spreads the keys evenly over one second, the last on tick 4800. The divisor is count - 1, so
    // at least two keys are needed.
    auto keys = [](uint32_t type, uint32_t count, size_t values) {
        xwrite::AnimationKey k{type, {}};
        for (uint32_t i = 0; i < count; ++i) {
            xwrite::Key key{kTicks * i / (count - 1), std::vector<float>(values, 0)};
            // A matrix key needs all 16 numbers. This is an identity with i as its x translation
            // in the last row, matching the position keys, which have i in x.
            if (type == xwrite::kKeyMatrix)
                key.values = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(i), 0, 0, 1};
            else
                key.values[0] = static_cast<float>(i);
            k.keys.push_back(key);
        }
        return k;
    };
    // Set 0 has two animations: its own number's (a) has 3 keys. Set 1 has one animation of 4
    // matrix keys: fewer animations than its number, so the first one counts.
    model.sets.push_back(
        {"first",
         {{"a", {keys(xwrite::kKeyPosition, 3, 3)}}, {"b", {keys(xwrite::kKeyPosition, 9, 3)}}}});
    model.sets.push_back({"second", {{"b", {keys(xwrite::kKeyMatrix, 4, 16)}}}});
    // Set 0 has 3 frames and set 1 has 4, numbered from 0, so frame 2 and frame 3 are the last
    // that fit. The second event of each table is one too far and must be dropped with a log line.
    // Had the 9 keys of "b" been counted, frame 3 would have been kept.
    model.events.push_back({"first", 0, {{2, 7, 1}, {3, 7, 2}}});
    model.events.push_back({"second", 0, {{3, 7, 3}, {4, 7, 4}}});
    ResetLogState();
    D3DObject* o = Load(PutModel("k.x", model));
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("invalid key-frame. \"first\" 3"), std::string::npos) << log;
    EXPECT_NE(log.find("invalid key-frame. \"second\" 4"), std::string::npos) << log;
    EventLog events;
    events.expected = o;
    o->eventCallback = EventLog::Callback;
    o->eventCallbackValue = reinterpret_cast<uintptr_t>(&events);
    // Frame 2 of 3 keys of a one-second set: at 2/3 s; frame 3 of 4: at 3/4 s.
    ASSERT_EQ(o->SetAnimation(0u, 0), kGfxOk);
    // The time of a frame is its number divided by the key count, so frame 2 is due at 0.667 s
    // although the third key itself lies at the end. 0.65 stops just short of it and 0.70 is past
    // it.
    o->UpdateAnimation(0.65);
    EXPECT_TRUE(events.calls.empty());
    o->UpdateAnimation(0.05);
    EXPECT_EQ(events.calls, std::vector<std::string>{"first 7:1 at 0.700000"});
    ASSERT_EQ(o->SetAnimation(1u, 0), kGfxOk);
    events.calls.clear();
    // The new set starts at 0, so 0.7 is before frame 3 at 0.75 and 0.8 is after it. The logged
    // 1.5 is the object's clock, 0.7 from the first set plus 0.8.
    o->UpdateAnimation(0.7);
    EXPECT_TRUE(events.calls.empty());
    o->UpdateAnimation(0.1);
    EXPECT_EQ(events.calls, std::vector<std::string>{"second 7:3 at 1.500000"});
}

TEST_F(D3DObjectTest, DuplicatesShareMeshesAndTexturesButNotFrames) {
    const std::vector<uint8_t> png = WritePng(GradientPicture(4, 4));
    PutFile("wall.png", png);
    xwrite::Model model = SkinnedBar();
    model.frames[0].meshes[0].materials[0].texture = "wall.png";
    D3DObject* o = Load(PutModel("dup.x", model));
    auto* c = static_cast<D3DMesh*>(o->rootFrame->mesh_container);
    // Owner data is set on the original first, so the two duplicates can show what the flag
    // decides: the container's data and ownerValue pass only with true, while ownerWords pass with
    // false as well.
    c->ownerData = std::make_shared<int>(7);
    c->extraTextures.resize(2);
    o->ownerValue = 42;
    o->ownerWords[0] = 9;
    D3DObject* plain = o->Duplicate(false);
    D3DObject* shared = o->Duplicate(true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(shared, nullptr);
    auto* pc = static_cast<D3DMesh*>(plain->rootFrame->mesh_container);
    auto* sc = static_cast<D3DMesh*>(shared->rootFrame->mesh_container);
    EXPECT_NE(plain->rootFrame, o->rootFrame);
    EXPECT_NE(pc, c);
    EXPECT_EQ(pc->mesh_data.mesh, c->mesh_data.mesh);
    // One reference for each of the three containers. The vertices exist once, so writing to this
    // mesh through one object is seen by the others.
    EXPECT_EQ(c->mesh_data.mesh->RefCount(), 3u);
    EXPECT_EQ(pc->bindPoseMesh, c->bindPoseMesh);
    EXPECT_EQ(pc->skin_info, c->skin_info);
    EXPECT_EQ(pc->textures[0], c->textures[0]);
    EXPECT_EQ(c->textures[0]->refCount, 3);
    // A controller of its own lets a duplicate stand at another point of the same set.
    EXPECT_NE(plain->controller, o->controller);
    EXPECT_EQ(plain->setNames, o->setNames);
    EXPECT_EQ(pc->ownerData, nullptr);
    EXPECT_EQ(sc->ownerData, c->ownerData);
    EXPECT_EQ(plain->ownerValue, 0u);
    EXPECT_EQ(shared->ownerValue, 42u);
    EXPECT_EQ(plain->ownerWords[0], 9u);
    // The copy's bones are its own frames.
    EXPECT_EQ(pc->boneMatrixPointers[1],
              &static_cast<D3DFrame*>(FrameFind(plain->rootFrame, "upper"))->combined);
    // Each plays on its own.
    plain->SetAnimation(0u, 0);
    plain->UpdateAnimation(0.1);
    plain->UpdateFrames();
    o->UpdateFrames();
    EXPECT_NE(static_cast<D3DFrame*>(FrameFind(plain->rootFrame, "upper"))->combined,
              static_cast<D3DFrame*>(FrameFind(o->rootFrame, "upper"))->combined);
    // The list counts containers, not the one mesh they share.
    EXPECT_EQ(D3D_MeshList().size(), 3u);
    o->Release();
    // The original's reference is gone and the two duplicates keep theirs. The owner data likewise
    // lives on through the shared pointer of the container that took it.
    EXPECT_EQ(pc->textures[0]->refCount, 2);
    EXPECT_EQ(*std::static_pointer_cast<int>(sc->ownerData), 7);
}

TEST_F(D3DObjectTest, DefaultPoolMeshesComeBackAfterAReset) {
    D3DObject* o = Load(PutModel("reset.x", SkinnedBar()), 0);
    auto* c = static_cast<D3DMesh*>(o->rootFrame->mesh_container);
    // Buffers in the DEFAULT pool are lost on a device reset, so both the bind pose and the
    // skinned copy have to be made again.
    EXPECT_TRUE(c->bindPoseMesh->HoldsDefaultBuffers());
    ASSERT_EQ(o->SetAnimation(0u, 0), kGfxOk);
    o->UpdateAnimation(0.25);
    o->UpdateFrames();
    Begin3D();
    ASSERT_EQ(o->DrawMeshes(), kGfxOk);
    const vorn_test::Picture before = Frame();
    // A scene may not be open across a reset.
    device->EndScene();
    device->ForceDeviceLoss(true);
    // The first attempt fails while the device is still lost. The meshes must survive it in a form
    // from which the second attempt can restore them.
    EXPECT_EQ(D3DApp()->Reset(nullptr), kGfxDeviceLost);
    device->ForceDeviceLoss(false);
    ASSERT_EQ(D3DApp()->Reset(nullptr), kGfxOk);
    device->BeginScene();
    // A reset puts the device's states back to their defaults, so light, camera and render states
    // are needed again. The animation and the frames are not updated: the pose lives in the object
    // and the picture must come out equal, pixel for pixel.
    Begin3D();
    ASSERT_EQ(o->DrawMeshes(), kGfxOk);
    EXPECT_EQ(Frame().argb, before.argb);
}

TEST_F(D3DObjectTest, TheReportListsMeshesObjectsAndFrameTrees) {
    xwrite::Model model;
    xwrite::Frame root{
        "root", xwrite::Identity(), {Box("body", {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1})}, {}};
    xwrite::Frame a{"a", xwrite::Identity(), {}, {}};
    a.children.push_back({"a1", xwrite::Identity(), {}, {}});
    root.children.push_back(a);
    root.children.push_back({"b", xwrite::Identity(), {}, {}});
    model.frames.push_back(root);
    // A frame with an empty name at the top level tests both the "(no name)" entry and a second
    // trunk beside the root.
    model.frames.push_back({"", xwrite::Identity(), {}, {}});
    model.sets.push_back(Move("walk", "b", {1, 0, 0}));
    Load(PutModel("report.x", model));
    // The log is emptied after the load so that it holds the report alone.
    ResetLogState();
    D3D_ReportResources(kReportMeshes | kReportFrameTrees);
    const std::string log = vorn_test::ReadLog();
    // The box's 6 quads become 12 triangles, and its 8 corners 24 vertices through their three
    // normals. In the trees a further bar marks each level, which puts a1 under a, and b back
    // beside a.
    for (const char* line :
         {"\nMesh Count: 1\r\n",
          "Ptr        Ref   Type       Faces   Vertices   Material   Option       Name\r\n",
          "     1   Mesh          12         24          1   0x00000220   body\r\n",
          "\nFrame Count: 1\r\n", "   1   report.x                            1\r\n",
          "\r\n                 |-root\r\n                 | |-a\r\n"
          "                 | | |-a1\r\n                 | |-b\r\n"
          "                 |-(no name)\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(D3DObjectTest, BadFilesAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::string file;
        GfxResult result;
        const char* reason;
    };
    xwrite::Model broken_face;
    xwrite::Mesh box = Box("b", {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1});
    // The box has corners 0 to 7, so 8 is the first index out of range.
    box.faces[1][2] = 8;
    broken_face.frames.push_back({"f", xwrite::Identity(), {box}, {}});
    xwrite::Model no_bone = SkinnedBar();
    no_bone.frames[0].children.clear();
    // The set moves a bone that was just removed, so it goes as well and the skin's missing frame
    // is left as the reason for refusal.
    no_bone.sets.clear();
    const Case cases[] = {
        {"a face beyond the vertices", AsString(xwrite::WriteModel(broken_face)),
         kD3DXErrInvalidData, "bad.x: Mesh \"b\" (line "},
        {"no X file", "not an X file at all", kD3DXErrInvalidData, "bad.x: no X-file head"},
        {"a bone without its frame", AsString(xwrite::WriteModel(no_bone)), kGfxFail,
         "bad.x: bone \"lower\" has no frame"},
    };
    for (const Case& c : cases) {
        ResetLogState();
        vorn_test::WriteGameFile("bad.x", c.file);
        D3DObject* o = nullptr;
        EXPECT_EQ(D3D_LoadObject(vorn_test::GamePath("bad.x").c_str(), &o, kMeshManaged), c.result)
            << c.name;
        ASSERT_NE(o, nullptr) << c.name;  // handed out also on failure
        const std::string log = vorn_test::ReadLog();
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find(std::string("D3DObject::Load: ") + D3D_ResultName(c.result)),
                  std::string::npos)
            << c.name;
        // A failed load still gives the caller an object to release. A caller who forgets it
        // leaves it in the global list.
        o->Release();
    }
    D3DObject* o = nullptr;
    // A file that does not exist also hands out an object, with the general failure code.
    EXPECT_EQ(D3D_LoadObject(vorn_test::GamePath("missing.x").c_str(), &o, kMeshManaged), kGfxFail);
    o->Release();
}

// An event table whose count is larger than its data uses the events the data holds.
TEST_F(D3DObjectTest, EventTablesAreCheckedAgainstTheirData) {
    // The table claims 3 events and gives 7 numbers. An event takes three, its frame, kind and
    // value, so 7 / 3 = 2 whole events are kept and the lone 9 is left over.
    const std::string text =
        "xof 0303txt 0032\n"
        "template AnimationEventTemplate {\n <46787183-A277-4CCB-B4FB-FA4ECA5676F6>\n"
        " STRING Name; DWORD Playback; DWORD Events; DWORD Count; array DWORD Data[Count];\n}\n"
        "AnimationEventTemplate { \"walk\"; 0; 3; 7; 1,7,2, 4,7,5, 9; }\n"
        "Frame bone { }\n";
    vorn_test::WriteGameFile("ev.x", text);
    ResetLogState();
    // The mismatch is logged but does not fail the load, and the table is kept although the file
    // has no set named "walk".
    D3DObject* o = Load(vorn_test::GamePath("ev.x"));
    ASSERT_TRUE(o->eventTables);
    EXPECT_EQ(o->eventTables->at("walk").count(), 2u);
    EXPECT_NE(vorn_test::ReadLog().find("counts 3 events and holds 7 values; 2 events are used"),
              std::string::npos)
        << vorn_test::ReadLog();
}

}  // namespace

namespace {

// The models of the sample game, as the build made them: each loads without a complaint in
// the log, its textures and event sounds found beside it, with the sets the battle plays.
TEST_F(D3DObjectTest, TheSampleModelsLoadWithoutComplaint) {
    platform::SetAudioPulledOutput(true);
    ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    const std::string from = VORN_SAMPLE_GAME_DIR;
    for (const char* file :
         {"mesh/map/test01.x", "mesh/map/test01way.x", "mesh/map/test01_grass.png",
          "mesh/map/test01_stone.png", "mesh/map/test01_water.png", "mesh/obj/player.x",
          "mesh/enemy/zako.x", "sound/se010.wav", "sound/se011.wav"}) {
        const std::string bytes = vorn_test::ReadFile(from + "/" + file);
        // Stops at once when a sample is missing; an empty file would otherwise show up later as a
        // puzzling load error.
        ASSERT_FALSE(bytes.empty()) << file;
        std::string internal = file;
        // The list uses forward slashes to read from the build folder, while names in the game
        // tree use backslashes.
        for (char& c : internal)
            if (c == '/') c = '\\';
        // All files are copied before the first load, because a model looks for its textures and
        // sounds while it is being loaded.
        vorn_test::WriteGameFile(internal, bytes);
    }
    struct Case {
        PathKind kind;
        const char* name;
        std::vector<std::string> sets;
        size_t event_tables;
    };
    const Case cases[] = {{PathKind::FieldMesh, "test01", {"field"}, 0},
                          {PathKind::FieldWayMesh, "test01", {}, 0},
                          {PathKind::ObjectMesh, "player", {"wait", "walk", "attack"}, 2},
                          {PathKind::EnemyMesh, "zako", {"wait", "move", "damage"}, 1}};
    for (const Case& c : cases) {
        ResetLogState();
        LogPrintf("loading %s", c.name);  // the first line empties the log
        D3DObject* o = nullptr;
        ASSERT_EQ(D3D_LoadObject(GetFileName(c.kind, c.name), &o, kMeshManaged), kGfxOk) << c.name;
        // Comparing the whole log makes any line from the loader a failure, warnings included,
        // even when the result code is fine.
        EXPECT_EQ(vorn_test::ReadLog(), std::string("loading ") + c.name + "\r\n");
        EXPECT_EQ(o->setNames, c.sets) << c.name;
        EXPECT_EQ(o->eventTables ? o->eventTables->size() : 0u, c.event_tables) << c.name;
        if (o->eventTables) {
            // A sound event whose value is still 0 did not find its sound. Other kinds may carry
            // any value, 0 as well.
            for (const auto& [set, table] : *o->eventTables)
                for (const EventTable::Entry& e : table.events)
                    EXPECT_TRUE(e.event.kind != kEventSound || e.event.value)
                        << c.name << " " << set;
        }
        // Released before the next case, so the models do not pile up in the lists.
        o->Release();
    }
}

}  // namespace
