/*
 * Turns the device state held by DIApplication into on/off conditions. A binding reads one key,
 * button or stick direction, a chord needs all of its bindings on, and an any-of needs one of its
 * chords on. KeyConfigBase keeps plain pointers to registered conditions and polls or resets them
 * together, so a condition must be unregistered before it goes away. The triggers and the repeat
 * take a finished down state and keep their own history, which means one update per step.
 */
#include "battle/stage/input_condition.h"

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/di_application.h"
#include "platform/input/input_keys.h"

namespace {

std::function<bool()>& HaltedQuery() {
    static std::function<bool()> query;
    return query;
}

bool Down(uint8_t state) {
    return (state & 0x80) != 0;
}

// Keys that stand for each other: the left and right modifiers, the two Enters, and each
// digit with its keypad digit.
constexpr uint8_t kKeyAliasTable[14][2] = {
    {0x2A, 0x36}, {0x1D, 0x9D}, {0x38, 0xB8}, {0x1C, 0x9C}, {0x0B, 0x52},
    {0x02, 0x4F}, {0x03, 0x50}, {0x04, 0x51}, {0x05, 0x4B}, {0x06, 0x4C},
    {0x07, 0x4D}, {0x08, 0x47}, {0x09, 0x48}, {0x0A, 0x49},
};

// Per key code, the codes of its group (itself included); empty for a key of no group.
const std::array<std::vector<uint8_t>, 256>& KeyAliases() {
    static const std::array<std::vector<uint8_t>, 256> aliases = [] {
        std::array<std::vector<uint8_t>, 256> lists;
        // Each key of a pair gets the whole pair, so asking for either code finds both keys.
        for (const auto& group : kKeyAliasTable)
            for (uint8_t key : group) lists[key].assign(std::begin(group), std::end(group));
        return lists;
    }();
    return aliases;
}

bool KeyDown(const DIApplication& input, uint8_t key, bool halted) {
    // While the program is halted, the space key reads as up.
    if (key == platform::kKeySpace && halted) return false;
    return Down(input.keys[key]);
}

bool KeyOn(const DIApplication& input, int32_t code) {
    // With no query set, the program counts as not halted.
    const bool halted = HaltedQuery() && HaltedQuery()();
    const uint8_t key = static_cast<uint8_t>(code);
    const std::vector<uint8_t>& group = KeyAliases()[key];
    if (group.empty()) return KeyDown(input, key, halted);
    return std::any_of(group.begin(), group.end(),
                       [&](uint8_t member) { return KeyDown(input, member, halted); });
}

// A stick direction; a pad without a usable range (none attached) points nowhere.
bool StickOn(const DIApplication& input, int32_t code) {
    const double rmax = input.padRangeMax;
    if (rmax <= 0) return false;
    // The factor of 1.2 lets a direction count before the stick reaches its end: with a range of
    // 1000, x = 834 gives 1000.8 and is on, while 833 is not.
    const double x = 1.2 * input.padState.x, y = 1.2 * input.padState.y;
    switch (code) {
        case kPadAxisLeft:
            return x <= -rmax;
        case kPadAxisUp:
            return y <= -rmax;
        case kPadAxisRight:
            return x >= rmax;
        case kPadAxisDown:
            return y >= rmax;
        default:
            return false;
    }
}

// Desktop defaults of DIApplication's repeat timing, for a program without the object.
constexpr double kDefaultRepeatDelay = 0.5;
constexpr double kDefaultRepeatInterval = 0.0125;

}  // namespace

void SetInputHaltedQuery(std::function<bool()> halted) {
    HaltedQuery() = std::move(halted);
}

// An unassigned or out-of-range code is off whatever activeHigh says. A missing DIApplication
// reads as a raw state of off, so a binding with activeHigh false is then on.
bool InputBinding::IsOn() {
    const DIApplication* input = GetDIApplication();
    if (code < 0) return false;
    bool raw = false;
    switch (device) {
        case kInputKeyboard:
            if (code > kMaxBindingKey) return false;
            raw = input && KeyOn(*input, code);
            break;
        case kInputPad:
            if (code <= kMaxBindingButton) {
                raw = input && Down(input->padState.buttons[code]);
            } else if (IsPadAxisCode(code)) {
                raw = input && StickOn(*input, code);
            } else {
                return false;
            }
            break;
        case kInputMouse:
            if (code > kMaxBindingMouse) return false;
            raw = input && Down(input->mouseState.buttons[code]);
            break;
        default:
            return false;
    }
    return activeHigh ? raw : !raw;
}

InputChord::InputChord(const InputBinding& c0, const InputBinding& c1, const InputBinding& c2,
                       const InputBinding& c3) {
    for (const InputBinding* b : {&c0, &c1, &c2, &c3})
        if (b->IsAssigned()) members.push_back(*b);
}

// While latch is set, a fully held chord still reports off; the latch clears once a member is
// found off, so the chord has to be let go before it counts again.
bool InputChord::IsOn() {
    if (members.empty()) {
        latch = false;
        return false;
    }
    // The member that was off last time is asked first, since it is likely to be off still.
    // Comparing the storage address and the size discards the index after the list has been
    // reallocated or shortened.
    const bool cached = cacheStorage_ == members.data() && cachedOff_ < members.size();
    if (cached && !members[cachedOff_].IsOn()) {
        latch = false;
        return false;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (cached && i == cachedOff_) continue;
        if (!members[i].IsOn()) {
            cacheStorage_ = members.data();
            cachedOff_ = i;
            latch = false;
            return false;
        }
    }
    return !latch;
}

void InputAnyOf::Reset() {
    for (InputChord& chord : chords) chord.Reset();
}

bool InputAnyOf::IsOn() {
    if (chords.empty()) return false;
    const bool cached = cacheStorage_ == chords.data() && cachedOn_ < chords.size();
    if (cached && chords[cachedOn_].IsOn()) return true;
    for (size_t i = 0; i < chords.size(); ++i) {
        if (cached && i == cachedOn_) continue;
        if (chords[i].IsOn()) {
            cacheStorage_ = chords.data();
            cachedOn_ = i;
            return true;
        }
    }
    return false;
}

// The results are dropped; the calls matter because IsOn clears the latch of a released chord even
// when nobody else asks for it.
void KeyConfigBase::Poll() {
    resetDone_ = false;
    for (InputCondition* condition : conditions_) {
        if (condition)
            condition->IsOn();
        else
            needsCompaction_ = true;
    }
    if (needsCompaction_) {
        needsCompaction_ = false;
        std::erase(conditions_, nullptr);
    }
}

// Repeated calls between two polls do nothing unless forced, because Poll clears resetDone_.
void KeyConfigBase::ResetAll(bool force) {
    if (resetDone_ && !force) return;
    for (InputCondition* condition : conditions_)
        if (condition) condition->Reset();
    resetDone_ = true;
}

void KeyConfigBase::Register(InputCondition* condition) {
    if (!condition) return;
    if (std::find(conditions_.begin(), conditions_.end(), condition) == conditions_.end())
        conditions_.push_back(condition);
}

// The slot is set to null and removed by the next Poll, so a condition can unregister while the
// list is being walked.
void KeyConfigBase::Unregister(InputCondition* condition) {
    for (InputCondition*& entry : conditions_)
        if (entry == condition) entry = nullptr;
    needsCompaction_ = true;
}

size_t KeyConfigBase::RegisteredCount() const {
    return static_cast<size_t>(std::count_if(conditions_.begin(), conditions_.end(),
                                             [](const InputCondition* c) { return c; }));
}

bool PressTrigger::Update(bool down) {
    if (!down) {
        held = pressed = false;
        return false;
    }
    pressed = !held;
    held = true;
    return pressed;
}

// Reports true in the one update where a press seen by this trigger ends. If down was already set
// without armed, letting go reports nothing.
bool ReleaseTrigger::Update(bool now_down) {
    released = false;
    if (now_down) {
        if (!down) armed = true;
        down = true;
    } else {
        if (armed) {
            armed = false;
            released = true;
        }
        down = false;
    }
    return released;
}

bool AutoRepeat::Update(bool down, double dt) {
    if (!down) {
        countdown = 0;
        fired = false;
        return false;
    }
    const DIApplication* input = GetDIApplication();
    if (countdown > 0) {
        countdown -= dt;
        if (countdown > 0) {
            fired = false;
            return false;
        }
        countdown = input ? input->keyRepeatInterval : kDefaultRepeatInterval;
    } else {
        countdown = input ? input->keyRepeatDelay : kDefaultRepeatDelay;
    }
    fired = true;
    return true;
}
