// Writer of X files, for test fixtures and the sample game's models: a model described in
// code (frames with transforms, meshes with normals, texture coordinates, vertex colours and
// materials, skin weights, animation sets, the program's transform and event templates)
// written in the text form, the binary form with 32- or 64-bit floats, or compressed.
// README.md beside it describes the choices the reader and the writer share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xwrite {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Colour = std::array<float, 4>;   // red, green, blue, alpha
using Matrix = std::array<float, 16>;  // row-major, row vectors

Matrix Identity();
Matrix Translation(float x, float y, float z);
// Rotation in degrees about y, then x, then z, then the translation (row vectors).
Matrix Placement(const Vec3& rotate_degrees, const Vec3& position);
Matrix Multiply(const Matrix& a, const Matrix& b);

struct Material {
    std::string name;  // written when not empty
    Colour diffuse{1, 1, 1, 1};
    float power = 0;
    Vec3 specular{0, 0, 0};
    Vec3 emissive{0, 0, 0};
    std::string texture;  // a TextureFilename child when not empty
};

struct SkinWeights {
    std::string bone;
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
    Matrix offset = Identity();
};

struct Mesh {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<std::vector<uint32_t>> faces;  // polygons, clockwise seen from the front
    // Normals by index, and per face the normal of each corner; written when not empty.
    std::vector<Vec3> normals;
    std::vector<std::vector<uint32_t>> normalFaces;
    std::vector<Vec2> uvs;  // one per position when not empty
    std::vector<std::pair<uint32_t, Colour>> colours;
    // Materials given in place, or names of top-level materials referred to; one of them.
    std::vector<Material> materials;
    std::vector<std::string> materialRefs;
    std::vector<uint32_t> faceMaterials;  // one per face (or a single one for all)
    std::vector<SkinWeights> skin;        // with a skin-mesh header when not empty
};

struct Frame {
    std::string name;
    Matrix transform = Identity();
    std::vector<Mesh> meshes;
    std::vector<Frame> children;
};

// Key types of animation keys.
enum : uint32_t { kKeyRotation = 0, kKeyScale = 1, kKeyPosition = 2, kKeyMatrix = 4 };

struct Key {
    uint32_t time = 0;          // ticks
    std::vector<float> values;  // rotation w, x, y, z; scale or position x, y, z; 16 floats
};

struct AnimationKey {
    uint32_t type = kKeyRotation;
    std::vector<Key> keys;
};

struct Animation {
    std::string frame;  // the frame it moves, referred to by name
    std::vector<AnimationKey> keys;
};

struct AnimationSet {
    std::string name;
    std::vector<Animation> animations;
};

struct Event {
    uint32_t frame = 0, kind = 0, value = 0;
};

struct EventTable {
    std::string set;
    uint32_t playback = 0;  // 0 loop, 1 once, 2 ping-pong
    std::vector<Event> events;
};

struct Transform {
    Vec3 scale{1, 1, 1};
    Vec3 rotate{0, 0, 0};  // degrees
    Vec3 position{0, 0, 0};
};

struct Model {
    uint32_t ticksPerSecond = 0;      // 0: not written (readers take 4800)
    std::vector<Material> materials;  // top-level, referred to by name
    std::vector<Mesh> meshes;         // top-level, outside any frame
    std::vector<Frame> frames;
    std::vector<AnimationSet> sets;
    std::vector<EventTable> events;
    std::optional<Transform> transform;
};

enum class Form { kText, kBinary, kBinary64, kTextCompressed, kBinaryCompressed };

struct Options {
    Form form = Form::kText;
    // Names under which the program's two templates are declared (they are known by their
    // identifiers) and the way their members are declared.
    std::string transformTemplate = "FrameTransformTemplate";
    std::string eventTemplate = "AnimationEventTemplate";
    bool vectorsAsFloatArrays = false;  // "array FLOAT Scale[3]" instead of "Vector Scale"
    bool eventsAsDwordArray = false;    // "array DWORD Data[Events][3]" instead of a template
    // Binary form: one number list per member instead of one per run of numbers.
    bool splitLists = false;
    // Binary form: string terminators as a WORD instead of a DWORD.
    bool wordTerminators = false;
    // Text form: a comment line above every top-level object.
    bool comments = false;
};

std::vector<uint8_t> WriteModel(const Model& model, const Options& options = {});

// The program's template identifiers.
inline constexpr const char* kTransformTemplateGuid = "DC2BED6E-02A4-41C5-98E9-A38269DE0459";
inline constexpr const char* kEventTemplateGuid = "46787183-A277-4CCB-B4FB-FA4ECA5676F6";

}  // namespace xwrite
