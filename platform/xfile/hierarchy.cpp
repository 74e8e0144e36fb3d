// Index of this file:
// [SECTION] Meshes from data objects
// [SECTION] Meshes on the device
// [SECTION] Animation sets from data objects
// [SECTION] Hierarchies
// [SECTION] One mesh from a file
// [SECTION] Frame helpers
#include "platform/xfile/hierarchy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "platform/xfile/xfile_internal.h"

namespace platform {

namespace {

// ---------------------------------------------------------------------------------------
// [SECTION] Meshes from data objects

// A mesh as read from the file, before it goes onto the device: vertices split where one
// file vertex has several normals, faces cut into triangles.
struct Geometry {
    std::string name;
    // ReadMesh sets these flags from the child objects it finds. Where a flag is false its array
    // stays empty; where it is true the array has one entry per position.
    bool has_normals = false, has_colours = false, has_uvs = false;
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<uint32_t> colours;
    std::vector<uint32_t> origin;  // the file vertex of each vertex
    // Count of vertices before any splitting, so it can be smaller than positions.size(). Bone
    // indexes are checked against it, and BuildSkin sizes its lookup table by it.
    uint32_t file_vertices = 0;
    std::vector<uint32_t> triangles;   // three corners per face
    std::vector<uint32_t> attributes;  // per face
    std::vector<XMaterial> materials;
    // vertices and weights run in parallel: weights[i] belongs to vertices[i]. The numbers are
    // those of the file, so BuildSkin has to spread each influence over the copies made of a split
    // vertex.
    struct Bone {
        std::string name;
        Matrix offset;
        std::vector<uint32_t> vertices;  // file vertices
        std::vector<float> weights;
    };
    std::vector<Bone> bones;
    // Children that ReadMesh neither reads nor skips on purpose, kept for the user's
    // LoadMeshChildData. They point into the parsed document and hold only as long as it does.
    std::vector<const XFileData*> other_children;

    // The vertex format follows from the flags alone, so mesh creation, the vertex layout and the
    // fill in BuildMesh agree as long as the flags do not change in between.
    uint32_t Fvf() const {
        return kFvfXyz | (has_normals ? kFvfNormal : 0u) | (has_colours ? kFvfDiffuse : 0u) |
               (has_uvs ? kFvfTex1 : 0u);
    }
};

// Reasons name the object and where it is.
std::string About(const XFileData& d) {
    std::string what = d.Template().name;
    if (!d.Name().empty()) what += " \"" + d.Name() + "\"";
    return what + " (" + d.Where() + ")";
}

// Returns false so that a reader can report and leave in one statement. An earlier text in reason
// is overwritten.
bool Refuse(std::string* reason, const XFileData& d, const std::string& what) {
    *reason = About(d) + ": " + what;
    return false;
}

// Gives 0xAARRGGBB. Each channel is clamped to 0..1 and rounded, so 0.5 becomes 128 (127.5 rounded
// away from zero). A NaN or an infinity counts as 0, because lround of such a value has no defined
// result.
uint32_t PackColour(float r, float g, float b, float a) {
    auto byte = [](float v) {
        return static_cast<uint32_t>(
            std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Polygons of a MeshFace array: their corner lists, checked against the index limit.
bool ReadFaces(const XFileData& owner, const XValues& values, uint32_t faces, uint32_t limit,
               const char* what, std::vector<std::pair<uint32_t, uint32_t>>* spans,
               std::string* reason) {
    // The array is flat: a corner count, then that many indexes, face after face. Each span holds
    // the place of a face's first index and its corner count. For 3,0,1,2,4,2,1,0,3 the spans are
    // {1,3} and {5,4}. Nothing is copied, so callers need the same values to read the corners
    // later.
    spans->clear();
    spans->reserve(faces);
    size_t at = 0;
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t corners = values.Uint(at);
        // At least three corners are required, since ReadMesh later computes corners - 2 in
        // unsigned arithmetic and would wrap around for smaller counts.
        if (corners < 3)
            return Refuse(
                reason, owner,
                "face " + std::to_string(f) + " has " + std::to_string(corners) + " corners");
        for (uint32_t k = 0; k < corners; ++k) {
            uint32_t v = values.Uint(at + 1 + k);
            if (v >= limit)
                return Refuse(reason, owner,
                              "face " + std::to_string(f) + " names " + what + " " +
                                  std::to_string(v) + " of " + std::to_string(limit));
        }
        spans->push_back({static_cast<uint32_t>(at + 1), corners});
        at += size_t{corners} + 1;
    }
    return true;
}

// Members are read by position: face colour, power, specular, emissive. Only the face colour
// carries an alpha; specular and emissive get 1, and ambient is set to zero. The result is true in
// every case.
bool ReadMaterial(const XFileData& m, XMaterial* out) {
    XValues face = m.Member(0), power = m.Member(1), specular = m.Member(2), emissive = m.Member(3);
    GfxMaterial& g = out->material;
    g.diffuse = {face.Float(0), face.Float(1), face.Float(2), face.Float(3)};
    g.ambient = {0, 0, 0, 0};
    g.power = power.Float(0);
    g.specular = {specular.Float(0), specular.Float(1), specular.Float(2), 1};
    g.emissive = {emissive.Float(0), emissive.Float(1), emissive.Float(2), 1};
    // The first texture file name found is taken, whether it stands in place or is reached through
    // a reference. Without one, texture_filename stays as it was.
    for (const XFileData* c : m.Children()) {
        const XFileData* t = c->Target();
        if (t && t->Is("TextureFilename")) {
            out->texture_filename = std::string(t->Member(0).String(0));
            break;
        }
    }
    return true;
}

bool ReadMaterialList(const XFileData& list, uint32_t faces, std::vector<uint32_t>* per_face,
                      std::vector<XMaterial>* materials, std::string* reason) {
    const uint32_t count = list.Member(0).Uint(0);
    const uint32_t indexes = list.Member(1).Uint(0);
    XValues values = list.Member(2);
    // A material may be written in place or be a reference to one elsewhere, hence Target(). A
    // reference that leads nowhere refuses the whole list, because dropping it would shift the
    // numbers of the materials after it.
    for (const XFileData* c : list.Children()) {
        const XFileData* t = c->Target();
        if (!t) return Refuse(reason, list, "material \"" + c->Name() + "\" is not in the file");
        if (!t->Is("Material")) continue;
        XMaterial m;
        ReadMaterial(*t, &m);
        materials->push_back(std::move(m));
    }
    if (materials->size() != count)
        return Refuse(reason, list,
                      "it counts " + std::to_string(count) + " materials and holds " +
                          std::to_string(materials->size()));
    if (indexes > faces)
        return Refuse(
            reason, list,
            std::to_string(indexes) + " face materials for " + std::to_string(faces) + " faces");
    per_face->assign(faces, 0);
    // With two indexes 1,0 and five faces the result is 1,0,0,0,0. Without indexes, or without
    // materials, every face gets 0, and the range check below is left out when there are no
    // materials to count against.
    for (uint32_t f = 0; f < faces; ++f) {
        // Fewer indexes than faces: the last one goes on.
        uint32_t m = indexes && count ? values.Uint(std::min(f, indexes - 1)) : 0;
        if (count && m >= count)
            return Refuse(reason, list,
                          "face " + std::to_string(f) + " names material " + std::to_string(m) +
                              " of " + std::to_string(count));
        (*per_face)[f] = m;
    }
    return true;
}

// Works in two stages. First the children are sorted by template and checked against the vertex
// and face counts, in whatever order the file has them; then vertices, triangles and per-vertex
// data are built. On false, g may be partly filled and reason says why, so the caller should
// discard g.
bool ReadMesh(const XFileData& mesh, Geometry* g, std::string* reason) {
    g->name = mesh.Name();
    const uint32_t nv = mesh.Member(0).Uint(0);
    const XValues positions = mesh.Member(1);
    const uint32_t nf = mesh.Member(2).Uint(0);
    std::vector<std::pair<uint32_t, uint32_t>> faces, normal_faces;
    if (!ReadFaces(mesh, mesh.Member(3), nf, nv, "vertex", &faces, reason)) return false;
    g->file_vertices = nv;

    // Only pointers are kept here, because the checks need the face lists and should not depend on
    // the order of the children. If a kind occurs twice, the later one is used. Skin weights are
    // the exception: there may be many, one per bone, and they need nothing but nv.
    const XFileData *normals = nullptr, *uvs = nullptr, *colours = nullptr, *list = nullptr;
    for (const XFileData* c : mesh.Children()) {
        const XFileData* t = c->Target();
        if (!t) continue;
        if (t->Is("MeshNormals")) {
            normals = t;
        } else if (t->Is("MeshTextureCoords")) {
            uvs = t;
        } else if (t->Is("MeshVertexColors")) {
            colours = t;
        } else if (t->Is("MeshMaterialList")) {
            list = t;
        } else if (t->Is("SkinWeights")) {
            Geometry::Bone b;
            b.name = std::string(t->Member(0).String(0));
            const uint32_t n = t->Member(1).Uint(0);
            XValues vertices = t->Member(2), weights = t->Member(3), offset = t->Member(4);
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t v = vertices.Uint(i);
                if (v >= nv)
                    return Refuse(reason, *t,
                                  "weight " + std::to_string(i) + " names vertex " +
                                      std::to_string(v) + " of " + std::to_string(nv));
                b.vertices.push_back(v);
                b.weights.push_back(weights.Float(i));
            }
            // Sixteen floats, row by row: value 7 goes to row 1, column 3.
            for (int i = 0; i < 16; ++i)
                b.offset.m[i / 4][i % 4] = offset.Float(static_cast<size_t>(i));
            g->bones.push_back(std::move(b));
        } else if (!t->Is("XSkinMeshHeader") && !t->Is("VertexDuplicationIndices") &&
                   !t->Is("FVFData") && !t->Is("MeshFaceWraps")) {
            g->other_children.push_back(t);
        }
    }

    XValues normal_values, normal_faces_values;
    uint32_t nn = 0;
    if (normals) {
        nn = normals->Member(0).Uint(0);
        normal_values = normals->Member(1);
        const uint32_t nfn = normals->Member(2).Uint(0);
        // Normals have a face list of their own that is walked in step with the position faces.
        // Both the number of faces and, further down, the corners of each face must match, or
        // corner k of one list would not belong to corner k of the other.
        if (nfn != nf)
            return Refuse(
                reason, *normals,
                std::to_string(nfn) + " normal faces for " + std::to_string(nf) + " faces");
        if (!ReadFaces(*normals, normals->Member(3), nfn, nn, "normal", &normal_faces, reason))
            return false;
        normal_faces_values = normals->Member(3);
        for (uint32_t f = 0; f < nf; ++f)
            if (normal_faces[f].second != faces[f].second)
                return Refuse(reason, *normals,
                              "normal face " + std::to_string(f) + " has " +
                                  std::to_string(normal_faces[f].second) + " corners, the face " +
                                  std::to_string(faces[f].second));
    }
    XValues uv_values;
    if (uvs) {
        const uint32_t n = uvs->Member(0).Uint(0);
        if (n != nv)
            return Refuse(
                reason, *uvs,
                std::to_string(n) + " texture coordinates for " + std::to_string(nv) + " vertices");
        uv_values = uvs->Member(1);
    }
    std::vector<uint32_t> file_colours;
    if (colours) {
        const uint32_t n = colours->Member(0).Uint(0);
        XValues c = colours->Member(1);
        // Colours come with a vertex index, so they may cover just some of the vertices. Those not
        // named stay opaque white, and for a vertex named twice the later colour holds.
        file_colours.assign(nv, 0xFFFFFFFF);
        for (uint32_t i = 0; i < n; ++i) {
            // Each entry takes five values: the vertex index, then four colour channels. Entry 2
            // therefore starts at value 10.
            uint32_t v = c.Uint(size_t{i} * 5);
            if (v >= nv)
                return Refuse(reason, *colours,
                              "colour " + std::to_string(i) + " names vertex " + std::to_string(v) +
                                  " of " + std::to_string(nv));
            file_colours[v] = PackColour(c.Float(size_t{i} * 5 + 1), c.Float(size_t{i} * 5 + 2),
                                         c.Float(size_t{i} * 5 + 3), c.Float(size_t{i} * 5 + 4));
        }
    }
    std::vector<uint32_t> face_materials;
    if (list && !ReadMaterialList(*list, nf, &face_materials, &g->materials, reason)) return false;

    g->has_normals = normals != nullptr;
    g->has_uvs = uvs != nullptr;
    g->has_colours = colours != nullptr;

    // Vertices: the file's first, in their order; a file vertex met with a second normal
    // gets a copy after them.
    g->positions.resize(nv);
    for (uint32_t v = 0; v < nv; ++v)
        g->positions[v] = {positions.Float(size_t{v} * 3), positions.Float(size_t{v} * 3 + 1),
                           positions.Float(size_t{v} * 3 + 2)};
    g->origin.resize(nv);
    std::iota(g->origin.begin(), g->origin.end(), 0u);
    // For each file vertex, the index of the normal it was first used with; kNoNeighbour marks a
    // vertex that no face corner has used yet.
    std::vector<uint32_t> first_normal(nv, kNoNeighbour);
    // Finds the copy made for a pair of file vertex and normal. The key holds the vertex in the
    // upper 32 bits and the normal in the lower, so different pairs cannot collide: vertex 2 with
    // normal 7 is 0x0000000200000007.
    std::unordered_map<uint64_t, uint32_t> copies;
    if (g->has_normals) g->normals.resize(nv);
    // Gives the final vertex for a corner, making it if needed. In a mesh of 8 vertices, vertex 3
    // met with normal 5 stays 3; met with normal 9 it gets copy 8; later corners 3/9 find 8 again
    // and 3/5 still give 3. Normals are compared by index, so two equal normals under different
    // indexes also split the vertex.
    auto vertex_of = [&](uint32_t v, uint32_t normal) -> uint32_t {
        if (!g->has_normals) return v;
        if (first_normal[v] == kNoNeighbour) {
            first_normal[v] = normal;
            g->normals[v] = {normal_values.Float(size_t{normal} * 3),
                             normal_values.Float(size_t{normal} * 3 + 1),
                             normal_values.Float(size_t{normal} * 3 + 2)};
            return v;
        }
        if (first_normal[v] == normal) return v;
        // The new index is the size of positions before the copy is appended. If the pair is
        // already known, emplace leaves the map as it is and returns the earlier entry.
        auto [it, added] =
            copies.emplace(uint64_t{v} << 32 | normal, static_cast<uint32_t>(g->positions.size()));
        if (added) {
            // positions, normals and origin must grow together here; the loops further down read
            // origin for every position.
            g->positions.push_back(g->positions[v]);
            g->normals.push_back({normal_values.Float(size_t{normal} * 3),
                                  normal_values.Float(size_t{normal} * 3 + 1),
                                  normal_values.Float(size_t{normal} * 3 + 2)});
            g->origin.push_back(v);
        }
        return it->second;
    };
    const XValues face_values = mesh.Member(3);
    size_t triangle_count = 0;
    for (const auto& f : faces) triangle_count += f.second - 2;
    // Keeps the corner count, three per triangle, within a signed 32-bit integer and is checked
    // before the memory for it is reserved.
    if (triangle_count > 0x7FFFFFFF / 3) return Refuse(reason, mesh, "too many faces");
    g->triangles.reserve(triangle_count * 3);
    g->attributes.reserve(triangle_count);
    std::vector<uint32_t> corners;
    for (uint32_t f = 0; f < nf; ++f) {
        corners.clear();
        for (uint32_t k = 0; k < faces[f].second; ++k) {
            uint32_t v = face_values.Uint(faces[f].first + k);
            uint32_t n = g->has_normals ? normal_faces_values.Uint(normal_faces[f].first + k) : 0;
            corners.push_back(vertex_of(v, n));
        }
        // Cuts the polygon into a fan around its first corner: 0,1,2,3 becomes 0,1,2 and 0,2,3.
        // The winding of the polygon is kept, and each triangle takes over the polygon's material.
        for (size_t k = 1; k + 1 < corners.size(); ++k) {
            g->triangles.insert(g->triangles.end(), {corners[0], corners[k], corners[k + 1]});
            g->attributes.push_back(face_materials.empty() ? 0 : face_materials[f]);
        }
    }
    // Only now is the number of vertices final. Texture coordinates and colours are given per file
    // vertex, so each copy fetches them through origin.
    const size_t total = g->positions.size();
    if (g->has_uvs) {
        g->uvs.resize(total);
        for (size_t v = 0; v < total; ++v)
            g->uvs[v] = {uv_values.Float(size_t{g->origin[v]} * 2),
                         uv_values.Float(size_t{g->origin[v]} * 2 + 1)};
    }
    if (g->has_colours) {
        g->colours.resize(total);
        for (size_t v = 0; v < total; ++v) g->colours[v] = file_colours[g->origin[v]];
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Meshes on the device

GfxResult BuildMesh(const Geometry& g, uint32_t options, GfxDevice* device, XMesh** out) {
    *out = nullptr;
    // Attributes hold one entry per triangle and so give the face count. The caller owns the mesh
    // that comes back with one reference; on failure the output stays null and the mesh begun here
    // is released.
    const uint32_t faces = static_cast<uint32_t>(g.attributes.size());
    const uint32_t vertices = static_cast<uint32_t>(g.positions.size());
    XMesh* mesh = nullptr;
    GfxResult r = XMesh::Create(faces, vertices, options, g.Fvf(), device, &mesh);
    if (GfxFailed(r)) return r;
    const VertexLayout layout = LayoutOf(g.Fvf());
    void* data = nullptr;
    r = mesh->LockVertexBuffer(0, &data);
    if (GfxFailed(r)) {
        mesh->Release();
        return r;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    for (uint32_t v = 0; v < vertices; ++v) {
        uint8_t* out_vertex = bytes + size_t{v} * layout.stride;
        // Each part is copied to its own offset in the vertex: 12 bytes for three floats, 4 for a
        // packed colour, 8 for two floats. The offsets come from the same format the mesh was
        // created with.
        std::memcpy(out_vertex, &g.positions[v], 12);
        if (g.has_normals) std::memcpy(out_vertex + layout.normal, &g.normals[v], 12);
        if (g.has_colours) std::memcpy(out_vertex + layout.diffuse, &g.colours[v], 4);
        if (g.has_uvs) std::memcpy(out_vertex + layout.tex[0], &g.uvs[v], 8);
    }
    mesh->UnlockVertexBuffer();

    // Faces sorted by material, keeping their order within one.
    std::vector<uint32_t> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return g.attributes[a] < g.attributes[b]; });
    r = mesh->LockIndexBuffer(0, &data);
    if (GfxFailed(r)) {
        mesh->Release();
        return r;
    }
    // The index width is asked of the mesh itself, as it decides how the locked buffer has to be
    // written.
    const bool wide = mesh->GetOptions() & kMesh32Bit;
    for (uint32_t f = 0; f < faces; ++f) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t index = g.triangles[size_t{order[f]} * 3 + k];
            if (wide)
                static_cast<uint32_t*>(data)[size_t{f} * 3 + k] = index;
            else
                static_cast<uint16_t*>(data)[size_t{f} * 3 + k] = static_cast<uint16_t>(index);
        }
    }
    mesh->UnlockIndexBuffer();
    uint32_t* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    std::vector<XAttributeRange> table;
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t a = g.attributes[order[f]];
        attributes[f] = a;
        // Because faces are sorted, a change of attribute starts a new range and each attribute
        // has exactly one. The start value ~0u marks a range that has no vertex yet.
        if (table.empty() || table.back().attrib_id != a) {
            table.push_back({a, f, 0, ~0u, 0});
        }
        XAttributeRange& range = table.back();
        ++range.face_count;
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t v = g.triangles[size_t{order[f]} * 3 + k];
            // The range covers the lowest to the highest vertex used. The old end has to be taken
            // before vertex_start moves. For corners 5,3,9 start and count go 5/1, then 3/3, then
            // 3/7, which covers vertices 3 to 9.
            uint32_t end =
                range.vertex_start == ~0u ? v + 1 : range.vertex_start + range.vertex_count;
            range.vertex_start = std::min(range.vertex_start, v);
            range.vertex_count = std::max(end, v + 1) - range.vertex_start;
        }
    }
    mesh->UnlockAttributeBuffer();
    mesh->SetAttributeTable(table.data(), static_cast<uint32_t>(table.size()));
    *out = mesh;
    return kGfxOk;
}

GfxResult BuildSkin(const Geometry& g, uint32_t fvf, XSkinInfo** out) {
    *out = nullptr;
    // The skin counts the vertices of the finished mesh, copies included, while the bones still
    // use the numbers of the file. The tables below translate one into the other.
    const uint32_t vertices = static_cast<uint32_t>(g.positions.size());
    XSkinInfo* skin = nullptr;
    GfxResult r = XSkinInfo::Create(vertices, fvf, static_cast<uint32_t>(g.bones.size()), &skin);
    if (GfxFailed(r)) return r;
    // The vertices made from each file vertex.
    std::vector<uint32_t> first(size_t{g.file_vertices} + 1, 0), made(vertices);
    // A counting sort by origin. After the sums, the vertices made from file vertex fv stand in
    // made[first[fv]] up to, but not including, made[first[fv + 1]]. With three file vertices and
    // origin 0,1,2,1, first is 0,1,3,4 and made is 0,1,3,2, so file vertex 1 owns vertices 1 and
    // 3.
    for (uint32_t v = 0; v < vertices; ++v) ++first[g.origin[v] + 1];
    for (uint32_t v = 0; v < g.file_vertices; ++v) first[v + 1] += first[v];
    // A moving write position per file vertex; first itself must stay unchanged for the lookups
    // below.
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t v = 0; v < vertices; ++v) made[fill[g.origin[v]]++] = v;
    for (uint32_t b = 0; b < g.bones.size(); ++b) {
        const Geometry::Bone& bone = g.bones[b];
        std::vector<uint32_t> vs;
        std::vector<float> ws;
        for (size_t i = 0; i < bone.vertices.size(); ++i) {
            uint32_t fv = bone.vertices[i];
            // Every copy of a vertex gets the full weight. The copies share one position, and
            // giving one of them a different weight would tear the surface open when the bones
            // move.
            for (uint32_t k = first[fv]; k < first[fv + 1]; ++k) {
                vs.push_back(made[k]);
                ws.push_back(bone.weights[i]);
            }
        }
        skin->SetBoneName(b, bone.name.c_str());
        skin->SetBoneOffsetMatrix(b, bone.offset);
        skin->SetBoneInfluence(b, static_cast<uint32_t>(vs.size()), vs.data(), ws.data());
    }
    *out = skin;
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Animation sets from data objects

struct FrameDefault {
    // The parts of a frame's own transform, used by ReadAnimation for those parts an animation has
    // no keys for. The initial values serve animations whose frame is not found.
    Vec3 scale{1, 1, 1};
    Quaternion rotation;
    Vec3 translation;
};

bool ReadAnimation(const XFileData& a, const std::unordered_map<std::string, FrameDefault>& frames,
                   std::string* name, std::vector<XKeyVector3>* scale,
                   std::vector<XKeyQuaternion>* rotation, std::vector<XKeyVector3>* translation,
                   std::string* reason) {
    // The animation takes its name from the first child that is a reference or a frame in place.
    // This name links it to a frame, both for the defaults below and for the controller's outputs.
    // Without such a child the name stays empty.
    for (const XFileData* c : a.Children()) {
        if (c->IsReference() || c->Is("Frame")) {
            *name = c->Name();
            break;
        }
    }
    for (const XFileData* c : a.Children()) {
        const XFileData* k = c->Target();
        if (!k || !k->Is("AnimationKey")) continue;
        const uint32_t type = k->Member(0).Uint(0), count = k->Member(1).Uint(0);
        XValues keys = k->Member(2);
        // The number of values each key must have: 4 for a rotation, 3 for a scale or translation,
        // 16 for a matrix. Zero stands for a type that is not known, such as 3.
        const uint32_t want = type == 0 ? 4 : type == 1 || type == 2 ? 3 : type == 4 ? 16 : 0;
        if (!want) return Refuse(reason, *k, "unknown key type " + std::to_string(type));
        // Keys lie one after another as time, value count, values. A rotation key thus takes 6
        // places and a matrix key 18.
        size_t at = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const float time = static_cast<float>(keys.Uint(at));
            const uint32_t n = keys.Uint(at + 1);
            if (n != want)
                return Refuse(reason, *k,
                              "key " + std::to_string(i) + " of type " + std::to_string(type) +
                                  " has " + std::to_string(n) + " values");
            XValues v = keys.From(at + 2);
            if (type == 0) {
                // Stored w, x, y, z.
                rotation->push_back({time, {v.Float(1), v.Float(2), v.Float(3), v.Float(0)}});
            } else if (type == 1) {
                scale->push_back({time, {v.Float(0), v.Float(1), v.Float(2)}});
            } else if (type == 2) {
                translation->push_back({time, {v.Float(0), v.Float(1), v.Float(2)}});
            } else {
                // A matrix key is split into its three parts, so it adds one key of each kind at
                // the same time.
                Matrix m;
                for (int e = 0; e < 16; ++e) m.m[e / 4][e % 4] = v.Float(static_cast<size_t>(e));
                XKeyVector3 s{time, {}}, t{time, {}};
                XKeyQuaternion r{time, {}};
                MatrixDecompose(m, &s.value, &r.value, &t.value);
                scale->push_back(s);
                rotation->push_back(r);
                translation->push_back(t);
            }
            at += size_t{n} + 2;
        }
    }
    // RegisterAnimationSRTKeys needs its keys in time order, but the file may hold several key
    // objects of one kind or unsorted keys. The stable sort leaves keys of equal time in file
    // order.
    auto by_time = [](const auto& x, const auto& y) { return x.time < y.time; };
    std::stable_sort(scale->begin(), scale->end(), by_time);
    std::stable_sort(rotation->begin(), rotation->end(), by_time);
    std::stable_sort(translation->begin(), translation->end(), by_time);
    // A part without keys stays as the frame's own transform has it.
    FrameDefault d;
    auto it = frames.find(*name);
    if (it != frames.end()) d = it->second;
    // One key at time 0 is enough to hold a part still, since positions outside the keys take the
    // nearest one. It does not lengthen the period either. Without it the controller would write
    // scale 1 or no translation over the frame's own values.
    if (scale->empty()) scale->push_back({0, d.scale});
    if (rotation->empty()) rotation->push_back({0, d.rotation});
    if (translation->empty()) translation->push_back({0, d.translation});
    return true;
}

GfxResult ReadAnimationSet(const XFileData& set, double ticks,
                           const std::unordered_map<std::string, FrameDefault>& frames,
                           XAnimationSet** out, std::string* reason) {
    *out = nullptr;
    // Collected first because CreateKeyframed has to be told the number of animations.
    std::vector<const XFileData*> animations;
    for (const XFileData* c : set.Children()) {
        const XFileData* t = c->Target();
        if (t && t->Is("Animation")) animations.push_back(t);
    }
    XAnimationSet* s = nullptr;
    GfxResult r = XAnimationSet::CreateKeyframed(set.Name().c_str(), ticks, kPlaybackLoop,
                                                 static_cast<uint32_t>(animations.size()), {}, &s);
    if (GfxFailed(r)) return r;
    for (const XFileData* a : animations) {
        std::string name;
        std::vector<XKeyVector3> scale, translation;
        std::vector<XKeyQuaternion> rotation;
        if (!ReadAnimation(*a, frames, &name, &scale, &rotation, &translation, reason)) {
            // The set is not handed out yet, so its only reference is dropped here. ReadAnimation
            // has already filled in the reason.
            s->Release();
            return kXFileInvalidData;
        }
        s->RegisterAnimationSRTKeys(name.c_str(), scale, rotation, translation, nullptr);
    }
    *out = s;
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Hierarchies

class HierarchyLoader {
  public:
    // One loader serves one Load, since defaults_ is filled during the load and not cleared.
    // reason must not be null: Fail and the readers write through it.
    HierarchyLoader(uint32_t options, GfxDevice* device, XAllocateHierarchy* alloc,
                    XLoadUserData* user, std::string* reason)
        : options_(options), device_(device), alloc_(alloc), user_(user), reason_(reason) {}

    // Passes over the top level twice: first to gather loose meshes, animation sets and the tick
    // rate, then to build the frames. Animation comes last, because it needs the finished frame
    // tree and the defaults collected from it. The outputs are written only on success; controller
    // may be null, and the animation sets are then not read.
    GfxResult Load(const XFileDocument& doc, XFrame** root, XAnimationController** controller) {
        XFrame* first = nullptr;
        // Points to the link where the next top-level frame goes, which keeps the frames in file
        // order. This relies on CreateFrame returning frames whose links are null.
        XFrame** tail = &first;
        std::vector<const XFileData*> loose_meshes, sets;
        double ticks = kDefaultTicksPerSecond;
        GfxResult r = kGfxOk;
        for (const XFileData* d : doc.TopLevel()) {
            if (d->Is("Mesh")) {
                loose_meshes.push_back(d);
            } else if (d->Is("AnimationSet")) {
                sets.push_back(d);
            } else if (d->Is("AnimTicksPerSecond")) {
                // A rate of 0 is passed over and leaves the earlier value, as it could not turn
                // ticks into seconds.
                if (uint32_t t = d->Member(0).Uint(0)) ticks = t;
            }
        }
        if (!loose_meshes.empty()) {
            // Meshes outside any frame hang in an unnamed frame before the others.
            r = alloc_->CreateFrame(nullptr, tail);
            if (!GfxFailed(r)) {
                for (const XFileData* m : loose_meshes) {
                    r = AddMesh(*m, *tail);
                    if (GfxFailed(r)) break;
                }
                tail = &(*tail)->sibling;
            }
        }
        for (const XFileData* d : doc.TopLevel()) {
            if (GfxFailed(r)) break;
            if (d->Is("Frame")) {
                // LoadFrame hangs the frame into the tree before it reads the children. A frame
                // that fails halfway is therefore reachable from first and is freed with the rest
                // below.
                r = LoadFrame(*d, tail, 0);
                if (*tail) tail = &(*tail)->sibling;
            } else if (!d->Is("Mesh") && !d->Is("AnimationSet") && !d->Is("AnimTicksPerSecond") &&
                       !d->Is("Material") && !d->Is("Header") && user_) {
                r = user_->LoadTopLevelData(*d);
            }
        }
        XAnimationController* made = nullptr;
        if (!GfxFailed(r) && !sets.empty() && controller) r = Animate(first, sets, ticks, &made);
        if (GfxFailed(r)) {
            if (first) FrameDestroy(first, alloc_);
            if (made) made->Release();
            return r;
        }
        *root = first;
        if (controller) *controller = made;
        return kGfxOk;
    }

  private:
    // Supplies a general reason for failures that come without one, and keeps a more exact text
    // that a reader has already written.
    GfxResult Fail(GfxResult r) {
        if (reason_->empty()) *reason_ = "the hierarchy could not be built";
        return r;
    }

    GfxResult LoadFrame(const XFileData& d, XFrame** slot, int depth) {
        GfxResult r = alloc_->CreateFrame(d.Name().empty() ? nullptr : d.Name().c_str(), slot);
        if (GfxFailed(r)) return Fail(r);
        XFrame* frame = *slot;
        // The link for the next child, moved along as in Load so that children keep the order of
        // the file.
        XFrame** children = &frame->first_child;
        for (const XFileData* c : d.Children()) {
            const XFileData* t = c->Target();
            if (!t) continue;
            if (t->Is("FrameTransformMatrix")) {
                // Without such a child the frame keeps the transformation that CreateFrame gave
                // it.
                XValues m = t->Member(0);
                for (int i = 0; i < 16; ++i)
                    frame->transformation.m[i / 4][i % 4] = m.Float(static_cast<size_t>(i));
            } else if (t->Is("Frame")) {
                // A reference to a frame would make the tree a graph: only frames in place.
                if (c->IsReference()) continue;
                r = LoadFrame(*t, children, depth + 1);
                if (*children) children = &(*children)->sibling;
            } else if (t->Is("Mesh")) {
                r = AddMesh(*t, frame);
            } else if (user_) {
                r = user_->LoadFrameChildData(frame, *t);
            }
            if (GfxFailed(r)) return r;
        }
        // Done after the loop, because the matrix may stand anywhere among the children. The key
        // is the name the allocator stored in the frame, and unnamed frames are left out as no
        // animation could find them.
        FrameDefault def;
        MatrixDecompose(frame->transformation, &def.scale, &def.rotation, &def.translation);
        if (frame->name) defaults_.emplace(frame->name, def);
        return kGfxOk;
    }

    // Reads the mesh, puts it on the device, builds the skin if there are bones and lets the
    // allocator wrap it all in a container, which goes to the end of the frame's list. Children
    // the reader did not know are offered to the user last, as that call needs the container.
    GfxResult AddMesh(const XFileData& d, XFrame* frame) {
        Geometry g;
        if (!ReadMesh(d, &g, reason_)) return kXFileInvalidData;
        if (g.attributes.empty()) return kGfxOk;  // a mesh without faces draws nothing
        XMesh* mesh = nullptr;
        GfxResult r = BuildMesh(g, options_, device_, &mesh);
        if (GfxFailed(r)) return Fail(r);
        // Three neighbours per triangle, generated from the finished mesh and so in its sorted
        // face order, not in the order of the file.
        std::vector<uint32_t> adjacency(g.attributes.size() * 3);
        mesh->GenerateAdjacency(0, adjacency.data());
        XSkinInfo* skin = nullptr;
        if (!g.bones.empty()) {
            r = BuildSkin(g, mesh->GetFVF(), &skin);
            if (GfxFailed(r)) {
                mesh->Release();
                return Fail(r);
            }
        }
        XMeshContainer* container = nullptr;
        r = alloc_->CreateMeshContainer(g.name.empty() ? nullptr : g.name.c_str(),
                                        XMeshData{kMeshDataMesh, mesh}, g.materials.data(), nullptr,
                                        static_cast<uint32_t>(g.materials.size()), adjacency.data(),
                                        skin, &container);
        // The loader gives up its own references here whether or not the container was made. An
        // allocator that wants to keep the mesh or the skin has to hold references of its own.
        mesh->Release();
        if (skin) skin->Release();
        if (GfxFailed(r)) return Fail(r);
        // Appended at the end, so several meshes in one frame keep their file order.
        XMeshContainer** tail = &frame->mesh_container;
        while (*tail) tail = &(*tail)->next;
        *tail = container;
        for (const XFileData* c : g.other_children) {
            if (!user_) break;
            r = user_->LoadMeshChildData(container, *c);
            if (GfxFailed(r)) return r;
        }
        return kGfxOk;
    }

    GfxResult Animate(XFrame* root, const std::vector<const XFileData*>& sets, double ticks,
                      XAnimationController** out) {
        XAnimationController* c = nullptr;
        // Room for one output per named frame and at least one, so that a tree without names does
        // not ask for zero. FrameNumNamedMatrices walks the same tree as the registration below.
        GfxResult r = XAnimationController::Create(std::max(FrameNumNamedMatrices(root), 1u),
                                                   static_cast<uint32_t>(sets.size()), 2, 30, &c);
        if (GfxFailed(r)) return Fail(r);
        for (const XFileData* d : sets) {
            XAnimationSet* s = nullptr;
            r = ReadAnimationSet(*d, ticks, defaults_, &s, reason_);
            if (GfxFailed(r)) {
                c->Release();
                return r;
            }
            c->RegisterAnimationSet(s);
            // Gives back the reference from creation; from here on the set is held by the
            // controller.
            s->Release();
        }
        // The first set of the file starts out playing on track 0. The others are only registered,
        // and the application has to put them on a track itself. GetAnimationSet added a
        // reference, which is released again below.
        XAnimationSet* first = nullptr;
        c->GetAnimationSet(0, &first);
        c->SetTrackAnimationSet(0, first);
        c->SetTrackEnable(0, true);
        if (first) first->Release();
        FrameRegisterNamedMatrices(root, c);
        *out = c;
        return kGfxOk;
    }

    uint32_t options_;
    GfxDevice* device_;
    XAllocateHierarchy* alloc_;
    XLoadUserData* user_;
    std::string* reason_;
    // Own transform of each named frame, by name. LoadFrame fills it and Animate reads it, so the
    // frames must be loaded first. For a repeated name the entry added first stays.
    std::unordered_map<std::string, FrameDefault> defaults_;
};

}  // namespace

GfxResult LoadMeshHierarchyFromX(const XFileDocument& doc, uint32_t options, GfxDevice* device,
                                 XAllocateHierarchy* alloc, XLoadUserData* user_data, XFrame** root,
                                 XAnimationController** controller, std::string* reason) {
    // A caller may leave out reason. The local string takes its place, so the code below can write
    // without testing the pointer.
    std::string ignored;
    if (!reason) reason = &ignored;
    reason->clear();
    if (!root || !alloc || !device) return kGfxInvalidCall;
    *root = nullptr;
    if (controller) *controller = nullptr;
    return HierarchyLoader(options, device, alloc, user_data, reason).Load(doc, root, controller);
}

GfxResult LoadMeshHierarchyFromXInMemory(std::span<const uint8_t> file, uint32_t options,
                                         GfxDevice* device, XAllocateHierarchy* alloc,
                                         XLoadUserData* user_data, XFrame** root,
                                         XAnimationController** controller, std::string* reason) {
    // The document lives only for this call. User callbacks that want to keep data from the
    // objects they are given must copy it, as those objects are gone once the load returns.
    XFileDocument doc;
    XStatus s = doc.Parse(file);
    if (!s.ok()) {
        if (root) *root = nullptr;
        if (controller) *controller = nullptr;
        if (reason) *reason = s.reason;
        return s.result;
    }
    return LoadMeshHierarchyFromX(doc, options, device, alloc, user_data, root, controller, reason);
}

// ---------------------------------------------------------------------------------------
// [SECTION] One mesh from a file

namespace {

// Appends the meshes of a frame and the frames below it to out, moved into the space of the root.
// Once ok is false, the remaining calls return without further work, and out may hold a part of
// the meshes.
void CollectMeshes(const XFileData& frame, const Matrix& parent, std::vector<Geometry>* out,
                   std::string* reason, bool* ok) {
    // The matrix is looked up in a pass of its own, since a mesh or child frame may come before it
    // in the file. A frame without one adds nothing to its parent's transform.
    Matrix local = MatrixIdentity();
    for (const XFileData* c : frame.Children()) {
        const XFileData* t = c->Target();
        if (t && t->Is("FrameTransformMatrix"))
            for (int i = 0; i < 16; ++i)
                local.m[i / 4][i % 4] = t->Member(0).Float(static_cast<size_t>(i));
    }
    // With row vectors the frame's own matrix applies first and the parent's after it, so the
    // order of the factors matters.
    const Matrix combined = local * parent;
    for (const XFileData* c : frame.Children()) {
        if (!*ok) return;
        const XFileData* t = c->Target();
        if (!t) continue;
        // Frames reached by reference are left out, as in LoadFrame; following them could repeat
        // branches or never end. A mesh may be a reference, and it is then read again for each
        // frame that names it, each time with that frame's transform.
        if (t->Is("Frame") && !c->IsReference()) {
            CollectMeshes(*t, combined, out, reason, ok);
        } else if (t->Is("Mesh")) {
            Geometry g;
            if (!ReadMesh(*t, &g, reason)) {
                *ok = false;
                return;
            }
            for (Vec3& p : g.positions) p = Vec3TransformCoord(p, combined);
            // The length is restored after the transform, as a scale in the matrix would otherwise
            // remain in the normal.
            for (Vec3& n : g.normals) n = Normalize(Vec3TransformNormal(n, combined));
            out->push_back(std::move(g));
        }
    }
}

}  // namespace

GfxResult LoadMeshFromXInMemory(std::span<const uint8_t> file, uint32_t options, GfxDevice* device,
                                bool want_adjacency, XMeshFromFile* out, std::string* reason) {
    std::string ignored;
    if (!reason) reason = &ignored;
    reason->clear();
    if (!out || !device) return kGfxInvalidCall;
    *out = XMeshFromFile{};
    XFileDocument doc;
    XStatus s = doc.Parse(file);
    if (!s.ok()) {
        *reason = s.reason;
        return s.result;
    }
    // Each mesh is read into its own Geometry first. How the joined mesh looks is known only when
    // all have been seen, because its vertex format must hold whatever any one of them has.
    std::vector<Geometry> parts;
    bool ok = true;
    for (const XFileData* d : doc.TopLevel()) {
        if (!ok) break;
        if (d->Is("Frame")) {
            CollectMeshes(*d, MatrixIdentity(), &parts, reason, &ok);
        } else if (d->Is("Mesh")) {
            Geometry g;
            ok = ReadMesh(*d, &g, reason);
            if (ok) parts.push_back(std::move(g));
        }
    }
    if (!ok) return kXFileInvalidData;
    // Only what BuildMesh uses is joined here. Bones, origins and the children meant for the user
    // are left behind, so the result has no skin.
    Geometry all;
    for (const Geometry& g : parts) {
        all.has_normals |= g.has_normals;
        all.has_colours |= g.has_colours;
        all.has_uvs |= g.has_uvs;
    }
    for (const Geometry& g : parts) {
        // Both bases are taken before the part is appended. If the first part has 4 vertices and 2
        // materials, triangle 0,1,2 of the second becomes 4,5,6 and its material 1 becomes 3.
        const uint32_t base = static_cast<uint32_t>(all.positions.size());
        const uint32_t material_base = static_cast<uint32_t>(all.materials.size());
        // Positions go first, since the padding below extends the other arrays to the new number
        // of positions. A part without colours is filled up with opaque white, and missing normals
        // or texture coordinates with default values.
        all.positions.insert(all.positions.end(), g.positions.begin(), g.positions.end());
        if (all.has_normals) {
            if (g.has_normals)
                all.normals.insert(all.normals.end(), g.normals.begin(), g.normals.end());
            else
                all.normals.resize(all.positions.size());
        }
        if (all.has_colours) {
            if (g.has_colours)
                all.colours.insert(all.colours.end(), g.colours.begin(), g.colours.end());
            else
                all.colours.resize(all.positions.size(), 0xFFFFFFFF);
        }
        if (all.has_uvs) {
            if (g.has_uvs)
                all.uvs.insert(all.uvs.end(), g.uvs.begin(), g.uvs.end());
            else
                all.uvs.resize(all.positions.size());
        }
        for (uint32_t v : g.triangles) all.triangles.push_back(base + v);
        for (uint32_t a : g.attributes) all.attributes.push_back(material_base + a);
        all.materials.insert(all.materials.end(), g.materials.begin(), g.materials.end());
    }
    // Also reached when the file has meshes but none of them has a face. An empty mesh is not
    // made; out stays in its reset state.
    if (all.attributes.empty()) {
        *reason = "the file holds no mesh with faces";
        return kXFileInvalidData;
    }
    GfxResult r = BuildMesh(all, options, device, &out->mesh);
    if (GfxFailed(r)) return r;
    out->materials = std::move(all.materials);
    if (want_adjacency) {
        // Generated after BuildMesh has sorted the faces, so entries 3 * f to 3 * f + 2 belong to
        // face f of the finished mesh.
        out->adjacency.resize(size_t{out->mesh->GetNumFaces()} * 3);
        out->mesh->GenerateAdjacency(0, out->adjacency.data());
    }
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Frame helpers

GfxResult FrameDestroy(XFrame* root, XAllocateHierarchy* alloc) {
    if (!alloc) return kGfxInvalidCall;
    // Siblings by iteration, children by recursion: the depth is the tree's, which the
    // reader bounds.
    while (root) {
        // Read before the frame is destroyed, as the link is gone afterwards; the containers below
        // do the same with next. The siblings of root are freed too, so a frame has to be unlinked
        // from its list before it can be destroyed alone.
        XFrame* sibling = root->sibling;
        if (root->first_child) FrameDestroy(root->first_child, alloc);
        for (XMeshContainer* c = root->mesh_container; c;) {
            XMeshContainer* next = c->next;
            alloc->DestroyMeshContainer(c);
            c = next;
        }
        alloc->DestroyFrame(root);
        root = sibling;
    }
    return kGfxOk;
}

// Searches depth first: a frame, then everything below it, then its next sibling. The first exact
// match, with case, is returned; unnamed frames are passed over but their children are searched.
XFrame* FrameFind(XFrame* root, const char* name) {
    if (!name) return nullptr;
    for (XFrame* f = root; f; f = f->sibling) {
        if (f->name && std::strcmp(f->name, name) == 0) return f;
        if (XFrame* found = FrameFind(f->first_child, name)) return found;
    }
    return nullptr;
}

// The controller receives the address of each frame's transformation and writes there in
// AdvanceTime, so the frames must outlive its use. If a registration fails, the outputs registered
// before it stay.
GfxResult FrameRegisterNamedMatrices(XFrame* root, XAnimationController* controller) {
    if (!controller) return kGfxInvalidCall;
    for (XFrame* f = root; f; f = f->sibling) {
        if (f->name) {
            GfxResult r = controller->RegisterAnimationOutput(f->name, &f->transformation);
            if (GfxFailed(r)) return r;
        }
        GfxResult r = FrameRegisterNamedMatrices(f->first_child, controller);
        if (GfxFailed(r)) return r;
    }
    return kGfxOk;
}

// Counts frames, not different names, so a name used twice counts twice. The siblings of root and
// all that hangs below them are included.
uint32_t FrameNumNamedMatrices(const XFrame* root) {
    uint32_t n = 0;
    for (const XFrame* f = root; f; f = f->sibling)
        n += (f->name ? 1 : 0) + FrameNumNamedMatrices(f->first_child);
    return n;
}

}  // namespace platform
