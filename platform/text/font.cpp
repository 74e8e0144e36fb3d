// Index of this file:
// [SECTION] Libraries
// [SECTION] Matching
// [SECTION] Sizes
// [SECTION] Glyphs
// [SECTION] Text
#include "platform/text/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/text/text.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] Libraries
// One FreeType instance and fontconfig's default configuration for the process.

namespace {

// Created on first use and kept. A failed start is remembered as null and not tried again, so
// Font::Create tests for it before anything else.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l)) l = nullptr;
        return l;
    }();
    return library;
}

bool FontconfigReady() {
    // Runs once; the exit handler is registered only after a successful start.
    static const bool ready = [] {
        if (FcInit() != FcTrue) return false;
        // Fontconfig keeps its configuration and caches until told to let go.
        std::atexit([] { FcFini(); });
        return true;
    }();
    return ready;
}

constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";
// Stands in for a requested height of 0.
constexpr int32_t kDefaultCellHeight = 16;
// Limits the absolute height and width in Font::Create: 4096 passes, 4097 is refused.
constexpr int32_t kLargestSize = 4096;

// Face names of Chinese fonts the game may ask for in Latin spelling; names written in
// Chinese are recognised by their non-ASCII bytes.
bool IsChineseFaceName(std::string_view name) {
    static const char* const kNames[] = {
        "SimHei",   "SimSun",          "NSimSun",         "KaiTi",   "KaiTi_GB2312",
        "FangSong", "FangSong_GB2312", "Microsoft YaHei", "YouYuan", "LiSu"};
    // One byte outside ASCII is enough, so this needs the name as CP936 or another multi-byte
    // encoding, before any lossy step.
    for (unsigned char c : name)
        if (c >= 0x80) return true;
    for (const char* n : kNames)
        if (CompareNoCase(name, n) == 0) return true;
    return false;
}

// Cuts the name at the first NUL, or keeps it whole when there is none. Bytes that are not CP936
// become replacement characters instead of making the request fail.
std::string FaceNameOf(const std::string& cp936) {
    std::string name = cp936.substr(0, cp936.find('\0'));
    return Cp936ToUtf8(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Matching

bool MatchFont(const FontRequest& request, FontMatch* match) {
    if (!FontconfigReady()) return false;
    // Two forms of the name are needed: the CP936 bytes for IsChineseFaceName, whose comparison
    // steps through CP936 characters, and UTF-8 for fontconfig.
    const std::string raw_face = request.face_name.substr(0, request.face_name.find('\0'));
    const std::string face = FaceNameOf(request.face_name);
    const bool chinese = request.char_set == kCharSetGb2312 || IsChineseFaceName(raw_face);
    // Zero and negative weights mean regular, and anything above 1000 is held at 1000, the top of
    // the OpenType scale.
    const int32_t weight = request.weight > 0 ? std::min(request.weight, 1000) : 400;

    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    if (!face.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    if (chinese) {
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
        // Behind the asked face, so a Latin face name with the Chinese character set still
        // ends on a font with the characters.
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kCjkFamily));
    }
    // Fontconfig has its own weight scale: OpenType 400 becomes 80 and 700 becomes 200. Passing
    // the request's number directly would ask for a far heavier face.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: first the configured rules, such as family
    // aliases, then defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The match is the nearest font, not necessarily the one asked for, so Font::Create still
    // checks that the file is scalable. The result is a pattern of its own and outlives the
    // request pattern.
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found) return false;

    // The file and family pointers lead into the found pattern, so their text is copied to the
    // match before that pattern is destroyed.
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0, found_weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcBool embolden = FcFalse;
    // Without a file name the match is left untouched and the call fails. The other properties are
    // optional and keep the values set above.
    bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch;
    if (ok) {
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        FcPatternGetString(found, FC_FAMILY, 0, &family);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &found_weight);
        FcPatternGetInteger(found, FC_SLANT, 0, &slant);
        FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden);
        match->path = reinterpret_cast<const char*>(file);
        match->index = index;
        match->family = family ? reinterpret_cast<const char*>(family) : "";
        // Thickening is needed when fontconfig's rules ask for it or when the found face is too
        // light. A request for 700 that finds a regular face (80, below demi-bold at 180) is
        // thickened; a request for 500 is thickened only by the rules.
        match->embolden =
            embolden == FcTrue || (weight >= 600 && found_weight < FC_WEIGHT_DEMIBOLD);
        // Fontconfig's synthesis rules mark a slanted upright face with a shear matrix.
        FcMatrix* shear = nullptr;
        bool sheared = FcPatternGetMatrix(found, FC_MATRIX, 0, &shear) == FcResultMatch && shear &&
                       shear->xy != 0;
        // A true italic face without a shear matrix already slants and must not be slanted twice.
        match->oblique = request.italic && (slant == FC_SLANT_ROMAN || sheared);
    }
    FcPatternDestroy(found);
    return ok;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Sizes

struct Font::Face {
    FT_Face face = nullptr;
    bool embolden = false;
    bool oblique = false;
    // The handle is still null if FT_New_Face fails, because the Face object is made before the
    // file is opened.
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

namespace {

// The vertical metrics the old text functions used: the Windows ascent and descent of the
// OS/2 table, else the horizontal header's.
struct UnitMetrics {
    double ascent, descent, average_width;
};

// Returns font units, not pixels, and guarantees a positive cell height and average width, because
// Font::Create divides by both.
UnitMetrics MetricsOf(FT_Face face) {
    UnitMetrics m{0, 0, 0};
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF. A table whose Windows metrics are
    // both zero is passed over as well.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        m.ascent = os2->usWinAscent;
        m.descent = os2->usWinDescent;
        m.average_width = os2->xAvgCharWidth;
    } else {
        m.ascent = face->ascender;
        // The horizontal header stores the descent as a negative number below the baseline, so it
        // is turned positive to match usWinDescent.
        m.descent = -face->descender;
    }
    const double em = face->units_per_EM ? face->units_per_EM : 1000;
    // A face without usable metrics gets a cell of one em: with 1000 units, 800 above the baseline
    // and 200 below.
    if (m.ascent + m.descent <= 0) {
        m.ascent = em * 0.8;
        m.descent = em * 0.2;
    }
    if (m.average_width <= 0) m.average_width = em / 2;
    return m;
}

}  // namespace

// Matches, opens and checks the face, then works out the cell metrics and sets the pixel size. The
// glyph methods rely on that size, so a Font is returned only when every step worked; on failure
// the partly built one is destroyed, closing its face.
std::unique_ptr<Font> Font::Create(const FontRequest& request, std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<Font> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!Library()) return fail("FreeType cannot start");
    if (std::abs(request.height) > kLargestSize || std::abs(request.width) > kLargestSize)
        return fail("the font size is out of range");
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<Font> font(new Font);
    if (!MatchFont(request, &font->match_)) return fail("fontconfig found no font");
    font->face_ = std::make_unique<Face>();
    if (FT_New_Face(Library(), font->match_.path.c_str(), font->match_.index, &font->face_->face))
        return fail("FreeType cannot open " + font->match_.path);
    FT_Face face = font->face_->face;
    if (!FT_IS_SCALABLE(face)) return fail(font->match_.path + " is not a scalable font");
    font->face_->embolden = font->match_.embolden;
    font->face_->oblique = font->match_.oblique;
    font->request_ = request;

    const UnitMetrics m = MetricsOf(face);
    const double em = face->units_per_EM;
    const int32_t height = request.height ? request.height : kDefaultCellHeight;
    double em_y;
    if (height > 0) {
        // A cell height: the em is scaled so that ascent + descent fill it exactly.
        em_y = height * em / (m.ascent + m.descent);
        // With em 1000, ascent 900 and descent 300, a height of 16 gives em_y = 16 * 1000 / 1200 =
        // 13.33 and an ascent of 12.
        font->ascent_ = static_cast<int32_t>(std::lround(m.ascent * em_y / em));
        // Taken as the remainder, not rounded on its own, so Height() equals the requested height
        // exactly.
        font->descent_ = height - font->ascent_;
    } else {
        // A negative height is the em itself. With the same face, -12 gives ascent 10.8, rounded
        // to 11, and descent 3.6, rounded to 4, so the cell is 15 high.
        em_y = -height;
        font->ascent_ = static_cast<int32_t>(std::lround(m.ascent * em_y / em));
        font->descent_ = static_cast<int32_t>(std::lround(m.descent * em_y / em));
    }
    // A requested width stretches the face horizontally only: width 8 with em 1000 and average
    // width 500 gives em_x = 16, whatever em_y is.
    const double em_x = request.width ? std::abs(request.width) * em / m.average_width : em_y;
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel, so 13.33 becomes 853.
    // The minimum of 1 matters because FreeType reads a 0 as "same as the other dimension".
    if (FT_Set_Char_Size(face, std::max(1L, std::lround(em_x * 64)),
                         std::max(1L, std::lround(em_y * 64)), 72, 72))
        return fail("FreeType cannot size " + font->match_.path);
    font->ascii_advances_.assign(128, -1);
    return font;
}

Font::~Font() = default;

// ---------------------------------------------------------------------------------------
// [SECTION] Glyphs

Font::Face* Font::FaceFor(char32_t code, uint32_t* glyph_index) {
    *glyph_index = FT_Get_Char_Index(face_->face, code);
    // ASCII stays with the chosen face even when its glyph is missing, so Latin text never opens
    // the fallback.
    if (*glyph_index || code < 0x80) return face_.get();
    // Marked before the attempt, so a failed search is not repeated for every missing character.
    if (!fallback_tried_) {
        fallback_tried_ = true;
        // The copy keeps size, weight and italic, but drops the face name so that the CJK family
        // leads the match.
        FontRequest cjk = request_;
        cjk.face_name.clear();
        cjk.char_set = kCharSetGb2312;
        FontMatch match;
        auto face = std::make_unique<Face>();
        // The same file is of no use as a fallback, since it has just failed to supply a glyph.
        if (MatchFont(cjk, &match) && match.path != match_.path &&
            !FT_New_Face(Library(), match.path.c_str(), match.index, &face->face)) {
            face->embolden = match.embolden;
            face->oblique = match.oblique;
            // Same pixel em as the chosen face, so the glyphs sit in the same cells.
            const FT_Size_Metrics& size = face_->face->size->metrics;
            // Only a face that was sized is kept; otherwise the local pointer closes it at the end
            // of the block.
            if (!FT_Set_Pixel_Sizes(face->face, size.x_ppem, size.y_ppem))
                fallback_ = std::move(face);
        }
    }
    if (fallback_) {
        uint32_t index = FT_Get_Char_Index(fallback_->face, code);
        if (index) {
            *glyph_index = index;
            return fallback_.get();
        }
    }
    return face_.get();  // the chosen face's missing-glyph box
}

// Loads a glyph with the synthetic styles applied; the advance in whole pixels.
bool Font::LoadStyled(const Face& f, uint32_t index, int32_t* advance) {
    constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;
    // FreeType returns 0 on success. Embedded bitmaps are refused because the synthetic styles
    // work on outlines.
    if (FT_Load_Glyph(f.face, index, kLoadFlags)) return false;
    // The slot belongs to the face and the next load overwrites it, so RenderGlyph must copy its
    // pixels out before another glyph is loaded.
    FT_GlyphSlot slot = f.face->glyph;
    if (f.oblique) FT_GlyphSlot_Oblique(slot);
    int32_t extra = 0;
    // Thickening adds 64 units, one pixel, sideways only, so the cell height holds, and the pen
    // moves one pixel further to match. An advance of 650 units rounds to (650 + 32) >> 6 = 10, or
    // 11 when thickened.
    if (f.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_EmboldenXY(&slot->outline, 64, 0);
        extra = 1;
    }
    *advance = static_cast<int32_t>((slot->advance.x + 32) >> 6) + extra;
    return true;
}

// Gives the pen movement without rendering. Only codes below 128 are cached; others load their
// glyph on each call.
int32_t Font::Advance(char32_t code) {
    if (code < 128 && ascii_advances_[code] >= 0) return ascii_advances_[code];
    uint32_t index = 0;
    Face* f = FaceFor(code, &index);
    int32_t advance = 0;
    // A glyph that cannot be loaded measures as 0, while RenderGlyph reports the same case as a
    // failure.
    if (!LoadStyled(*f, index, &advance)) advance = 0;
    if (code < 128) ascii_advances_[code] = advance;
    return advance;
}

bool Font::RenderGlyph(char32_t code, GlyphBitmap* glyph) {
    uint32_t index = 0;
    Face* f = FaceFor(code, &index);
    int32_t advance = 0;
    if (!LoadStyled(*f, index, &advance)) return false;
    FT_GlyphSlot slot = f->face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    // An empty bitmap, such as a space, passes whatever its pixel mode: it has no pixels to copy
    // but still has an advance.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO &&
        bitmap.rows > 0)
        return false;
    glyph->left = slot->bitmap_left;
    // bitmap_top counts upwards from the baseline, the result downwards from the cell top: ascent
    // 12 and bitmap_top 10 give 2. A glyph reaching above the cell gives a negative value.
    glyph->top = ascent_ - slot->bitmap_top;
    glyph->width = static_cast<int32_t>(bitmap.width);
    glyph->height = static_cast<int32_t>(bitmap.rows);
    glyph->advance = advance;
    // Refilled for each glyph, because DrawText passes the same GlyphBitmap again and again.
    glyph->coverage.assign(size_t(glyph->width) * size_t(glyph->height), 0);
    for (int32_t y = 0; y < glyph->height; ++y) {
        // The pitch may be wider than the glyph, or negative for rows stored bottom-up, so the
        // offset is computed signed.
        const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t* out = &glyph->coverage[size_t(y) * size_t(glyph->width)];
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // Coverage is scaled to 0-255: with 17 grays there are 16 levels, and a value of 8
            // becomes 8 * 255 / 16 = 127.
            const uint32_t levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
            for (int32_t x = 0; x < glyph->width; ++x)
                out[x] = static_cast<uint8_t>(levels == 255 ? row[x] : row[x] * 255 / levels);
        } else {
            // Monochrome rows hold eight pixels per byte, leftmost in the highest bit: pixel 10 is
            // in byte 1 under mask 0x20.
            for (int32_t x = 0; x < glyph->width; ++x)
                out[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Text

namespace {

// Expects the well-formed UTF-8 that iconv produces; continuation bytes are not checked. A
// sequence cut off at the end is dropped.
std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + n > s.size()) break;
        char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        // Each following byte adds six bits: E4 BD A0 starts as 4, becomes 0x13D, then 0x4F60.
        for (size_t k = 1; k < n; ++k) v = v << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

}  // namespace

// An empty text has width 0 but still the full cell height.
TextExtent Font::MeasureText(std::string_view text) {
    TextExtent extent{0, Height()};
    for (char32_t c : DecodeUtf8(Cp936ToUtf8(text))) extent.width += Advance(c);
    return extent;
}

bool Font::DrawText(const GlyphCanvas& canvas, int32_t x, int32_t y, std::string_view text,
                    bool opaque, const CanvasRect* clip) {
    // Strict, unlike MeasureText, and done before any pixel is touched, so text that is not CP936
    // leaves the canvas as it was.
    std::optional<std::string> utf8 = ConvertText(text, CodePage::Cp936, CodePage::Utf8);
    if (!utf8) return false;
    const std::u32string codes = DecodeUtf8(*utf8);
    CanvasRect bounds{0, 0, canvas.width, canvas.height};
    // The clip can only shrink the canvas area. If the two do not meet, the bounds are empty and
    // nothing is drawn.
    if (clip) {
        bounds.left = std::max(bounds.left, clip->left);
        bounds.top = std::max(bounds.top, clip->top);
        bounds.right = std::min(bounds.right, clip->right);
        bounds.bottom = std::min(bounds.bottom, clip->bottom);
    }
    auto fill = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        left = std::max(left, bounds.left);
        top = std::max(top, bounds.top);
        right = std::min(right, bounds.right);
        bottom = std::min(bottom, bounds.bottom);
        for (int32_t row = top; row < bottom; ++row)
            if (left < right)
                std::memset(canvas.bits + ptrdiff_t(row) * canvas.pitch + left, 0,
                            size_t(right - left));
    };
    // The whole extent is cleared before the first glyph; clearing cell by cell would erase what
    // the previous glyph hangs over into the next cell.
    if (opaque) {
        int64_t width = 0;
        for (char32_t c : codes) width += Advance(c);
        fill(x, y, static_cast<int32_t>(std::min<int64_t>(x + width, INT32_MAX)), y + Height());
    }
    // The pen is 64 bits wide so that a long text cannot overflow it while running past the right
    // edge.
    int64_t pen = x;
    GlyphBitmap glyph;
    for (char32_t c : codes) {
        // A failure here leaves the glyphs already drawn on the canvas.
        if (!RenderGlyph(c, &glyph)) return false;
        const int64_t gx = pen + glyph.left, gy = int64_t{y} + glyph.top;
        for (int32_t row = 0; row < glyph.height; ++row) {
            const int64_t py = gy + row;
            // Rows and columns are tested before the canvas is accessed, since a glyph may start
            // left of or above it.
            if (py < bounds.top || py >= bounds.bottom) continue;
            uint8_t* out = canvas.bits + ptrdiff_t(py) * canvas.pitch;
            const uint8_t* in = &glyph.coverage[size_t(row) * size_t(glyph.width)];
            for (int32_t col = 0; col < glyph.width; ++col) {
                const int64_t px = gx + col;
                if (px < bounds.left || px >= bounds.right) continue;
                // Taking the larger value lets overlapping glyphs keep their ink: 200 under a new
                // 90 stays 200.
                out[px] = std::max(out[px], in[col]);
            }
        }
        pen += glyph.advance;
    }
    return true;
}

}  // namespace platform
