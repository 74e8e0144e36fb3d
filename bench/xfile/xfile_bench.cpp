// X files on the headless device (llvmpipe), each against the same work done plainly in the
// same run:
// - loading a 50 000-triangle model (text and binary form) into a hierarchy with its mesh on
//   the device, against reading the same numbers from the text with strtof; the goal is the
//   load within 2x of that;
// - a frame of 20 skinned models of 2 000 vertices (animation, software skinning, upload,
//   lit draw) through D3DObject, against raw OpenGL drawing the same meshes skinned by a
//   plain loop on the CPU; the goal is the frame within 1.5x of the raw one.
// Both drawing paths wait for the renderer at the end of every frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_object.h"
#include "foundation/log.h"
#include "platform/xfile/mesh_reference.h"
#include "tools/xwrite/x_writer.h"

namespace {

using namespace platform;

// Both drawing paths use this size and aspect ratio, so they fill the same number of pixels.
constexpr uint32_t kWidth = 800, kHeight = 600;

// --- Loading ------------------------------------------------------------------------------

// A rolling meadow of 125 x 200 quads: 50 000 triangles, normals and texture coordinates
// per vertex.
xwrite::Model Meadow() {
    // 126 x 201 points make 25 326 vertices, since each row and column of quads needs one more
    // point than it has quads.
    constexpr int kColumns = 125, kRows = 200;
    xwrite::Mesh m;
    m.name = "meadow";
    for (int r = 0; r <= kRows; ++r) {
        for (int c = 0; c <= kColumns; ++c) {
            const float x = c * 0.5f, z = r * 0.5f;
            const float y = std::sin(x * 0.3f) * std::cos(z * 0.2f);
            m.positions.push_back({x, y, z});
            // The height's slopes along x and z, negated, with 1 for y: the surface normal, not
            // scaled to unit length.
            m.normals.push_back({-0.3f * std::cos(x * 0.3f) * std::cos(z * 0.2f), 1,
                                 0.2f * std::sin(x * 0.3f) * std::sin(z * 0.2f)});
            m.uvs.push_back({c / 8.0f, r / 8.0f});
        }
    }
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // `a` is the quad's corner in row r, `b` the one above it in row r + 1. With 126
            // points a row, r = 1 and c = 2 give a = 128 and b = 254, so the faces are (128, 254,
            // 255) and (128, 255, 129).
            const uint32_t a = r * (kColumns + 1) + c, b = a + kColumns + 1;
            m.faces.push_back({a, b, b + 1});
            m.faces.push_back({a, b + 1, a + 1});
        }
    }
    // Normals were pushed one per position, so the same indices serve both.
    m.normalFaces = m.faces;
    m.materials = {{"grass", {0.4f, 0.7f, 0.3f, 1}, 0, {0, 0, 0}, {0, 0, 0}, ""}};
    m.faceMaterials = {0};
    xwrite::Model model;
    model.frames.push_back({"field", xwrite::Identity(), {m}, {}});
    return model;
}

struct Device {
    // The drivers must be in the environment before the device is made; the last argument 0 keeps
    // a value the caller already set. Without a device no drawing or loading can be timed, hence
    // the abort.
    Device() {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        SetLogEnabled(0);
        if (!MakeBenchDevice(kWidth, kHeight, true)) std::abort();
    }
    GfxDevice* device() const { return D3DApp()->device; }
};

// Made on first use, so a run filtered down to the strtof yardstick never opens a device. Later
// calls share the same one.
Device& TheDevice() {
    static Device d;
    return d;
}

// The least a hierarchy needs: frames and containers without names, materials or skin, so that the
// load is timed with little work of the caller's in it.
class PlainAllocator : public XAllocateHierarchy {
  public:
    GfxResult CreateFrame(const char*, XFrame** out) override {
        *out = new XFrame;
        return kGfxOk;
    }
    GfxResult CreateMeshContainer(const char*, const XMeshData& data, const XMaterial*, const void*,
                                  uint32_t, const uint32_t*, XSkinInfo*,
                                  XMeshContainer** out) override {
        auto* c = new XMeshContainer;
        c->mesh_data = data;
        // The container keeps the mesh pointer after this call, so it takes a reference of its
        // own; DestroyMeshContainer gives it back.
        data.mesh->AddRef();
        *out = c;
        return kGfxOk;
    }
    GfxResult DestroyFrame(XFrame* f) override {
        delete f;
        return kGfxOk;
    }
    GfxResult DestroyMeshContainer(XMeshContainer* c) override {
        c->mesh_data.mesh->Release();
        delete c;
        return kGfxOk;
    }
};

// Argument 0 loads the text form, 1 the binary form. The file is built in memory before the loop,
// so neither writing it nor disk access is timed.
void BM_LoadModel(benchmark::State& state) {
    GfxDevice* device = TheDevice().device();
    const bool binary = state.range(0) != 0;
    const std::vector<uint8_t> file =
        xwrite::WriteModel(Meadow(), {binary ? xwrite::Form::kBinary : xwrite::Form::kText});
    PlainAllocator alloc;
    for (auto _ : state) {
        XFrame* root = nullptr;
        if (GfxFailed(LoadMeshHierarchyFromXInMemory(file, kMeshManaged, device, &alloc, nullptr,
                                                     &root, nullptr, nullptr))) {
            state.SkipWithError("the model does not load");
            return;
        }
        // Inside the timed loop, so the figure covers taking the hierarchy down as well; without
        // it every iteration would keep another mesh.
        FrameDestroy(root, &alloc);
    }
    // The rate is over each form's own size, so text and binary compare by time, not by bytes per
    // second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// The yardstick: every number of the text form read with strtof, nothing else.
void BM_RawStrtof(benchmark::State& state) {
    const std::vector<uint8_t> bytes = xwrite::WriteModel(Meadow());
    // The string adds the closing zero that both the loop and strtof stop at.
    const std::string text(bytes.begin(), bytes.end());
    for (auto _ : state) {
        const char* p = text.c_str();
        float sum = 0;
        size_t count = 0;
        while (*p) {
            const char c = *p;
            // Digits within a word start a number too; signs and exponents after the first
            // character are left to strtof.
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
                char* end = nullptr;
                sum += std::strtof(p, &end);
                ++count;
                // A lone '-' or '.' converts nothing and leaves `end` at `p`; the step of one
                // keeps the loop from standing still.
                p = end > p ? end : p + 1;
            } else {
                ++p;
            }
        }
        // Keeps the compiler from dropping the parsing, as nothing else uses the sum.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// --- Skinned frames -----------------------------------------------------------------------

constexpr int kModels = 20;
constexpr int kAround = 40, kRings = 50;  // 2 000 vertices

// A tube one unit high on two bones, the upper bone at half its height; the rings in the
// middle follow both.
xwrite::Model Tube() {
    xwrite::Mesh m;
    m.name = "tube";
    xwrite::SkinWeights lower{"lower", {}, {}, xwrite::Identity()};
    // The offset takes a vertex from the mesh into the bone's space and cancels the bone's own
    // +0.5 below, so the unbent tube keeps its shape.
    xwrite::SkinWeights upper{"upper", {}, {}, xwrite::Translation(0, -0.5f, 0)};
    for (int r = 0; r < kRings; ++r) {
        const float y = static_cast<float>(r) / (kRings - 1);
        // The upper bone's share: 0 up to height 0.35, 1 from 0.65, linear between. Ring 24 is at
        // 24/49 = 0.49 and gets about 0.47; rings 18 to 31 follow both bones.
        const float w = std::clamp((y - 0.35f) / 0.3f, 0.0f, 1.0f);
        for (int a = 0; a < kAround; ++a) {
            const float t = a * 6.2831853f / kAround;
            const uint32_t v = static_cast<uint32_t>(m.positions.size());
            m.positions.push_back({0.1f * std::cos(t), y, 0.1f * std::sin(t)});
            m.normals.push_back({std::cos(t), 0, std::sin(t)});
            // A vertex is listed only under bones that move it, and its weights add up to 1.
            if (w < 1) {
                lower.vertices.push_back(v);
                lower.weights.push_back(1 - w);
            }
            if (w > 0) {
                upper.vertices.push_back(v);
                upper.weights.push_back(w);
            }
        }
    }
    for (int r = 0; r + 1 < kRings; ++r)
        for (int a = 0; a < kAround; ++a) {
            // The remainder closes the tube: at a = 39 the neighbour `q` is column 0 of the same
            // ring, not the first vertex of the next.
            const uint32_t p = r * kAround + a, q = r * kAround + (a + 1) % kAround;
            m.faces.push_back({p, p + kAround, q + kAround});
            m.faces.push_back({p, q + kAround, q});
        }
    m.normalFaces = m.faces;
    m.materials = {{"", {0.8f, 0.5f, 0.3f, 1}, 0, {0, 0, 0}, {0, 0, 0}, ""}};
    m.faceMaterials = {0};
    // BM_RawGlSkinned takes entry 1 for the upper bone, so this order must stay.
    m.skin = {lower, upper};
    xwrite::Frame root{"root", xwrite::Identity(), {m}, {}};
    xwrite::Frame lower_bone{"lower", xwrite::Identity(), {}, {}};
    // The bones' frame names must match the names in the skin weights and in the animation below.
    lower_bone.children.push_back({"upper", xwrite::Translation(0, 0.5f, 0), {}, {}});
    root.children.push_back(lower_bone);
    xwrite::Model model;
    model.frames.push_back(root);
    xwrite::AnimationKey bend{xwrite::kKeyRotation, {}};
    // Nine keys an eighth of a turn of the sine apart; the last repeats the first, so the bend
    // loops without a jump.
    for (uint32_t k = 0; k <= 8; ++k) {
        const float angle = 0.8f * std::sin(k * 0.785398f);
        // A quaternion about x with w first, built from half the angle. Key 2 has the full 0.8
        // radians and gives (0.921, 0.389, 0, 0).
        bend.keys.push_back({k * 600, {std::cos(angle / 2), std::sin(angle / 2), 0, 0}});
    }
    model.sets.push_back({"bend", {{"upper", {bend}}}});
    return model;
}

// Five columns, four rows; the integer division picks the row. Model 7 stands at x = 0, y = -0.7.
Matrix Placement(int i) {
    return MatrixTranslation(static_cast<float>(i % 5) - 2, static_cast<float>(i / 5) * 0.9f - 1.6f,
                             0);
}

// BM_RawGlSkinned builds its matrix from the same numbers; change both together or the two draw
// different pictures.
void Camera() {
    D3D_SetLookAt({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    D3D_SetPerspective(0.9f, static_cast<float>(kWidth) / kHeight, 0.5f, 20);
}

void BM_SkinnedObjects(benchmark::State& state) {
    GfxDevice* device = TheDevice().device();
    // The process id keeps two runs at once from writing the same file.
    const std::string path = "/tmp/vorn-bench-tube-" + std::to_string(::getpid()) + ".x";
    {
        const std::vector<uint8_t> bytes = xwrite::WriteModel(Tube());
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // it is loaded.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    D3DObject* first = nullptr;
    GfxResult r = D3D_LoadObject(path.c_str(), &first, kMeshManaged);
    ::unlink(path.c_str());
    if (GfxFailed(r)) {
        first->Release();
        state.SkipWithError("the model does not load");
        return;
    }
    std::vector<D3DObject*> objects{first};
    // The file is read once; the other 19 models are duplicates, each with a reference released at
    // the end.
    for (int i = 1; i < kModels; ++i) objects.push_back(first->Duplicate(false));
    for (int i = 0; i < kModels; ++i) {
        objects[i]->world = Placement(i);
        objects[i]->SetAnimation(0u, 0);
        // Starts the models 0.05 s apart, so they don't all share one pose; the raw side uses the
        // same offsets.
        objects[i]->UpdateAnimation(i * 0.05);
    }
    device->SetRenderState(kRsZEnable, 1);
    device->SetRenderState(kRsLighting, 1);
    device->SetRenderState(kRsAmbient, 0xFF404040);
    GfxLight light;
    light.diffuse = {1, 1, 1, 1};
    light.direction = Normalize(Vec3{0.3f, -0.4f, 1});
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    Camera();
    for (auto _ : state) {
        device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF1A2633, 1, 0);
        device->BeginScene();
        for (D3DObject* o : objects) {
            // A fixed step instead of measured time, so the sequence of poses doesn't depend on
            // the machine's speed.
            o->UpdateAnimation(1.0 / 60);
            o->UpdateFrames();
            o->DrawMeshes();
        }
        device->EndScene();
        device->WaitIdle();
    }
    state.counters["models/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kModels, benchmark::Counter::kIsRate);
    for (D3DObject* o : objects) o->Release();
}

// The same tubes skinned by a plain loop and drawn straight on OpenGL.
void BM_RawGlSkinned(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; one context serves them all.
    static ReferenceMeshDrawer drawer(kWidth, kHeight);
    if (!drawer.Ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const xwrite::Model model = Tube();
    const xwrite::Mesh& m = model.frames[0].meshes[0];
    std::vector<uint16_t> indices;
    for (const auto& f : m.faces)
        for (uint32_t v : f) indices.push_back(static_cast<uint16_t>(v));
    drawer.SetIndices(indices.data(), static_cast<uint32_t>(indices.size()));
    const size_t n = m.positions.size();
    // Vertices the upper bone doesn't list stay at 0 and follow the lower bone alone.
    std::vector<float> weight_upper(n, 0);
    for (size_t i = 0; i < m.skin[1].vertices.size(); ++i)
        weight_upper[m.skin[1].vertices[i]] = m.skin[1].weights[i];
    const Matrix view_projection =
        MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}) *
        MatrixPerspectiveFovLH(0.9f, static_cast<float>(kWidth) / kHeight, 0.5f, 20);
    const float colour[4] = {0.8f, 0.5f, 0.3f, 1};
    std::vector<float> out(n * 6);
    double time = 0;
    for (auto _ : state) {
        drawer.BeginFrame();
        time += 1.0 / 60;
        for (int i = 0; i < kModels; ++i) {
            // The bend of Tube() as a formula: 0.8 radians at most, one swing a second.
            const float angle = 0.8f * static_cast<float>(std::sin((time + i * 0.05) * 6.2831853));
            const Matrix lower = Placement(i);
            // Read left to right: down to the bone's origin, bend, back up to half height, then to
            // the model's place.
            const Matrix upper = MatrixTranslation(0, -0.5f, 0) * MatrixRotationX(angle) *
                                 MatrixTranslation(0, 0.5f, 0) * lower;
            for (size_t v = 0; v < n; ++v) {
                const float w = weight_upper[v];
                const Vec3 p{m.positions[v][0], m.positions[v][1], m.positions[v][2]};
                const Vec3 q{m.normals[v][0], m.normals[v][1], m.normals[v][2]};
                const Vec3 pos =
                    Vec3TransformCoord(p, lower) * (1 - w) + Vec3TransformCoord(p, upper) * w;
                // A blend of two unit normals is shorter than 1, so it is scaled back.
                const Vec3 nor = Normalize(Vec3TransformNormal(q, lower) * (1 - w) +
                                           Vec3TransformNormal(q, upper) * w);
                float* o = &out[v * 6];
                o[0] = pos.x, o[1] = pos.y, o[2] = pos.z, o[3] = nor.x, o[4] = nor.y, o[5] = nor.z;
            }
            // The vertices are already in world space, so view and projection are all that is left
            // to apply.
            drawer.Draw(out.data(), static_cast<uint32_t>(n), &view_projection.m[0][0], colour);
        }
        drawer.WaitIdle();
    }
    state.counters["models/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kModels, benchmark::Counter::kIsRate);
}

// Wall time, since llvmpipe draws on threads of its own that the main thread's CPU time would
// miss.
BENCHMARK(BM_LoadModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawStrtof)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkinnedObjects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawGlSkinned)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The closing loop relies on Release taking the front object off the list in the end; a reference
// still held elsewhere would keep it turning.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    while (!D3D_ObjectList().empty()) D3D_ObjectList().front()->Release();
    D3D_DeleteApplication();
    return 0;
}
