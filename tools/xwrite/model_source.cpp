// Index of this file:
// [SECTION] Lines and words
// [SECTION] Reading the lines
// [SECTION] Building the model
#include "tools/xwrite/model_source.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/math/math.h"

namespace xwrite {

namespace {

// ---------------------------------------------------------------------------------------
// [SECTION] Lines and words

struct SourceFrame {
    // An empty parent means a root frame. Otherwise it names a frame given earlier, which keeps
    // parents ahead of their children in the list.
    std::string name, parent;
    Vec3 at{0, 0, 0}, turn{0, 0, 0};
};

// Corners are indices into the positions of the face's own mesh, counted from 0; the reader lets
// no face through with fewer than three.
struct SourceFace {
    std::string material;
    std::vector<uint32_t> corners;
};

// positions, uvs and colours run in parallel, one entry per vertex, with defaults where a line
// gave none. The two flags tell Finish whether a list holds anything given and belongs in the
// model.
struct SourceMesh {
    std::string name, frame;
    std::vector<Vec3> positions;
    std::vector<Vec2> uvs;
    std::vector<Colour> colours;
    bool has_uvs = false, has_colours = false;
    std::vector<SourceFace> faces;
    std::map<std::string, std::vector<uint32_t>> bones;  // bone -> vertices it moves
};

// Takes the text one line at a time through Line, then builds the frame tree in a single call to
// Finish. Ticks, transform, materials, animation sets and events go straight into the model.
// Frames and meshes are held back, because a frame can only be placed in its parent once its own
// meshes and children are complete.
class Reader {
  public:
    Reader(const std::string& name, Model* model, std::string* error)
        : name_(name), model_(model), error_(error) {}

    bool Line(std::string_view line, int number) {
        number_ = number;
        words_.clear();
        // Everything from ';' on is a comment. Words are split at blanks with no quoting, so a
        // name can hold neither a blank nor a ';'.
        size_t cut = line.find(';');
        if (cut != std::string_view::npos) line = line.substr(0, cut);
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
            if (i > start) words_.emplace_back(line.substr(start, i - start));
        }
        if (words_.empty()) return true;
        // Word 0 is the keyword, so the handlers start reading at the word after it.
        at_ = 1;
        const std::string& key = words_[0];
        if (key == "ticks") return Ticks();
        if (key == "transform") return TransformLine();
        if (key == "material") return MaterialLine();
        if (key == "frame") return FrameLine();
        if (key == "mesh") return MeshLine();
        if (key == "vertex") return VertexLine();
        if (key == "face") return FaceLine();
        if (key == "box") return BoxLine();
        if (key == "animation") return AnimationLine();
        if (key == "key") return KeyLine();
        if (key == "events") return EventsLine();
        if (key == "event") return EventLine();
        return Fail("unknown keyword \"" + key + "\"");
    }

    bool Finish();

  private:
    // Replaces any earlier message and returns false, so a handler can return the call directly. A
    // caller may therefore put a better message over one set by Word.
    bool Fail(const std::string& message) {
        *error_ = name_ + ":" + std::to_string(number_) + ": " + message;
        return false;
    }

    bool More() const { return at_ < words_.size(); }
    bool Word(std::string* out, const char* what) {
        if (!More()) return Fail(std::string(what) + " is missing");
        *out = words_[at_++];
        return true;
    }
    bool Float(float* out, const char* what) {
        std::string w;
        if (!Word(&w, what)) return false;
        // std::from_chars takes no leading '+', so it is stepped over. w has at least one
        // character, since Line stores no empty words.
        const char* b = w.data() + (w[0] == '+' ? 1 : 0);
        auto r = std::from_chars(b, w.data() + w.size(), *out);
        // The number must fill the whole word, so "1.5x" fails. from_chars also reads "inf" and
        // "nan", which the finite check turns away.
        if (r.ec != std::errc() || r.ptr != w.data() + w.size() || !std::isfinite(*out))
            return Fail(std::string(what) + ": \"" + w + "\" is no number");
        return true;
    }
    bool Uint(uint32_t* out, const char* what) {
        std::string w;
        if (!Word(&w, what)) return false;
        auto r = std::from_chars(w.data(), w.data() + w.size(), *out);
        // from_chars for an unsigned type accepts no sign, so "-1" fails here, as does 4294967296,
        // which is one past the range.
        if (r.ec != std::errc() || r.ptr != w.data() + w.size())
            return Fail(std::string(what) + ": \"" + w + "\" is no whole number");
        return true;
    }
    // The size of the target array sets how many words are read: two for a uv, three for a
    // position, four for a vertex colour. After a failure the array may be partly filled.
    template <size_t N>
    bool Floats(std::array<float, N>* out, const char* what) {
        for (float& f : *out)
            if (!Float(&f, what)) return false;
        return true;
    }
    bool Done() {
        if (More()) return Fail("\"" + words_[at_] + "\" is one word too many");
        return true;
    }

    // ---------------------------------------------------------------------------------------
    // [SECTION] Reading the lines

    bool Ticks() { return Uint(&model_->ticksPerSecond, "ticks per second") && Done(); }

    bool TransformLine() {
        // Starts from the defaults and is stored only when the whole line is good. A second
        // transform line therefore replaces the first entirely instead of adding to it.
        Transform t;
        while (More()) {
            std::string part;
            Word(&part, "part");
            if (part == "scale") {
                if (!Floats(&t.scale, "scale")) return false;
            } else if (part == "rotate") {
                if (!Floats(&t.rotate, "rotate")) return false;
            } else if (part == "position") {
                if (!Floats(&t.position, "position")) return false;
            } else {
                return Fail("transform: unknown part \"" + part + "\"");
            }
        }
        model_->transform = t;
        return true;
    }

    bool MaterialLine() {
        Material m;
        if (!Word(&m.name, "material name") || !Floats(&m.diffuse, "colour")) return false;
        // Faces refer to materials by name, so a name must mean one material.
        for (const Material& other : model_->materials)
            if (other.name == m.name) return Fail("material \"" + m.name + "\" is given twice");
        while (More()) {
            std::string part;
            Word(&part, "part");
            if (part == "power") {
                if (!Float(&m.power, "power")) return false;
            } else if (part == "specular") {
                if (!Floats(&m.specular, "specular")) return false;
            } else if (part == "emissive") {
                if (!Floats(&m.emissive, "emissive")) return false;
            } else if (part == "texture") {
                if (!Word(&m.texture, "texture")) return false;
            } else {
                return Fail("material: unknown part \"" + part + "\"");
            }
        }
        model_->materials.push_back(m);
        return true;
    }

    // Only answers the question and sets no error, so each caller words its own message;
    // KnownMaterial, by contrast, reports the failure itself.
    bool FindFrame(const std::string& name) const {
        for (const SourceFrame& f : frames_)
            if (f.name == name) return true;
        return false;
    }

    bool FrameLine() {
        SourceFrame f;
        if (!Word(&f.name, "frame name")) return false;
        if (FindFrame(f.name)) return Fail("frame \"" + f.name + "\" is given twice");
        while (More()) {
            std::string part;
            Word(&part, "part");
            if (part == "parent") {
                if (!Word(&f.parent, "parent")) return false;
                // The new frame is not in the list yet, so it cannot be its own parent, and no
                // cycle can arise. Finish also depends on parents coming first, both for the
                // matrices and for joining the tree.
                if (!FindFrame(f.parent))
                    return Fail("parent \"" + f.parent + "\" is not given before");
            } else if (part == "at") {
                if (!Floats(&f.at, "at")) return false;
            } else if (part == "turn") {
                if (!Floats(&f.turn, "turn")) return false;
            } else {
                return Fail("frame: unknown part \"" + part + "\"");
            }
        }
        frames_.push_back(f);
        return true;
    }

    bool MeshLine() {
        auto m = std::make_unique<SourceMesh>();
        std::string in;
        // Whichever word is missing or wrong, this one message replaces the one Word has set.
        if (!Word(&m->name, "mesh name") || !Word(&in, "\"in\"") || in != "in" ||
            !Word(&m->frame, "frame"))
            return Fail("mesh: \"mesh NAME in FRAME\" was expected");
        if (!FindFrame(m->frame)) return Fail("frame \"" + m->frame + "\" is not given before");
        // From here on this is the mesh that vertex, face and box lines add to, until the next
        // mesh line.
        meshes_.push_back(std::move(m));
        return Done();
    }

    SourceMesh* Current() { return meshes_.empty() ? nullptr : meshes_.back().get(); }

    bool VertexLine() {
        SourceMesh* m = Current();
        if (!m) return Fail("a vertex before any mesh");
        Vec3 p;
        if (!Floats(&p, "position")) return false;
        // Used when the line gives no uv or colour: texture origin and opaque white.
        Vec2 uv{0, 0};
        Colour c{1, 1, 1, 1};
        while (More()) {
            std::string part;
            Word(&part, "part");
            if (part == "uv") {
                if (!Floats(&uv, "uv")) return false;
                // One vertex with a uv is enough for the whole mesh to get uvs; vertices without
                // one then carry 0, 0. Colours work the same way.
                m->has_uvs = true;
            } else if (part == "colour") {
                if (!Floats(&c, "colour")) return false;
                m->has_colours = true;
            } else {
                return Fail("vertex: unknown part \"" + part + "\"");
            }
        }
        // All three lists grow together, and only once the line has parsed, so that one index
        // serves them all.
        m->positions.push_back(p);
        m->uvs.push_back(uv);
        m->colours.push_back(c);
        return true;
    }

    bool KnownMaterial(const std::string& name) {
        for (const Material& m : model_->materials)
            if (m.name == name) return true;
        return Fail("material \"" + name + "\" is not given before");
    }

    bool FaceLine() {
        SourceMesh* m = Current();
        if (!m) return Fail("a face before any mesh");
        SourceFace f;
        if (!Word(&f.material, "material") || !KnownMaterial(f.material)) return false;
        while (More()) {
            uint32_t v;
            if (!Uint(&v, "corner")) return false;
            // A face can use only vertices given above it. With four vertices so far, corners 0 to
            // 3 are valid and 4 is an error. Vertices made by an earlier box in the same mesh
            // count too.
            if (v >= m->positions.size())
                return Fail("corner " + std::to_string(v) + " is no vertex of the mesh (it has " +
                            std::to_string(m->positions.size()) + ")");
            f.corners.push_back(v);
        }
        if (f.corners.size() < 3) return Fail("a face needs three corners");
        m->faces.push_back(f);
        return true;
    }

    // Six faces of four corners each, clockwise seen from outside, the texture once on each.
    bool BoxLine() {
        SourceMesh* m = Current();
        if (!m) return Fail("a box before any mesh");
        std::string material, bone;
        Vec3 centre, half;
        if (!Word(&material, "material") || !KnownMaterial(material) ||
            !Floats(&centre, "centre") || !Floats(&half, "half size"))
            return false;
        if (More()) {
            std::string part;
            Word(&part, "part");
            if (part != "bone" || !Word(&bone, "bone"))
                return Fail("box: \"bone NAME\" was expected");
            if (!FindFrame(bone)) return Fail("bone \"" + bone + "\" is no frame given before");
        }
        if (!Done()) return false;
        // The bits of a corner number choose its side: 1 for +x, 2 for +y, 4 for +z. Corner 5 = 1
        // + 4 lies at +x, -y, +z. The first row has bit 4 clear throughout, so it is the -z face.
        static constexpr int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        static constexpr float kUv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        for (const auto& face : kFaces) {
            SourceFace f{material, {}};
            for (int k = 0; k < 4; ++k) {
                const int corner = face[k];
                // Read before the push, so it is the index of the vertex about to be added.
                // Corners are not shared between faces: a box adds 24 vertices, which lets each
                // face have its own uvs.
                f.corners.push_back(static_cast<uint32_t>(m->positions.size()));
                m->positions.push_back({centre[0] + ((corner & 1) ? half[0] : -half[0]),
                                        centre[1] + ((corner & 2) ? half[1] : -half[1]),
                                        centre[2] + ((corner & 4) ? half[2] : -half[2])});
                m->uvs.push_back({kUv[k][0], kUv[k][1]});
                m->colours.push_back({1, 1, 1, 1});
                // All vertices of the box follow the one bone. Several boxes naming the same bone
                // collect in one list.
                if (!bone.empty()) m->bones[bone].push_back(f.corners.back());
            }
            m->faces.push_back(f);
        }
        // Applies to the whole mesh, so vertices given without a uv are then written with 0, 0.
        m->has_uvs = true;
        return true;
    }

    bool AnimationLine() {
        AnimationSet s;
        if (!Word(&s.name, "set name")) return false;
        model_->sets.push_back(s);
        return Done();
    }

    // Finds the frame's animation in the newest set or adds one, so all its keys in that set come
    // together. The pointer holds only until another animation is added to the set; KeyLine uses
    // it within a single line.
    Animation* AnimationOf(const std::string& frame) {
        for (Animation& a : model_->sets.back().animations)
            if (a.frame == frame) return &a;
        model_->sets.back().animations.push_back({frame, {}});
        return &model_->sets.back().animations.back();
    }

    // Keeps one list per key type, so position, rotation and scale keys of a frame stay apart.
    // Keys are appended in the order of the lines and are not sorted by time.
    static void AddKey(Animation* a, uint32_t type, Key key) {
        for (AnimationKey& k : a->keys) {
            if (k.type == type) {
                k.keys.push_back(std::move(key));
                return;
            }
        }
        a->keys.push_back({type, {std::move(key)}});
    }

    bool KeyLine() {
        if (model_->sets.empty()) return Fail("a key before any animation");
        std::string frame;
        uint32_t time;
        if (!Word(&frame, "frame") || !Uint(&time, "time")) return false;
        if (!FindFrame(frame)) return Fail("frame \"" + frame + "\" is not given before");
        Animation* a = AnimationOf(frame);
        if (!More()) return Fail("a key needs position, rotate or scale");
        // One line may carry several parts, each becoming a key at the same time: "key arm 10
        // position 0 1 0 scale 2 2 2" adds a position key and a scale key, both at 10.
        while (More()) {
            std::string part;
            Word(&part, "part");
            Vec3 v;
            if (part != "position" && part != "rotate" && part != "scale")
                return Fail("key: unknown part \"" + part + "\"");
            if (!Floats(&v, part.c_str())) return false;
            if (part == "position") {
                AddKey(a, kKeyPosition, {time, {v[0], v[1], v[2]}});
            } else if (part == "scale") {
                AddKey(a, kKeyScale, {time, {v[0], v[1], v[2]}});
            } else {
                // Degrees about y, then x, then z, stored w, x, y, z.
                constexpr float k = 0.017453292f;
                using namespace platform;
                // The three numbers are angles about x, y and z, in that order, and k turns
                // degrees into radians. For "rotate 0 90 0" only the y turn is left, by 90 * k =
                // about 1.5708.
                Quaternion q = QuaternionMultiply(
                    QuaternionMultiply(QuaternionRotationAxis({0, 1, 0}, v[1] * k),
                                       QuaternionRotationAxis({1, 0, 0}, v[0] * k)),
                    QuaternionRotationAxis({0, 0, 1}, v[2] * k));
                AddKey(a, kKeyRotation, {time, {q.w, q.x, q.y, q.z}});
            }
        }
        return true;
    }

    // Opens a table that the event lines below it fill. The set name is not looked up among the
    // animation sets, so the table may come before its set.
    bool EventsLine() {
        EventTable t;
        std::string playback;
        if (!Word(&t.set, "set name") || !Word(&playback, "playback")) return false;
        if (playback == "loop")
            t.playback = 0;
        else if (playback == "once")
            t.playback = 1;
        else if (playback == "pingpong")
            t.playback = 2;
        else
            return Fail("playback \"" + playback + "\" is none of loop, once, pingpong");
        model_->events.push_back(t);
        return Done();
    }

    bool EventLine() {
        if (model_->events.empty()) return Fail("an event before any events line");
        Event e;
        if (!Uint(&e.frame, "key frame") || !Uint(&e.kind, "kind") || !Uint(&e.value, "value"))
            return false;
        model_->events.back().events.push_back(e);
        return Done();
    }

    // Held by reference, so the string passed to the constructor must outlive the reader.
    const std::string& name_;
    Model* model_;
    std::string* error_;
    int number_ = 0;
    std::vector<std::string> words_;
    size_t at_ = 0;
    std::vector<SourceFrame> frames_;
    // Each mesh has its own allocation, so growing the list does not move it.
    std::vector<std::unique_ptr<SourceMesh>> meshes_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Building the model

platform::Matrix ToPlatform(const Matrix& m) {
    platform::Matrix out;
    // Copies the elements in storage order, so both matrix types must lay them out alike and have
    // the same size; FromPlatform relies on the same.
    std::memcpy(out.m, m.data(), sizeof out.m);
    return out;
}

Matrix FromPlatform(const platform::Matrix& m) {
    Matrix out;
    std::memcpy(out.data(), m.m, sizeof out);
    return out;
}

platform::Vec3 Point(const Vec3& v) {
    return {v[0], v[1], v[2]};
}

}  // namespace

// Must run once, after the last line. It works out the bind pose, converts the meshes into their
// frames, then moves the frames into a tree. The meshes come before the tree, because they are
// added to frames by name and joining moves those frames away.
bool Reader::Finish() {
    // Bind-pose matrices of the frames, for the bones' offsets.
    std::map<std::string, platform::Matrix> combined;
    for (const SourceFrame& f : frames_) {
        platform::Matrix local = ToPlatform(Placement(f.turn, f.at));
        // The parent's matrix is already complete because parents are given first. For a hand
        // under an arm under a root, the result is hand * arm * root.
        combined[f.name] = f.parent.empty() ? local : local * combined[f.parent];
    }
    std::map<std::string, Frame> built;
    for (const SourceFrame& f : frames_)
        built[f.name] = Frame{f.name, Placement(f.turn, f.at), {}, {}};
    for (const auto& sm : meshes_) {
        Mesh m;
        m.name = sm->name;
        m.positions = sm->positions;
        if (sm->has_uvs) m.uvs = sm->uvs;
        if (sm->has_colours)
            for (size_t v = 0; v < sm->colours.size(); ++v)
                m.colours.push_back({static_cast<uint32_t>(v), sm->colours[v]});
        for (const SourceFace& f : sm->faces) {
            // A flat normal per face: clockwise corners seen from the front.
            const platform::Vec3 a = Point(m.positions[f.corners[0]]),
                                 b = Point(m.positions[f.corners[1]]),
                                 c = Point(m.positions[f.corners[2]]);
            // Only the first three corners set the normal, also for a face with more. Swapping two
            // of them would turn it to the other side.
            const platform::Vec3 n = platform::Normalize(platform::Cross(b - a, c - a));
            // Every corner points to the normal pushed next, so the size must be read before that
            // push.
            m.normalFaces.push_back(
                std::vector<uint32_t>(f.corners.size(), static_cast<uint32_t>(m.normals.size())));
            m.normals.push_back({n.x, n.y, n.z});
            m.faces.push_back(f.corners);
            // Finds the material among those the mesh already uses, or adds it at the end. Faces
            // in red, blue, red give the references red, blue and the indices 0, 1, 0.
            uint32_t index = 0;
            while (index < m.materialRefs.size() && m.materialRefs[index] != f.material) ++index;
            if (index == m.materialRefs.size()) m.materialRefs.push_back(f.material);
            m.faceMaterials.push_back(index);
        }
        for (const auto& [bone, vertices] : sm->bones) {
            platform::Matrix inverse;
            // The offset needs the way back from the bind pose into the bone, which a singular
            // matrix does not have. The message has no line number, as this shows up only after
            // all lines are read.
            if (!platform::MatrixInverse(&inverse, nullptr, combined[bone])) {
                *error_ = name_ + ": bone \"" + bone + "\" has a singular placement";
                return false;
            }
            // Every vertex gets the full weight 1 for its bone. The offset takes a point from the
            // mesh's frame to the root by combined, then into the bone by the inverse. If the bone
            // is the mesh's own frame, the two cancel out to the identity, apart from rounding.
            SkinWeights w{bone, vertices, std::vector<float>(vertices.size(), 1.0f),
                          FromPlatform(combined[sm->frame] * inverse)};
            m.skin.push_back(w);
        }
        built[sm->frame].meshes.push_back(std::move(m));
    }
    // Children into their parents, the last given first so that every child is complete.
    for (size_t i = frames_.size(); i-- > 0;) {
        const SourceFrame& f = frames_[i];
        if (f.parent.empty()) continue;
        Frame& parent = built[f.parent];
        // Inserting at the front undoes the backward walk: for children a, b in the text, b goes
        // in first and a then lands before it. The move empties the entry in built, so a frame
        // must have all its own children by now.
        parent.children.insert(parent.children.begin(), std::move(built[f.name]));
    }
    for (const SourceFrame& f : frames_)
        if (f.parent.empty()) model_->frames.push_back(std::move(built[f.name]));
    return true;
}

bool ReadModelSource(std::string_view text, const std::string& name, Model* model,
                     std::string* error) {
    *model = Model{};
    Reader reader(name, model, error);
    int number = 0;
    // "<=" gives an empty text one blank line, and likewise after a final newline. The last step
    // sets start to size + 1, which ends the loop.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Stops at the first bad line, so the caller gets one message, and the model may hold what
        // the earlier lines put in it.
        if (!reader.Line(text.substr(start, end - start), ++number)) return false;
        start = end + 1;
    }
    return reader.Finish();
}

}  // namespace xwrite
