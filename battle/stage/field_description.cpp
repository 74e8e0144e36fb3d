// Index: [SECTION] Keywords, [SECTION] Values and paths, [SECTION] Argument reader,
// [SECTION] Environment text, [SECTION] Material text
#include "battle/stage/field_description.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/file_layer.h"
#include "platform/text/text.h"

using platform::CompareNoCase;
using platform::Vec3;

// [SECTION] Keywords

namespace {

// The position in this table is the keyword's number, so the order must match the kKw constants.
// Range checks on those numbers decide what is legal where: the blend names form one run, the
// background shapes another, and the environment keywords start at "@title".
constexpr const char* kKeywords[kFieldKeywordCount] = {
    "@texture",
    "@material",
    "@blend",
    "copy",
    "alpha",
    "add",
    "sub",
    "anti",
    "alpha2",
    "mask",
    "copym",
    "copya",
    "multi",
    "@layer",
    "@poket",
    "@clip",
    "@trans",
    "@water",
    "@reflect",
    "@bump",
    "@multi",
    "@scroll",
    "@anime",
    "@zbias",
    "@trace",
    "@effect_only",
    "@normal_light",
    "@title",
    "@bg_image",
    "@bg_color",
    "@bg_form",
    "flat",
    "pipe",
    "sphere",
    "landscape",
    "@sky",
    "@camera",
    "@camera_pos",
    "@camera_axis",
    "@camera_angle",
    "@camera_zoom",
    "@camera_speed",
    "@camera_offset",
    "@perspective",
    "@light",
    "@light_diffuse",
    "@light_specular",
    "@light_ambient",
    "@light_dir",
    "@ambient",
    "@specular",
    "@fog",
    "@shadow",
};

// The blend mode of each name from "copy" on; 5 has no name.
constexpr int32_t kBlendValues[] = {kBlendCopy,  kBlendAlpha,  kBlendAdd,  kBlendSub,
                                    kBlendAnti,  kBlendAlpha2, kBlendMask, kBlendCopyM,
                                    kBlendCopyA, kBlendMulti};

constexpr float kDegree = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;
// The %s receives the offending token.
constexpr char kSyntaxError[] = "拡張データの記述が間違ってます。%s";

}  // namespace

const char* FieldKeywordText(int32_t index) {
    return index >= 0 && index < kFieldKeywordCount ? kKeywords[index] : nullptr;
}

// Returns the table index, ignoring case, or kFieldKeywordCount for null and for unknown words.
// Because that value lies above every real index, callers can reject a missing token and a wrong
// one with the same range check.
int32_t FindFieldKeyword(const char* token) {
    if (!token) return kFieldKeywordCount;
    for (int32_t i = 0; i < kFieldKeywordCount; ++i)
        if (CompareNoCase(token, kKeywords[i]) == 0) return i;
    return kFieldKeywordCount;
}

// [SECTION] Values and paths

namespace {

// Like atoi, but saturating instead of overflowing: sign, digits, anything after ignored.
int32_t TokenInt(const char* token) {
    errno = 0;
    const long long v = std::strtoll(token, nullptr, 10);
    // strtoll already stops at the 64-bit limits, so these two tests finish the clamping:
    // "3000000000" becomes 2147483647.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

float TokenFloat(const char* token) {
    return static_cast<float>(std::strtod(token, nullptr));
}

// Colour channels are taken modulo 256 in the mathematical sense: -1 is 255.
uint32_t Channel(int32_t v) {
    return static_cast<uint32_t>(v) & 0xFFu;
}
// Packs the channels as alpha, red, green, blue from the top byte down, with alpha fixed at 255:
// 255, 128, 0 gives 0xFFFF8000. The result is therefore never 0, which @bg_image relies on to
// recognise an unset colour.
uint32_t OpaqueColor(int32_t r, int32_t g, int32_t b) {
    return 0xFF000000u | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

// Unlike the packed colours, these channels are neither wrapped nor clamped: 510 gives 2.0, and a
// negative number stays negative. Alpha is 1.
platform::GfxColorValue ColorValue(int32_t r, int32_t g, int32_t b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f, 1.0f};
}

// Builds a unit vector with y as the height. Azimuth 0 at elevation 0 points along +x, azimuth 90
// along +z, and elevation 90 straight up whatever the azimuth.
Vec3 DirectionOf(float azimuth_deg, float elevation_deg) {
    const float az = azimuth_deg * kDegree, el = elevation_deg * kDegree;
    return platform::Normalize(
        {std::cos(az) * std::cos(el), std::sin(el), std::sin(az) * std::cos(el)});
}

// Index of the first character after the last backslash, slash or drive colon, or 0 when there is
// none: "mesh\map\a.x" gives 9.
size_t FileNameStart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The path without the extension of its file name.
std::string WithoutExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A dot before the file name belongs to a folder, so "data.v1\stage" comes back whole instead
    // of being cut to "data".
    return dot == std::string::npos || dot < FileNameStart(path) ? path : path.substr(0, dot);
}

}  // namespace

std::string EnvironmentTextPath(const std::string& mesh_path) {
    return WithoutExtension(mesh_path) + "_env.txt";
}

std::string MaterialTextPath(const std::string& mesh_path) {
    return WithoutExtension(mesh_path) + ".txt";
}

// Keeps the folder of `a` and takes the file name of `b`: "mesh\map\a.x" with "tex\b.bmp" gives
// "mesh\map\b.bmp".
std::string ReplaceFileName(const std::string& a, const std::string& b) {
    return a.substr(0, FileNameStart(a)) + b.substr(FileNameStart(b));
}

// Gives the light usable values for texts that never mention it. The direction here is not of unit
// length, whereas the ones read from the text are normalised by DirectionOf.
FieldEnvironment::FieldEnvironment() {
    light.type = platform::kLightDirectional;
    light.diffuse = {0.7f, 0.7f, 0.7f, 1.0f};
    light.direction = {1.0f, 1.0f, 1.0f};
}

// [SECTION] Argument reader

namespace {

// Reads the arguments of one keyword; every failure reports the keyword's message with the
// offending token ("null" at the end of the text) and answers false.
class Args {
  public:
    // Holds a reference to the parser and the bare message pointer, so both must outlive the
    // reader. The callers create it on the stack with a string literal.
    Args(ExtensionParser& parser, const char* message) : p_(parser), message_(message) {}

    bool Fail(const char* token) { return p_.Error(message_, token ? token : "null"); }

    // The output is written only after the token has passed the check, so a failure leaves it as
    // it was.
    bool Int(int32_t* out) {
        const char* t = p_.NextToken();
        if (!t || !p_.IsIntegerStart(t)) return Fail(t);
        *out = TokenInt(t);
        return true;
    }
    bool Num(float* out) {
        const char* t = p_.NextToken();
        if (!t || !p_.IsNumberStart(t)) return Fail(t);
        *out = TokenFloat(t);
        return true;
    }
    // Stops at the first bad token with the earlier elements already written. Callers therefore
    // read into local arrays and copy to the real target once the whole list has been accepted.
    bool Nums(float* out, int n) {
        for (int i = 0; i < n; ++i)
            if (!Num(out + i)) return false;
        return true;
    }
    bool Ints(int32_t* out, int n) {
        for (int i = 0; i < n; ++i)
            if (!Int(out + i)) return false;
        return true;
    }
    // Any token that is not a keyword.
    bool File(std::string* out) {
        const char* t = p_.NextToken();
        // Numbers are accepted as names too; only a keyword or the end of the text is refused, so
        // a forgotten file name is reported instead of swallowing the next keyword.
        if (!t || p_.IsKeyword(t)) return Fail(t);
        *out = t;
        return true;
    }
    // Optional arguments: 1 read, 0 absent (the end of the text, or a keyword pushed back
    // for the next one), -1 a token of the wrong kind (reported).
    int OptInt(int32_t* out) {
        // The output keeps its value when the argument is absent, so callers load it with the
        // default first. The result has three states: test for < 0 to catch errors, since -1 would
        // count as true.
        const char* t = Optional();
        if (!t) return 0;
        if (!p_.IsIntegerStart(t)) {
            Fail(t);
            return -1;
        }
        *out = TokenInt(t);
        return 1;
    }
    int OptNum(float* out) {
        const char* t = Optional();
        if (!t) return 0;
        if (!p_.IsNumberStart(t)) {
            Fail(t);
            return -1;
        }
        *out = TokenFloat(t);
        return 1;
    }

  private:
    const char* Optional() {
        const char* t = p_.NextToken();
        if (t && p_.IsKeyword(t)) {
            // The keyword starts the next entry, so it goes back to the parser for the main loop
            // to read.
            p_.UngetToken();
            return nullptr;
        }
        return t;
    }
    ExtensionParser& p_;
    const char* message_;
};

}  // namespace

// [SECTION] Environment text

CFieldExtend::CFieldExtend(FieldEnvironment* environment)
    : ExtensionParser("CFieldExtend"), env_(environment) {}

// Returns false both for a missing file and for a faulty one. A missing file leaves the
// environment untouched, but after a syntax error the keywords before the bad one have already
// taken effect.
bool CFieldExtend::ParseEnvironmentFile(FieldEnvironment* environment, const char* path) {
    if (!path || !FileExists(path)) return false;
    env_ = environment;
    return ParseFile(path);
}

bool CFieldExtend::Parse(const char* token) {
    for (; token; token = NextToken()) {
        const int32_t keyword = FindFieldKeyword(token);
        // Refuses three groups: the material keywords, which stand before @title in the table, the
        // shape names, which are legal only as the argument of @bg_form, and unknown words.
        // Surplus arguments end up here as well, because each keyword takes only as many tokens as
        // it needs.
        if (keyword < kKwTitle || (keyword >= kKwFormFirst && keyword <= kKwFormLast) ||
            keyword == kFieldKeywordCount)
            return Error(kSyntaxError, token);
        if (!Dispatch(keyword)) return false;
    }
    return true;
}

// Most cases read their arguments into locals and touch the environment only when all of them are
// valid, so a failing keyword changes nothing. Later keywords overwrite what earlier ones set.
bool CFieldExtend::Dispatch(int32_t keyword) {
    FieldEnvironment& e = *env_;
    switch (keyword) {
        case kKwTitle: {
            Args a(*this, "タイトルの指定が間違ってます。%s");
            std::string name;
            // Five required integers and up to six optional ones. The name and numbers are checked
            // for form but not stored in the environment.
            int32_t v[11];
            if (!a.File(&name) || !a.Ints(v, 5)) return false;
            int i = 0;
            for (; i < 6; ++i) {
                const int got = a.OptInt(&v[5 + i]);
                if (got < 0) return false;
                if (got == 0) break;
            }
            // After the sixth optional integer one more token is taken unless it is a keyword.
            if (i == 6) {
                const char* t = NextToken();
                if (t && IsKeyword(t)) UngetToken();
            }
            return true;
        }
        case kKwBgImage: {
            Args a(*this, "バックグラウンド画像の指定が間違ってます。%s");
            std::string file;
            float s[2];
            if (!a.File(&file) || !a.Nums(s, 2)) return false;
            e.backgroundImage = file;
            e.backgroundScale[0] = s[0];
            e.backgroundScale[1] = s[1];
            // 0 means that no colour has been given, and the image then gets opaque white. A
            // colour from an earlier @bg_color is kept, even black, which is stored as 0xFF000000;
            // one that follows replaces the white.
            if (e.backgroundColor == 0) e.backgroundColor = 0xFFFFFFFF;
            return true;
        }
        case kKwBgColor: {
            Args a(*this, "バックグラウンド色の指定が間違ってます。%s");
            int32_t c[3];
            if (!a.Ints(c, 3)) return false;
            e.backgroundColor = OpaqueColor(c[0], c[1], c[2]);
            return true;
        }
        case kKwBgForm: {
            Args a(*this, "バックグラウンド形状の指定が間違ってます。%s");
            const char* t = NextToken();
            const int32_t form = FindFieldKeyword(t);
            // A missing token yields kFieldKeywordCount, which lies above the last shape, so it
            // fails here too and is reported as "null".
            if (form < kKwFormFirst || form > kKwFormLast) return a.Fail(t);
            float parameter = e.landscape;
            // Only "landscape" takes a number, and leaving it out keeps the present value. A
            // number after another shape is not consumed and fails in Parse as a syntax error.
            if (form - kKwFormFirst == kBgLandscape && a.OptNum(&parameter) < 0) return false;
            e.backgroundForm = form - kKwFormFirst;
            e.landscape = parameter;
            return true;
        }
        case kKwSky: {
            Args a(*this, "空の指定が間違ってます。%s");
            std::string file;
            float s[2];
            if (!a.File(&file) || !a.Nums(s, 2)) return false;
            e.skyImage = file;
            e.skyScroll[0] = s[0];
            e.skyScroll[1] = s[1];
            return true;
        }
        case kKwCamera: {
            Args a(*this, "カメラの指定が間違ってます。%s");
            float v[6];
            if (!a.Nums(v, 6)) return false;
            e.cameraTarget = {v[0], v[1], v[2]};
            // Angles are written in degrees and stored in radians: 90 becomes about 1.5708. The
            // target and the distance are stored as written.
            e.azimuth = v[3] * kDegree;
            e.elevation = v[4] * kDegree;
            e.distance = v[5];
            return true;
        }
        case kKwCameraPos: {
            Args a(*this, "カメラ位置範囲の指定が間違ってます。%s");
            float v[6];
            if (!a.Nums(v, 6)) return false;
            e.cameraPosMin = {v[0], v[1], v[2]};
            e.cameraPosMax = {v[3], v[4], v[5]};
            return true;
        }
        case kKwCameraAxis: {
            Args a(*this, "カメラ方角範囲の指定が間違ってます。%s");
            float v[2];
            if (!a.Nums(v, 2)) return false;
            e.azimuthMin = v[0] * kDegree;
            e.azimuthMax = v[1] * kDegree;
            // Raised by whole turns until not below the minimum, in one step: a far-off
            // maximum must not loop for ever.
            if (e.azimuthMax < e.azimuthMin) {
                // With a range of 350 to 10 degrees the gap is 340 degrees, or 0.94 turns, which
                // rounds up to 1, so the maximum becomes 370 degrees and the range runs through
                // north without a break at 0.
                const float turns = std::ceil((e.azimuthMin - e.azimuthMax) / kTwoPi);
                if (std::isfinite(turns)) e.azimuthMax += turns * kTwoPi;
                // Rounding can leave the sum just under the minimum; one more turn makes up for
                // it.
                if (e.azimuthMax < e.azimuthMin) e.azimuthMax += kTwoPi;
                // At very large or infinite values a turn may be lost in rounding or never added,
                // so the range closes to a single angle. The negated test also catches NaN.
                if (!(e.azimuthMax >= e.azimuthMin)) e.azimuthMax = e.azimuthMin;
            }
            return true;
        }
        case kKwCameraAngle: {
            Args a(*this, "カメラ仰角範囲の指定が間違ってます。%s");
            float v[2];
            if (!a.Nums(v, 2)) return false;
            e.elevationMin = v[0] * kDegree;
            e.elevationMax = v[1] * kDegree;
            return true;
        }
        case kKwCameraZoom: {
            Args a(*this, "カメラズーム範囲の指定が間違ってます。%s");
            float v[2];
            if (!a.Nums(v, 2)) return false;
            e.distanceMin = v[0];
            e.distanceMax = v[1];
            return true;
        }
        case kKwCameraSpeed: {
            Args a(*this, "カメラ速度の指定が間違ってます。%s");
            float v[6];
            if (!a.Nums(v, 6)) return false;
            // Copies all six floats as one block, so cameraSpeeds must hold at least six.
            std::memcpy(e.cameraSpeeds, v, sizeof v);
            return true;
        }
        case kKwCameraOffset: {
            Args a(*this, "カメラオフセットの指定が間違ってます。%s");
            float v[3];
            if (!a.Nums(v, 3)) return false;
            e.cameraOffset = {v[0], v[1], v[2]};
            return true;
        }
        case kKwPerspective: {
            Args a(*this, "パースの指定が間違ってます。%s");
            float v[3];
            // The default is 4:3 every time, not the aspect set before: a second @perspective
            // without a fourth number returns to 1.3333.
            float aspect = 800.0f / 600.0f;
            if (!a.Nums(v, 3) || a.OptNum(&aspect) < 0) return false;
            e.fieldOfView = v[0] * kDegree;
            e.nearPlane = v[1];
            e.farPlane = v[2];
            e.aspect = aspect;
            return true;
        }
        case kKwLight: {
            Args a(*this, "ライトの指定が間違ってます。%s");
            int32_t c[3];
            float d[2];
            if (!a.Ints(c, 3) || !a.Nums(d, 2)) return false;
            e.light.diffuse = ColorValue(c[0], c[1], c[2]);
            // One colour sets all three parts: specular equals diffuse and ambient is a tenth of
            // it, so red 200 gives 0.784 and 0.078. Since this overwrites specular and ambient,
            // their own keywords only have effect when they come after @light.
            e.light.specular = e.light.diffuse;
            e.light.ambient = {e.light.diffuse.r * 0.1f, e.light.diffuse.g * 0.1f,
                               e.light.diffuse.b * 0.1f, 0.1f};
            e.light.direction = DirectionOf(d[0], d[1]);
            // The light is off only when all three numbers are 0; a single nonzero channel
            // switches it on.
            e.lightEnabled = (c[0] | c[1] | c[2]) != 0;
            return true;
        }
        case kKwLightDiffuse:
        case kKwLightSpecular:
        case kKwLightAmbient: {
            Args a(*this,
                   keyword == kKwLightDiffuse ? "ライトのディフューズの指定が間違ってます。%s"
                   : keyword == kKwLightSpecular ? "ライトのスペキュラの指定が間違ってます。%s"
                                                 : "ライトのアンビエントの指定が間違ってます。%s");
            int32_t c[3];
            if (!a.Ints(c, 3)) return false;
            const platform::GfxColorValue colour = ColorValue(c[0], c[1], c[2]);
            if (keyword == kKwLightDiffuse) {
                e.light.diffuse = colour;
                // Only the diffuse colour decides whether the light is on; specular and ambient
                // leave the switch alone.
                e.lightEnabled = (c[0] | c[1] | c[2]) != 0;
            } else if (keyword == kKwLightSpecular) {
                e.light.specular = colour;
            } else {
                e.light.ambient = colour;
            }
            return true;
        }
        case kKwLightDir: {
            Args a(*this, "ライトの方向の指定が間違ってます。%s");
            float d[2];
            if (!a.Nums(d, 2)) return false;
            e.light.direction = DirectionOf(d[0], d[1]);
            return true;
        }
        case kKwAmbient: {
            Args a(*this, "アンビエントの指定が間違ってます。%s");
            int32_t c[3];
            if (!a.Ints(c, 3)) return false;
            e.ambientColor = OpaqueColor(c[0], c[1], c[2]);
            return true;
        }
        case kKwSpecular:
            e.specularEnabled = 1;
            return true;
        case kKwFog: {
            Args a(*this, "フォグの指定が間違ってます。%s");
            float d[2];
            int32_t c[3];
            if (!a.Nums(d, 2) || !a.Ints(c, 3)) return false;
            e.fogStart = d[0];
            e.fogEnd = d[1];
            e.fogColor = OpaqueColor(c[0], c[1], c[2]);
            // Black serves as the off value: "0 0 0" disables the fog, although its distances are
            // still stored. The test sees the wrapped channels, so 256 0 0 counts as black as
            // well.
            e.fogEnabled = e.fogColor != 0xFF000000u;
            return true;
        }
        case kKwShadow: {
            Args a(*this, "影の指定が間違ってます。%s");
            float s[2];
            if (!a.Nums(s, 2)) return false;
            e.shadow[0] = s[0];
            e.shadow[1] = s[1];
            return true;
        }
        default:
            return Error(kSyntaxError, currentToken());
    }
}

// [SECTION] Material text

CXFileExtend::CXFileExtend() : ExtensionParser("CXFileExtend") {}

// Takes the mesh's path, not the text's, and derives the text's name from it. False covers a null
// path, a missing text and a syntax error alike.
bool CXFileExtend::ParseMaterialFile(const char* mesh_path) {
    if (!mesh_path) return false;
    const std::string path = MaterialTextPath(mesh_path);
    if (!FileExists(path.c_str())) return false;
    return ParseFile(path.c_str());
}

// Each turn of the outer loop reads one block: an opening keyword, a name, then attributes up to
// the next opening keyword or the end of the text. Attributes before the first block are a syntax
// error. When an attribute fails, the blocks read so far, including the unfinished one, stay in
// the list.
bool CXFileExtend::Parse(const char* token) {
    while (token) {
        const int32_t opening = FindFieldKeyword(token);
        if (opening != kKwTexture && opening != kKwMaterial) return Error(kSyntaxError, token);
        blocks.emplace_back();
        blocks.back().kind = opening == kKwTexture ? kExtensionTexture : kExtensionMaterial;
        const char* name = NextToken();
        if (!name) return Error("名前の指定がありません。");
        blocks.back().name = name;  // as it stands, even a keyword
        for (token = NextToken(); token; token = NextToken()) {
            const int32_t keyword = FindFieldKeyword(token);
            // Leaves the opening keyword in `token`, so the outer loop starts the next block with
            // it instead of reading on.
            if (keyword == kKwTexture || keyword == kKwMaterial) break;
            // Accepts only the attribute keywords; the blend names lie inside that range but are
            // legal only after @blend.
            if (keyword < kKwBlend || keyword > kKwNormalLight ||
                (keyword >= kKwBlendFirst && keyword <= kKwBlendLast))
                return Error(kSyntaxError, token);
            if (!Attribute(keyword, blocks.back())) return false;
        }
    }
    return true;
}

bool CXFileExtend::Attribute(int32_t keyword, MaterialExtension& m) {
    switch (keyword) {
        case kKwBlend: {
            Args a(*this, "ブレンドの指定が間違ってます。%s");
            const char* t = NextToken();
            const int32_t name = FindFieldKeyword(t);
            if (name < kKwBlendFirst || name > kKwBlendLast) return a.Fail(t);
            // The names from "copy" to "multi" stand in the same order as kBlendValues, so the
            // offset from the first name selects the mode: "add" is the third name and takes the
            // third value.
            m.blendMode = kBlendValues[name - kKwBlendFirst];
            return true;
        }
        case kKwLayer: {
            Args a(*this, "レイヤーの指定が間違ってます。%s");
            int32_t layer = 0;
            if (!a.Int(&layer)) return false;
            // Refused rather than clamped, so a stored layer lies in 0..31 and can index a bit of
            // a 32-bit layer mask.
            if (layer < 0 || layer > 31) return a.Fail(currentToken());
            m.layer = layer;
            return true;
        }
        case kKwPoket:
            m.flags |= kMatPoket;
            return true;
        case kKwClip:
            m.flags |= kMatClip;
            return true;
        case kKwWater:
            m.flags |= kMatWater;
            return true;
        case kKwReflect:
            m.flags |= kMatReflect;
            return true;
        case kKwEffectOnly:
            m.flags |= kMatEffectOnly;
            return true;
        case kKwNormalLight:
            m.flags |= kMatNormalLight;
            return true;
        case kKwTrans: {
            Args a(*this, "トランスの指定が間違ってます。%s");
            // Works on a copy so that a bad later argument leaves the material's parameters and
            // flag untouched.
            TransParams t = m.trans;
            int32_t alpha = 0, kind = 0;
            // The three arguments are optional, but only from the end: each is looked for only if
            // the one before it was read. A bare @trans still sets the flag and keeps the present
            // values.
            int got = a.OptNum(&t.value);
            if (got > 0) got = a.OptInt(&alpha);
            if (got > 0) {
                if (alpha < 0 || alpha > 255) return a.Fail(currentToken());
                // The text gives 0..255 and the material keeps 0..1, so 128 becomes about 0.502.
                t.transAlpha = static_cast<float>(alpha) / 255.0f;
                got = a.OptInt(&kind);
                if (got > 0) t.kind = kind;
            }
            if (got < 0) return false;
            m.flags |= kMatTrans;
            m.trans = t;
            return true;
        }
        case kKwBump: {
            Args a(*this, "バンプの指定が間違ってます。%s");
            std::string file;
            int32_t level = m.bumpLevel;
            if (!a.File(&file)) return false;
            const int got = a.OptInt(&level);
            if (got < 0) return false;
            // The range is tested only for a level that was read; without one the earlier level
            // stays.
            if (got > 0 && (level < 0 || level > 255)) return a.Fail(currentToken());
            m.flags |= kMatBump;
            m.bumpFile = file;
            m.bumpLevel = level;
            return true;
        }
        case kKwMulti: {
            Args a(*this, "マルチレイヤ－の指定が間違ってます。%s");
            std::string file;
            float s[2] = {m.multiScale[0], m.multiScale[1]};
            if (!a.File(&file)) return false;
            int got = a.OptNum(&s[0]);
            // A single scale changes the first factor only and does not carry over to the second.
            if (got > 0) got = a.OptNum(&s[1]);
            if (got < 0) return false;
            m.flags |= kMatMulti;
            m.multiFile = file;
            m.multiScale[0] = s[0];
            m.multiScale[1] = s[1];
            return true;
        }
        case kKwScroll: {
            Args a(*this, "スクロールの指定が間違ってます。%s");
            int32_t mode = 0;
            float v[3] = {m.scroll[0], m.scroll[1], m.scroll[2]};
            if (!a.Int(&mode)) return false;
            if (mode < 0 || mode > 2) return a.Fail(currentToken());
            int got = 1;
            // Up to three numbers, stopping at the first that is absent: "@scroll 1 0.5" sets the
            // first value and keeps the other two.
            for (int i = 0; i < 3 && got > 0; ++i) got = a.OptNum(&v[i]);
            if (got < 0) return false;
            m.scrollMode = mode;
            std::memcpy(m.scroll, v, sizeof v);
            return true;
        }
        case kKwAnime: {
            Args a(*this, "アニメーションの指定が間違ってます。%s");
            int32_t count = 0;
            float cycle = 0;
            if (!a.Int(&count)) return false;
            if (count < 0 || count > kMaxAnimeFrames) return a.Fail(currentToken());
            if (!a.Num(&cycle)) return false;
            // Refuses infinity, NaN and negative cycles, while 0 is allowed. The count and cycle
            // are stored together only after both have passed.
            if (!std::isfinite(cycle) || cycle < 0) return a.Fail(currentToken());
            m.animeFrames = count;
            m.animeCycle = cycle;
            return true;
        }
        case kKwZbias: {
            Args a(*this, "Ｚバイアスの指定が間違ってます。%s");
            float bias = 0;
            if (!a.Num(&bias)) return false;
            // Clamps into 0..16 instead of failing: 20 gives 16 and -3 gives 0.
            m.depthBias = bias >= 16.0f ? 16.0f : bias > 0.0f ? bias : 0.0f;  // NaN: 0
            return true;
        }
        case kKwTrace: {
            Args a(*this, "トレースの指定が間違ってます。%s");
            int32_t t[3];
            if (!a.Ints(t, 3)) return false;
            // Nonzero numbers set their flag, but a 0 does not clear one set by an earlier @trace
            // of the same block.
            if (t[0]) m.flags |= kMatTrace0;
            if (t[1]) m.flags |= kMatTrace1;
            if (t[2]) m.flags |= kMatTrace2;
            return true;
        }
        default:
            return Error(kSyntaxError, currentToken());
    }
}

// Searches in text order, ignoring case, so the first of several blocks with the same kind and
// name wins. A texture and a material may share a name, since the kind must match too. The pointer
// refers into `blocks` and becomes invalid when that list grows or is cleared; null means that
// there is no such block.
const MaterialExtension* CXFileExtend::FindMaterialExtension(int32_t kind, const char* name) const {
    if (!name) return nullptr;
    for (const MaterialExtension& block : blocks)
        if (block.kind == kind && CompareNoCase(block.name.c_str(), name) == 0) return &block;
    return nullptr;
}
