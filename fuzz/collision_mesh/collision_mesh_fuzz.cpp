// Fuzz target of the collision mesh: the input is loaded as a way mesh and, when it loads,
// probes are placed, moved and decals projected over it; every face a query answers must be
// one of the mesh's. Built with libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program that
// replays the files named on its command line.
#include <cstdint>

#include "battle/stage/collision_mesh.h"
#include "foundation/log.h"
#include "fuzz/fuzz_device.h"
#include "fuzz/replay_main.h"

namespace {

using namespace platform;

void Check(int face) {
    if (face < -1 || (face >= 0 && static_cast<uint32_t>(face) >= TheCollisionMesh().FaceCount()))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    GfxDevice* device = FuzzDevice();
    if (!device) return 0;
    if (GfxFailed(Collision_LoadFromMemory({data, size}, "fuzz", device))) return 0;
    const CollisionMesh& c = TheCollisionMesh();
    for (uint32_t f = 0; f < c.FaceCount() && f < 8; ++f) {
        CollisionWalker w;
        w.radius = 0.5f;
        Check(Collision_Place(&w, c.centroids[f]));
        Check(Collision_Move(&w, {3, 0, -2}));
        Check(Collision_Move(&w, {-40, 0, 17}));
        CollisionWalker loose;
        loose.position = c.circleCentres[f];
        Check(Collision_Move(&loose, {1, 0, 1}));
    }
    Collision_Release();
    return 0;
}
