// Adventure sprites: the light player of the adventure screen's animated pictures (stand
// pictures, the mascot, screen effects). An AdvSprite draws the cells of one page of a QMA/QMX
// animation file as screen rectangles and steps through one label compiled into 16-bit codes.
//
// A file is read once into an AdvSpriteDef, shared by every sprite of that file. Every live
// sprite sits in one list in creation order; the frame driver advances all of them by the
// frame's step in milliseconds (UpdateAdvSprites) and draws those its game mode did not draw
// itself (DrawAdvSprites).
//
// Codes of a label entry (16-bit little-endian words): the entry's length in bytes, the label
// name NUL-terminated and padded to an even length, the codes, and kAdvCodeEnd.
//   kAdvCodeSpeed speed               milliseconds per page from here on
//   kAdvCodeList entries kAdvCodeListEnd
//       page (below kAdvMaxPage)      one speed period of that page
//       kAdvCodeMarker index          event marker 0..25
//       kAdvCodeSound index           sound cue (index into the definition's sounds)
//   kAdvCodeMove x y | x y z          moves during the list before it (int16 flat, float 3D)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ref.h"

struct D3DTexture;
class DSSound;

inline constexpr uint16_t kAdvCodeEnd = 0xFFFF;
inline constexpr uint16_t kAdvCodeSpeed = 0xFFFE;
inline constexpr uint16_t kAdvCodeList = 0xFFFD;
inline constexpr uint16_t kAdvCodeMove = 0xFFFC;
inline constexpr uint16_t kAdvCodeSound = 0xFF04;
inline constexpr uint16_t kAdvCodeMarker = 0xFF03;
inline constexpr uint16_t kAdvCodeListEnd = 0xFF01;
// Page numbers stay below the codes.
inline constexpr uint32_t kAdvMaxPage = 0xFF00;

inline constexpr int kAdvMaxImages = 32;
inline constexpr int kAdvMaxSounds = 64;
// All labels' codes together.
inline constexpr size_t kAdvMaxCodeBytes = 0x10000;
// A sound cue's name, terminator included.
inline constexpr size_t kAdvSoundNameMax = 64;
// A sprite keeps this much of its label's name, terminator included.
inline constexpr size_t kAdvLabelNameMax = 32;
inline constexpr uint32_t kAdvDefaultSpeed = 20;

// Bits of AdvSprite::flags.
enum : uint32_t {
    kAdvShown = 0x1,
    kAdvMirrorX = 0x2,
    kAdvMirrorY = 0x4,
    kAdvRunning = 0x8,
    kAdvLoop = 0x10,
};

struct AdvCell {
    int16_t page = 0;
    uint16_t image = 0;
    // Screen offsets from the sprite's origin: left, top, right, bottom.
    float dest[4] = {0, 0, 0, 0};
    // Texels of the texture as loaded (image pixels scaled by used size / image size).
    float source[4] = {0, 0, 0, 0};
};

struct AdvSpriteDef {
    int32_t refCount = 0;
    std::string file;
    int16_t imageCount = 0, cellCount = 0, pageCount = 0, labelCount = 0;
    bool is3D = false;
    // Per page: the packed points (x in the low half, y in the high half) as stored.
    std::vector<std::vector<uint32_t>> points;
    Ref<D3DTexture> textures[kAdvMaxImages];
    int32_t imageModes[kAdvMaxImages] = {};
    Ref<DSSound> sounds[kAdvMaxSounds];
    int32_t soundCount = 0;
    std::vector<AdvCell> cells;
    std::vector<uint8_t> codes;

    AdvSpriteDef();
    AdvSpriteDef(const AdvSpriteDef&) = delete;
    AdvSpriteDef& operator=(const AdvSpriteDef&) = delete;
    // Releases the textures and sounds.
    ~AdvSpriteDef();

    // Byte offset of the label's first code word, or -1 (names compared without case).
    int32_t FindLabel(const char* label) const;
    // The code word at a byte offset; kAdvCodeEnd outside the buffer.
    uint16_t Word(size_t offset) const;
};

// Where a definition's pictures and sounds come from. The default loads textures through
// the shared texture records and sounds through the sound device.
struct AdvSpriteLoaders {
    // A texture record for the picture's full path, or null.
    std::function<Ref<D3DTexture>(const char* path)> texture;
    // A sound for the cue's name, or null.
    std::function<Ref<DSSound>(const char* name)> sound;
};
const AdvSpriteLoaders& DefaultAdvSpriteLoaders();

// Reads the animation file at `path` (a full internal path) into `def`. False for a file that
// cannot be loaded, is broken (logged) or names a picture that cannot be loaded; `def` then
// holds what was made so far and its destructor frees it.
bool ParseAdvSpriteDef(const char* path, AdvSpriteDef* def,
                       const AdvSpriteLoaders& loaders = DefaultAdvSpriteLoaders());
// The same from a file image; `path` names the folder the pictures are looked up in.
bool ParseAdvSpriteImage(const uint8_t* data, size_t size, const char* path, AdvSpriteDef* def,
                         const AdvSpriteLoaders& loaders);

// The texture format to load a picture with, from its header and the display format; 0 when
// the picture's header cannot be read.
uint32_t ProbeImageFormat(const char* path);
// The picture's own format from its header (the first 2048 bytes, else the whole file); 0
// for a file that cannot be read or is no picture.
uint32_t ReadImageFileFormat(const char* path);
// The format to load a picture of `image` format with on a display of `display` format.
uint32_t MapImageFormat(uint32_t display, uint32_t image);

class AdvSprite;
// Callbacks get the sprite, a value (milliseconds, carried milliseconds or marker index) and
// their user value. A missing callback counts as returning 1.
using AdvSpriteCallback = int32_t (*)(AdvSprite* sprite, uint32_t value, void* user);

class AdvSprite {
  public:
    // Appends the sprite to the list of live sprites.
    AdvSprite();
    // Releases the definition and leaves the list.
    ~AdvSprite();
    AdvSprite(const AdvSprite&) = delete;
    AdvSprite& operator=(const AdvSprite&) = delete;

    // Takes the shared definition of "sprite\<name>" (read when not yet listed, its pictures
    // and sounds through `loaders`). Scale 1, colour opaque white, point filter.
    bool Load(const char* name, const AdvSpriteLoaders& loaders = DefaultAdvSpriteLoaders());
    // Starts a label (compared without case) with the flags and advances by `step` ms; false
    // without a definition or such a label, the sprite then unchanged.
    bool SetAnime(const char* label, uint32_t flags, uint32_t step);
    // 0 when the sprite has no definition, was deleted by its event callback, or its update
    // or label-end callback returned 0; else 1.
    int32_t Advance(uint32_t step);
    void Draw();

    bool HasLabel(const char* label) const;
    const AdvSpriteDef* Def() const { return def_; }

    void SetUpdateCallback(AdvSpriteCallback callback, void* user) { update_ = {callback, user}; }
    // A label that ends while the end callback runs (one it started) does not call it again.
    void SetEndCallback(AdvSpriteCallback callback, void* user) { end_ = {callback, user}; }
    void SetEventCallback(AdvSpriteCallback callback, void* user) { event_ = {callback, user}; }

    uint32_t flags = 0;
    float position3D[3] = {0, 0, 0};
    float x = 0, y = 0;
    float move[3] = {0, 0, 0};
    uint32_t moveSteps = 0, moveDone = 0;
    // Clocks in milliseconds.
    int64_t elapsed = 0, listTime = 0, listDuration = 0, pageTime = 0;
    int32_t page = -1;
    int32_t speed = kAdvDefaultSpeed;
    bool inList = false;
    char label[kAdvLabelNameMax] = {};
    // Byte offsets into the definition's codes; -1 without a label.
    int32_t labelStart = -1, listCursor = -1, codeCursor = -1;
    int32_t bounds[4] = {0, 0, 0, 0};
    bool drawn = false;
    int32_t blendMode = 0;
    float scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;
    float speedFactor = 1;
    uint32_t filter = 1;

  private:
    friend AdvSprite* CreateAdvSprite(const char* name);
    friend void DeleteAdvSprite(AdvSprite* sprite);
    friend void UpdateAdvSprites(uint32_t step);
    struct Callback {
        AdvSpriteCallback function = nullptr;
        void* user = nullptr;
    };
    // How playing goes on after a callback or a stretch of codes.
    enum class Outcome {
        kGoOn,
        kStopped,    // a callback returned 0: Advance returns 0
        kGone,       // the sprite was deleted (or lost its definition): Advance returns 0
        kRestarted,  // a callback started a label: Advance returns 1 at once
        kEnded,      // the label ended without looping: Advance returns 1
    };

    void ReleaseDef();
    Outcome Call(const Callback& callback, uint32_t value);
    Outcome CallEnd(uint32_t carried);
    Outcome Marker(uint32_t index);
    void PlayCue(uint32_t index);
    Outcome RunRestOfList();
    Outcome ReadCommands();
    void ReadMove();
    Outcome ShowPages(bool new_list);
    bool PageAhead() const;
    void ApplyMoveSteps(uint32_t steps);

    AdvSpriteDef* def_ = nullptr;
    Callback update_, end_, event_;
    uint64_t serial_ = 0;
    // Counts every start of a label, so that a callback that starts another can be told.
    uint64_t anime_generation_ = 0;
    bool owned_ = false;       // made by CreateAdvSprite: an event callback's 0 deletes it
    uint32_t list_pages_ = 0;  // page entries of the list read last
    bool pass_timed_ = false;  // this pass through the label had a list that takes time
    bool in_end_callback_ = false;
};

// A new sprite loaded from "sprite\<name>", or null (nothing is left behind).
AdvSprite* CreateAdvSprite(const char* name);
// Null-safe; only for sprites made by CreateAdvSprite.
void DeleteAdvSprite(AdvSprite* sprite);
// A step above 0 advances every sprite in list order; 0 only clears the drawn flags.
void UpdateAdvSprites(uint32_t step);
// Draws every sprite with a definition that is shown and not drawn since its last advance.
void DrawAdvSprites();

// The live sprites in creation order, and the listed definitions (tests, reports).
const std::vector<AdvSprite*>& AdvSpriteList();
const std::vector<AdvSpriteDef*>& AdvSpriteDefList();
