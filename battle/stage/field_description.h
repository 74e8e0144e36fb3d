// The two companion texts of a field mesh: the environment text ("<mesh>_env.txt": background,
// sky, camera and its ranges, projection, light, ambient, specular, fog, shadow values) read by
// CFieldExtend into a FieldEnvironment, and the material text ("<mesh>.txt": drawing attributes
// per material or texture name) read by CXFileExtend into MaterialExtension blocks. Both share
// one keyword table. The formats and the choices made where they are loose are described in
// battle/stage/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/extension_parser.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

// Keyword indices; kFieldKeywordCount means "not a keyword of the table".
enum FieldKeyword : int32_t {
    kKwTexture = 0,
    kKwMaterial = 1,
    kKwBlend = 2,
    kKwBlendFirst = 3,  // "copy" .. "multi": 3..12
    kKwBlendLast = 12,
    kKwLayer = 13,
    kKwPoket = 14,
    kKwClip = 15,
    kKwTrans = 16,
    kKwWater = 17,
    kKwReflect = 18,
    kKwBump = 19,
    kKwMulti = 20,
    kKwScroll = 21,
    kKwAnime = 22,
    kKwZbias = 23,
    kKwTrace = 24,
    kKwEffectOnly = 25,
    kKwNormalLight = 26,
    kKwTitle = 27,
    kKwBgImage = 28,
    kKwBgColor = 29,
    kKwBgForm = 30,
    kKwFormFirst = 31,  // "flat" .. "landscape": 31..34
    kKwFormLast = 34,
    kKwSky = 35,
    kKwCamera = 36,
    kKwCameraPos = 37,
    kKwCameraAxis = 38,
    kKwCameraAngle = 39,
    kKwCameraZoom = 40,
    kKwCameraSpeed = 41,
    kKwCameraOffset = 42,
    kKwPerspective = 43,
    kKwLight = 44,
    kKwLightDiffuse = 45,
    kKwLightSpecular = 46,
    kKwLightAmbient = 47,
    kKwLightDir = 48,
    kKwAmbient = 49,
    kKwSpecular = 50,
    kKwFog = 51,
    kKwShadow = 52,
    kFieldKeywordCount = 53,
};

// The keyword text of an index (null outside the table).
const char* FieldKeywordText(int32_t index);
// The index of a token (whole, without case; double-byte characters as units), or
// kFieldKeywordCount.
int32_t FindFieldKeyword(const char* token);

// Blend modes of field materials.
enum : int32_t {
    kBlendCopy = 0,
    kBlendAlpha = 1,
    kBlendAdd = 2,
    kBlendSub = 3,
    kBlendAnti = 4,
    kBlendAlpha2 = 6,
    kBlendMask = 7,
    kBlendCopyM = 8,
    kBlendCopyA = 9,
    kBlendMulti = 10,
};
// Background forms.
enum : int32_t { kBgFlat = 0, kBgPipe = 1, kBgSphere = 2, kBgLandscape = 3 };

// Flag bits of a material.
enum : uint32_t {
    kMatPoket = 0x1,
    kMatClip = 0x2,
    kMatTrans = 0x4,
    kMatWater = 0x10,
    kMatReflect = 0x20,
    kMatBump = 0x40,
    kMatMulti = 0x80,
    kMatEffectOnly = 0x100,
    kMatNormalLight = 0x200,
    kMatTrace0 = 0x1000,
    kMatTrace1 = 0x2000,
    kMatTrace2 = 0x4000,
};

// Upper bound of "@anime" frame counts: a text cannot make the loader allocate more.
inline constexpr int32_t kMaxAnimeFrames = 1024;

struct FieldEnvironment {
    FieldEnvironment();

    std::string backgroundImage;
    float backgroundScale[2] = {1.0f, 1.0f};
    uint32_t backgroundColor = 0;  // 0: none
    int32_t backgroundForm = kBgFlat;
    float landscape = 0;
    std::string skyImage;
    float skySize[3] = {1000.0f, 100.0f, 1000.0f};  // half width, height, half depth
    float skyRepeat = 9.0f;
    float skyScroll[2] = {0, 0};
    platform::Vec3 cameraPosMin{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float azimuthMin = 0;
    float elevationMin = 0.34906584f;
    float distanceMin = 80.0f;
    platform::Vec3 cameraPosMax{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float azimuthMax = 6.2831855f;
    float elevationMax = 0.6981317f;
    float distanceMax = 240.0f;
    float cameraSpeeds[6] = {1, 1, 1, 1, 1, 1};
    platform::Vec3 cameraOffset{0, 0, 0};
    platform::Vec3 cameraTarget{0, 0, 0};
    float azimuth = 0;
    float elevation = 0.34906584f;
    float distance = 80.0f;
    float fieldOfView = 0.19634955f;
    float aspect = 800.0f / 600.0f;
    float nearPlane = 1.0f;
    float farPlane = 2000.0f;
    int32_t lightEnabled = 1;
    platform::GfxLight light;
    uint32_t ambientColor = 0xFF000000;
    int32_t specularEnabled = 0;
    int32_t fogEnabled = 0;
    uint32_t fogColor = 0xFF000000;
    float fogStart = 0, fogEnd = 0;
    float shadow[2] = {0, 0};  // shadow-pass depth bias, blob-shadow lift
    float brightness = 1.0f;   // the battle's fade; not from the file

    // Camera, projection, light, ambient, specular and fog on the device (field_draw.cpp).
    void Apply() const;
};

// Part of a material block and of the runtime record of a material.
struct TransParams {
    int32_t kind = 0;
    platform::Vec3 endA{0, 0, 0}, endB{0, 0, 0};
    float radiusA = 0, radiusB = 0;
    float value = 4.0f;
    float materialAlpha = 1.0f;
    float transAlpha = 0.4f;
    float alphaFactor = 1.0f;
};

enum : int32_t { kExtensionTexture = 1, kExtensionMaterial = 2 };

struct MaterialExtension {
    int32_t kind = kExtensionTexture;
    std::string name;
    int32_t blendMode = kBlendCopy;
    int32_t layer = 0;
    uint32_t flags = 0;
    float depthBias = 0;
    std::string bumpFile;
    int32_t bumpLevel = 255;
    std::string multiFile;
    float multiScale[2] = {1.0f, 1.0f};
    int32_t scrollMode = 0;
    float scroll[3] = {0, 0, 0};  // speed u, speed v, period
    TransParams trans;
    int32_t animeFrames = 0;  // 0..kMaxAnimeFrames
    float animeCycle = 0;     // finite, not negative
};

// "<drive/dir><name>_env.txt" and "<drive/dir><name>.txt" of a mesh path.
std::string EnvironmentTextPath(const std::string& mesh_path);
std::string MaterialTextPath(const std::string& mesh_path);
// The drive and directory of `a` with the file name and extension of `b` (any directory of
// `b` is dropped, so the result stays beside `a`).
std::string ReplaceFileName(const std::string& a, const std::string& b);

class CFieldExtend : public ExtensionParser {
  public:
    explicit CFieldExtend(FieldEnvironment* environment);
    ~CFieldExtend() override = default;
    // False without a report when the file does not exist; else the parse's result. What
    // was set before an error stays in the record.
    bool ParseEnvironmentFile(FieldEnvironment* environment, const char* path);
    bool Parse(const char* first_token) override;

  private:
    bool Dispatch(int32_t keyword);
    FieldEnvironment* env_;
};

class CXFileExtend : public ExtensionParser {
  public:
    CXFileExtend();
    ~CXFileExtend() override = default;
    // Parses the material text beside the mesh when it exists; false when it does not or the
    // parse fails.
    bool ParseMaterialFile(const char* mesh_path);
    bool Parse(const char* first_token) override;
    // The first block of that kind whose name equals `name` without case, or null.
    const MaterialExtension* FindMaterialExtension(int32_t kind, const char* name) const;

    std::vector<MaterialExtension> blocks;

  private:
    bool Attribute(int32_t keyword, MaterialExtension& block);
};
