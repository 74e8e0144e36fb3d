// The drawing device: one object shaped as the callers used the old fixed-function device
// (present parameters, viewport, transforms, render, sampler and texture-stage states,
// materials, lights, a clip plane, flexible vertex formats, textures, surfaces, vertex and
// index buffers, state blocks, render targets, reset and loss), built on OpenGL 3.3 core.
//
// Conventions kept for the callers:
// - Left-handed row-vector maths (platform/math/math.h), clip depth 0..1; front faces are
//   clockwise on screen; cull mode kCullCcw (the default) removes counter-clockwise faces.
// - Pre-transformed vertices (kFvfXyzRhw) are in render-target pixels with pixel centres on
//   integer coordinates: a quad from (x - 0.5, y - 0.5) covers pixel x, y exactly and maps
//   texels onto pixels. Their specular alpha is the vertex fog factor.
// - Every state is shadowed: each Get answers from the shadow, never from OpenGL.
// - The back buffer is a framebuffer of the back-buffer size; Present scales it into the
//   window. Headless runs (offscreen video driver) take the same path into a hidden window.
// - Numeric values of states, formats, flags and results are those the callers store in
//   their tables and log; names are our own.
//
// Index of this file:
// [SECTION] Results
// [SECTION] Enumerations
// [SECTION] Records
// [SECTION] Resources
// [SECTION] The device
// [SECTION] The system object
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/math.h"

namespace platform {

struct Window;
struct GlContext;

// ---------------------------------------------------------------------------------------
// [SECTION] Results
// 32-bit codes, negative on failure.

using GfxResult = int32_t;
enum : int32_t {
    kGfxOk = 0,
    kGfxFalse = 1,
    kGfxNotImpl = static_cast<int32_t>(0x80004001),
    kGfxFail = static_cast<int32_t>(0x80004005),
    kGfxOutOfMemory = static_cast<int32_t>(0x8007000E),
    kGfxInvalidArg = static_cast<int32_t>(0x80070057),
    kGfxWrongTextureFormat = static_cast<int32_t>(0x88760818),
    kGfxUnsupportedColorOperation = static_cast<int32_t>(0x88760819),
    kGfxUnsupportedColorArg = static_cast<int32_t>(0x8876081A),
    kGfxUnsupportedAlphaOperation = static_cast<int32_t>(0x8876081B),
    kGfxUnsupportedAlphaArg = static_cast<int32_t>(0x8876081C),
    kGfxTooManyOperations = static_cast<int32_t>(0x8876081D),
    kGfxConflictingTextureFilter = static_cast<int32_t>(0x8876081E),
    kGfxUnsupportedFactorValue = static_cast<int32_t>(0x8876081F),
    kGfxConflictingRenderState = static_cast<int32_t>(0x88760821),
    kGfxUnsupportedTextureFilter = static_cast<int32_t>(0x88760822),
    kGfxConflictingTexturePalette = static_cast<int32_t>(0x88760826),
    kGfxDriverInternalError = static_cast<int32_t>(0x88760827),
    kGfxOutOfVideoMemory = static_cast<int32_t>(0x8876017C),
    kGfxWasStillDrawing = static_cast<int32_t>(0x8876021C),
    kGfxNotFound = static_cast<int32_t>(0x88760866),
    kGfxMoreData = static_cast<int32_t>(0x88760867),
    kGfxDeviceLost = static_cast<int32_t>(0x88760868),
    kGfxDeviceNotReset = static_cast<int32_t>(0x88760869),
    kGfxNotAvailable = static_cast<int32_t>(0x8876086A),
    kGfxInvalidDevice = static_cast<int32_t>(0x8876086B),
    kGfxInvalidCall = static_cast<int32_t>(0x8876086C),
    kGfxDriverInvalidCall = static_cast<int32_t>(0x8876086D),
};
inline bool GfxFailed(GfxResult r) {
    return r < 0;
}
// The name the callers log for a result ("D3DERR_DEVICELOST", "E_FAIL", ...); "Unknown"
// for a value without one.
const char* GfxResultName(GfxResult result);

// ---------------------------------------------------------------------------------------
// [SECTION] Enumerations

enum GfxFormat : uint32_t {
    kFmtUnknown = 0,
    kFmtR8G8B8 = 20,
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtR5G6B5 = 23,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA4R4G4B4 = 26,
    kFmtR3G3B2 = 27,
    kFmtA8 = 28,
    kFmtA8R3G3B2 = 29,
    kFmtX4R4G4B4 = 30,
    kFmtA2B10G10R10 = 31,
    kFmtA8B8G8R8 = 32,
    kFmtX8B8G8R8 = 33,
    kFmtG16R16 = 34,
    kFmtA2R10G10B10 = 35,
    kFmtA16B16G16R16 = 36,
    kFmtA8P8 = 40,
    kFmtP8 = 41,
    kFmtL8 = 50,
    kFmtA8L8 = 51,
    kFmtA4L4 = 52,
    kFmtV8U8 = 60,
    kFmtL6V5U5 = 61,
    kFmtX8L8V8U8 = 62,
    kFmtQ8W8V8U8 = 63,
    kFmtV16U16 = 64,
    kFmtA2W10V10U10 = 67,
    kFmtD16Lockable = 70,
    kFmtD32 = 71,
    kFmtD15S1 = 73,
    kFmtD24S8 = 75,
    kFmtD24X8 = 77,
    kFmtD24X4S4 = 79,
    kFmtD16 = 80,
    kFmtL16 = 81,
    kFmtD32FLockable = 82,
    kFmtD24FS8 = 83,
    kFmtVertexData = 100,
    kFmtIndex16 = 101,
    kFmtIndex32 = 102,
    kFmtQ16W16V16U16 = 110,
    kFmtR16F = 111,
    kFmtG16R16F = 112,
    kFmtA16B16G16R16F = 113,
    kFmtR32F = 114,
    kFmtG32R32F = 115,
    kFmtA32B32G32R32F = 116,
    kFmtCxV8U8 = 117,
};
constexpr uint32_t GfxFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
// Formats that carry texels we can store, with their size; 0 for any other format.
uint32_t GfxFormatBytesPerPixel(GfxFormat format);
bool GfxIsDepthFormat(GfxFormat format);
// Whether an OpenGL renderer of that name is one of Mesa's software rasterisers (llvmpipe,
// softpipe, the classic "Software Rasterizer").
bool GfxRendererRasterisesOnCpu(const std::string& renderer);

enum GfxPool : uint32_t {
    kPoolDefault = 0,
    kPoolManaged = 1,
    kPoolSystemMem = 2,
    kPoolScratch = 3
};

enum : uint32_t {
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageWriteOnly = 0x8,
    kUsageDynamic = 0x200,
    kUsageAutoGenMipmap = 0x400,
};

enum : uint32_t {
    kLockReadOnly = 0x10,
    kLockNoSysLock = 0x800,
    kLockNoOverwrite = 0x1000,
    kLockDiscard = 0x2000,
};

enum GfxResourceType : uint32_t {
    kResSurface = 1,
    kResVolume = 2,
    kResTexture = 3,
    kResVolumeTexture = 4,
    kResCubeTexture = 5,
    kResVertexBuffer = 6,
    kResIndexBuffer = 7,
};

enum GfxDevType : uint32_t { kDevTypeHal = 1, kDevTypeRef = 2, kDevTypeSw = 3 };

// Behaviour flags of device creation.
enum : uint32_t {
    kCreateMultithreaded = 0x4,
    kCreateSoftwareVertexProcessing = 0x20,
    kCreateHardwareVertexProcessing = 0x40,
    kCreateMixedVertexProcessing = 0x80,
};

enum : uint32_t {
    kPresentIntervalDefault = 0,
    kPresentIntervalOne = 1,
    kPresentIntervalImmediate = 0x80000000,
};

enum GfxPrimitiveType : uint32_t {
    kPrimPointList = 1,
    kPrimLineList = 2,
    kPrimLineStrip = 3,
    kPrimTriangleList = 4,
    kPrimTriangleStrip = 5,
    kPrimTriangleFan = 6,
};

enum GfxTransformType : uint32_t {
    kTransformView = 2,
    kTransformProjection = 3,
    kTransformTexture0 = 16,
    kTransformTexture1 = 17,
    kTransformWorld = 256,
};

enum : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };

// Flexible vertex format bits. The position kinds share the low bits.
enum : uint32_t {
    kFvfPositionMask = 0x400E,
    kFvfXyz = 0x2,
    kFvfXyzRhw = 0x4,
    kFvfXyzB1 = 0x6,
    kFvfXyzB2 = 0x8,
    kFvfXyzB3 = 0xA,
    kFvfXyzB4 = 0xC,
    kFvfXyzB5 = 0xE,
    kFvfXyzw = 0x4002,
    kFvfNormal = 0x10,
    kFvfPSize = 0x20,
    kFvfDiffuse = 0x40,
    kFvfSpecular = 0x80,
    kFvfTexCountMask = 0xF00,
    kFvfTexCountShift = 8,
    kFvfTex1 = 0x100,
    kFvfTex2 = 0x200,
};
// Coordinate count of set `index` (bits 16 + 2 x index: 0 two, 1 three, 2 four, 3 one).
constexpr uint32_t FvfTexCoordSize(uint32_t fvf, int index) {
    uint32_t code = (fvf >> (16 + 2 * index)) & 3;
    return code == 0 ? 2 : code == 1 ? 3 : code == 2 ? 4 : 1;
}
// Bytes per vertex of a vertex format; 0 for a format without position.
uint32_t FvfStride(uint32_t fvf);

enum GfxRenderState : uint32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsLastPixel = 16,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    kRsFogStart = 36,  // float bits
    kRsFogEnd = 37,    // float bits
    kRsFogDensity = 38,
    kRsRangeFogEnable = 48,
    kRsStencilEnable = 52,
    kRsStencilFail = 53,
    kRsStencilZFail = 54,
    kRsStencilPass = 55,
    kRsStencilFunc = 56,
    kRsStencilRef = 57,
    kRsStencilMask = 58,
    kRsStencilWriteMask = 59,
    kRsTextureFactor = 60,
    kRsWrap0 = 128,
    kRsClipping = 136,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsLocalViewer = 142,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
    kRsVertexBlend = 151,
    kRsClipPlaneEnable = 152,
    kRsPointSize = 154,
    kRsPointSizeMin = 155,
    kRsPointSpriteEnable = 156,
    kRsPointScaleEnable = 157,
    kRsMultisampleAntialias = 161,
    kRsMultisampleMask = 162,
    kRsPointSizeMax = 166,
    kRsColorWriteEnable = 168,
    kRsBlendOp = 171,
    kRsScissorTestEnable = 174,
    kRsSlopeScaleDepthBias = 175,  // float bits
    kRsAntialiasedLineEnable = 176,
    kRsBlendFactor = 193,
    kRsDepthBias = 195,  // float bits, in units of the depth range
    kRsSeparateAlphaBlendEnable = 206,
    kRsSrcBlendAlpha = 207,
    kRsDestBlendAlpha = 208,
    kRsBlendOpAlpha = 209,
};
// Render states run from 1 to kRenderStateCount - 1; not all numbers are states.
inline constexpr uint32_t kRenderStateCount = 210;
bool IsRenderState(uint32_t state);

enum : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum : uint32_t { kShadeFlat = 1, kShadeGouraud = 2 };
enum : uint32_t { kZFalse = 0, kZTrue = 1 };
enum : uint32_t { kCullNone = 1, kCullCw = 2, kCullCcw = 3 };
enum : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};
enum : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
    kBlendSrcAlphaSat = 11,
    kBlendBothSrcAlpha = 12,
    kBlendBothInvSrcAlpha = 13,
    kBlendBlendFactor = 14,
    kBlendInvBlendFactor = 15,
};
enum : uint32_t {
    kBlendOpAdd = 1,
    kBlendOpSubtract = 2,
    kBlendOpRevSubtract = 3,
    kBlendOpMin = 4,
    kBlendOpMax = 5,
};
enum : uint32_t { kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3 };
enum : uint32_t { kMcsMaterial = 0, kMcsColor1 = 1, kMcsColor2 = 2 };
enum : uint32_t {
    kStencilOpKeep = 1,
    kStencilOpZero = 2,
    kStencilOpReplace = 3,
    kStencilOpIncrSat = 4,
    kStencilOpDecrSat = 5,
    kStencilOpInvert = 6,
    kStencilOpIncr = 7,
    kStencilOpDecr = 8,
};

enum GfxTextureStageState : uint32_t {
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssBumpEnvMat00 = 7,  // float bits
    kTssBumpEnvMat01 = 8,
    kTssBumpEnvMat10 = 9,
    kTssBumpEnvMat11 = 10,
    kTssTexCoordIndex = 11,
    kTssBumpEnvLScale = 22,
    kTssBumpEnvLOffset = 23,
    kTssTextureTransformFlags = 24,
    kTssColorArg0 = 26,
    kTssAlphaArg0 = 27,
    kTssResultArg = 28,
    kTssConstant = 32,
};
inline constexpr uint32_t kTextureStageStateCount = 33;
inline constexpr int kMaxTextureStages = 8;
// Stages the fixed-function emulation evaluates; later stages must stay disabled.
inline constexpr int kEmulatedTextureStages = 2;

enum : uint32_t {
    kTopDisable = 1,
    kTopSelectArg1 = 2,
    kTopSelectArg2 = 3,
    kTopModulate = 4,
    kTopModulate2x = 5,
    kTopModulate4x = 6,
    kTopAdd = 7,
    kTopAddSigned = 8,
    kTopAddSigned2x = 9,
    kTopSubtract = 10,
    kTopAddSmooth = 11,
    kTopBlendDiffuseAlpha = 12,
    kTopBlendTextureAlpha = 13,
    kTopBlendFactorAlpha = 14,
    kTopBlendTextureAlphaPm = 15,
    kTopBlendCurrentAlpha = 16,
    kTopPreModulate = 17,
    kTopModulateAlphaAddColor = 18,
    kTopModulateColorAddAlpha = 19,
    kTopModulateInvAlphaAddColor = 20,
    kTopModulateInvColorAddAlpha = 21,
    kTopBumpEnvMap = 22,
    kTopBumpEnvMapLuminance = 23,
    kTopDotProduct3 = 24,
    kTopMultiplyAdd = 25,
    kTopLerp = 26,
};
enum : uint32_t {
    kTaSelectMask = 0xF,
    kTaDiffuse = 0,
    kTaCurrent = 1,
    kTaTexture = 2,
    kTaTFactor = 3,
    kTaSpecular = 4,
    kTaTemp = 5,
    kTaConstant = 6,
    kTaComplement = 0x10,
    kTaAlphaReplicate = 0x20,
};
enum : uint32_t {
    kTtffDisable = 0,
    kTtffCount1 = 1,
    kTtffCount2 = 2,
    kTtffCount3 = 3,
    kTtffCount4 = 4,
    kTtffProjected = 256,
};

enum GfxSamplerState : uint32_t {
    kSampAddressU = 1,
    kSampAddressV = 2,
    kSampAddressW = 3,
    kSampBorderColor = 4,
    kSampMagFilter = 5,
    kSampMinFilter = 6,
    kSampMipFilter = 7,
    kSampMipMapLodBias = 8,
    kSampMaxMipLevel = 9,
    kSampMaxAnisotropy = 10,
    kSampSrgbTexture = 11,
    kSampElementIndex = 12,
    kSampDMapOffset = 13,
};
inline constexpr uint32_t kSamplerStateCount = 14;
inline constexpr int kMaxSamplers = 8;
enum : uint32_t {
    kAddressWrap = 1,
    kAddressMirror = 2,
    kAddressClamp = 3,
    kAddressBorder = 4,
    kAddressMirrorOnce = 5,
};
enum : uint32_t {
    kFilterNone = 0,
    kFilterPoint = 1,
    kFilterLinear = 2,
    kFilterAnisotropic = 3,
};

enum GfxLightType : uint32_t { kLightPoint = 1, kLightSpot = 2, kLightDirectional = 3 };
inline constexpr int kMaxActiveLights = 8;

enum GfxStateBlockType : uint32_t { kSbtAll = 1, kSbtPixelState = 2, kSbtVertexState = 3 };

// ---------------------------------------------------------------------------------------
// [SECTION] Records

struct GfxRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct GfxColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};

struct GfxMaterial {
    GfxColorValue diffuse, ambient, specular, emissive;
    float power = 0;
};

struct GfxLight {
    GfxLightType type = kLightDirectional;
    GfxColorValue diffuse, specular, ambient;
    Vec3 position;
    Vec3 direction{0, 0, 1};
    float range = 0, falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

struct GfxDisplayMode {
    uint32_t width = 0, height = 0, refresh_rate = 0;
    GfxFormat format = kFmtUnknown;
};

struct GfxPresentParams {
    uint32_t back_buffer_width = 0;  // 0: the window's client size
    uint32_t back_buffer_height = 0;
    GfxFormat back_buffer_format = kFmtUnknown;  // unknown: the desktop format (windowed)
    uint32_t back_buffer_count = 1;
    uint32_t multi_sample_type = 0;
    uint32_t multi_sample_quality = 0;
    uint32_t swap_effect = 1;  // discard
    Window* device_window = nullptr;
    int32_t windowed = 1;
    int32_t enable_auto_depth_stencil = 0;
    GfxFormat auto_depth_stencil_format = kFmtUnknown;
    uint32_t flags = 0;
    uint32_t refresh_rate = 0;
    uint32_t presentation_interval = kPresentIntervalDefault;
};

struct GfxSurfaceDesc {
    GfxFormat format = kFmtUnknown;
    GfxResourceType type = kResSurface;
    uint32_t usage = 0;
    GfxPool pool = kPoolDefault;
    uint32_t multi_sample_type = 0, multi_sample_quality = 0;
    uint32_t width = 0, height = 0;
};

struct GfxBufferDesc {
    GfxFormat format = kFmtVertexData;
    GfxResourceType type = kResVertexBuffer;
    uint32_t usage = 0;
    GfxPool pool = kPoolDefault;
    uint32_t size = 0;
    uint32_t fvf = 0;
};

struct GfxLockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

// Device capability bits the callers test.
enum : uint32_t {
    kDevCapsHwTransformAndLight = 0x10000,
    kDevCapsHwRasterization = 0x80000,
    kPrimMiscCullNone = 0x10,
    kPrimMiscCullCw = 0x20,
    kPrimMiscCullCcw = 0x40,
    kTexCapsPerspective = 0x1,
    kTexCapsPow2 = 0x2,
    kTexCapsAlpha = 0x4,
    kTexCapsMipMap = 0x4000,
    // texture_filter_caps
    kFilterCapsMinPoint = 0x100,
    kFilterCapsMinLinear = 0x200,
    kFilterCapsMinAnisotropic = 0x400,
    kFilterCapsMagPoint = 0x1000000,
    kFilterCapsMagLinear = 0x2000000,
    kFilterCapsMagAnisotropic = 0x4000000,
    // cursor_caps: a colour hardware cursor can be shown
    kCursorCapsColor = 0x1,
};

struct GfxCaps {
    GfxDevType device_type = kDevTypeHal;
    uint32_t adapter_ordinal = 0;
    uint32_t dev_caps = 0;
    uint32_t primitive_misc_caps = 0;
    uint32_t raster_caps = 0;
    uint32_t texture_caps = 0;
    uint32_t texture_filter_caps = 0;
    uint32_t cursor_caps = 0;
    uint32_t texture_address_caps = 0;
    uint32_t max_texture_width = 0, max_texture_height = 0;
    uint32_t max_anisotropy = 0;
    uint32_t max_texture_blend_stages = 0;
    uint32_t max_simultaneous_textures = 0;
    uint32_t max_active_lights = 0;
    uint32_t max_user_clip_planes = 0;
    uint32_t max_primitive_count = 0;
    uint32_t max_vertex_index = 0;
    uint32_t max_streams = 0;
    float max_point_size = 0;
    uint32_t vertex_shader_version = 0;  // 0xFFFE0000 | major << 8 | minor
    uint32_t pixel_shader_version = 0;   // 0xFFFF0000 | major << 8 | minor
};

struct GfxAdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    char device_name[32] = {};
    uint64_t driver_version = 0;  // four 16-bit parts, most significant first
    uint32_t vendor_id = 0, device_id = 0, sub_sys_id = 0, revision = 0;
    uint8_t device_identifier[16] = {};
    uint32_t whql_level = 0;
};

// Counted per frame (between two Presents) and in total; for tests and benchmarks.
struct GfxFrameStats {
    uint64_t draw_calls = 0;
    uint64_t primitives = 0;
    uint64_t state_changes = 0;  // Set calls that changed a shadowed value
    uint64_t program_switches = 0;
    uint64_t color_clears = 0;        // Clear calls that reached a colour buffer
    uint64_t depth_clears = 0;        // and a depth or stencil buffer
    uint64_t depth_tested_draws = 0;  // draws that ran the depth test
};

class GfxTexture;
class GfxSurface;

// One draw as the device sent it: its vertices as a triangle list (strips and fans taken
// apart in OpenGL's vertex order, indices resolved) in the draw's vertex format, and what
// decides how it lands on the target. Benchmarks replay a frame's draws on plain OpenGL.
struct GfxRecordedDraw {
    uint32_t fvf = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> vertices;
    GfxTexture* texture = nullptr;  // of stage 0, not held; valid during the call
    bool blend = false;
    uint32_t src_blend = 0, dest_blend = 0;
    bool linear_filter = false;  // magnification of sampler 0
    bool depth_test = false;     // whether the depth test ran
    bool depth_write = false;
    uint32_t cull_mode = 0;
    // Untransformed draws: world x view x projection, row-major for row vectors.
    float transform[16] = {};
    // The surface drawn into (not held; valid during the call) and its size.
    GfxSurface* target = nullptr;
    bool to_back_buffer = true;
    uint32_t target_width = 0, target_height = 0;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Resources
// Reference counted; Release returns the new count and frees at 0. A resource
// lives on after its device is gone only as an empty shell (its calls fail).

class GfxDevice;

class GfxResource {
  public:
    GfxResource(const GfxResource&) = delete;
    GfxResource& operator=(const GfxResource&) = delete;
    uint32_t AddRef() { return ++ref_count_; }
    uint32_t Release();
    uint32_t RefCount() const { return ref_count_; }
    GfxResourceType Type() const { return type_; }
    GfxPool Pool() const { return pool_; }
    GfxDevice* Device() const { return device_; }

  protected:
    GfxResource(GfxDevice* device, GfxResourceType type, GfxPool pool);
    virtual ~GfxResource();
    // What happens when the count reaches 0: the object is deleted, except for the level
    // surfaces of a texture, which belong to the texture.
    virtual void OnFinalRelease() { delete this; }
    friend class GfxDevice;
    GfxDevice* device_;
    GfxResourceType type_;
    GfxPool pool_;
    uint32_t ref_count_ = 1;
    uint64_t bytes_ = 0;  // video memory it takes
};

class GfxBaseTexture : public GfxResource {
  public:
    uint32_t LevelCount() const { return levels_; }

  protected:
    using GfxResource::GfxResource;
    uint32_t levels_ = 1;
};

class GfxSurface;

class GfxTexture : public GfxBaseTexture {
  public:
    GfxResult GetLevelDesc(uint32_t level, GfxSurfaceDesc* desc);
    // The surface of one level, with one reference for the caller.
    GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** surface);
    GfxResult LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags);
    GfxResult UnlockRect(uint32_t level);

  private:
    friend class GfxDevice;
    struct Impl;
    GfxTexture(GfxDevice* device, GfxPool pool);
    ~GfxTexture() override;
    std::unique_ptr<Impl> impl_;
};

// The bytes of a 32-bit texel in memory: R, G, B, A or B, G, R, A.
enum class GfxByteOrder { kRgba, kBgra };

class GfxSurface : public GfxResource {
  public:
    GfxResult GetDesc(GfxSurfaceDesc* desc);
    GfxResult LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags);
    GfxResult UnlockRect();
    // The byte order in which the surface's texels are kept (the driver's texture store):
    // texels written in it are not reordered on the way.
    GfxByteOrder StoredByteOrder() const;
    // Puts 32-bit texels (rows `pitch` bytes apart, a multiple of 4) into `rect` of a 32-bit
    // colour surface held in video memory (a render target or a texture level), as a draw
    // of them without blending would: straight into the texture, without a lock's copy in
    // memory. kGfxInvalidCall for other surfaces and while locked.
    GfxResult WriteTexels(const GfxRect& rect, const void* texels, uint32_t pitch,
                          GfxByteOrder order);
    // The texture a level surface belongs to (one reference), else null and kGfxInvalidCall.
    GfxResult GetContainer(GfxTexture** texture);

  private:
    friend class GfxDevice;
    friend class GfxTexture;
    struct Impl;
    GfxSurface(GfxDevice* device, GfxPool pool);
    ~GfxSurface() override;
    void OnFinalRelease() override;
    std::unique_ptr<Impl> impl_;
};

class GfxVertexBuffer : public GfxResource {
  public:
    GfxResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    GfxResult Unlock();
    GfxResult GetDesc(GfxBufferDesc* desc);

  private:
    friend class GfxDevice;
    struct Impl;
    GfxVertexBuffer(GfxDevice* device, GfxPool pool);
    ~GfxVertexBuffer() override;
    std::unique_ptr<Impl> impl_;
};

class GfxIndexBuffer : public GfxResource {
  public:
    GfxResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    GfxResult Unlock();
    GfxResult GetDesc(GfxBufferDesc* desc);

  private:
    friend class GfxDevice;
    struct Impl;
    GfxIndexBuffer(GfxDevice* device, GfxPool pool);
    ~GfxIndexBuffer() override;
    std::unique_ptr<Impl> impl_;
};

// A snapshot of device state: Capture refreshes it from the device, Apply writes it back.
class GfxStateBlock : public GfxResource {
  public:
    GfxResult Capture();
    GfxResult Apply();

  private:
    friend class GfxDevice;
    struct Impl;
    GfxStateBlock(GfxDevice* device);
    ~GfxStateBlock() override;
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] The device

class GfxSystem;

class GfxDevice {
  public:
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;
    uint32_t AddRef() { return ++ref_count_; }
    uint32_t Release();

    // Loss and reset. While lost, Present and Reset return kGfxDeviceLost and draws do
    // nothing; once the loss ends, kGfxDeviceNotReset until Reset succeeds. Reset fails with
    // kGfxInvalidCall while DEFAULT-pool resources other than the implicit back buffer and
    // depth buffer are alive; on success every state is back to its default.
    GfxResult TestCooperativeLevel();
    GfxResult Reset(GfxPresentParams* params);
    GfxResult Present(const GfxRect* source, const GfxRect* dest, Window* override_window,
                      const void* dirty_region);
    GfxResult BeginScene();
    GfxResult EndScene();
    GfxResult Clear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z,
                    uint32_t stencil);

    GfxResult SetRenderState(uint32_t state, uint32_t value);
    GfxResult GetRenderState(uint32_t state, uint32_t* value);
    GfxResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    GfxResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value);
    GfxResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    GfxResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value);
    GfxResult SetTransform(uint32_t type, const Matrix* matrix);
    GfxResult GetTransform(uint32_t type, Matrix* matrix);
    GfxResult MultiplyTransform(uint32_t type, const Matrix* matrix);
    GfxResult SetViewport(const Viewport* viewport);
    GfxResult GetViewport(Viewport* viewport);
    GfxResult SetMaterial(const GfxMaterial* material);
    GfxResult GetMaterial(GfxMaterial* material);
    GfxResult SetLight(uint32_t index, const GfxLight* light);
    GfxResult GetLight(uint32_t index, GfxLight* light);
    GfxResult LightEnable(uint32_t index, int32_t enable);
    GfxResult GetLightEnable(uint32_t index, int32_t* enable);
    // World-space plane a, b, c, d: points with a negative distance are clipped.
    GfxResult SetClipPlane(uint32_t index, const float* plane);
    GfxResult GetClipPlane(uint32_t index, float* plane);
    GfxResult SetScissorRect(const GfxRect* rect);
    GfxResult GetScissorRect(GfxRect* rect);
    GfxResult SetFVF(uint32_t fvf);
    GfxResult GetFVF(uint32_t* fvf);
    // Texture slots hold a reference; Get adds one for the caller (null when empty).
    GfxResult SetTexture(uint32_t stage, GfxBaseTexture* texture);
    GfxResult GetTexture(uint32_t stage, GfxBaseTexture** texture);
    GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset,
                              uint32_t stride);
    GfxResult GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset,
                              uint32_t* stride);
    GfxResult SetIndices(GfxIndexBuffer* buffer);
    GfxResult GetIndices(GfxIndexBuffer** buffer);

    GfxResult DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count);
    GfxResult DrawIndexedPrimitive(uint32_t type, int32_t base_vertex, uint32_t min_index,
                                   uint32_t vertex_count, uint32_t start_index,
                                   uint32_t primitive_count);
    // From user memory; afterwards stream 0 and the indices are empty, as the callers expect.
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices,
                              uint32_t stride);
    GfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t min_index, uint32_t vertex_count,
                                     uint32_t primitive_count, const void* indices,
                                     GfxFormat index_format, const void* vertices, uint32_t stride);

    GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            GfxFormat format, GfxPool pool, GfxTexture** texture);
    GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GfxPool pool,
                                 GfxVertexBuffer** buffer);
    GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, GfxFormat format, GfxPool pool,
                                GfxIndexBuffer** buffer);
    GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format,
                                          GfxPool pool, GfxSurface** surface);
    GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format,
                                        uint32_t multi_sample_type, uint32_t multi_sample_quality,
                                        int32_t discard, GfxSurface** surface);
    GfxResult CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format,
                                 uint32_t multi_sample_type, uint32_t multi_sample_quality,
                                 int32_t lockable, GfxSurface** surface);
    GfxResult CreateStateBlock(uint32_t type, GfxStateBlock** block);

    GfxResult GetBackBuffer(uint32_t swap_chain, uint32_t index, uint32_t type,
                            GfxSurface** surface);
    GfxResult GetRenderTarget(uint32_t index, GfxSurface** surface);
    // Also sets the viewport to the whole target, as the callers expect.
    GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface);
    GfxResult GetDepthStencilSurface(GfxSurface** surface);
    GfxResult SetDepthStencilSurface(GfxSurface* surface);

    // Copies between DEFAULT-pool surfaces (back buffer, render targets, level surfaces and
    // plain surfaces), scaled; filter kFilterPoint or kFilterLinear.
    GfxResult StretchRect(GfxSurface* source, const GfxRect* source_rect, GfxSurface* dest,
                          const GfxRect* dest_rect, uint32_t filter);
    // A SYSTEMMEM surface into a DEFAULT one, unscaled; `dest_point` is x, y or null.
    GfxResult UpdateSurface(GfxSurface* source, const GfxRect* source_rect, GfxSurface* dest,
                            const int32_t* dest_point);
    GfxResult UpdateTexture(GfxBaseTexture* source, GfxBaseTexture* dest);
    // A render target's pixels into a SYSTEMMEM surface of the same size and format.
    GfxResult GetRenderTargetData(GfxSurface* render_target, GfxSurface* dest);
    GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color);

    GfxResult GetDisplayMode(uint32_t swap_chain, GfxDisplayMode* mode);
    GfxResult GetDeviceCaps(GfxCaps* caps);
    uint32_t GetAvailableTextureMem();
    const GfxPresentParams& PresentParams() const;

    // Dialogs over the game: `overlay` runs in every Present after the back buffer was scaled
    // into the window and before the window shows it, with the device's OpenGL context
    // current and the window's framebuffer bound; it gets the framebuffer's size. Null
    // removes it. MakeContextCurrent lets an overlay make and free what it draws with.
    void SetPresentOverlay(std::function<void(int width, int height)> overlay);
    void MakeContextCurrent();

    // The OpenGL renderer's name ("llvmpipe (LLVM 15.0.6, 256 bits)").
    const char* RendererName() const;
    // Whether the renderer rasterises on the CPU, where a draw costs CPU time for every pixel
    // it covers (see GfxRendererRasterisesOnCpu).
    bool RasterisesOnCpu() const;
    // Bytes held by live DEFAULT and MANAGED resources.
    uint64_t ResourceBytes() const;

    // Tests and benchmarks.
    // True makes the device lost (as when another program takes the display); false ends
    // the loss, leaving the device to be reset.
    void ForceDeviceLoss(bool lost);
    // Waits until everything drawn so far is done.
    void WaitIdle();
    // What the window's own framebuffer holds, ARGB rows top-down: after a Present, the
    // picture presented where the swap keeps it (as the offscreen video driver's does).
    GfxResult ReadWindowPixels(std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height);
    const GfxFrameStats& FrameStats() const;  // of the frame being drawn
    const GfxFrameStats& LastFrameStats() const;
    const GfxFrameStats& TotalStats() const;
    // Every triangle draw is also handed to `recorder` (null stops recording).
    void SetDrawRecorder(std::function<void(const GfxRecordedDraw&)> recorder);

    struct Impl;  // the room's own (gfx_internal.h)

  private:
    friend class GfxSystem;
    friend class GfxResource;
    friend class GfxTexture;
    friend class GfxSurface;
    friend class GfxVertexBuffer;
    friend class GfxIndexBuffer;
    friend class GfxStateBlock;
    GfxDevice();
    ~GfxDevice();
    uint32_t ref_count_ = 1;
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] The system object
// Adapters, display modes, format checks and device creation.

class GfxSystem {
  public:
    // Null when the video subsystem cannot start.
    static GfxSystem* Create();
    GfxSystem(const GfxSystem&) = delete;
    GfxSystem& operator=(const GfxSystem&) = delete;
    uint32_t AddRef() { return ++ref_count_; }
    uint32_t Release();

    uint32_t GetAdapterCount();
    GfxResult GetAdapterDisplayMode(uint32_t adapter, GfxDisplayMode* mode);
    GfxResult CheckDeviceType(uint32_t adapter, uint32_t device_type, GfxFormat display_format,
                              GfxFormat back_buffer_format, int32_t windowed);
    GfxResult CheckDeviceFormat(uint32_t adapter, uint32_t device_type, GfxFormat adapter_format,
                                uint32_t usage, GfxResourceType resource_type, GfxFormat format);
    GfxResult CheckDepthStencilMatch(uint32_t adapter, uint32_t device_type,
                                     GfxFormat adapter_format, GfxFormat render_target_format,
                                     GfxFormat depth_stencil_format);
    // Display modes of a format. Full screen keeps the desktop's mode and scales the back
    // buffer into it, so every common size up to the desktop's (and the desktop's own) is
    // offered, at the desktop's refresh rate, in X8R8G8B8 and R5G6B5; none for other formats.
    uint32_t GetAdapterModeCount(uint32_t adapter, GfxFormat format);
    GfxResult EnumAdapterModes(uint32_t adapter, GfxFormat format, uint32_t index,
                               GfxDisplayMode* mode);
    GfxResult GetDeviceCaps(uint32_t adapter, uint32_t device_type, GfxCaps* caps);
    GfxResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                   GfxAdapterIdentifier* identifier);
    // `window` null makes a headless device (a hidden window of its own). The device may
    // adjust `params` (sizes, formats) as the callers expect.
    GfxResult CreateDevice(uint32_t adapter, uint32_t device_type, Window* window,
                           uint32_t behaviour_flags, GfxPresentParams* params, GfxDevice** device);

    // Tests: CheckDeviceFormat refuses this format from now on (kFmtUnknown clears all).
    void RefuseFormat(GfxFormat format);

  private:
    GfxSystem() = default;
    ~GfxSystem();
    // Reads the driver's facts once per process, on a context of its own when no device has
    // one yet; that context is kept for the next device instead of making another.
    void ReadDriverFacts();
    // The kept context, or a new one on `window`; null with the reason in `error`.
    GlContext* ContextFor(Window* window, std::string* error);
    uint32_t ref_count_ = 1;
    std::vector<GfxFormat> refused_;
    GlContext* spare_context_ = nullptr;
};

}  // namespace platform
