// The X-file reader: one model written in every form reads to the same objects; the reading
// rules of comments, strings, separators, number lists and string terminators; templates by
// name and identifier; references; and files the reader refuses with a reason.
#include "platform/xfile/xfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/xwrite/x_writer.h"

namespace {

using namespace platform;

// The span views the string's own storage and copies nothing. A temporary passed here lives until
// the end of the full expression, which covers a Parse call written around it.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A canonical text of a document: every object with its template, name, values and
// children, references by the name of what they reach.
void Dump(const XFileData& d, std::string* out, int depth) {
    // Two spaces per level put the nesting into the text, so two dumps match only if children hang
    // under the same parents.
    out->append(static_cast<size_t>(depth) * 2, ' ');
    // A reference prints one line and returns before its template or members are asked for. It
    // does not descend into its target, so objects that refer to each other cannot make the dump
    // loop.
    if (d.IsReference()) {
        *out += "-> " + d.Name() + (d.Target() ? " (found)\n" : " (missing)\n");
        return;
    }
    *out += d.Template().name + " '" + d.Name() + "'";
    for (size_t m = 0; m < d.MemberCount(); ++m) {
        XValues v = d.Member(m);
        *out += " [";
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) *out += ' ';
            // The kind is asked for each value, since the accessor has to match it. An integer and
            // a float of equal value print differently, 1 against 1.000000, so a form that changed
            // the kind would fail the comparison.
            switch (v.Kind(i)) {
                case XValueKind::kInt:
                    *out += std::to_string(v.Uint(i));
                    break;
                // std::to_string prints six decimals. The sample's -1e-7 becomes -0.000000, so the
                // dump shows its sign but not its size, while 3.5e8 prints in full as
                // 350000000.000000.
                case XValueKind::kFloat:
                    *out += std::to_string(v.Float(i));
                    break;
                case XValueKind::kString:
                    *out += '"' + std::string(v.String(i)) + '"';
                    break;
            }
        }
        *out += "]";
    }
    *out += "\n";
    for (const XFileData* c : d.Children()) Dump(*c, out, depth + 1);
}

std::string Dump(const XFileDocument& doc) {
    std::string out;
    for (const XFileData* d : doc.TopLevel()) Dump(*d, &out, 0);
    return out;
}

// Builds one model that touches each kind of data the tests compare: material, mesh, skin, nested
// frames, animation, events and a transform. Names tie the parts together, so "stone", "root",
// "child" and "walk" must stay spelled alike where they recur.
xwrite::Model SampleModel() {
    xwrite::Model m;
    m.ticksPerSecond = 4800;
    // The # inside the texture name would start a comment outside quotes. A reader that cut the
    // string there would lose the rest of the name.
    m.materials.push_back(
        {"stone", {0.5f, 0.5f, 0.5f, 1}, 8, {1, 1, 1}, {0, 0, 0}, "wall#brick.png"});
    xwrite::Mesh mesh;
    mesh.name = "box";
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.25f, -1e-7f, 3.5e8f}};
    // A quad and a triangle give index lists of different lengths, so the reader has to take each
    // face's own count. The normal faces below repeat the same 4 and 3 shape.
    mesh.faces = {{0, 3, 2, 1}, {0, 1, 4}};
    mesh.normals = {{0, 0, -1}, {0, 1, 0}};
    mesh.normalFaces = {{0, 0, 0, 0}, {1, 1, 1}};
    mesh.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}};
    mesh.colours = {{4, {1, 0, 0, 1}}};
    mesh.materialRefs = {"stone"};
    // One entry for each of the two faces, both 0, the index of "stone" in the mesh's material
    // references.
    mesh.faceMaterials = {0, 0};
    mesh.skin.push_back({"root", {0, 1, 2}, {1, 0.5f, 0.25f}, xwrite::Translation(0, -1, 0)});
    xwrite::Frame root{"root", xwrite::Translation(1, 2, 3), {mesh}, {}};
    root.children.push_back({"child", xwrite::Placement({0, 90, 0}, {0, 1, 0}), {}, {}});
    // push_back copies the frame, so the child has to be added to root before this line.
    m.frames.push_back(root);
    // The keys stand at ticks 0 and 4800. With 4800 ticks per second the child moves from height 1
    // to height 2 in one second.
    xwrite::AnimationSet set{
        "walk", {{"child", {{xwrite::kKeyPosition, {{0, {0, 1, 0}}, {4800, {0, 2, 0}}}}}}}};
    m.sets.push_back(set);
    m.events.push_back({"walk", 1, {{1, 0, 12}, {2, 7, 99}}});
    m.transform = xwrite::Transform{{2, 2, 2}, {10, 20, 30}, {1, 2, 3}};
    return m;
}

XStatus Parse(XFileDocument& doc, const std::vector<uint8_t>& bytes) {
    return doc.Parse(bytes);
}

// Plain text is the yardstick: its dump is kept and each other form must give exactly the same
// string. The searches for known fragments come first, because equal dumps alone would also pass
// if every form lost the same data.
TEST(XFileReader, EveryFormReadsToTheSameObjects) {
    const xwrite::Model model = SampleModel();
    XFileDocument text_doc;
    ASSERT_TRUE(Parse(text_doc, xwrite::WriteModel(model)).ok());
    const std::string expected = Dump(text_doc);
    EXPECT_NE(expected.find("Material 'stone' [0.500000 0.500000 0.500000 1.000000]"),
              std::string::npos)
        << expected;
    EXPECT_NE(expected.find("-> stone (found)"), std::string::npos);
    EXPECT_NE(expected.find("\"wall#brick.png\""), std::string::npos);

    struct Case {
        const char* name;
        xwrite::Options options;
    };
    // Each option set differs from the defaults in its form, in one switch, or in both, so a
    // failing case name points at a single feature of the format.
    xwrite::Options binary{xwrite::Form::kBinary}, binary64{xwrite::Form::kBinary64},
        tzip{xwrite::Form::kTextCompressed}, bzip{xwrite::Form::kBinaryCompressed},
        split{xwrite::Form::kBinary}, words{xwrite::Form::kBinary}, commented{};
    split.splitLists = true;
    words.wordTerminators = true;
    commented.comments = true;
    const Case cases[] = {
        {"binary", binary},          {"binary with doubles", binary64}, {"compressed text", tzip},
        {"compressed binary", bzip}, {"one list per member", split},    {"WORD string ends", words},
        {"comments", commented}};
    for (const Case& c : cases) {
        XFileDocument doc;
        XStatus s = Parse(doc, xwrite::WriteModel(model, c.options));
        ASSERT_TRUE(s.ok()) << c.name << ": " << s.reason;
        EXPECT_EQ(Dump(doc), expected) << c.name;
        // Format tells how the tokens are encoded, not whether the body was packed: compressed
        // text must report kText and compressed binary kBinary.
        EXPECT_EQ(doc.Format(), c.options.form == xwrite::Form::kText ||
                                        c.options.form == xwrite::Form::kTextCompressed
                                    ? XFileFormat::kText
                                    : XFileFormat::kBinary)
            << c.name;
    }
}

TEST(XFileReader, CommentsStopAtStringsAndSeparatorsAreFree) {
    // Both comment marks run to the end of the line, and the braces inside these comments must not
    // open or close anything. Within quotes # and // are plain characters. The number lines mix
    // doubled semicolons, commas and whole numbers for float members.
    const std::string text =
        "xof 0303txt 0032\n"
        "# a comment { not data\n"
        "Material m1 { // another } comment\n"
        "  1;0.5;0.25;1;;  8.0; 0;0;0;; 0,0,0,,;\n"
        "  TextureFilename { \"wall#brick.png\"; }\n"
        "  TextureFilename { \"a//b.png\" }\n"
        "}\n"
        "Header{1;0;1;}\n";
    XFileDocument doc;
    XStatus s = doc.Parse(Bytes(text));
    ASSERT_TRUE(s.ok()) << s.reason;
    // Exactly two objects show that the braces in the comments were skipped, as a counted one
    // would have ended Material early or swallowed Header.
    ASSERT_EQ(doc.TopLevel().size(), 2u);
    const XFileData& m = *doc.TopLevel()[0];
    EXPECT_TRUE(m.Is("Material"));
    EXPECT_EQ(m.Template().guid, XMaterialTemplateGuid());
    // A power of 8 shows that the four numbers before it all went to faceColor and that the
    // doubled semicolon added no value.
    EXPECT_FLOAT_EQ(m.Member("power").Float(0), 8.0f);
    EXPECT_FLOAT_EQ(m.Member("faceColor").Float(2), 0.25f);
    ASSERT_EQ(m.Children().size(), 2u);
    EXPECT_EQ(m.Children()[0]->Member(0).String(0), "wall#brick.png");
    EXPECT_EQ(m.Children()[1]->Member(0).String(0), "a//b.png");
}

// The program's templates are declared in the file under any name; members are read by
// name, and a vector member or three floats, a nested template array or a DWORD array
// give the same values.
TEST(XFileReader, DeclaredTemplatesReadByMemberName) {
    xwrite::Model model;
    model.transform = xwrite::Transform{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    model.events.push_back({"run", 2, {{3, 0, 1}, {4, 5, 6}}});
    // The three loops make eight files from one model. Whatever layout the template declares, the
    // checks below stay the same, which is what lets callers read by member name.
    for (bool vectors : {false, true}) {
        for (bool dwords : {false, true}) {
            for (xwrite::Form form : {xwrite::Form::kText, xwrite::Form::kBinary}) {
                xwrite::Options o{form};
                o.vectorsAsFloatArrays = vectors;
                o.eventsAsDwordArray = dwords;
                // Only the names change here; the identifiers stay, and they are what the checks
                // below use to recognise the two templates.
                o.transformTemplate = "Placing";
                o.eventTemplate = "Cues";
                XFileDocument doc;
                XStatus s = doc.Parse(xwrite::WriteModel(model, o));
                ASSERT_TRUE(s.ok()) << s.reason;
                // The file also declares its templates, yet only the two data objects count as top
                // level.
                ASSERT_EQ(doc.TopLevel().size(), 2u);
                XGuid transform, events;
                ASSERT_TRUE(ParseGuid(xwrite::kTransformTemplateGuid, &transform));
                ASSERT_TRUE(ParseGuid(xwrite::kEventTemplateGuid, &events));
                const XFileData& t = *doc.TopLevel()[0];
                const XFileData& e = *doc.TopLevel()[1];
                EXPECT_EQ(t.Template().guid, transform);
                EXPECT_EQ(t.Template().name, "Placing");
                EXPECT_EQ(e.Template().guid, events);
                XValues rotate = t.Member("Rotate");
                ASSERT_EQ(rotate.size(), 3u);
                EXPECT_FLOAT_EQ(rotate.Float(2), 6);
                EXPECT_EQ(e.Member("Name").String(0), "run");
                EXPECT_EQ(e.Member("Playback").Uint(0), 2u);
                XValues data = e.Member("Data");
                // Two events of three numbers read as one flat run: 3 0 1 4 5 6. Index 3 is
                // therefore the first number of the second event and index 5 its last.
                ASSERT_EQ(data.size(), 6u);
                EXPECT_EQ(data.Uint(3), 4u);
                EXPECT_EQ(data.Uint(5), 6u);
                // A name the template does not have gives values without a declaration, so a
                // caller can test for an optional member.
                EXPECT_EQ(e.Member("Missing").Declaration(), nullptr);
            }
        }
    }
}

TEST(XFileReader, ReferencesReachObjectsByNameOrIdentifier) {
    // Despite their names, "later" is written first and "early" last. Frame f thus points both
    // backwards by identifier and forwards by name, so targets can be settled only once the
    // objects after f are known.
    const std::string text =
        "xof 0303txt 0032\n"
        "Frame later { <11111111-2222-3333-4444-555555555555> }\n"
        "Frame f { { early } { <11111111-2222-3333-4444-555555555555> } { nowhere } }\n"
        "Frame early { }\n";
    XFileDocument doc;
    ASSERT_TRUE(doc.Parse(Bytes(text)).ok());
    const XFileData& f = *doc.TopLevel()[1];
    ASSERT_EQ(f.Children().size(), 3u);
    EXPECT_EQ(f.Children()[0]->Target(), doc.TopLevel()[2]);
    EXPECT_EQ(f.Children()[1]->Target(), doc.TopLevel()[0]);
    // A reference that finds nothing does not fail the parse. It stays in the child list with a
    // null target, so callers must check Target before use.
    EXPECT_EQ(f.Children()[2]->Target(), nullptr);
    // Is asks about the reference itself, not about the frame it reaches.
    EXPECT_FALSE(f.Children()[0]->Is("Frame"));
}

// The form must be four characters, such as "txt " with its trailing space, so that the head comes
// to sixteen bytes.
std::string Head(const char* form) {
    return std::string("xof 0303") + form + "0032";
}

// Every frame is closed again, which leaves the depth as the only reason to refuse the file.
std::string Nested(int depth) {
    std::string s = Head("txt ");
    for (int i = 0; i < depth; ++i) s += "Frame {";
    for (int i = 0; i < depth; ++i) s += "}";
    return s;
}

// Binary tokens: a WORD type and its payload.
std::string BinaryToken(uint16_t type, std::string payload = {}) {
    // The low byte goes first, so type 999 becomes E7 03. The braced list keeps zero bytes, which
    // a C string would end at.
    std::string s{static_cast<char>(type), static_cast<char>(type >> 8)};
    return s + payload;
}
std::string U32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
// A name is token 1, a 32-bit length and the characters without a terminator. The cut-name case
// below builds the same token by hand to claim 100 characters and supply two.
std::string BinaryName(const std::string& n) {
    return BinaryToken(1, U32(static_cast<uint32_t>(n.size())) + n);
}

TEST(XFileReader, RefusesBrokenFilesWithAReason) {
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const std::string header_object = "Header { 1; 0; 1; }";
    const std::string valid_compressed = [] {
        xwrite::Model m;
        m.frames.push_back({"a", xwrite::Identity(), {}, {}});
        std::vector<uint8_t> b = xwrite::WriteModel(m, {xwrite::Form::kTextCompressed});
        return std::string(b.begin(), b.end());
    }();
    // The flips leave the length and the head alone, so the failure has to come from unpacking the
    // body.
    std::string bad_deflate = valid_compressed;
    bad_deflate[bad_deflate.size() - 3] ^= 0x55;
    bad_deflate[26] ^= 0x55;
    std::string cut_compressed = valid_compressed.substr(0, 24);
    // Byte 16 is the first after the head and the low byte of the recorded size. Adding 1 makes
    // that size disagree with the data, which itself still unpacks.
    std::string wrong_size = valid_compressed;
    wrong_size[16] = static_cast<char>(wrong_size[16] + 1);
    // Each file should break one rule, and its reason is a fragment the message must contain. In
    // the binary cases tokens 10 and 11 open and close an object, and 6 and 7 start integer and
    // float lists with a count. "Too few numbers" gives Header a list of two where three are
    // needed. In "letters for a number", the first nine characters are "Header { ", so an x lands
    // where the first number belongs.
    const Case cases[] = {
        {"not an X file", "hello world, no head", "no X-file head"},
        {"old version", "xof 0201txt 0032 Header{1;0;1;}", "version 0201"},
        {"odd float size", "xof 0303txt 0016", "float size"},
        {"unknown form", "xof 0303xml 0032", "form \"xml \""},
        {"unknown template", Head("txt ") + "Thing { 1; }", "unknown template \"Thing\""},
        {"unclosed object", Head("txt ") + "Frame a { Frame b {", "ends inside"},
        {"unclosed string", Head("txt ") + "TextureFilename { \"abc; }", "string is not closed"},
        {"a count beyond the data", Head("txt ") + "Mesh { 4000000000; 1;2;3;; }",
         "more than the data holds"},
        {"a face beyond the data", Head("txt ") + "Mesh { 1; 0;0;0;; 1; 99999; 0,0; }",
         "more than the data holds"},
        {"letters for a number", Head("txt ") + header_object.substr(0, 9) + "x; 0; 1; }",
         "a number was expected"},
        {"a fraction for an integer", Head("txt ") + "Header { 1.5; 0; 1; }", "is no integer"},
        {"numbers left over", Head("txt ") + "Header { 1; 0; 1; 4; }", "unexpected data"},
        {"objects nest too deep", Nested(200), "nest too deep"},
        {"a standard template in another shape",
         Head("txt ") +
             "template Vector { <00000000-0000-0000-0000-000000000001> FLOAT x; FLOAT y; }",
         "different shapes"},
        {"an array of nothing",
         Head("txt ") + "template E { <00000000-0000-0000-0000-000000000002> }\ntemplate A { "
                        "<00000000-0000-0000-0000-000000000003> DWORD n; array E e[n]; }\nA { 5; }",
         "take no data"},
        {"an array size that is no member",
         Head("txt ") + "template A { <00000000-0000-0000-0000-000000000003> array DWORD e[n]; }",
         "no earlier integer member"},
        {"an empty reference", Head("txt ") + "Frame { { } }", "empty reference"},
        {"a bad character", Head("txt ") + "Frame @ { }", "unexpected character"},
        {"binary: a cut name", Head("bin ") + BinaryToken(1, U32(100)) + "Fr",
         "ends inside a token"},
        {"binary: a list longer than the data",
         Head("bin ") + BinaryName("Header") + BinaryToken(10) + BinaryToken(6, U32(0x40000000)),
         "longer than the data"},
        {"binary: floats for integers",
         Head("bin ") + BinaryName("Header") + BinaryToken(10) +
             BinaryToken(7, U32(3) + U32(0) + U32(0) + U32(0)) + BinaryToken(11),
         "integers were expected"},
        {"binary: an unknown token", Head("bin ") + BinaryToken(999), "unknown token 999"},
        {"binary: too few numbers",
         Head("bin ") + BinaryName("Header") + BinaryToken(10) +
             BinaryToken(6, U32(2) + U32(1) + U32(0)) + BinaryToken(11),
         "integers were expected"},
        {"compressed: broken deflate data", bad_deflate, "compressed body"},
        {"compressed: a cut block", cut_compressed, "compressed body"},
        {"compressed: a wrong size", wrong_size, "the head says"},
    };
    for (const Case& c : cases) {
        XFileDocument doc;
        XStatus s = doc.Parse(Bytes(c.file));
        EXPECT_EQ(s.result, kXFileInvalidData) << c.name;
        EXPECT_NE(s.reason.find(c.reason), std::string::npos) << c.name << ": " << s.reason;
        // A refused file leaves no objects behind, even when some were read before the error, as
        // in the unclosed frame case.
        EXPECT_TRUE(doc.TopLevel().empty()) << c.name;
    }
}

TEST(XFileReader, ErrorsSayWhere) {
    XFileDocument doc;
    XStatus s = doc.Parse(Bytes(Head("txt ") + "\nFrame a {\n\n  Frame b { 7 }\n}\n"));
    EXPECT_EQ(s.reason, "line 4: unexpected data in Frame");
    // The same document is parsed again after a failure. Offset 0 is the first byte after the
    // sixteen-byte head, not the start of the file.
    XStatus b = doc.Parse(Bytes(Head("bin ") + BinaryToken(999)));
    EXPECT_EQ(b.reason, "offset 0x0: unknown token 999");
}

TEST(XFileReader, GuidsReadAndWriteBack) {
    XGuid g;
    // Braces are accepted on input, and GuidText writes none.
    ASSERT_TRUE(ParseGuid("{DC2BED6E-02A4-41C5-98E9-A38269DE0459}", &g));
    EXPECT_EQ(g.data1, 0xDC2BED6Eu);
    EXPECT_EQ(g.data4[7], 0x59);
    EXPECT_EQ(GuidText(g), "DC2BED6E-02A4-41C5-98E9-A38269DE0459");
    // The last group is one digit short here. The next line has the right length but an x in place
    // of a dash.
    EXPECT_FALSE(ParseGuid("DC2BED6E-02A4-41C5-98E9-A38269DE045", &g));
    EXPECT_FALSE(ParseGuid("DC2BED6E-02A4-41C5-98E9xA38269DE0459", &g));
}

}  // namespace
