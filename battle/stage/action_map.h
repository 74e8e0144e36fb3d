// The battle's eight virtual buttons: 1 up, 2 down, 3 left, 4 right, 5 normal attack, 6 close
// attack, 7 special move, 8 pause. Each button is an any-of list with at most one chord per
// device, each chord of one binding. The bindings come from the settings store's subkey
// "custom" as the set-up program (gripmap) writes it:
//
//   "KeyCustom"     32 bytes: 8 x int32 little-endian keyboard key codes, index = button - 1
//   "{GUID text}"   32 bytes: 8 x int32 little-endian pad buttons of the pad with that
//                   instance GUID (braced upper-case text); indices 0..3 are not read, the
//                   directions come from the stick
//
// and, for a device without its value, from the table "BtKeyConfig.dat". A value of any other
// size counts as missing. Codes out of range (keys 0..255, buttons 0..127 and the stick
// directions) are logged and leave their button unbound for that device.
//
// The bindings are read once, when the map is made: what the set-up program writes takes
// effect with the next battle or screen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "battle/stage/input_condition.h"

inline constexpr int32_t kVirtualButtonCount = 8;
enum VirtualButton : int32_t {
    kButtonUp = 1,
    kButtonDown = 2,
    kButtonLeft = 3,
    kButtonRight = 4,
    kButtonNormalAttack = 5,
    kButtonCloseAttack = 6,
    kButtonSpecialMove = 7,
    kButtonPause = 8,
};

class ActionMap : public KeyConfigBase {
  public:
    // Registers the buttons and loads the bindings.
    ActionMap();
    ~ActionMap() override;

    // Reads the bindings again from the settings and the table; always true.
    bool LoadBindings();
    // Replaces the button's chord of that device (and any empty one) by a chord of the one
    // binding; a code below 0 leaves an empty chord.
    void Bind(int32_t button, int32_t code, int32_t device);
    // Binds the eight codes of a stored value of one device (index = button - 1; the pad's
    // first four are the stick directions); false, binding nothing, unless the value holds
    // exactly 32 bytes.
    // `source` names the value in the log line of a code out of range.
    bool BindStoredValue(std::span<const uint8_t> value, int32_t device, const char* source);

    // Buttons outside 1..8 read off and reset nothing.
    bool IsOn(int32_t button);
    void Reset(int32_t button);

    // The bindings of a button's chords, in order (an empty chord has none).
    std::vector<InputBinding> Bindings(int32_t button) const;

  private:
    static bool Valid(int32_t button) { return button >= 1 && button <= kVirtualButtonCount; }
    // Index 0 is registered and polled like the others but no accessor reaches it.
    InputAnyOf buttons_[kVirtualButtonCount + 1];
};
