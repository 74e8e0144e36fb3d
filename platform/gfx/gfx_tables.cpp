// Tables of the drawing device: result names, formats and their OpenGL forms, vertex
// format sizes and the set of render states.
#include "platform/gfx/gfx_internal.h"

namespace platform {

// Gives the symbolic name of a result code for messages. The strings are literals, so the caller
// must not free them, and the return value is never null: a code without a case gives "Unknown".
const char* GfxResultName(GfxResult result) {
    switch (result) {
        case kGfxOk:
            return "S_OK";
        case kGfxFalse:
            return "S_FALSE";
        case kGfxNotImpl:
            return "E_NOTIMPL";
        case kGfxFail:
            return "E_FAIL";
        case kGfxOutOfMemory:
            return "E_OUTOFMEMORY";
        case kGfxInvalidArg:
            return "E_INVALIDARG";
        case kGfxWrongTextureFormat:
            return "D3DERR_WRONGTEXTUREFORMAT";
        case kGfxUnsupportedColorOperation:
            return "D3DERR_UNSUPPORTEDCOLOROPERATION";
        case kGfxUnsupportedColorArg:
            return "D3DERR_UNSUPPORTEDCOLORARG";
        case kGfxUnsupportedAlphaOperation:
            return "D3DERR_UNSUPPORTEDALPHAOPERATION";
        case kGfxUnsupportedAlphaArg:
            return "D3DERR_UNSUPPORTEDALPHAARG";
        case kGfxTooManyOperations:
            return "D3DERR_TOOMANYOPERATIONS";
        case kGfxConflictingTextureFilter:
            return "D3DERR_CONFLICTINGTEXTUREFILTER";
        case kGfxUnsupportedFactorValue:
            return "D3DERR_UNSUPPORTEDFACTORVALUE";
        case kGfxConflictingRenderState:
            return "D3DERR_CONFLICTINGRENDERSTATE";
        case kGfxUnsupportedTextureFilter:
            return "D3DERR_UNSUPPORTEDTEXTUREFILTER";
        case kGfxConflictingTexturePalette:
            return "D3DERR_CONFLICTINGTEXTUREPALETTE";
        case kGfxDriverInternalError:
            return "D3DERR_DRIVERINTERNALERROR";
        case kGfxOutOfVideoMemory:
            return "D3DERR_OUTOFVIDEOMEMORY";
        case kGfxWasStillDrawing:
            return "D3DERR_WASSTILLDRAWING";
        case kGfxNotFound:
            return "D3DERR_NOTFOUND";
        case kGfxMoreData:
            return "D3DERR_MOREDATA";
        case kGfxDeviceLost:
            return "D3DERR_DEVICELOST";
        case kGfxDeviceNotReset:
            return "D3DERR_DEVICENOTRESET";
        case kGfxNotAvailable:
            return "D3DERR_NOTAVAILABLE";
        case kGfxInvalidDevice:
            return "D3DERR_INVALIDDEVICE";
        case kGfxInvalidCall:
            return "D3DERR_INVALIDCALL";
        case kGfxDriverInvalidCall:
            return "D3DERR_DRIVERINVALIDCALL";
        default:
            return "Unknown";
    }
}

namespace {

// Fills in one table entry. bytes is the size of a pixel in client memory, which can differ from
// what OpenGL stores: an X8 format takes 4 bytes but has a three-channel internal format. The
// swizzle says which stored channel, or constant 0 or 1, a shader sees as r, g, b and a; the
// defaults change nothing.
GlFormat Make(GLenum internal, GLenum format, GLenum type, uint32_t bytes, bool renderable,
              GLint r = GL_RED, GLint g = GL_GREEN, GLint b = GL_BLUE, GLint a = GL_ALPHA) {
    GlFormat f;
    f.internal = internal;
    f.format = format;
    f.type = type;
    f.bytes = bytes;
    f.renderable = renderable;
    f.swizzle[0] = r;
    f.swizzle[1] = g;
    f.swizzle[2] = b;
    f.swizzle[3] = a;
    return f;
}

// Depth entries are always renderable, keep the plain swizzle and carry the depth flag that
// GfxIsDepthFormat reports.
GlFormat Depth(GLenum internal, GLenum format, GLenum type, uint32_t bytes) {
    GlFormat f = Make(internal, format, type, bytes, true);
    f.depth = true;
    return f;
}

}  // namespace

// Maps a device format to its OpenGL upload and storage description. The entries are function
// statics, built on the first call and alive until the program ends, so callers may keep the
// pointers but never free them. Null means the format has no OpenGL form here, and that includes
// the palette format P8.
const GlFormat* LookupGlFormat(GfxFormat format) {
    // Memory layouts are little-endian words with the first-named channel in the high bits,
    // so A8R8G8B8 is the bytes B, G, R, A.
    static const GlFormat argb8 = Make(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true);
    // The X byte may hold anything, so alpha reads as constant 1 instead of coming from the pixel.
    // The other X formats do the same.
    static const GlFormat xrgb8 = Make(GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true,
                                       GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
    // Here red is in the low bits, so the bytes run R, G, B, A and plain GL_RGBA bytes fit without
    // a packed type.
    static const GlFormat abgr8 = Make(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true);
    static const GlFormat xbgr8 =
        Make(GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
    // Three bytes in the order B, G, R. Rows of such pixels need not be a multiple of 4 bytes
    // long, so the unpack alignment matters when uploading. Not offered as a render target.
    static const GlFormat rgb8 = Make(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, false);
    static const GlFormat argb4 = Make(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true);
    // Same storage as A4R4G4B4, alpha bits included; the swizzle alone hides them from shaders.
    static const GlFormat xrgb4 = Make(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true,
                                       GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
    // The packed type without _REV puts the first component, red, in the high bits, so GL_RGB is
    // right here while the _REV types need GL_BGRA to get the same order.
    static const GlFormat r5g6b5 = Make(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true);
    // Reversed packing starts at the low bits: blue in bits 0 to 4, green 5 to 9, red 10 to 14 and
    // alpha in bit 15.
    static const GlFormat a1rgb5 =
        Make(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true);
    static const GlFormat x1rgb5 = Make(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true,
                                        GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
    static const GlFormat a2rgb10 =
        Make(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true);
    // The single channel is stored as red and shown as alpha, with black as the colour.
    static const GlFormat a8 =
        Make(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, true, GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
    // Luminance is stored once as red and repeated into all three colour channels, with alpha 1.
    static const GlFormat l8 =
        Make(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, true, GL_RED, GL_RED, GL_RED, GL_ONE);
    // Luminance is the low byte and alpha the high one, so they arrive as red and green; the
    // swizzle spreads the first over the colour and moves the second to alpha.
    static const GlFormat a8l8 =
        Make(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, true, GL_RED, GL_RED, GL_RED, GL_GREEN);
    // Signed bytes, so the shader reads -1..1 and can use r and g directly as the offsets of a
    // bump stage. Blue reads as 1, which makes the luminance of such a stage simply scale plus
    // offset.
    static const GlFormat v8u8 =
        Make(GL_RG8_SNORM, GL_RG, GL_BYTE, 2, false, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
    static const GlFormat d16 =
        Depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2);
    // One packed depth and stencil form stands in for several device formats in the switch below,
    // so bits a format leaves unused still exist in the buffer.
    static const GlFormat d24s8 =
        Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4);
    // Depth held as floats, with no stencil; both 32-bit depth formats use it.
    static const GlFormat d32 = Depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4);
    switch (format) {
        case kFmtA8R8G8B8:
            return &argb8;
        case kFmtX8R8G8B8:
            return &xrgb8;
        case kFmtA8B8G8R8:
            return &abgr8;
        case kFmtX8B8G8R8:
            return &xbgr8;
        case kFmtR8G8B8:
            return &rgb8;
        case kFmtA4R4G4B4:
            return &argb4;
        case kFmtX4R4G4B4:
            return &xrgb4;
        case kFmtR5G6B5:
            return &r5g6b5;
        case kFmtA1R5G5B5:
            return &a1rgb5;
        case kFmtX1R5G5B5:
            return &x1rgb5;
        case kFmtA2R10G10B10:
            return &a2rgb10;
        case kFmtA8:
            return &a8;
        case kFmtL8:
            return &l8;
        case kFmtA8L8:
            return &a8l8;
        case kFmtV8U8:
            return &v8u8;
        case kFmtD16:
        case kFmtD16Lockable:
            return &d16;
        case kFmtD24S8:
        case kFmtD24X8:
        case kFmtD24X4S4:
        case kFmtD24FS8:
        case kFmtD15S1:
            return &d24s8;
        case kFmtD32:
        case kFmtD32FLockable:
            return &d32;
        default:
            return nullptr;
    }
}

uint32_t GfxFormatBytesPerPixel(GfxFormat format) {
    // P8 has no OpenGL entry but still has a known size, one palette index per pixel, so it is
    // answered before the lookup. For other formats 0 means unknown, and callers should check for
    // it before they compute a pitch or divide by it.
    if (format == kFmtP8) return 1;
    const GlFormat* f = LookupGlFormat(format);
    return f ? f->bytes : 0;
}

bool GfxIsDepthFormat(GfxFormat format) {
    // An unknown format counts as not being a depth format.
    const GlFormat* f = LookupGlFormat(format);
    return f && f->depth;
}

// Writes one pixel of the given format from a 0xAARRGGBB colour. out needs room for as many bytes
// as the format has per pixel. Channels are cut down to their top bits without rounding. On false
// nothing has been written.
bool PackColor(GfxFormat format, uint32_t argb, uint8_t* out) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Stores the low byte first by hand, so the layout does not depend on the byte order of the
    // machine.
    auto put16 = [&](uint32_t v) {
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
    };
    switch (format) {
        // The X variant shares this case: its fourth byte gets the alpha, which does no harm
        // because reading ignores it.
        case kFmtA8R8G8B8:
        case kFmtX8R8G8B8:
            out[0] = static_cast<uint8_t>(b);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(r);
            out[3] = static_cast<uint8_t>(a);
            return true;
        case kFmtA8B8G8R8:
        case kFmtX8B8G8R8:
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
            out[3] = static_cast<uint8_t>(a);
            return true;
        case kFmtR8G8B8:
            out[0] = static_cast<uint8_t>(b);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(r);
            return true;
        case kFmtA4R4G4B4:
        case kFmtX4R4G4B4:
            // 0x80FF4020 gives the digits 8, F, 4 and 2, so the word is 0x8F42.
            put16((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
            return true;
        case kFmtR5G6B5:
            // Green keeps six bits, red and blue five. 0xFFFF8040 gives 31 << 11 | 32 << 5 | 8 =
            // 0xFC08, stored as the bytes 08 FC.
            put16((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
            return true;
        case kFmtA1R5G5B5:
        case kFmtX1R5G5B5:
            // The single alpha bit is the top bit of the 8-bit alpha, so 128 and above count as
            // opaque and 127 as transparent.
            put16((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
            return true;
        case kFmtA8:
            out[0] = static_cast<uint8_t>(a);
            return true;
        case kFmtL8:
            // Luminance is taken from red alone, with no weighting of the three channels, so it is
            // exact for grey colours.
            out[0] = static_cast<uint8_t>(r);
            return true;
        case kFmtP8:
            // No palette search: the low byte of the colour is itself used as the palette index.
            out[0] = static_cast<uint8_t>(b);
            return true;
        case kFmtA8L8:
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(a);
            return true;
        // Some formats that LookupGlFormat knows also end here, such as A2R10G10B10, V8U8 and the
        // depth formats, so a successful lookup does not mean a colour can be packed.
        default:
            return false;
    }
}

// Adds up the bytes of one vertex from its format code. Position, normal, a diffuse colour and one
// set of two texture coordinates give 12 + 12 + 4 + 8 = 36.
uint32_t FvfStride(uint32_t fvf) {
    uint32_t size = 0;
    // The position bits form one code with exclusive values, not separate flags, so they are
    // compared as a whole after masking.
    switch (fvf & kFvfPositionMask) {
        case kFvfXyz:
            size = 12;
            break;
        case kFvfXyzRhw:
        case kFvfXyzw:
            size = 16;
            break;
        // The B formats are three position floats plus one to five 4-byte blend values: 12 + 4 *
        // n, from 16 up to 32.
        case kFvfXyzB1:
            size = 16;
            break;
        case kFvfXyzB2:
            size = 20;
            break;
        case kFvfXyzB3:
            size = 24;
            break;
        case kFvfXyzB4:
            size = 28;
            break;
        case kFvfXyzB5:
            size = 32;
            break;
        default:
            // Without a known position type there is no valid vertex, so the result is 0 whatever
            // other bits are set.
            return 0;
    }
    // A normal is three floats; point size and each packed colour take 4 bytes.
    if (fvf & kFvfNormal) size += 12;
    if (fvf & kFvfPSize) size += 4;
    if (fvf & kFvfDiffuse) size += 4;
    if (fvf & kFvfSpecular) size += 4;
    // The count is a number stored in its own bit field. Each set can have its own number of
    // floats, so they are added one at a time, and sets past the eighth add nothing.
    uint32_t count = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    for (uint32_t i = 0; i < count && i < 8; ++i)
        size += 4 * FvfTexCoordSize(fvf, static_cast<int>(i));
    return size;
}

// Tells whether a number is a render state the device knows. It checks the number alone, not the
// value to be set, and true does not mean that the state has any effect on drawing. Plain numbers
// among the cases are states accepted without a named constant.
bool IsRenderState(uint32_t s) {
    switch (s) {
        case kRsZEnable:
        case kRsFillMode:
        case kRsShadeMode:
        case kRsZWriteEnable:
        case kRsAlphaTestEnable:
        case kRsLastPixel:
        case kRsSrcBlend:
        case kRsDestBlend:
        case kRsCullMode:
        case kRsZFunc:
        case kRsAlphaRef:
        case kRsAlphaFunc:
        case kRsDitherEnable:
        case kRsAlphaBlendEnable:
        case kRsFogEnable:
        case kRsSpecularEnable:
        case kRsFogColor:
        case kRsFogTableMode:
        case kRsFogStart:
        case kRsFogEnd:
        case kRsFogDensity:
        case kRsRangeFogEnable:
        case kRsStencilEnable:
        case kRsStencilFail:
        case kRsStencilZFail:
        case kRsStencilPass:
        case kRsStencilFunc:
        case kRsStencilRef:
        case kRsStencilMask:
        case kRsStencilWriteMask:
        case kRsTextureFactor:
        case kRsClipping:
        case kRsLighting:
        case kRsAmbient:
        case kRsFogVertexMode:
        case kRsColorVertex:
        case kRsLocalViewer:
        case kRsNormalizeNormals:
        case kRsDiffuseMaterialSource:
        case kRsSpecularMaterialSource:
        case kRsAmbientMaterialSource:
        case kRsEmissiveMaterialSource:
        case kRsVertexBlend:
        case kRsClipPlaneEnable:
        case kRsPointSize:
        case kRsPointSizeMin:
        case kRsPointSpriteEnable:
        case kRsPointScaleEnable:
        case 158:
        case 159:
        case 160:  // point scale factors
        case kRsMultisampleAntialias:
        case kRsMultisampleMask:
        case 163:
        case 165:
        case kRsPointSizeMax:
        case 167:
        case kRsColorWriteEnable:
        case 170:
        case kRsBlendOp:
        case 172:
        case 173:
        case kRsScissorTestEnable:
        case kRsSlopeScaleDepthBias:
        case kRsAntialiasedLineEnable:
        case 178:
        case 179:
        case 180:
        case 181:
        case 182:
        case 183:
        case 184:
        case 185:
        case 186:
        case 187:
        case 188:
        case 189:
        case 190:
        case 191:
        case 192:
        case kRsBlendFactor:
        case 194:
        case kRsDepthBias:
        case 198:
        case 199:
        case 200:
        case 201:
        case 202:
        case 203:
        case 204:
        case 205:
        case kRsSeparateAlphaBlendEnable:
        case kRsSrcBlendAlpha:
        case kRsDestBlendAlpha:
        case kRsBlendOpAlpha:
            return true;
        default:
            // The wrap states are eight consecutive numbers, tested as a range; anything else,
            // including gaps between the listed numbers, is refused.
            return s >= kRsWrap0 && s <= kRsWrap0 + 7;
    }
}

}  // namespace platform
