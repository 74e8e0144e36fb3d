// Input conditions: the tests behind every binding of the battle and its screens. A binding is
// one keyboard key, game-pad button, stick direction or mouse button tested against the
// current state of DIApplication; a chord is an all-of set of bindings, an any-of list holds
// chords. The edge records (press, release, auto-repeat) turn an on/off reading into events.
//
// KeyConfigBase keeps the conditions that are polled once per frame, so chords see every
// release even when nobody asks about them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum InputDevice : int32_t {
    kInputKeyboard = 0,
    kInputPad = 1,
    kInputMouse = 2,
};

// Game-pad codes that name a stick direction instead of a button.
enum PadAxisCode : int32_t {
    kPadAxisLeft = 0x10000,
    kPadAxisUp = 0x20000,
    kPadAxisRight = 0x30000,
    kPadAxisDown = 0x40000,
};

inline constexpr bool IsPadAxisCode(int32_t code) {
    return code == kPadAxisLeft || code == kPadAxisUp || code == kPadAxisRight ||
           code == kPadAxisDown;
}

inline constexpr int32_t kMaxBindingKey = 255;
inline constexpr int32_t kMaxBindingButton = 127;
inline constexpr int32_t kMaxBindingMouse = 7;

// Whether the program is halted (the frame driver's flag): Space then never counts as down,
// as it is the key that steps a halted frame. Installed by the start-up; unset: not halted.
void SetInputHaltedQuery(std::function<bool()> halted);

class InputCondition {
  public:
    virtual ~InputCondition() = default;
    virtual void Reset() = 0;
    virtual bool IsAssigned() const = 0;
    virtual bool IsOn() = 0;
};

class InputBinding : public InputCondition {
  public:
    InputBinding() = default;
    InputBinding(int32_t code, int32_t device, bool activeHigh = true)
        : code(code), activeHigh(activeHigh), device(device) {}

    void Reset() override {}
    bool IsAssigned() const override { return code >= 0; }
    // The device's state through the polarity; a code outside its device's range reads off
    // whatever the polarity.
    bool IsOn() override;

    int32_t code = -1;  // -1: unassigned
    bool activeHigh = true;
    int32_t device = kInputKeyboard;
};

// On while every member is on, but only once a member has been seen off since the last
// Reset: a chord held from before a reset stays off until it is pressed again.
class InputChord : public InputCondition {
  public:
    InputChord() = default;
    // Keeps the assigned ones of the four, in order.
    explicit InputChord(const InputBinding& c0, const InputBinding& c1 = {},
                        const InputBinding& c2 = {}, const InputBinding& c3 = {});

    void Reset() override { latch = true; }
    bool IsAssigned() const override { return !members.empty(); }
    bool IsOn() override;

    std::vector<InputBinding> members;
    bool latch = true;

  private:
    // The member last found off is tested first; valid only for the storage it was found in.
    const InputBinding* cacheStorage_ = nullptr;
    size_t cachedOff_ = 0;
};

// On while any member chord is on.
class InputAnyOf : public InputCondition {
  public:
    void Reset() override;
    bool IsAssigned() const override { return !chords.empty(); }
    bool IsOn() override;

    std::vector<InputChord> chords;

  private:
    // The chord last found on is tested first; valid only for the storage it was found in.
    const InputChord* cacheStorage_ = nullptr;
    size_t cachedOn_ = 0;
};

// The registered conditions of one owner, polled once per frame.
class KeyConfigBase {
  public:
    KeyConfigBase() = default;
    KeyConfigBase(const KeyConfigBase&) = delete;
    KeyConfigBase& operator=(const KeyConfigBase&) = delete;
    virtual ~KeyConfigBase() = default;

    // Reads every registered condition (keeping chord latches current) and drops the
    // unregistered entries; clears the reset mark.
    virtual void Poll();
    // Resets every registered condition, unless that was done since the last Poll and
    // `force` is false.
    void ResetAll(bool force);
    // Adds the condition unless it is listed already.
    void Register(InputCondition* condition);
    // Takes the condition out; the list is compacted at the next Poll.
    void Unregister(InputCondition* condition);

    size_t RegisteredCount() const;

  protected:
    std::vector<InputCondition*> conditions_;  // null: unregistered
    bool needsCompaction_ = false;
    bool resetDone_ = false;
};

// Edge records.

// True on the update a press begins.
struct PressTrigger {
    bool held = false;
    bool pressed = false;
    bool Update(bool down);
};

// True on the update a press that was seen beginning ends.
struct ReleaseTrigger {
    bool down = false;
    bool armed = false;
    bool released = false;
    bool Update(bool down);
};

// True on the first update of a press, after the keyboard repeat delay, then every repeat
// interval (the desktop's, as DIApplication read them).
struct AutoRepeat {
    double countdown = 0;
    bool fired = false;
    bool Update(bool down, double dt);
};

// A chord with its press edge. It starts as held: a chord already down when the trigger is
// made fires only after a release.
struct ChordTrigger {
    explicit ChordTrigger(const InputChord& chord) : chord(chord) {}
    bool Update() { return trigger.Update(chord.IsOn()); }

    PressTrigger trigger{true, false};
    InputChord chord;
};
