// SKIN: the visible body of a unit, a task of its battle that plays the unit's motions.
//
// Which pictures a motion shows is data: a skin loads the table of 212-byte skin definition
// records named after it (data\<name>.dat, a "QDB2" table) and turns the record of a motion
// into a short sequence of frames (an animation name with a play count or a duration). The
// sequence loops, carries the play position over between related animations, reports the
// end of the motion to the unit, and picks banking frames from a lean value. The concrete
// skins (BOARDSKIN, TEXTURESKIN) show the frames.
//
// Tables are shared between skins of the same file through one process-wide list; the event
// times of sprite animations are kept in the process-wide MotionEventCache. Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "battle/stage/task_scheduler.h"
#include "battle/units/named_id.h"
#include "foundation/object_lifetime.h"

class SKIN;

// [SECTION] Definition records

// One record of a skin definition file, 212 bytes little-endian:
//   0 id, 4 count A, 8 flags A, 12 name A (32), 44 count B, 48 flags B, 52 name B (32),
//   84 four carry-over names (32 each).
// A name is read up to its first NUL and never past its field.
struct SkinDefinitionPart {
    int32_t count = 0;
    uint32_t flags = 0;
    char name[32] = {};
};

struct SkinDefinition {
    int32_t id = 0;
    SkinDefinitionPart part[2];
    char carryOver[4][32] = {};
};

inline constexpr uint32_t kSkinDefinitionSize = 212;
// Flag bits of a part: its name takes a lean index, two or three lean frames a side.
enum : uint32_t { kSkinLean2 = 1u << 0, kSkinLean3 = 1u << 1 };

// Decodes one record from exactly kSkinDefinitionSize bytes.
SkinDefinition DecodeSkinDefinition(const uint8_t* bytes);
void EncodeSkinDefinition(const SkinDefinition& record, uint8_t* bytes);
// The text of a 32-byte name field, bounded by the field.
std::string_view SkinName(const char (&field)[32]);
// Copies at most 31 bytes of the text into the field, zero-filled.
void SetSkinName(char (&field)[32], std::string_view text);

// The records of one definition file, shared by name.
class SkinDefinitionTable : public RefCounted {
  public:
    std::string fileName;
    std::vector<SkinDefinition> records;

    // The first record of the id, or null.
    const SkinDefinition* Find(int32_t id) const;
};

// Reads the records of a "QDB2" table file (the bytes as stored, scrambled or plain); a
// trailing partial record is ignored. False, with the reason, for a damaged container.
bool ReadSkinDefinitions(const uint8_t* data, size_t size, std::vector<SkinDefinition>* out,
                         std::string* reason);

// The tables alive now, sorted by name without regard to case (for tests and reports).
const std::vector<SkinDefinitionTable*>& SharedSkinDefinitionTables();

// [SECTION] Motions

// How long a motion plays: until the time limit (seconds; +inf never, NaN by the loops) or
// until its frames ran through `loopCount` times when the time limit is NaN.
struct SkinMotionParams {
    double timeLimit;
    int32_t loopCount;
};
inline constexpr SkinMotionParams kDefaultMotionParams{std::numeric_limits<double>::infinity(), 0};
inline constexpr SkinMotionParams kPlayOnceMotionParams{std::numeric_limits<double>::quiet_NaN(),
                                                        1};

// One step of a motion: an animation name (empty for a hold or a pause), the lean range
// (0 none, 1, 2 or 3 frames a side) and the duration (+inf endless, NaN until the animation
// reports its end, else seconds).
struct SkinFrame {
    std::string name;
    int32_t leanRange = 0;
    double duration = std::numeric_limits<double>::quiet_NaN();
};

// An event of an animation: its time in seconds and its kind (0-7 the markers A-H, 8 the
// animation's end).
struct SkinEvent {
    double time;
    int32_t kind;
};
inline constexpr int32_t kSkinEventEnd = 8;
using SkinEventList = std::vector<SkinEvent>;

// Not copied: `current` points into its own frame list.
struct SkinAnimation {
    SkinAnimation() = default;
    SkinAnimation(const SkinAnimation&) = delete;
    SkinAnimation& operator=(const SkinAnimation&) = delete;
    SkinAnimation(SkinAnimation&&) = default;
    SkinAnimation& operator=(SkinAnimation&&) = default;

    NamedId motion;
    SkinDefinition definition;
    SkinMotionParams params = kDefaultMotionParams;
    std::vector<SkinFrame> frames;
    SkinEventList events;  // of the animation that plays now, sorted by time
    // Sequencer state.
    const SkinFrame* current = nullptr;  // null: idle or ended
    int32_t frameIndex = 0;
    int32_t runCount = 0;
    int32_t loopCount = 0;
    double frameTime = 0;
    double eventClock = 0;
    int32_t eventIndex = 0;
    double totalTime = 0;
    bool error = false;
};

// What a skin tells its unit.
class SkinListener {
  public:
    virtual ~SkinListener() = default;
    // The motion has run through (its loops under a NaN time limit).
    virtual void OnSkinMotionEnded(SKIN* skin) { (void)skin; }
    // An event of the playing animation.
    virtual void OnSkinEvent(SKIN* skin, int32_t kind) {
        (void)skin;
        (void)kind;
    }
};

// The lean index of a lean range and a lean value: range x lean rounded half away from
// zero, clamped to [-range, range], a negative index + 10 (range 2: 8, 9, 0, 1, 2).
int32_t LeanIndex(int32_t range, float lean);
// The animation name of a frame that takes a lean index: the first "%d" of the name
// replaced by the index, everything else as written (names are data, never formats).
std::string LeanFrameName(std::string_view name, int32_t index);

// [SECTION] SKIN

class SKIN : public BattleTask {
  public:
    // Loads the definition file named after the skin (its extension replaced by ".dat"),
    // else the default file that row 3 of the battle texts names.
    SKIN(BATTLESYSTEM* battle, SkinListener* listener, const char* name, std::ostream& errors);
    ~SKIN() noexcept(false) override;

    // Shares the table of that file (data\<name>), loading it when no skin has it. False
    // without a name, for a name that would leave the data folder, a missing file or one
    // without records; the skin then has no table.
    bool LoadDefinition(const std::string& name);

    // Task operations: group A refreshes the playing state; the update runs the sequencer;
    // the pause notification refreshes the playing state.
    bool SetGroupA(bool on) override;
    bool OnUpdate(BattleStepRecord* step) override;
    bool OnNotify(int32_t event, int32_t value) override;

    // The skin's operations.
    virtual bool IsStatic() = 0;
    virtual bool UsesFieldPosition() = 0;
    virtual void SetPosition(float x, float y, float z) = 0;
    virtual void OnSpareNotification() {}
    virtual float GetSize() = 0;
    virtual void SetSize(float size) = 0;
    virtual float GetScale() = 0;
    virtual void SetScale(float scale) = 0;
    virtual void SetColor(uint32_t rgb) = 0;
    virtual void SetAlpha(int32_t alpha) = 0;
    virtual void SetRenderNumber(int32_t number) = 0;
    virtual void SetOption(bool on) = 0;
    virtual float GetLean() { return lean_; }
    // Clamps to [-1, 1]; a change picks the lean frame again.
    virtual void SetLean(float value);
    virtual double GetMotionLength() = 0;
    virtual bool StartFrame(const SkinFrame* frame, bool apply_lean) = 0;
    virtual double GetTime() = 0;
    virtual void SetTime(double seconds) = 0;
    virtual void ApplyVisibility() = 0;
    virtual void ApplyPlaying(bool flag, bool playing) = 0;
    // The playing animation has run through; true when the picture is to be held.
    virtual bool OnAnimationEnd();
    virtual bool LastOperation() { return true; }

    // The motion interface. No parameters: the default ones for a looping id, else play once.
    bool PlayMotion(NamedId id, const SkinMotionParams* params = nullptr);
    // The first motion of the list that starts; an empty list blanks the skin (false).
    bool QueueMotion(const std::vector<NamedId>& list, const SkinMotionParams* params = nullptr);
    bool ApplyDefinition(const SkinDefinition& record, const SkinMotionParams* params = nullptr);

    // The lean index of the frame (or the current one) under the lean value; with `apply` a
    // changed index is stored and the current leaning frame restarted at its play time.
    int32_t SelectLeanFrame(const SkinFrame* frame, bool apply);

    const SkinAnimation& animation() const { return animation_; }
    SkinDefinitionTable* definitions() const { return table_; }
    int32_t leanFrame() const { return lean_frame_; }
    int32_t motionChanges() const { return motion_changes_; }
    bool animate() const { return animate_; }
    bool IsAnimating() const { return animation_.current != nullptr; }

  protected:
    // The current event list, for the concrete skins' StartFrame.
    SkinEventList& events() { return animation_.events; }
    int32_t& eventIndex() { return animation_.eventIndex; }

    SkinListener* listener_;

  private:
    bool ApplyMotion(const NamedId& motion, const SkinDefinition& record,
                     const SkinMotionParams& params);
    // One more run of the current frame: the next frame, the next loop or the end.
    void Advance();
    void Refresh();
    void ReleaseTable();

    SkinDefinitionTable* table_ = nullptr;  // one reference
    SkinAnimation animation_;
    bool animate_ = true;
    float lean_ = 0;
    int32_t lean_frame_ = 0;
    int32_t motion_changes_ = 0;
};

// [SECTION] Creation

inline constexpr char kCreateError[] = "::Create error. ";

// ReportCreateException (foundation/object_lifetime.h) with the skin's file name as the field.
void ReportSkinCreateException(const char* kind, const char* name, std::ostream& errors);

// Allocates and constructs a skin in one guarded region: the skin, or null after any
// failure (reported into `errors`).
template <typename Skin, typename Make>
Skin* CreateSkinGuarded(const char* kind, const char* name, std::ostream& errors, Make make) {
    try {
        return make();
    } catch (...) {
        ReportSkinCreateException(kind, name, errors);
        return nullptr;
    }
}

// Throws the error stream after "<kind>::Create error. NULL was specified as the
// parameter. (Filename) " when the name is null; otherwise answers it.
const char* RequireSkinName(const char* name, const char* kind, std::ostream& errors);
// Writes "<kind>::Create error. <reason>(<name>) " and a line end, and throws the stream.
[[noreturn]] void ThrowSkinError(const char* kind, const char* reason, const char* name,
                                 std::ostream& errors);

// [SECTION] Motion events

// Sprite file name -> animation name -> its sorted events. Filled on demand, kept until the
// program ends (or Clear).
class MotionEventCache {
  public:
    static MotionEventCache& Instance();
    SkinEventList& Entry(const std::string& file, const std::string& animation);
    void Clear() { entries_.clear(); }

  private:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, std::map<std::string, SkinEventList, NoCase>, NoCase> entries_;
};

class Billboard;
// The events of the animation that plays on the sprite: every marker time by kind, then the
// end (kind 8) at the animation's length, sorted by time (stably).
SkinEventList ReadSpriteEvents(Billboard* sprite);

// The events of a motion of a sprite file: from the cache, else read from a temporary
// sprite of the file; a motion that resolves to no name gives none, an animation without
// events one {0, end}.
SkinEventList GetMotionEvents(const char* file, NamedId id);
