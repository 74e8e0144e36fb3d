// Reading of an animation file into an AdvSpriteDef: the shared reader (sprite/qma) checks
// and parses the file; here its pictures are loaded, its cells scaled to the textures as
// loaded and its labels compiled into codes, within the limits of this player (32 pictures,
// 64 sounds, 64 KB of codes). A file that breaks a rule is rejected with a logged reason.
//
// Index of this file:
// [SECTION] Reading the file
// [SECTION] Compiling labels
// [SECTION] Sections of the file
// [SECTION] Default loaders
// [SECTION] The definition
// [SECTION] Picture formats
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/d3d_texture.h"
#include "foundation/direct_sound.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/audio/audio.h"
#include "platform/image/image.h"
#include "platform/text/text.h"
#include "sprite/adv/adv_sprite.h"
#include "sprite/qma/qma_file.h"

using platform::GfxResult;

// ---------------------------------------------------------------------------------------
// [SECTION] Reading the file

namespace {

constexpr char kOperation[] = "ParseAdvSpriteDef";
// Reads the low byte first, the same order in which ReadLabels writes its words. Going byte by
// byte means the offset need not be aligned.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Compiling labels

// Compiles one label's script into codes; false for a script that cannot be held (the reason
// in *error). A character the language does not know leaves the label without codes.
class LabelCompiler {
  public:
    // Keeps a reference to the loaders and pointers into the script without copying either, so
    // both must outlive the compiler.
    LabelCompiler(AdvSpriteDef* def, const AdvSpriteLoaders& loaders, const char* script,
                  size_t length)
        : def_(def), loaders_(loaders), at_(script), end_(script + length) {}

    // Appends to a vector that already holds the earlier labels and this label's name, and leaves
    // the closing kAdvCodeEnd to ReadLabels. A false result makes the whole file fail, while an
    // unknown character costs just this label its codes.
    bool Compile(std::vector<uint16_t>* codes, std::string* error) {
        codes_ = codes;
        error_ = error;
        // The point to cut back to when a character is unknown. Cutting to zero would lose the
        // earlier labels.
        const size_t start = codes->size();
        while (at_ < end_) {
            const char c = Lower(*at_);
            if (c == 's') {
                ++at_;
                Emit(kAdvCodeSpeed);
                // The fraction is cut off, so "s12.7" stores 12. An "s" with no number behind it
                // stores 0.
                Emit(Int16Of(Number()));
            } else if (c == 'm') {
                ++at_;
                if (!Move()) return false;
            } else if (c == 'p') {
                ++at_;
                if (!List()) return false;
            } else if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == ',' || c == 0x7F) {
                // The cast to unsigned keeps bytes from 0x80 up out of the control range where
                // char is signed. Such bytes count as unknown.
                ++at_;
            } else {
                // Sounds loaded for this label before the cut stay in def and keep their places in
                // soundCount.
                codes->resize(start);  // unknown: the label keeps only its name
                break;
            }
        }
        return true;
    }

  private:
    static char Lower(char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void Emit(uint16_t word) { codes_->push_back(word); }

    void SkipSeparators() {
        while (at_ < end_ && (*at_ == ',' || *at_ == ' ')) ++at_;
    }

    // An optional "-", digits with at most one "."; ends at the first other character.
    double Number() {
        // Leading commas and spaces are skipped here, so "m 10, 20" reads both values. If no
        // number follows, nothing more is consumed and the result is 0: in "m10p1" y becomes 0 and
        // the "p" is left for Compile.
        SkipSeparators();
        std::string text;
        if (at_ < end_ && *at_ == '-') text += *at_++;
        bool dot = false;
        while (at_ < end_ && (IsDigit(*at_) || (*at_ == '.' && !dot))) {
            // A second dot ends the number, so "1.2.3" reads as 1.2 and the next call starts at
            // ".3".
            dot = dot || *at_ == '.';
            text += *at_++;
        }
        const double value = std::strtod(text.c_str(), nullptr);
        // A run of digits too long for a double comes back from strtod as infinity and is turned
        // into 0, not into the largest value.
        return std::isfinite(value) ? value : 0;
    }

    static uint16_t Int16Of(double v) {
        // Clamped first because converting a double outside the range of int16_t is undefined.
        // 40000 is stored as 32767, and -1 as the word 0xFFFF.
        return static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
    }

    // The operand length depends on is3D: six words in 3D, two otherwise. ParseAdvSpriteImage
    // therefore sets is3D before any label is compiled.
    bool Move() {
        Emit(kAdvCodeMove);
        if (def_->is3D) {
            for (int i = 0; i < 3; ++i) {
                // The limit keeps the value inside the range of float, since the conversion of a
                // larger double is undefined.
                const float f = static_cast<float>(std::clamp(Number(), -3.4e38, 3.4e38));
                uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                // Each float is split into two words, the low one first. 1.0f has the bits
                // 0x3F800000 and is stored as 0x0000, 0x3F80.
                Emit(static_cast<uint16_t>(bits));
                Emit(static_cast<uint16_t>(bits >> 16));
            }
        } else {
            // Two declarators are evaluated in order, so x is read from the script before y. As
            // arguments of one call their order would not be fixed.
            const double x = Number(), y = Number();
            Emit(Int16Of(x));
            Emit(Int16Of(y));
        }
        return true;
    }

    bool Page(double value) {
        // Accepts 0 up to, but not including, kAdvMaxPage. The error text goes through Compile to
        // the log line of ReadLabels.
        if (!(value >= 0 && value < kAdvMaxPage)) {
            char text[64];
            std::snprintf(text, sizeof text, "page %.0f out of range", std::trunc(value));
            *error_ = text;
            return false;
        }
        Emit(static_cast<uint16_t>(value));
        return true;
    }

    // Reads what follows a "p" until a character that cannot belong to a list. "p1-3a" gives
    // kAdvCodeList, 1, 2, 3, kAdvCodeMarker, 0, kAdvCodeListEnd: the range continues after page 1,
    // which was already written.
    bool List() {
        Emit(kAdvCodeList);
        // A list that opens with a range counts from here, so "p-3" gives the pages 1, 2 and 3.
        int64_t previous = 0;
        while (at_ < end_) {
            const char c = Lower(*at_);
            if (c == ',' || c == ' ') {
                ++at_;
            } else if (IsDigit(c) || c == '.') {
                const double v = Number();
                if (!Page(v)) return false;
                previous = static_cast<int64_t>(v);
            } else if (c == '-') {
                ++at_;
                const double v = Number();
                // An end that is too large is refused before the loop, with that end in the
                // message, instead of first writing out the pages leading up to it.
                if (!(v < kAdvMaxPage)) return Page(v);
                const int64_t last = v < 0 ? -1 : static_cast<int64_t>(v);  // below: no pages
                // A range that runs backwards writes nothing: after page 5, "-3" starts at 6 and
                // stops at once. The next range then counts on from 3.
                for (int64_t p = previous + 1; p <= last; ++p) {
                    if (!Page(static_cast<double>(p))) return false;
                }
                previous = last;
            } else if (c >= 'a' && c <= 'z' && c != 'm' && c != 'n' && c != 'p' && c != 's') {
                ++at_;
                Emit(kAdvCodeMarker);
                // Markers are numbered by their place in the alphabet, so b is 1 and z is 25. The
                // excluded letters leave gaps in the numbering.
                Emit(static_cast<uint16_t>(c - 'a'));
            } else if (c == '(') {
                if (!Sound()) return false;
            } else {
                break;  // read again at the top level
            }
        }
        Emit(kAdvCodeListEnd);
        return true;
    }

    // Entered with at_ on the opening bracket. The name runs to the first ")", so it cannot
    // contain one itself.
    bool Sound() {
        const char* name = ++at_;
        while (at_ < end_ && *at_ != ')') ++at_;
        if (at_ == end_) {
            *error_ = "sound cue without \")\"";
            return false;
        }
        const std::string text(name, at_);
        ++at_;
        if (text.size() >= kAdvSoundNameMax) {
            *error_ = "sound name too long: " + text;
            return false;
        }
        // With all slots taken, or without a sound loader, the cue is dropped and the file is
        // still accepted.
        if (def_->soundCount >= kAdvMaxSounds || !loaders_.sound) return true;
        Ref<DSSound> sound = loaders_.sound(text.c_str());
        if (!sound) return true;  // left out of the codes
        def_->sounds[def_->soundCount] = std::move(sound);
        Emit(kAdvCodeSound);
        // Writes the slot just filled and then counts it. Slots are shared by all labels of the
        // file, and a name used twice takes two of them, because names are not compared.
        Emit(static_cast<uint16_t>(def_->soundCount++));
        return true;
    }

    AdvSpriteDef* def_;
    const AdvSpriteLoaders& loaders_;
    // The next character not yet read. It does not pass end_, which points one past the last
    // character, so the script needs no terminator.
    const char* at_;
    const char* end_;
    std::vector<uint16_t>* codes_ = nullptr;
    std::string* error_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Sections of the file

bool Reject(const char* path, const std::string& reason) {
    // Returns false in every case, so that callers can log and fail in one statement.
    LogPrintf("%s: %s: %s", kOperation, path ? path : "", reason.c_str());
    return false;
}

// The folder part of an internal path, separator kept.
std::string FolderOf(const char* path) {
    // The colon counts as a separator too. A path without any separator gives an empty folder, and
    // the image names are then used as they stand.
    const std::string p = path ? path : "";
    const size_t cut = p.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// Image names are taken relative to the folder of the animation file. The first picture that fails
// ends the reading, and those loaded before it stay in def until it is destroyed.
bool ReadImages(const QmaFile& file, const char* path, AdvSpriteDef* def,
                const AdvSpriteLoaders& loaders) {
    // Must come before the loop, which uses the image number as an index into imageModes and
    // textures without a further check.
    if (file.images.size() > kAdvMaxImages)
        return Reject(path, std::to_string(file.images.size()) + " images (at most 32)");
    const std::string folder = FolderOf(path);
    for (size_t i = 0; i < file.images.size(); ++i) {
        const std::string image = folder + file.images[i].file;
        if (image.size() >= static_cast<size_t>(kPathMax))
            return Reject(path, "image path too long");
        def->imageModes[i] = file.images[i].mode;
        def->textures[i] = loaders.texture ? loaders.texture(image.c_str()) : Ref<D3DTexture>();
        if (!def->textures[i]) return false;  // the loader logged why
    }
    return true;
}

// Runs after ReadImages, because the scale comes from the loaded textures. The image number of a
// cell is used directly as an index and must already be in range.
void ReadCells(const QmaFile& file, AdvSpriteDef* def) {
    def->cells.resize(file.cells.size());
    for (size_t i = 0; i < file.cells.size(); ++i) {
        const QmaCell& c = file.cells[i];
        AdvCell& cell = def->cells[i];
        cell.image = c.image;
        cell.page = static_cast<int16_t>(c.page);
        const float sx = c.sourceX, sy = c.sourceY, w = c.width, h = c.height, x = c.x, y = c.y;
        cell.dest[0] = x;
        cell.dest[1] = y;
        cell.dest[2] = x + w;
        cell.dest[3] = y + h;
        // The texture may have been loaded reduced: address it as loaded.
        const D3DTexture* t = def->textures[cell.image];
        // A picture 512 wide of which the texture uses 256 gives 0.5, so source columns 100 to 200
        // become 50 to 100. A missing texture or a zero size gives 1 and avoids a division by
        // zero. The dest rectangle keeps its unscaled size.
        const float kx =
            t && t->imageWidth ? static_cast<float>(t->usedWidth) / t->imageWidth : 1.0f;
        const float ky =
            t && t->imageHeight ? static_cast<float>(t->usedHeight) / t->imageHeight : 1.0f;
        cell.source[0] = sx * kx;
        cell.source[1] = sy * ky;
        cell.source[2] = (sx + w) * kx;
        cell.source[3] = (sy + h) * ky;
    }
}

// Writes one entry per label: its length in bytes, the name with its terminator, the codes, then
// kAdvCodeEnd. FindLabel walks these entries and depends on exactly this layout.
bool ReadLabels(const QmaFile& file, const char* path, AdvSpriteDef* def,
                const AdvSpriteLoaders& loaders) {
    std::vector<uint16_t> codes;
    for (const QmaLabel& label : file.labels) {
        const std::string& name = label.name;
        const size_t entry = codes.size();
        codes.push_back(0);  // length, patched below
        // Packs two characters into a word, the first in the low byte. For "abc" the second word
        // holds c and a zero, which already ends the name; a name of even length needs the extra
        // zero word below.
        for (size_t k = 0; k < name.size(); k += 2)
            codes.push_back(static_cast<uint16_t>(
                static_cast<uint8_t>(name[k]) |
                (k + 1 < name.size() ? static_cast<uint8_t>(name[k + 1]) << 8 : 0)));
        if (name.size() % 2 == 0) codes.push_back(0);  // the terminator, padded to even
        std::string error;
        LabelCompiler compiler(def, loaders, label.script.data(), label.script.size());
        if (!compiler.Compile(&codes, &error)) return Reject(path, "label " + name + ": " + error);
        codes.push_back(kAdvCodeEnd);
        // The sum counts all labels so far, with their length words and names, and not just the
        // codes of this label.
        if (codes.size() * 2 > kAdvMaxCodeBytes)
            return Reject(path, "the labels' codes exceed 64 KB");
        // The length covers the whole entry, itself included. The label "ab" with an empty script
        // takes four words (length, name, zero, end) and stores 8.
        codes[entry] = static_cast<uint16_t>((codes.size() - entry) * 2);
    }
    def->codes.resize(codes.size() * 2);
    for (size_t k = 0; k < codes.size(); ++k) {
        def->codes[2 * k] = static_cast<uint8_t>(codes[k]);
        def->codes[2 * k + 1] = static_cast<uint8_t>(codes[k] >> 8);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Default loaders

Ref<D3DTexture> LoadDefaultTexture(const char* path) {
    Ref<D3DTexture> texture;
    const GfxResult r = D3D_LoadTexture(path, texture.out(), 0, 0, ProbeImageFormat(path),
                                        platform::kPoolManaged, kD3DXFilterNone);
    // A success code without a usable texture also counts as a failure, so ReadImages needs to
    // test nothing but the returned reference.
    if (platform::GfxFailed(r) || !texture || !texture->texture) texture.reset();
    return texture;
}

// An empty result is not an error for the file: Sound() simply leaves the cue out.
Ref<DSSound> LoadDefaultSound(const char* name) {
    const char* path = GetFileName(PathKind::Sound, name);
    Ref<DSSound> sound;
    if (!path || !*path) return sound;
    if (LoadSound(path, sound.out(), platform::kBufferCtrlVolume | platform::kBufferSoftware, 0) <
        0)
        sound.reset();
    return sound;
}

bool InFormats(uint32_t format, std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), format) != set.end();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] The definition

AdvSpriteDef::AdvSpriteDef() = default;

// Resetting by hand fixes the order. Left to the language, array elements would be destroyed from
// the last to the first, and members in reverse order of declaration.
AdvSpriteDef::~AdvSpriteDef() {
    // In order: the textures first, each array from its start.
    for (Ref<D3DTexture>& t : textures) t.reset();
    for (Ref<DSSound>& s : sounds) s.reset();
}

// Returns the byte offset of the label's first code word, ready for Word(), or -1. It steps from
// entry to entry by the stored lengths; case is ignored, and the first of several equal names
// wins.
int32_t AdvSpriteDef::FindLabel(const char* label) const {
    if (!label) return -1;
    size_t at = 0;
    while (at + 2 <= codes.size()) {
        const size_t length = Word(at);
        // A length of 0 would keep the walk in place forever, and one past the end would read
        // outside the codes. Either ends the search.
        if (length < 4 || at + length > codes.size()) break;
        const char* name = reinterpret_cast<const char*>(codes.data() + at + 2);
        const size_t name_length = strnlen(name, length - 2);
        // The offset skips the length word and the name with its terminator, rounded up to even.
        // For "abc" at 0 that is 2 + 4 = 6, and for "ab" also 6.
        if (platform::CompareNoCase(std::string_view(name, name_length), label) == 0)
            return static_cast<int32_t>(at + 2 + (name_length + 2) / 2 * 2);
        at += length;
    }
    return -1;
}

// The offset counts bytes. Past the end it answers kAdvCodeEnd, so a reader that runs off the
// codes finds an end there.
uint16_t AdvSpriteDef::Word(size_t offset) const {
    return offset + 2 <= codes.size() ? Get16(codes.data() + offset) : kAdvCodeEnd;
}

const AdvSpriteLoaders& DefaultAdvSpriteLoaders() {
    static const AdvSpriteLoaders loaders{LoadDefaultTexture, LoadDefaultSound};
    return loaders;
}

// The order of the steps matters: textures before cells, which are scaled to them, and is3D before
// labels, which depend on it. On failure def stays partly filled and its refCount is not set.
bool ParseAdvSpriteImage(const uint8_t* data, size_t size, const char* path, AdvSpriteDef* def,
                         const AdvSpriteLoaders& loaders) {
    if (!data || !def) return false;
    QmaFile file;
    std::string error;
    if (!ReadQmaFile({data, size}, &file, &error)) return Reject(path, error);
    def->is3D = file.is3D;
    def->imageCount = static_cast<int16_t>(file.images.size());
    def->cellCount = static_cast<int16_t>(file.cells.size());
    def->pageCount = file.pageCount;
    def->labelCount = static_cast<int16_t>(file.labels.size());
    if (!ReadImages(file, path, def, loaders)) return false;
    def->points = std::move(file.points);
    ReadCells(file, def);
    if (!ReadLabels(file, path, def, loaders)) return false;
    def->refCount = 1;
    return true;
}

bool ParseAdvSpriteDef(const char* path, AdvSpriteDef* def, const AdvSpriteLoaders& loaders) {
    if (!path || !*path || !def) return false;
    uint32_t size = 0;
    uint8_t* block = LoadWholeFile(path, &size);
    if (!block) return false;  // the file layer logged why
    def->file = path;
    // The result is held back so that the block is freed on success and on failure alike.
    const bool ok = ParseAdvSpriteImage(block, size, path, def, loaders);
    FreeFileBlock(block);
    return ok;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Picture formats

uint32_t ReadImageFileFormat(const char* path) {
    using namespace platform;
    if (!path || !*path) return kFmtUnknown;
    // The header alone usually tells; a picture whose header runs longer is read whole.
    for (uint32_t limit : {2048u, 0u}) {
        uint32_t size = 0;
        uint8_t* block = LoadWholeFile(path, &size, limit);
        if (!block) return kFmtUnknown;
        ImageInfo info;
        const bool known = ReadImageInfo({block, size}, &info).ok();
        FreeFileBlock(block);
        if (known && info.format != kPixelUnknown) return info.format;
        // Fewer bytes than asked for means the whole file has been seen, so a second read could
        // not tell more.
        if (size < limit) break;
    }
    return kFmtUnknown;
}

// Without a device or a display mode the display counts as unknown, and MapImageFormat then
// changes nothing but the two palette formats.
uint32_t ProbeImageFormat(const char* path) {
    using namespace platform;
    const uint32_t image = ReadImageFileFormat(path);
    if (image == kFmtUnknown) return kFmtUnknown;
    uint32_t display = kFmtUnknown;
    GfxDisplayMode mode;
    if (GfxDevice* device = D3D_Device(); device && !GfxFailed(device->GetDisplayMode(0, &mode)))
        display = mode.format;
    return MapImageFormat(display, image);
}

// Chooses the texture format for a picture on a given display. On a kFmtR5G6B5 display a
// kFmtR8G8B8 picture becomes kFmtR5G6B5, while a kFmtA8R8G8B8 one becomes kFmtA4R4G4B4 to keep its
// alpha. Formats not listed for the display come back unchanged.
uint32_t MapImageFormat(uint32_t display, uint32_t image) {
    using namespace platform;
    if (InFormats(display, {kFmtR8G8B8, kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtA8B8G8R8, kFmtX8B8G8R8})) {
        if (InFormats(image,
                      {kFmtA2B10G10R10, kFmtA2R10G10B10, kFmtA16B16G16R16, kFmtA8P8, kFmtP8}))
            return kFmtA8R8G8B8;
    } else if (InFormats(display,
                         {kFmtR5G6B5, kFmtX1R5G5B5, kFmtA1R5G5B5, kFmtA4R4G4B4, kFmtX4R4G4B4})) {
        if (InFormats(image, {kFmtR8G8B8, kFmtX8R8G8B8, kFmtX8B8G8R8})) return kFmtR5G6B5;
        if (InFormats(image, {kFmtA8R8G8B8, kFmtA2B10G10R10, kFmtA8B8G8R8, kFmtA2R10G10B10,
                              kFmtA16B16G16R16, kFmtA8P8}))
            return kFmtA4R4G4B4;
        if (image == kFmtP8) return kFmtA1R5G5B5;
    } else if (InFormats(image, {kFmtA8P8, kFmtP8})) {
        return kFmtA8R8G8B8;
    }
    return image;
}
