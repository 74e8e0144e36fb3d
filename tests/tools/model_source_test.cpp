// The readable text form of models: what it builds (frames, boxes with outward normals,
// materials by reference, bones with their offsets, keys, events), and the bad lines it
// rejects with their line numbers.
#include "tools/xwrite/model_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/math/math.h"

namespace {

// EXPECT_TRUE does not stop the test: after a failed read the model comes back as far as it was
// built, with the reader's message in the test output.
xwrite::Model Read(const std::string& source) {
    xwrite::Model model;
    std::string error;
    EXPECT_TRUE(xwrite::ReadModelSource(source, "m.txt", &model, &error)) << error;
    return model;
}

// One source uses nearly every keyword, and the checks below follow it from top to bottom. Two
// separate trees come out of the frame lines: root with arm and hand nested below it, and other by
// itself.
TEST(ModelSource, BuildsFramesMeshesBonesKeysAndEvents) {
    const xwrite::Model m = Read(
        "ticks 4800   ; a comment\n"
        "transform scale 2 2 2 position 0 1 0\n"
        "material red 1 0 0 1 power 4 texture red.png\n"
        "material blue 0 0 1 1\n"
        "frame root\n"
        "frame arm parent root at 0 2 0 turn 0 90 0\n"
        "frame hand parent arm at 1 0 0\n"
        "frame other\n"
        "mesh body in root\n"
        "vertex 0 0 0 uv 0 1\n"
        "vertex 0 0 1 uv 0 0 colour 1 1 0 1\n"
        "vertex 1 0 0\n"
        "face blue 0 1 2\n"
        "box red 0 3 0  0.5 0.5 0.5 bone hand\n"
        "animation wave\n"
        "key hand 0 rotate 0 90 0 position 1 0 0\n"
        "key hand 2400 scale 1 2 1\n"
        "events wave once\n"
        "event 1 0 10\n");
    EXPECT_EQ(m.ticksPerSecond, 4800u);
    ASSERT_TRUE(m.transform);
    EXPECT_EQ(m.transform->scale, (xwrite::Vec3{2, 2, 2}));
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].texture, "red.png");
    EXPECT_FLOAT_EQ(m.materials[0].power, 4);
    // Only frames without a parent stand at the top level; arm and hand are reached through root.
    ASSERT_EQ(m.frames.size(), 2u);
    const xwrite::Frame& root = m.frames[0];
    EXPECT_EQ(m.frames[1].name, "other");
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].name, "hand");
    ASSERT_EQ(root.meshes.size(), 1u);
    const xwrite::Mesh& body = root.meshes[0];
    // Three vertices written out plus 24 for the box, four for each of its six sides, so that no
    // corner is shared between sides.
    EXPECT_EQ(body.positions.size(), 3u + 24u);
    // The triangle plus six box sides, each kept as a single face and not split into triangles.
    EXPECT_EQ(body.faces.size(), 7u);
    // Materials by reference in the order the faces first use them.
    EXPECT_EQ(body.materialRefs, (std::vector<std::string>{"blue", "red"}));
    // These index materialRefs, not the order of the material lines: blue is 0 because the
    // triangle uses it first, although red is declared first.
    EXPECT_EQ(body.faceMaterials[0], 0u);
    EXPECT_EQ(body.faceMaterials[1], 1u);
    // The triangle's corners run clockwise seen from above: its normal points up; the box's
    // top face (the fourth) up as well.
    EXPECT_EQ(body.normals[0], (xwrite::Vec3{0, 1, 0}));
    // Normals are counted by face here: 0 is the triangle and 1 to 6 are the box's sides, so 4 is
    // the box's fourth side and 1 its first.
    EXPECT_EQ(body.normals[4], (xwrite::Vec3{0, 1, 0}));
    EXPECT_EQ(body.normals[1], (xwrite::Vec3{0, 0, -1}));
    // One vertex line with a colour is enough to give every vertex an entry, the 24 of the box
    // included: 3 + 24 = 27.
    ASSERT_EQ(body.colours.size(), 27u);
    EXPECT_EQ(body.colours[1].second, (xwrite::Colour{1, 1, 0, 1}));
    // The bone's offset undoes its bind pose: hand at (0, 2, 0) turned, then (1, 0, 0).
    ASSERT_EQ(body.skin.size(), 1u);
    EXPECT_EQ(body.skin[0].bone, "hand");
    // Only the box names a bone, so the triangle's three vertices are not among the weighted ones.
    EXPECT_EQ(body.skin[0].vertices.size(), 24u);
    platform::Matrix offset, bind;
    // 64 bytes are the 16 floats of a 4 x 4 matrix.
    std::memcpy(offset.m, body.skin[0].offset.data(), 64);
    bind = platform::MatrixTranslation(1, 0, 0) * platform::MatrixRotationY(1.5707964f) *
           platform::MatrixTranslation(0, 2, 0);
    // Multiplying from the innermost frame outwards gives the bind pose; root adds nothing, having
    // no offset. The transform line's scale of 2 is not part of it, so the product is the identity
    // only if the offset leaves that scale out too.
    const platform::Matrix product = offset * bind;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1 : 0, 1e-5);
    ASSERT_EQ(m.sets.size(), 1u);
    const xwrite::Animation& a = m.sets[0].animations[0];
    EXPECT_EQ(a.frame, "hand");
    // Each kind of key gets its own list: the first key line gives a rotation and a position, the
    // second a scale.
    ASSERT_EQ(a.keys.size(), 3u);
    EXPECT_EQ(a.keys[0].type, xwrite::kKeyRotation);
    // A quarter about y: w = cos 45, y = sin 45.
    EXPECT_NEAR(a.keys[0].keys[0].values[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(a.keys[0].keys[0].values[2], std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(a.keys[2].type, xwrite::kKeyScale);
    // At 4800 ticks per second, 2400 is half a second into the animation.
    EXPECT_EQ(a.keys[2].keys[0].time, 2400u);
    ASSERT_EQ(m.events.size(), 1u);
    // The word "once" is stored as 1.
    EXPECT_EQ(m.events[0].playback, 1u);
    EXPECT_EQ(m.events[0].events[0].value, 10u);
}

TEST(ModelSource, RejectsBadLinesWithTheirNumber) {
    struct Case {
        const char* source;
        const char* error;
    };
    // In each source the last line is the bad one and those before it are valid, so the number in
    // the message, counted from 1, is also the number of lines. Corners count from 0, which is why
    // corner 1 is refused in a mesh with a single vertex.
    const Case cases[] = {
        {"frame f\nbend f\n", "m.txt:2: unknown keyword \"bend\""},
        {"frame f\nmesh m in f\nvertex 0 0 0\nface none 0 0 0\n",
         "m.txt:4: material \"none\" is not given before"},
        {"material a 1 1 1 1\nframe f\nmesh m in f\nvertex 0 0 0\nface a 0 0 1\n",
         "m.txt:5: corner 1 is no vertex of the mesh (it has 1)"},
        {"material a 1 1 1 1\nframe f\nmesh m in f\nvertex 0 0 0\nface a 0 0\n",
         "m.txt:5: a face needs three corners"},
        {"frame f parent g\n", "m.txt:1: parent \"g\" is not given before"},
        {"frame f\nframe f\n", "m.txt:2: frame \"f\" is given twice"},
        {"key f 0 position 0 0 0\n", "m.txt:1: a key before any animation"},
        {"frame f\nanimation a\nkey f 0 turn 0 0 0\n", "m.txt:3: key: unknown part \"turn\""},
        {"vertex 0 0 0\n", "m.txt:1: a vertex before any mesh"},
        {"material a 1 x 1 1\n", "m.txt:1: colour: \"x\" is no number"},
        {"ticks -3\n", "m.txt:1: ticks per second: \"-3\" is no whole number"},
        {"events a forever\n", "m.txt:1: playback \"forever\" is none of loop, once, pingpong"},
        {"frame f\nmesh m at f\n", "m.txt:2: mesh: \"mesh NAME in FRAME\" was expected"},
        {"material a 1 1 1 1\nframe f\nmesh m in f\nbox a 0 0 0 1 1 1 bone g\n",
         "m.txt:4: bone \"g\" is no frame given before"},
        {"ticks 10 20\n", "m.txt:1: \"20\" is one word too many"},
    };
    for (const Case& c : cases) {
        // A fresh model and message for each case, so nothing carries over from the one before.
        xwrite::Model model;
        std::string error;
        EXPECT_FALSE(xwrite::ReadModelSource(c.source, "m.txt", &model, &error)) << c.source;
        // The whole text is compared, so rewording a message in the reader means changing it here
        // too.
        EXPECT_EQ(error, c.error) << c.source;
    }
}

}  // namespace
