// Index of this file:
// [SECTION] Matrices
// [SECTION] Text and binary emitters
// [SECTION] Compressed bodies
// [SECTION] Models
#include "tools/xwrite/x_writer.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <set>

#include "platform/math/math.h"

namespace xwrite {

// ---------------------------------------------------------------------------------------
// [SECTION] Matrices

namespace {

// Turns a Model into the bytes of an X file. WriteModel picks an emitter for the form, ModelWriter
// walks the model in file order and passes it on piece by piece, and Body returns the result,
// which goes behind a 16-byte head, packed by Compress if the form asks for that. ModelWriter has
// one path for text and binary: it reports where values, elements and members end, and the text
// form prints marks there while the binary form gathers numbers into lists. Both emitters hold
// back pending numbers, so what is written after these must flush them first.
Matrix FromPlatform(const platform::Matrix& m) {
    Matrix out;
    // The bytes are copied as they lie, so both types must hold 16 floats in the same order.
    std::memcpy(out.data(), m.m, sizeof out);
    return out;
}

platform::Matrix ToPlatform(const Matrix& m) {
    platform::Matrix out;
    std::memcpy(out.m, m.data(), sizeof out.m);
    return out;
}

// Radians in one degree, pi / 180: 90 degrees becomes about 1.5708.
constexpr float kDegree = 0.017453292f;

}  // namespace

Matrix Identity() {
    return FromPlatform(platform::MatrixIdentity());
}

Matrix Translation(float x, float y, float z) {
    return FromPlatform(platform::MatrixTranslation(x, y, z));
}

// r is indexed x, y, z although the factors stand in the order y, x, z. The translation is the
// last factor, so p is not turned by the rotation.
Matrix Placement(const Vec3& r, const Vec3& p) {
    using namespace platform;
    return FromPlatform(MatrixRotationY(r[1] * kDegree) * MatrixRotationX(r[0] * kDegree) *
                        MatrixRotationZ(r[2] * kDegree) * MatrixTranslation(p[0], p[1], p[2]));
}

// a is the left factor, so with row vectors it applies first and b second.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    return FromPlatform(ToPlatform(a) * ToPlatform(b));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Text and binary emitters

namespace {

// One member of a template declaration: a type keyword or template name, the member's
// name, and its dimensions (numbers or names of earlier members) for an array.
struct DeclMember {
    std::string type, name;
    std::vector<std::string> dims;
};

// One template declaration, its members in file order. guid is the 36-character form with dashes
// but no brackets: the text form adds < and > itself, and GuidToken cuts the string at fixed
// places.
struct Declaration {
    std::string name, guid;
    std::vector<DeclMember> members;
};

// The calls describe one stream in file order. Begin and End must pair up, and a value reaches the
// output at the latest when a later call flushes it. Body comes last, since it flushes what is
// pending and may give the buffer away.
class Emitter {
  public:
    virtual ~Emitter() = default;
    virtual void Comment(const std::string& text) = 0;
    virtual void Declare(const Declaration& d) = 0;
    virtual void Begin(const std::string& type, const std::string& name) = 0;
    virtual void End() = 0;
    virtual void Reference(const std::string& name) = 0;
    virtual void Dword(uint32_t value) = 0;
    virtual void Float(float value) = 0;
    virtual void String(const std::string& text) = 0;
    virtual void Separator() = 0;  // between the elements of an array
    virtual void EndMember() = 0;  // after a member or one element of a nested template
    virtual void Break() {}        // the text form starts a new line
    virtual std::vector<uint8_t> Body() = 0;
};

// out_ holds finished lines, line_ the values of the line being built, still without indentation.
// Methods that write to out_ directly flush line_ first, or their text would land ahead of values
// that came before it. depth_ counts the open braces.
class TextEmitter : public Emitter {
  public:
    void Comment(const std::string& text) override {
        Flush();
        Indent();
        out_ += "// " + text + "\n";
    }
    void Declare(const Declaration& d) override {
        Flush();
        out_ += "template " + d.name + " {\n <" + d.guid + ">\n";
        for (const DeclMember& m : d.members) {
            // A plain member prints as " DWORD Events;", one with dimensions as " array DWORD
            // Data[Events][3];".
            out_ += m.dims.empty() ? " " : " array ";
            out_ += m.type + " " + m.name;
            for (const std::string& dim : m.dims) out_ += "[" + dim + "]";
            out_ += ";\n";
        }
        out_ += "}\n\n";
    }
    void Begin(const std::string& type, const std::string& name) override {
        Flush();
        Indent();
        out_ += type;
        if (!name.empty()) out_ += " " + name;
        out_ += " {\n";
        ++depth_;
    }
    void End() override {
        // Values still in line_ belong inside the object, so they go out at the inner depth before
        // it drops.
        Flush();
        --depth_;
        Indent();
        out_ += "}\n";
        // Back at depth 0 a top-level object has ended, and a blank line sets it off from the
        // next.
        if (depth_ == 0) out_ += "\n";
    }
    void Reference(const std::string& name) override {
        Flush();
        Indent();
        out_ += "{ " + name + " }\n";
    }
    void Dword(uint32_t value) override { Append(std::to_string(value)); }
    void Float(float value) override {
        char text[32];
        // Gives the shortest digits that read back as the same float, whatever the locale: 1.0f
        // prints as 1 and 0.1f as 0.1. The result has no terminating zero, so r.ptr marks its end.
        auto r = std::to_chars(text, text + sizeof text, value);
        Append(std::string(text, r.ptr));
    }
    void String(const std::string& text) override { Append("\"" + text + "\""); }
    void Separator() override {
        line_ += ",";
        // Wraps a long array once the line has passed 90 characters. The break follows a comma, so
        // no value is cut in two.
        if (line_.size() > 90) Flush();
    }
    void EndMember() override { line_ += ";"; }
    void Break() override { Flush(); }
    std::vector<uint8_t> Body() override {
        Flush();
        return std::vector<uint8_t>(out_.begin(), out_.end());
    }

  private:
    // Adds a space only where no mark stands between two values; after ";" or "," the next value
    // follows directly, as in "3;0,1,2;".
    void Append(const std::string& text) {
        if (!line_.empty() && line_.back() != ';' && line_.back() != ',') line_ += " ";
        line_ += text;
    }
    void Indent() { out_.append(static_cast<size_t>(depth_), ' '); }
    // Does nothing on an empty line, so callers can flush at will without making blank lines.
    void Flush() {
        if (line_.empty()) return;
        Indent();
        out_ += line_ + "\n";
        line_.clear();
    }
    std::string out_, line_;
    int depth_ = 0;
};

// Token numbers of the binary form.
enum : uint16_t {
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 10,
    kCBrace = 11,
    kOBracket = 14,
    kCBracket = 15,
    kSemicolon = 20,
    kTemplate = 31,
    kArray = 52,
};

// The token of a built-in type, or 0 for another name. 0 is no token in this table, so Declare can
// take it as the sign to write the type as a template name.
uint16_t TypeToken(const std::string& type) {
    static const std::pair<const char*, uint16_t> kTypes[] = {
        {"WORD", 40},  {"DWORD", 41}, {"FLOAT", 42},  {"DOUBLE", 43}, {"CHAR", 44},
        {"UCHAR", 45}, {"SWORD", 46}, {"SDWORD", 47}, {"STRING", 49},
    };
    for (const auto& [name, token] : kTypes)
        if (type == name) return token;
    return 0;
}

// Numbers are gathered in ints_ or floats_ and written as one list when something else follows. At
// most one of the two holds values, and list_float_ tells which kind came last; were both filled,
// FlushList would write the integers first and lose the order.
class BinaryEmitter : public Emitter {
  public:
    BinaryEmitter(bool doubles, bool split, bool word_terminators)
        : doubles_(doubles), split_(split), word_terminators_(word_terminators) {}

    // The binary form has no comments, so the text is dropped and a pending list stays open.
    void Comment(const std::string&) override {}
    void Declare(const Declaration& d) override {
        Token(kTemplate);
        Name(d.name);
        Token(kOBrace);
        GuidToken(d.guid);
        for (const DeclMember& m : d.members) {
            // The array token stands before the type and the dimensions after the name.
            // Data[Events][3] of DWORD becomes kArray, 41, the name Data, then the name Events and
            // the integer 3, each in brackets, and a semicolon.
            if (!m.dims.empty()) Token(kArray);
            uint16_t type = TypeToken(m.type);
            if (type)
                Token(type);
            else
                Name(m.type);
            Name(m.name);
            for (const std::string& dim : m.dims) {
                Token(kOBracket);
                // A first digit marks a fixed size; otherwise the dimension names an earlier
                // member that holds the count.
                if (std::isdigit(static_cast<unsigned char>(dim[0]))) {
                    Token(kInteger);
                    U32(static_cast<uint32_t>(std::stoul(dim)));
                } else {
                    Name(dim);
                }
                Token(kCBracket);
            }
            Token(kSemicolon);
        }
        Token(kCBrace);
    }
    void Begin(const std::string& type, const std::string& name) override {
        // The pending numbers belong to the enclosing object and must come before the new one's
        // type name.
        FlushList();
        Name(type);
        if (!name.empty()) Name(name);
        Token(kOBrace);
    }
    void End() override {
        FlushList();
        Token(kCBrace);
    }
    void Reference(const std::string& name) override {
        FlushList();
        Token(kOBrace);
        Name(name);
        Token(kCBrace);
    }
    void Dword(uint32_t value) override {
        // A change from floats to integers closes the float list, which keeps the numbers in the
        // order of the calls. Float does the same the other way round.
        if (list_float_) FlushList();
        list_float_ = false;
        ints_.push_back(value);
    }
    void Float(float value) override {
        if (!list_float_) FlushList();
        list_float_ = true;
        floats_.push_back(value);
    }
    // Strings are not gathered: token, length and characters go out at once, after the pending
    // numbers. The terminator is part of the string here, so the EndMember that follows adds
    // nothing.
    void String(const std::string& text) override {
        FlushList();
        Token(kString);
        U32(static_cast<uint32_t>(text.size()));
        out_.insert(out_.end(), text.begin(), text.end());
        // The same semicolon token in two widths: 14 00 as a WORD, 14 00 00 00 as a DWORD.
        if (word_terminators_)
            Token(kSemicolon);
        else
            U32(kSemicolon);
    }
    void Separator() override {}
    void EndMember() override {
        // Splitting ends the list at each member end, while Separator leaves it open. A face 0, 1,
        // 2 then gives a list with the count 3 and a second with the three indices; without
        // splitting they share one list with their neighbours.
        if (split_) FlushList();
    }
    std::vector<uint8_t> Body() override {
        FlushList();
        // The buffer is moved out, so Body can be used once per emitter.
        return std::move(out_);
    }

  private:
    void Token(uint16_t t) {
        out_.push_back(static_cast<uint8_t>(t));
        out_.push_back(static_cast<uint8_t>(t >> 8));
    }
    // Lowest byte first, as in Token.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Name(const std::string& text) {
        Token(kName);
        U32(static_cast<uint32_t>(text.size()));
        out_.insert(out_.end(), text.begin(), text.end());
    }
    // The offsets step over the dashes at 8, 13, 18 and 23. The first three groups are numbers and
    // go out lowest byte first, so a group 7C3D becomes 3D 7C; the last two are plain bytes and
    // keep their written order. Together they make 16 bytes.
    void GuidToken(const std::string& text) {
        // 8-4-4-4-12 hexadecimal digits, stored as DWORD, WORD, WORD and eight bytes.
        auto hex = [&](size_t at, size_t n) {
            return std::stoull(text.substr(at, n), nullptr, 16);
        };
        Token(kGuid);
        U32(static_cast<uint32_t>(hex(0, 8)));
        uint16_t b = static_cast<uint16_t>(hex(9, 4)), c = static_cast<uint16_t>(hex(14, 4));
        out_.insert(out_.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8),
                                 static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
        out_.push_back(static_cast<uint8_t>(hex(19, 2)));
        out_.push_back(static_cast<uint8_t>(hex(21, 2)));
        for (size_t i = 0; i < 6; ++i) out_.push_back(static_cast<uint8_t>(hex(24 + 2 * i, 2)));
    }
    // Writes the token, the count and the values, then empties the list; with nothing pending it
    // writes nothing. The integers 3, 0, 1, 2 take 2 + 4 + 16 = 22 bytes.
    void FlushList() {
        if (!ints_.empty()) {
            Token(kIntegerList);
            U32(static_cast<uint32_t>(ints_.size()));
            for (uint32_t v : ints_) U32(v);
            ints_.clear();
        }
        if (!floats_.empty()) {
            Token(kFloatList);
            U32(static_cast<uint32_t>(floats_.size()));
            for (float f : floats_) {
                // The list token is the same for both widths. A reader learns the width from the
                // 0032 or 0064 in the file's head, so doubles_ has to agree with the head that
                // WriteModel chooses.
                if (doubles_) {
                    double d = f;
                    uint8_t bytes[8];
                    std::memcpy(bytes, &d, 8);
                    out_.insert(out_.end(), bytes, bytes + 8);
                } else {
                    uint32_t w;
                    std::memcpy(&w, &f, 4);
                    U32(w);
                }
            }
            floats_.clear();
        }
    }

    bool doubles_, split_, word_terminators_;
    bool list_float_ = false;
    std::vector<uint32_t> ints_;
    std::vector<float> floats_;
    std::vector<uint8_t> out_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Compressed bodies

// The unpacked size (with the 16 head bytes) as a DWORD, then blocks of at most 32 KB:
// WORD unpacked size, WORD packed size, "CK" and raw deflate data with the previous
// block's output as its history.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    // Counts the 16 head bytes that WriteModel puts in front, but not these four. A body of 40000
    // bytes gives 40016, then blocks of 32768 and 7232.
    uint32_t total = static_cast<uint32_t>(body.size() + 16);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(total >> (8 * i)));
    constexpr size_t kBlock = 32768;
    for (size_t at = 0; at < body.size(); at += kBlock) {
        size_t n = std::min(kBlock, body.size() - at);
        z_stream z{};
        // Every block is a complete deflate stream of its own. The negative window bits leave out
        // the zlib header and checksum.
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (at > 0) {
            // The history must be set after the init and before the first deflate call. A reader
            // needs the same bytes at hand to unpack the block, so blocks can be unpacked only in
            // order.
            size_t history = std::min<size_t>(at, kBlock);
            deflateSetDictionary(&z, body.data() + at - history, static_cast<uInt>(history));
        }
        // deflateBound is the worst case for n bytes, so a single Z_FINISH call has room to finish
        // the stream.
        std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(n)) + 16);
        z.next_in = const_cast<Bytef*>(body.data() + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_FINISH);
        size_t size = packed.size() - z.avail_out;
        deflateEnd(&z);
        // The packed size includes the two bytes "CK", hence the 2. Even a full block that does
        // not shrink stays within a WORD.
        uint16_t unpacked16 = static_cast<uint16_t>(n), packed16 = static_cast<uint16_t>(size + 2);
        out.insert(out.end(),
                   {static_cast<uint8_t>(unpacked16), static_cast<uint8_t>(unpacked16 >> 8),
                    static_cast<uint8_t>(packed16), static_cast<uint8_t>(packed16 >> 8), 'C', 'K'});
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(size));
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Models

// A nested template of the event records, for the declaration that uses one.
constexpr const char* kEventRecordGuid = "5B0E1F4A-7C3D-4E29-9A61-3F8D2C7B4E10";

// Keeps references to the emitter and the options, so both must outlive it. Value, Member, Array
// and Number place the end marks; the Write methods decide what is written and in which order.
class ModelWriter {
  public:
    ModelWriter(Emitter& e, const Options& o) : e_(e), o_(o) {}

    // Declarations come first, then materials before the meshes that refer to them by name, and
    // frames before the animation sets that name them.
    void Write(const Model& m) {
        Declarations(m);
        if (m.ticksPerSecond) {
            e_.Begin("AnimTicksPerSecond", "");
            e_.Dword(m.ticksPerSecond);
            e_.EndMember();
            e_.End();
        }
        if (m.transform) WriteTransform(*m.transform);
        for (const EventTable& t : m.events) WriteEvents(t);
        for (const Material& mat : m.materials) {
            if (o_.comments)
                e_.Comment("material " + mat.name + " # and // are no comments in \"strings\"");
            WriteMaterial(mat);
        }
        for (const Mesh& mesh : m.meshes) WriteMesh(mesh);
        for (const Frame& f : m.frames) WriteFrame(f);
        for (const AnimationSet& s : m.sets) WriteSet(s);
    }

  private:
    // A template is declared only if the model has data for it, under the name from the options,
    // which WriteTransform and WriteEvents use again for the object itself.
    void Declarations(const Model& m) {
        auto vector_member = [&](const std::string& name) {
            return o_.vectorsAsFloatArrays ? DeclMember{"FLOAT", name, {"3"}}
                                           : DeclMember{"Vector", name, {}};
        };
        if (m.transform)
            e_.Declare(
                {o_.transformTemplate,
                 kTransformTemplateGuid,
                 {vector_member("Scale"), vector_member("Rotate"), vector_member("Position")}});
        if (!m.events.empty()) {
            Declaration d{
                o_.eventTemplate,
                kEventTemplateGuid,
                {{"STRING", "Name", {}}, {"DWORD", "Playback", {}}, {"DWORD", "Events", {}}}};
            // Either way an event is three DWORDs, and WriteEvents writes the same numbers for
            // both. With a nested template, the record must be declared before the template that
            // uses it.
            if (o_.eventsAsDwordArray) {
                d.members.push_back({"DWORD", "Data", {"Events", "3"}});
            } else {
                e_.Declare(
                    {o_.eventTemplate + "Record",
                     kEventRecordGuid,
                     {{"DWORD", "Frame", {}}, {"DWORD", "Kind", {}}, {"DWORD", "Value", {}}}});
                d.members.push_back({o_.eventTemplate + "Record", "Data", {"Events"}});
            }
            e_.Declare(d);
        }
    }

    // Ends each float as a member of its own: 1, 2, 3 prints as "1;2;3;".
    void Floats(const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            e_.Float(v[i]);
            e_.EndMember();
        }
    }
    // A member of one number.
    void Value(uint32_t v) {
        e_.Dword(v);
        e_.EndMember();
        e_.Break();
    }
    // A member of fixed-size floats (a vector, a colour, a matrix).
    void Member(const float* v, size_t n) {
        // Floats has ended the single numbers; the second EndMember ends the vector around them,
        // giving "1;2;3;;".
        Floats(v, n);
        e_.EndMember();
        e_.Break();
    }
    // Separators go between elements and one end mark follows the last: two positions print as
    // "0;0;0;,1;0;0;;". An empty array still gets its end mark. The count is not written here;
    // callers put it out first.
    template <typename T, typename Each>
    void Array(const std::vector<T>& items, Each each) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) e_.Separator();
            each(items[i]);
        }
        e_.EndMember();
        e_.Break();
    }
    // A number inside an array element.
    void Number(uint32_t v) {
        e_.Dword(v);
        e_.EndMember();
    }
    // A face is its corner count and then an array of its own, so corners 0, 1, 2 print as
    // "3;0,1,2;".
    void Indices(const std::vector<uint32_t>& face) {
        Number(static_cast<uint32_t>(face.size()));
        for (size_t i = 0; i < face.size(); ++i) {
            if (i) e_.Separator();
            e_.Dword(face[i]);
        }
        e_.EndMember();
    }

    void WriteTransform(const Transform& t) {
        e_.Begin(o_.transformTemplate, "");
        for (const Vec3* v : {&t.scale, &t.rotate, &t.position}) Member(v->data(), 3);
        e_.End();
    }

    void WriteEvents(const EventTable& t) {
        e_.Begin(o_.eventTemplate, "");
        e_.String(t.set);
        e_.EndMember();
        e_.Break();
        Value(t.playback);
        Value(static_cast<uint32_t>(t.events.size()));
        Array(t.events, [&](const Event& ev) {
            for (uint32_t v : {ev.frame, ev.kind, ev.value}) Number(v);
        });
        e_.End();
    }

    void WriteMaterial(const Material& m) {
        e_.Begin("Material", m.name);
        Member(m.diffuse.data(), 4);
        // power is a bare number, not a vector, so it takes one end mark where Member would write
        // two.
        Floats(&m.power, 1);
        e_.Break();
        Member(m.specular.data(), 3);
        Member(m.emissive.data(), 3);
        if (!m.texture.empty()) {
            e_.Begin("TextureFilename", "");
            e_.String(m.texture);
            e_.EndMember();
            e_.End();
        }
        e_.End();
    }

    void WriteMesh(const Mesh& m) {
        e_.Begin("Mesh", m.name);
        Value(static_cast<uint32_t>(m.positions.size()));
        Array(m.positions, [&](const Vec3& p) { Floats(p.data(), 3); });
        Value(static_cast<uint32_t>(m.faces.size()));
        Array(m.faces, [&](const std::vector<uint32_t>& f) { Indices(f); });
        if (!m.normals.empty()) {
            e_.Begin("MeshNormals", "");
            Value(static_cast<uint32_t>(m.normals.size()));
            Array(m.normals, [&](const Vec3& n) { Floats(n.data(), 3); });
            Value(static_cast<uint32_t>(m.normalFaces.size()));
            Array(m.normalFaces, [&](const std::vector<uint32_t>& f) { Indices(f); });
            e_.End();
        }
        if (!m.uvs.empty()) {
            e_.Begin("MeshTextureCoords", "");
            Value(static_cast<uint32_t>(m.uvs.size()));
            Array(m.uvs, [&](const Vec2& uv) { Floats(uv.data(), 2); });
            e_.End();
        }
        if (!m.colours.empty()) {
            e_.Begin("MeshVertexColors", "");
            Value(static_cast<uint32_t>(m.colours.size()));
            // An element is an index and a nested colour. The extra EndMember closes the colour:
            // index 0 in red prints as "0;1;0;0;1;;".
            Array(m.colours, [&](const std::pair<uint32_t, Colour>& c) {
                Number(c.first);
                Floats(c.second.data(), 4);
                e_.EndMember();
            });
            e_.End();
        }
        // In-place materials and references share one numbering, in-place ones first. With two in
        // place and one reference, the reference has index 2 in faceMaterials.
        size_t materials = m.materials.size() + m.materialRefs.size();
        if (materials) {
            e_.Begin("MeshMaterialList", "");
            Value(static_cast<uint32_t>(materials));
            Value(static_cast<uint32_t>(m.faceMaterials.size()));
            Array(m.faceMaterials, [&](uint32_t v) { e_.Dword(v); });
            for (const Material& mat : m.materials) WriteMaterial(mat);
            for (const std::string& ref : m.materialRefs) e_.Reference(ref);
            e_.End();
        }
        if (!m.skin.empty()) WriteSkin(m);
        e_.End();
    }

    void WriteSkin(const Mesh& m) {
        // The bones that move each vertex. Sets count a bone once even if it lists a vertex twice,
        // and vertices outside the mesh are passed over.
        std::vector<std::set<uint32_t>> per_vertex(m.positions.size());
        for (size_t b = 0; b < m.skin.size(); ++b)
            for (uint32_t v : m.skin[b].vertices)
                if (v < per_vertex.size()) per_vertex[v].insert(static_cast<uint32_t>(b));
        // The header needs the most bones on one vertex and on one face. A face counts the union
        // over its corners: corners with bones {0, 1}, {1} and {2} give 2 per vertex and 3 per
        // face.
        size_t per_vertex_max = 0, per_face_max = 0;
        for (const auto& s : per_vertex) per_vertex_max = std::max(per_vertex_max, s.size());
        for (const auto& f : m.faces) {
            std::set<uint32_t> bones;
            for (uint32_t v : f)
                if (v < per_vertex.size()) bones.insert(per_vertex[v].begin(), per_vertex[v].end());
            per_face_max = std::max(per_face_max, bones.size());
        }
        e_.Begin("XSkinMeshHeader", "");
        Value(static_cast<uint32_t>(per_vertex_max));
        Value(static_cast<uint32_t>(per_face_max));
        Value(static_cast<uint32_t>(m.skin.size()));
        e_.End();
        for (const SkinWeights& s : m.skin) {
            e_.Begin("SkinWeights", "");
            e_.String(s.bone);
            e_.EndMember();
            e_.Break();
            // This one count stands for both arrays below, so weights must have as many entries as
            // vertices, in the same order.
            Value(static_cast<uint32_t>(s.vertices.size()));
            Array(s.vertices, [&](uint32_t v) { e_.Dword(v); });
            Array(s.weights, [&](float w) { e_.Float(w); });
            Member(s.offset.data(), 16);
            e_.End();
        }
    }

    // Children are written inside their parent's braces, so the nesting in the file is the frame
    // hierarchy. The recursion goes as deep as the tree.
    void WriteFrame(const Frame& f) {
        e_.Begin("Frame", f.name);
        e_.Begin("FrameTransformMatrix", "");
        Member(f.transform.data(), 16);
        e_.End();
        for (const Mesh& m : f.meshes) WriteMesh(m);
        for (const Frame& c : f.children) WriteFrame(c);
        e_.End();
    }

    void WriteSet(const AnimationSet& s) {
        e_.Begin("AnimationSet", s.name);
        for (const Animation& a : s.animations) {
            e_.Begin("Animation", "");
            e_.Reference(a.frame);
            for (const AnimationKey& k : a.keys) {
                e_.Begin("AnimationKey", "");
                Value(k.type);
                Value(static_cast<uint32_t>(k.keys.size()));
                // A key is its time, the count of values and the values. Of the two end marks, the
                // first closes the values and the second the nested template around them: time 0
                // with 1, 2, 3 prints as "0;3;1,2,3;;".
                Array(k.keys, [&](const Key& key) {
                    Number(key.time);
                    Number(static_cast<uint32_t>(key.values.size()));
                    for (size_t i = 0; i < key.values.size(); ++i) {
                        if (i) e_.Separator();
                        e_.Float(key.values[i]);
                    }
                    e_.EndMember();
                    e_.EndMember();
                });
                e_.End();
            }
            e_.End();
        }
        e_.End();
    }

    Emitter& e_;
    const Options& o_;
};

}  // namespace

// The emitter must be filled before Body is taken, and the body complete before it is packed,
// since the size field and the history need all of it.
std::vector<uint8_t> WriteModel(const Model& model, const Options& options) {
    const bool text = options.form == Form::kText || options.form == Form::kTextCompressed;
    const bool compressed =
        options.form == Form::kTextCompressed || options.form == Form::kBinaryCompressed;
    std::unique_ptr<Emitter> emitter;
    if (text)
        emitter = std::make_unique<TextEmitter>();
    else
        emitter = std::make_unique<BinaryEmitter>(options.form == Form::kBinary64,
                                                  options.splitLists, options.wordTerminators);
    ModelWriter(*emitter, options).Write(model);
    std::vector<uint8_t> body = emitter->Body();
    const char* head = text ? (compressed ? "xof 0303tzip0032" : "xof 0303txt 0032")
                            : (compressed                        ? "xof 0303bzip0032"
                               : options.form == Form::kBinary64 ? "xof 0303bin 0064"
                                                                 : "xof 0303bin 0032");
    // Each head is exactly 16 characters without a terminator, such as "xof 0303txt 0032". It
    // stays unpacked in front of a compressed body.
    std::vector<uint8_t> out(head, head + 16);
    // Plain text starts on a new line after the head; the other forms follow it directly, as an
    // extra byte would shift what the reader expects there.
    if (text && !compressed) out.push_back('\n');
    if (compressed) body = Compress(body);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace xwrite
