/*
 * Splits indexed triangles into TriangleParticle pieces in two passes: the first moves positions
 * and UVs and finds the mean position, the second makes the pieces and hands them to an effect
 * layer. GridMesh::Shatter and ShatterXMesh bring their data into the one form ShatterTriangles
 * takes, MeshVertex and 32-bit indices. The mean must be complete before the second pass, because
 * a piece's direction is measured from it. The source mesh is only read.
 */
#include "effects/mesh_shatter.h"

#include <vector>

#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "platform/xfile/mesh.h"

using platform::Vec2;
using platform::Vec3;

namespace {

constexpr float kPi = 3.14159265358979f;

}  // namespace

int32_t ShatterTriangles(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                         const ShatterSettings& s) {
    if (EffectSpawningBlocked() || vertices.empty()) return 0;
    std::vector<Vec3> positions(vertices.size());
    std::vector<Vec2> uvs(vertices.size());
    Vec3 centre{};
    for (size_t i = 0; i < vertices.size(); ++i) {
        const MeshVertex& v = vertices[i];
        positions[i] = {v.x, v.y, v.z};
        if (s.world) positions[i] = platform::Vec3TransformCoord(positions[i], *s.world);
        uvs[i] = {v.u, v.v};
        if (s.uvTransform) {
            // A 2D transform of (u, v, 1): translation in the third row.
            const platform::Matrix& m = *s.uvTransform;
            uvs[i] = {v.u * m.m[0][0] + v.v * m.m[1][0] + m.m[2][0],
                      v.u * m.m[0][1] + v.v * m.m[1][1] + m.m[2][1]};
        }
        centre = centre + positions[i];
    }
    // A mean over the vertices, not over the area, so a finely divided side pulls the centre
    // towards itself. The empty check at the top keeps the divisor above zero.
    centre = centre * (1.0f / static_cast<float>(vertices.size()));

    int32_t made = 0;
    // One or two indices left over at the end make no triangle and are dropped: 7 indices give at
    // most 2 pieces.
    for (size_t t = 0; t + 3 <= indices.size(); t += 3) {
        const uint32_t i[3] = {indices[t], indices[t + 1], indices[t + 2]};
        if (i[0] >= vertices.size() || i[1] >= vertices.size() || i[2] >= vertices.size()) continue;
        const Vec3 centroid = (positions[i[0]] + positions[i[1]] + positions[i[2]]) * (1.0f / 3.0f);
        Vec3 corners[3];
        Vec2 corner_uvs[3];
        uint32_t colours[3];
        for (int k = 0; k < 3; ++k) {
            // Corners become offsets from the centroid, which is the piece's own position, so the
            // piece spins about its middle.
            corners[k] = positions[i[k]] - centroid;
            corner_uvs[k] = uvs[i[k]];
            colours[k] = vertices[i[k]].colour;
        }
        const float full_uv[4] = {0, 0, 1, 1};
        // The triangle is drawn from its corners, so the half size of 1 has no effect. The UV rect
        // must start at 0, 0, because those two values are added to the corner UVs.
        const ParticleRecord spawn = MakeParticleRecord(centroid, 1, 1, 0, 0xFFFFFFFF, full_uv);
        const double lifetime = s.lifetime * RandomLerp(0.7f, 1.3f);
        const Vec3 axis = RandomDirection();
        auto* piece = new TriangleParticle(spawn, lifetime, s.layer, corners, corner_uvs, colours,
                                           axis, false);
        const Vec3 velocity =
            platform::Normalize(centroid - centre) * (s.speed * RandomLerp(0.7f, 1.3f));
        // The distance grows with the square root of the age, so the burst slows down: a velocity
        // of length 10 carries a piece 10 units by age 1 and 20 by age 4.
        piece->position.function = ChannelFunction::kRate;
        piece->position.easing = EasingTable::Get(1);  // sqrt x
        piece->position.p1[0] = velocity.x;
        piece->position.p1[1] = velocity.y;
        piece->position.p1[2] = velocity.z;
        piece->angle.function = ChannelFunction::kRate;
        piece->angle.easing = easing::Linear;
        piece->angle.p1[0] = RandomLerp(-kPi, kPi);
        // A fade-in end of 0 starts the piece at full alpha. It holds until 70% of the lifetime
        // and then falls: at 85%, (1 - 0.85) / (1 - 0.7) leaves half.
        piece->alpha.function = ChannelFunction::kFade;
        piece->alpha.easing = easing::Linear;
        piece->alpha.p1[0] = 0;
        piece->alpha.p2[0] = 0.7f;
        if (s.texture ? AddParticleWithTexture(s.texture, piece, false)
                      : GetOrCreateEffectLayer(piece, false))
            ++made;
    }
    return made;
}

bool GridMesh::Shatter(const char* texture_name, double lifetime, float speed, int32_t layer,
                       const platform::Matrix* world, const platform::Matrix* uv_transform) const {
    // The triangles come from the CPU copy, yet a grid whose buffers were released has nothing to
    // burst. Past this test the answer is true even when no piece was made.
    if (!vertexBuffer.buffer || !indexBuffer.buffer) return false;
    ShatterSettings settings;
    settings.texture = texture_name;
    settings.lifetime = lifetime;
    settings.speed = speed;
    settings.layer = layer;
    settings.world = world;
    settings.uvTransform = uv_transform;
    ShatterTriangles(vertices, std::vector<uint32_t>(indices.begin(), indices.end()), settings);
    return true;
}

bool ShatterXMesh(platform::XMesh* mesh, const ShatterSettings& settings) {
    using namespace platform;
    if (!mesh || !mesh->GetDevice()) return false;
    // The copy in our vertex format; components the model lacks come out zero.
    XMesh* copy = nullptr;
    // Keeping the source's 32-bit flag lets the copy hold indices above 65535.
    const uint32_t options = kMeshSystemMem | (mesh->GetOptions() & kMesh32Bit);
    if (GfxFailed(mesh->CloneMeshFVF(options, kMeshVertexFvf, mesh->GetDevice(), &copy)))
        return false;
    std::vector<MeshVertex> vertices(copy->GetNumVertices());
    std::vector<uint32_t> indices(size_t{copy->GetNumFaces()} * 3);
    void* data = nullptr;
    bool ok = !GfxFailed(copy->LockVertexBuffer(kLockReadOnly, &data));
    if (ok) {
        const auto* from = static_cast<const MeshVertex*>(data);
        vertices.assign(from, from + vertices.size());
        copy->UnlockVertexBuffer();
        // A corner's alpha is a factor on the piece's alpha, so colours left at zero would make
        // the pieces invisible.
        if ((mesh->GetFVF() & kFvfDiffuse) == 0)
            for (MeshVertex& v : vertices) v.colour = 0xFFFFFFFF;
        ok = !GfxFailed(copy->LockIndexBuffer(kLockReadOnly, &data));
    }
    if (ok) {
        if (copy->GetOptions() & kMesh32Bit) {
            const auto* from = static_cast<const uint32_t*>(data);
            indices.assign(from, from + indices.size());
        } else {
            const auto* from = static_cast<const uint16_t*>(data);
            indices.assign(from, from + indices.size());
        }
        copy->UnlockIndexBuffer();
    }
    copy->Release();
    if (ok) ShatterTriangles(vertices, indices, settings);
    return ok;
}
