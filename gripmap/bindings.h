// The bindings of the battle's eight actions as gripmap keeps them and writes them into the
// settings store's subkey "custom", where vorn reads them back:
//
//   "KeyCustom"      32 bytes: 8 x int32 little-endian keyboard key codes by slot; 0 = none
//   "{GUID text}"    32 bytes: 8 x int32 little-endian pad button indices 0..127 by slot,
//                    -1 = none; slots 0..3 are always -1 (the directions come from the stick).
//                    One value per pad, named by the pad's instance GUID in its braced text
//                    form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case).
//   "PadGUID"        16 bytes: the chosen pad's instance GUID in its binary form (Data1
//                    uint32, Data2 uint16, Data3 uint16, Data4 8 bytes, little-endian).
//
// Key names are GB2312 (CP936) texts, as the dialog shows them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/input/input.h"

inline constexpr char kCustomSubkey[] = "custom";
inline constexpr char kKeyCustomName[] = "KeyCustom";
inline constexpr char kPadGuidName[] = "PadGUID";

enum BindingSlot : int {
    kSlotUp = 0,
    kSlotDown = 1,
    kSlotLeft = 2,
    kSlotRight = 3,
    kSlotNormalAttack = 4,
    kSlotCloseAttack = 5,
    kSlotSpecialMove = 6,
    kSlotPause = 7,
};
inline constexpr int kBindingSlotCount = 8;
// The first slot a pad button can be bound to: the four directions come from the stick.
inline constexpr int kFirstPadSlot = kSlotNormalAttack;

using KeyboardBinding = std::array<int32_t, kBindingSlotCount>;  // key codes, 0 = none
using PadBinding = std::array<int32_t, kBindingSlotCount>;       // buttons, -1 = none

inline constexpr int32_t kNoKey = 0;
inline constexpr int32_t kNoButton = -1;
inline constexpr int32_t kMaxKeyCode = 255;
inline constexpr int32_t kMaxButton = 127;

extern const KeyboardBinding kDefaultKeyboardBinding;
extern const PadBinding kDefaultPadBinding;

inline constexpr uint32_t kBindingValueSize = 4 * kBindingSlotCount;
inline constexpr uint32_t kPadGuidSize = 16;
using BindingBytes = std::array<uint8_t, kBindingValueSize>;

// Reads a stored binding over `binding`: every slot the bytes hold whole is taken; the
// slots after a short value keep what `binding` held (the defaults, for the caller), and so
// does a slot whose value is out of range (a key code outside 0..255, a button outside
// -1..127). Returns the number of slots refused for their range.
int ReadKeyboardBinding(std::span<const uint8_t> bytes, KeyboardBinding* binding);
int ReadPadBinding(std::span<const uint8_t> bytes, PadBinding* binding);
BindingBytes EncodeBinding(const std::array<int32_t, kBindingSlotCount>& binding);

// The GUID of a stored "PadGUID": only a value of exactly 16 bytes names a pad.
std::optional<platform::InputGuid> ReadPadGuid(std::span<const uint8_t> bytes);
bool IsSameGuid(const platform::InputGuid& a, const platform::InputGuid& b);

// The key-name table: 95 rows in the dialog's order, closed by {0, "无"}. Only the keys of
// its rows (before the closing one) can be captured.
struct KeyNameRow {
    int32_t code;
    std::string name;  // CP936
};
inline constexpr int kKeyNameRows = 95;
const std::array<KeyNameRow, kKeyNameRows>& KeyNameTable();
// The name of the first row with this code; "无" for a code not in the table.
const std::string& KeyNameFromScanCode(int32_t code);
// "无" below 0, else the button's number counted from 1.
std::string ButtonLabel(int32_t button);
// The name of no key or button: "无".
const std::string& NoneLabel();
