// Meshes that burst: every triangle of a mesh becomes a TriangleParticle that flies away from
// the mesh's centre, spinning about a random axis and fading out. The triangles come from a
// CPU copy of the mesh (the grid meshes keep one; a model's mesh is cloned into system
// memory for it).
#pragma once

#include <cstdint>
#include <span>

#include "effects/mesh_effects.h"
#include "platform/math/math.h"

namespace platform {
class XMesh;
}

struct ShatterSettings {
    const char* texture = nullptr;            // the particles' effect picture; none: untextured
    double lifetime = 1;                      // each piece lives 0.7-1.3 times this
    float speed = 0;                          // and flies 0.7-1.3 times this fast
    int32_t layer = 0;                        // particle layer 0-5
    const platform::Matrix* world = nullptr;  // positions into the world, or as they are
    const platform::Matrix* uvTransform = nullptr;  // applied to the UVs, or none
};

// One particle per whole triangle of `indices`; a triangle with an index past the vertices
// is left out. Answers the number of particles made (0 while ClearEffects runs).
int32_t ShatterTriangles(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                         const ShatterSettings& settings);

// GridMesh::Shatter reads the grid's own copy.
// A model's triangles (any vertex format with positions; without colours the pieces are
// white, without texture coordinates they take 0); false when the copy cannot be made or
// read.
bool ShatterXMesh(platform::XMesh* mesh, const ShatterSettings& settings);
