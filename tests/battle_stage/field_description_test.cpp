/*
 * Checks two keyword parsers for the text files that lie beside a field mesh: one fills an
 * environment with camera, light, fog and background, the other builds a list of material blocks.
 * Both read tokens in order, where a keyword takes its arguments and an optional argument that
 * does not fit is left for the next keyword. The first error ends the parse and is reported once
 * through OnError, with what was read so far kept. The tests collect these reports and compare
 * them word for word.
 */
#include "battle/stage/field_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wraps either parser so that its error reports can be inspected. The inherited constructors let
// it stand in for a parser with or without an environment argument.
template <class Parser>
struct Recording : Parser {
    using Parser::Parser;
    bool OnError(const char* report) override {
        // The text is copied into a string, so it stays usable whatever happens to the pointer
        // after the call.
        reports.emplace_back(report);
        return false;
    }
    std::vector<std::string> reports;
};

struct EnvRun {
    FieldEnvironment env;
    bool ok = false;
    std::string report;
};

// The parser writes straight into run.env through the pointer, so the environment also shows what
// was set before a failure.
EnvRun ParseEnv(const std::string& text) {
    EnvRun run;
    Recording<CFieldExtend> parser(&run.env);
    run.ok = parser.ParseText(text.data(), text.size());
    if (!parser.reports.empty()) run.report = parser.reports.front();
    EXPECT_LE(parser.reports.size(), 1u) << "one report per failed parse";
    return run;
}

struct MatRun {
    std::vector<MaterialExtension> blocks;
    bool ok = false;
    std::string report;
};

MatRun ParseMat(const std::string& text) {
    MatRun run;
    Recording<CXFileExtend> parser;
    run.ok = parser.ParseText(text.data(), text.size());
    // The blocks are copied because the parser that owns them ends with this function.
    run.blocks = parser.blocks;
    if (!parser.reports.empty()) run.report = parser.reports.front();
    return run;
}

// Builds the full expected report, for example "CFieldExtend: error: file(*): line(3): " and then
// the message.
std::string Report(const char* parser, int line, const std::string& message) {
    return std::string(parser) + ": error: file(*): line(" + std::to_string(line) + "): " + message;
}

TEST(FieldDescriptionTest, KeywordTableHasItsFiftyThreeEntries) {
    EXPECT_STREQ(FieldKeywordText(0), "@texture");
    EXPECT_STREQ(FieldKeywordText(12), "multi");
    EXPECT_STREQ(FieldKeywordText(27), "@title");
    EXPECT_STREQ(FieldKeywordText(34), "landscape");
    EXPECT_STREQ(FieldKeywordText(52), "@shadow");
    EXPECT_EQ(FieldKeywordText(53), nullptr);
    // Looking up each keyword's own text must give back its index, which also proves that no two
    // entries match each other.
    for (int32_t i = 0; i < kFieldKeywordCount; ++i)
        EXPECT_EQ(FindFieldKeyword(FieldKeywordText(i)), i) << FieldKeywordText(i);
    EXPECT_EQ(FindFieldKeyword("@BG_COLOR"), kKwBgColor);
    // A failed lookup returns the number of keywords, not -1, so a caller has to compare with
    // kFieldKeywordCount.
    EXPECT_EQ(FindFieldKeyword("@bg_colour"), kFieldKeywordCount);
    EXPECT_EQ(FindFieldKeyword("@bg"), kFieldKeywordCount) << "whole tokens only";
}

// Angles are held in radians: 0.349 is 20 degrees, 6.283 a full turn and 0.196 is 11.25 degrees.
TEST(FieldDescriptionTest, EnvironmentDefaults) {
    const FieldEnvironment e;
    EXPECT_EQ(e.backgroundColor, 0u);
    EXPECT_FLOAT_EQ(e.skyRepeat, 9.0f);
    EXPECT_FLOAT_EQ(e.elevation, 0.34906584f);
    EXPECT_FLOAT_EQ(e.azimuthMax, 6.2831855f);
    EXPECT_FLOAT_EQ(e.fieldOfView, 0.19634955f);
    EXPECT_FLOAT_EQ(e.light.diffuse.r, 0.7f);
    EXPECT_FLOAT_EQ(e.light.direction.y, 1.0f);
    EXPECT_EQ(e.ambientColor, 0xFF000000u);
    EXPECT_EQ(e.lightEnabled, 1);
    EXPECT_FLOAT_EQ(e.brightness, 1.0f);
}

TEST(FieldDescriptionTest, EnvironmentKeywords) {
    // One text with many keywords also shows that each one takes just its own arguments: one token
    // too many or too few would derail the next line.
    const EnvRun r = ParseEnv(
        "@TITLE \"a b\" 1 2 3 4 5 6 7\n"
        "@bg_image sky.png 0.5 2\n"
        "@bg_form landscape -20\n"
        "@sky cloud.png 0.01 0.02\n"
        "@camera 1 2 3 90 30 150\n"
        "@camera_pos -10 0 -20 10 5 300\n"
        "@camera_axis 350 10\n"
        "@camera_angle 10 60\n"
        "@camera_zoom 50 400\n"
        "@camera_speed 1 2 3 4 5 6\n"
        "@camera_offset 0 10 0\n"
        "@perspective 30 2 3000 1.5\n"
        "@light 255 0 0 0 90\n"
        "@light_specular 0 255 0\n"
        "@light_ambient 0 0 255\n"
        "@ambient 300 -1 16\n"
        "@specular\n"
        "@fog 10 500 0 0 64\n"
        "@shadow 0.5 0.25 // the end\n");
    ASSERT_TRUE(r.ok) << r.report;
    const FieldEnvironment& e = r.env;
    EXPECT_EQ(e.backgroundImage, "sky.png");
    EXPECT_FLOAT_EQ(e.backgroundScale[1], 2.0f);
    EXPECT_EQ(e.backgroundColor, 0xFFFFFFFFu) << "an image whitens a colourless background";
    EXPECT_EQ(e.backgroundForm, kBgLandscape);
    EXPECT_FLOAT_EQ(e.landscape, -20.0f);
    EXPECT_EQ(e.skyImage, "cloud.png");
    EXPECT_FLOAT_EQ(e.skyScroll[1], 0.02f);
    EXPECT_FLOAT_EQ(e.cameraTarget.z, 3.0f);
    // The file gives degrees and the parser converts them, so 90 is stored as about 1.571.
    EXPECT_FLOAT_EQ(e.azimuth, 90 * 0.017453292f);
    EXPECT_FLOAT_EQ(e.distance, 150.0f);
    EXPECT_FLOAT_EQ(e.cameraPosMin.z, -20.0f);
    EXPECT_FLOAT_EQ(e.cameraPosMax.y, 5.0f);
    // The limits are 350 and 10 degrees. As the maximum is below the minimum, a full turn is added
    // and it becomes 370 degrees, or 6.458, so the range runs across zero.
    EXPECT_NEAR(e.azimuthMin, 6.1086524f, 1e-5);
    EXPECT_NEAR(e.azimuthMax, 6.4577182f, 1e-5) << "raised by a turn";
    EXPECT_FLOAT_EQ(e.elevationMax, 60 * 0.017453292f);
    EXPECT_FLOAT_EQ(e.distanceMin, 50.0f);
    EXPECT_FLOAT_EQ(e.cameraSpeeds[5], 6.0f);
    EXPECT_FLOAT_EQ(e.cameraOffset.y, 10.0f);
    EXPECT_FLOAT_EQ(e.fieldOfView, 30 * 0.017453292f);
    EXPECT_FLOAT_EQ(e.farPlane, 3000.0f);
    EXPECT_FLOAT_EQ(e.aspect, 1.5f);
    // Colour parts from 0 to 255 are divided by 255 for the light, while the packed colours below
    // keep them as bytes.
    EXPECT_FLOAT_EQ(e.light.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(e.light.specular.g, 1.0f) << "@light_specular follows @light";
    EXPECT_FLOAT_EQ(e.light.ambient.b, 1.0f);
    EXPECT_NEAR(e.light.direction.y, 1.0f, 1e-6);
    // Only the low byte of each part is kept: 300 - 256 = 44 is 0x2C, -1 is 0xFF and 16 is 0x10.
    // The alpha is full.
    EXPECT_EQ(e.ambientColor, 0xFF2CFF10u) << "300 is 44, -1 is 255";
    EXPECT_EQ(e.specularEnabled, 1);
    // A fog colour other than black is what switches fog on; here it is 0, 0, 64.
    EXPECT_EQ(e.fogEnabled, 1);
    EXPECT_EQ(e.fogColor, 0xFF000040u);
    EXPECT_FLOAT_EQ(e.fogEnd, 500.0f);
    EXPECT_FLOAT_EQ(e.shadow[1], 0.25f);
}

TEST(FieldDescriptionTest, EnvironmentEdgeCases) {
    // Commas separate arguments as spaces do, and the case of a keyword does not matter.
    EnvRun r = ParseEnv("@BG_COLOR 255,0,0");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.env.backgroundColor, 0xFFFF0000u);

    // The fourth number is optional. "@fog" is not a number, so the aspect falls back to 800 / 600
    // and "@fog" is read again as a keyword.
    r = ParseEnv("@perspective 20 1 900 @fog 10 500 0 0 0");
    EXPECT_TRUE(r.ok) << r.report;
    EXPECT_FLOAT_EQ(r.env.aspect, 800.0f / 600.0f) << "the keyword is pushed back";
    EXPECT_EQ(r.env.fogEnabled, 0) << "black fog is no fog";
    EXPECT_FLOAT_EQ(r.env.fogEnd, 500.0f);

    r = ParseEnv("@light 0 0 0 0 0");
    // A light whose colour is all black counts as switched off.
    EXPECT_EQ(r.env.lightEnabled, 0);
    EXPECT_FLOAT_EQ(r.env.light.ambient.a, 0.1f);

    // Adding a turn of 6.28 to -1e30 does not change a float of that size, so a loop that adds
    // turns until the maximum passes the minimum would never finish.
    r = ParseEnv("@camera_axis 0 -1e30");
    EXPECT_TRUE(r.ok) << "a far-off maximum ends";
    EXPECT_GE(r.env.azimuthMax, r.env.azimuthMin);

    // "@title" takes one more token after its sixth optional integer.
    r = ParseEnv("@title t 1 2 3 4 5 1 2 3 4 5 6 extra @specular");
    // "extra" is no keyword and would be an error by itself, so success shows that "@title"
    // swallowed it.
    EXPECT_TRUE(r.ok) << r.report;
    EXPECT_EQ(r.env.specularEnabled, 1);
    // With no optional integers, "@specular" must not be taken as part of the title; it is left
    // for the next step.
    r = ParseEnv("@title t 1 2 3 4 5 @specular");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.env.specularEnabled, 1);
}

TEST(FieldDescriptionTest, EnvironmentErrors) {
    struct Case {
        const char* text;
        std::string report;
    } cases[] = {
        {"@texture x", Report("CFieldExtend", 1, "拡張データの記述が間違ってます。@texture")},
        {"flat", Report("CFieldExtend", 1, "拡張データの記述が間違ってます。flat")},
        {"\n\nword", Report("CFieldExtend", 3, "拡張データの記述が間違ってます。word")},
        {"@bg_color 1 2",
         Report("CFieldExtend", 1, "バックグラウンド色の指定が間違ってます。null")},
        {"@bg_color 1 x 2", Report("CFieldExtend", 1, "バックグラウンド色の指定が間違ってます。x")},
        {"@bg_form round",
         Report("CFieldExtend", 1, "バックグラウンド形状の指定が間違ってます。round")},
        {"@bg_image @sky",
         Report("CFieldExtend", 1, "バックグラウンド画像の指定が間違ってます。@sky")},
        {"@camera 1 2 3", Report("CFieldExtend", 1, "カメラの指定が間違ってます。null")},
        {"@perspective 1 2 3 wide", Report("CFieldExtend", 1, "パースの指定が間違ってます。wide")},
        {"@fog 1 2 3 4 %s%n", Report("CFieldExtend", 1, "フォグの指定が間違ってます。%s%n")},
        {"@title", Report("CFieldExtend", 1, "タイトルの指定が間違ってます。null")},
        {"@light_dir 5", Report("CFieldExtend", 1, "ライトの方向の指定が間違ってます。null")},
        {"@shadow a", Report("CFieldExtend", 1, "影の指定が間違ってます。a")},
    };
    for (const Case& c : cases) {
        const EnvRun r = ParseEnv(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.report, c.report) << c.text;
    }
    // What was set before the error stays; a keyword with a bad argument sets nothing.
    const EnvRun r = ParseEnv("@ambient 1 2 3\n@fog 5 6 7 8 x\n@specular");
    EXPECT_EQ(r.env.ambientColor, 0xFF010203u);
    // 5 was read correctly as the start, but the colour failed later in the same keyword. The
    // arguments must therefore be collected first and stored only when all are good.
    EXPECT_FLOAT_EQ(r.env.fogStart, 0.0f);
    // "@specular" comes after the error and is never reached.
    EXPECT_EQ(r.env.specularEnabled, 0);
}

TEST(FieldDescriptionTest, MaterialBlocksAndAttributes) {
    const MatRun r = ParseMat(
        "// field materials\n"
        "@material ground @blend alpha2 @layer 31 @zbias 20 @trace 1 0 2\n"
        "@texture water.png @water @reflect @bump *wave 128 @scroll 2 0.5 -0.25 4\n"
        "@texture glass.png @trans 6 255 2 @clip @poket @effect_only @normal_light\n"
        "@texture anim03.png @anime 4 2.5 @multi detail.png 4 @zbias -3\n"
        "@material @blend @blend multi\n");
    ASSERT_TRUE(r.ok) << r.report;
    // Each "@texture" or "@material" opens a block, and the attributes that follow belong to it
    // until the next one, even across line breaks.
    ASSERT_EQ(r.blocks.size(), 5u);
    const MaterialExtension& g = r.blocks[0];
    EXPECT_EQ(g.kind, kExtensionMaterial);
    EXPECT_EQ(g.name, "ground");
    EXPECT_EQ(g.blendMode, kBlendAlpha2);
    EXPECT_EQ(g.layer, 31);
    // The file says 20, but the bias is limited to the range 0 to 16; the -3 in a later block ends
    // up as 0.
    EXPECT_FLOAT_EQ(g.depthBias, 16.0f);
    // Each of the three numbers controls one flag, and a value other than zero sets it: 1 0 2 sets
    // the first and the third.
    EXPECT_EQ(g.flags, kMatTrace0 | kMatTrace2);
    const MaterialExtension& w = r.blocks[1];
    EXPECT_EQ(w.kind, kExtensionTexture);
    EXPECT_EQ(w.flags, kMatWater | kMatReflect | kMatBump);
    EXPECT_EQ(w.bumpFile, "*wave");
    EXPECT_EQ(w.bumpLevel, 128);
    // The first number is the mode and the next three fill scroll[0] to scroll[2].
    EXPECT_EQ(w.scrollMode, 2);
    EXPECT_FLOAT_EQ(w.scroll[1], -0.25f);
    EXPECT_FLOAT_EQ(w.scroll[2], 4.0f);
    const MaterialExtension& t = r.blocks[2];
    EXPECT_EQ(t.flags, kMatTrans | kMatClip | kMatPoket | kMatEffectOnly | kMatNormalLight);
    EXPECT_FLOAT_EQ(t.trans.value, 6.0f);
    // The alpha is given as 0 to 255 and stored as a fraction, so 255 becomes 1.
    EXPECT_FLOAT_EQ(t.trans.transAlpha, 1.0f);
    EXPECT_EQ(t.trans.kind, 2);
    const MaterialExtension& a = r.blocks[3];
    EXPECT_EQ(a.animeFrames, 4);
    EXPECT_FLOAT_EQ(a.animeCycle, 2.5f);
    EXPECT_EQ(a.multiFile, "detail.png");
    EXPECT_FLOAT_EQ(a.multiScale[0], 4.0f);
    // Only one scale was given, so the second keeps its default of 1 and "@zbias" is read as the
    // next keyword.
    EXPECT_FLOAT_EQ(a.multiScale[1], 1.0f);
    EXPECT_FLOAT_EQ(a.depthBias, 0.0f);
    EXPECT_EQ(r.blocks[4].name, "@blend") << "the name is taken as it stands";
    EXPECT_EQ(r.blocks[4].blendMode, kBlendMulti);

    Recording<CXFileExtend> parser;
    const std::string text = "@texture A.PNG @material a.png @texture a.png @layer 3";
    ASSERT_TRUE(parser.ParseText(text.data(), text.size()));
    // Names are compared without regard to case, so "a.png" finds "A.PNG". The kind must match
    // too, which is why the material in between is passed over.
    ASSERT_NE(parser.FindMaterialExtension(kExtensionTexture, "a.png"), nullptr);
    EXPECT_EQ(parser.FindMaterialExtension(kExtensionTexture, "a.png")->layer, 0)
        << "the first in file order";
    EXPECT_EQ(parser.FindMaterialExtension(kExtensionMaterial, "A.png"), &parser.blocks[1]);
    EXPECT_EQ(parser.FindMaterialExtension(kExtensionMaterial, "b"), nullptr);
}

TEST(FieldDescriptionTest, TransWithoutArgumentsKeepsItsDefaults) {
    const MatRun r = ParseMat("@texture t.png @trans\n@material m @trans 2 @layer 1");
    ASSERT_TRUE(r.ok) << r.report;
    // The next token is "@material", not a number, so it opens a new block and all three values
    // keep their defaults.
    EXPECT_FLOAT_EQ(r.blocks[0].trans.value, 4.0f);
    EXPECT_FLOAT_EQ(r.blocks[0].trans.transAlpha, 0.4f);
    EXPECT_EQ(r.blocks[0].trans.kind, 0);
    // The arguments can also stop partway: 2 replaces the value, and "@layer" is still read as its
    // own keyword.
    EXPECT_FLOAT_EQ(r.blocks[1].trans.value, 2.0f);
    EXPECT_EQ(r.blocks[1].layer, 1);
}

TEST(FieldDescriptionTest, MaterialErrors) {
    struct Case {
        const char* text;
        // The number of blocks left after the failure. A block is added before its name is read,
        // so even a bare "@texture" leaves one; only an attribute ahead of any block leaves none.
        size_t blocks;
        std::string report;
    } cases[] = {
        {"@blend copy", 0, Report("CXFileExtend", 1, "拡張データの記述が間違ってます。@blend")},
        {"@texture", 1, Report("CXFileExtend", 1, "名前の指定がありません。")},
        {"@texture t @fog", 1, Report("CXFileExtend", 1, "拡張データの記述が間違ってます。@fog")},
        {"@texture t copy", 1, Report("CXFileExtend", 1, "拡張データの記述が間違ってます。copy")},
        {"@texture t @layer 32", 1, Report("CXFileExtend", 1, "レイヤーの指定が間違ってます。32")},
        {"@texture t @blend mix", 1,
         Report("CXFileExtend", 1, "ブレンドの指定が間違ってます。mix")},
        {"@texture t @scroll 3", 1, Report("CXFileExtend", 1, "スクロールの指定が間違ってます。3")},
        {"@texture t @scroll 1 x", 1,
         Report("CXFileExtend", 1, "スクロールの指定が間違ってます。x")},
        {"@texture t @trans 4 256", 1,
         Report("CXFileExtend", 1, "トランスの指定が間違ってます。256")},
        {"@texture t @bump b.png 300", 1,
         Report("CXFileExtend", 1, "バンプの指定が間違ってます。300")},
        {"@texture t @bump", 1, Report("CXFileExtend", 1, "バンプの指定が間違ってます。null")},
        {"@texture t\n@anime -1 1", 1,
         Report("CXFileExtend", 2, "アニメーションの指定が間違ってます。-1")},
        {"@texture t @anime 99999999 1", 1,
         Report("CXFileExtend", 1, "アニメーションの指定が間違ってます。99999999")},
        {"@texture t @anime 4 +inf", 1,
         Report("CXFileExtend", 1, "アニメーションの指定が間違ってます。+inf")},
        {"@texture t @multi @layer", 1,
         Report("CXFileExtend", 1, "マルチレイヤ－の指定が間違ってます。@layer")},
        {"@texture t @zbias", 1, Report("CXFileExtend", 1, "Ｚバイアスの指定が間違ってます。null")},
        {"@texture t @trace 1 1", 1,
         Report("CXFileExtend", 1, "トレースの指定が間違ってます。null")},
    };
    // Many rows go just past a limit: layer 32 fails where 31 is accepted, and alpha 256 fails
    // where 255 is accepted. Since there is one report per row, its line and token show exactly
    // where parsing stopped.
    for (const Case& c : cases) {
        const MatRun r = ParseMat(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.blocks.size(), c.blocks) << c.text;
        EXPECT_EQ(r.report, c.report) << c.text;
    }
    const MatRun r = ParseMat("@texture t");
    EXPECT_TRUE(r.ok);
    const MatRun nameless = ParseMat("@texture a @texture");
    // The second "@texture" has no name and fails the parse, but the first block is kept along
    // with it.
    ASSERT_EQ(nameless.blocks.size(), 2u);
    EXPECT_EQ(nameless.blocks[1].name, "") << "a nameless block stays";
}

TEST(FieldDescriptionTest, CommentsAndQuotes) {
    // The quotes keep the space inside the name. The comment hides "@layer 9" only up to the line
    // break, so "@layer 2" still applies to the same block.
    const MatRun r = ParseMat("@texture \"my file.png\" // @layer 9\n@layer 2 @texture a//b");
    ASSERT_TRUE(r.ok) << r.report;
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_EQ(r.blocks[0].name, "my file.png");
    EXPECT_EQ(r.blocks[0].layer, 2);
    EXPECT_EQ(r.blocks[1].name, "a//b") << "a \"//\" inside a token is no comment";
}

TEST(FieldDescriptionTest, PathsBesideTheMesh) {
    EXPECT_EQ(EnvironmentTextPath("mesh\\map\\test01.x"), "mesh\\map\\test01_env.txt");
    EXPECT_EQ(MaterialTextPath("mesh\\map\\test01.x"), "mesh\\map\\test01.txt");
    // Only a dot in the file name starts an extension. The one in the folder "map.d" must stay,
    // and ".txt" is added to the name.
    EXPECT_EQ(MaterialTextPath("mesh\\map.d\\field"), "mesh\\map.d\\field.txt");
    // The folder comes from the first path and only the file name from the second, so "..\\..\\"
    // is dropped.
    EXPECT_EQ(ReplaceFileName("mesh\\map\\ground.png", "..\\..\\bump.png"), "mesh\\map\\bump.png");
    // A forward slash separates folders as well, and with no folder in the first path the bare
    // name is returned.
    EXPECT_EQ(ReplaceFileName("ground.png", "tex/wave.png"), "wave.png");
}

}  // namespace
