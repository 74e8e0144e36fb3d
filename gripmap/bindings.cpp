/*
 * Turns the eight bindings of keyboard and pad into the 32 bytes of a stored value and back, and
 * supplies the names the dialog shows for keys and buttons. Both binding readers share ReadSlots
 * and differ only in the range they accept; they write over the caller's array, so it must hold
 * the defaults before the call. EncodeBinding is their inverse. The name table is built once from
 * UTF-8 rows, and its closing row doubles as the end mark of a search and the label for "no key".
 */
#include "gripmap/bindings.h"

#include <cstring>

#include "platform/input/input_keys.h"
#include "platform/text/text.h"

using namespace platform;

// Listed in BindingSlot order: the arrows move, then Z is the normal attack, X the close attack, C
// the special move and Space the pause.
const KeyboardBinding kDefaultKeyboardBinding = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight,
                                                 kKeyZ,  kKeyX,    kKeyC,    kKeySpace};
// Buttons count from 0 here but from 1 in the dialog, so these defaults show as 1 to 4.
const PadBinding kDefaultPadBinding = {kNoButton, kNoButton, kNoButton, kNoButton, 0, 1, 2, 3};

namespace {

// UTF-8 literals keep the rows constexpr; KeyNameTable converts them. The row count must equal
// kKeyNameRows, since a missing row would be filled with code 0 and a null text.
struct SourceRow {
    int32_t code;
    const char* utf8;
};

// Digits, letters, function keys, arrows, brackets, modifiers, editing keys, punctuation
// (the backslash twice: the US key and the Yen key), the keypad, and the closing row.
constexpr SourceRow kRows[kKeyNameRows] = {
    {kKey0, "0"},
    {kKey1, "1"},
    {kKey2, "2"},
    {kKey3, "3"},
    {kKey4, "4"},
    {kKey5, "5"},
    {kKey6, "6"},
    {kKey7, "7"},
    {kKey8, "8"},
    {kKey9, "9"},
    {kKeyA, "A"},
    {kKeyB, "B"},
    {kKeyC, "C"},
    {kKeyD, "D"},
    {kKeyE, "E"},
    {kKeyF, "F"},
    {kKeyG, "G"},
    {kKeyH, "H"},
    {kKeyI, "I"},
    {kKeyJ, "J"},
    {kKeyK, "K"},
    {kKeyL, "L"},
    {kKeyM, "M"},
    {kKeyN, "N"},
    {kKeyO, "O"},
    {kKeyP, "P"},
    {kKeyQ, "Q"},
    {kKeyR, "R"},
    {kKeyS, "S"},
    {kKeyT, "T"},
    {kKeyU, "U"},
    {kKeyV, "V"},
    {kKeyW, "W"},
    {kKeyX, "X"},
    {kKeyY, "Y"},
    {kKeyZ, "Z"},
    {kKeyF1, "F1"},
    {kKeyF2, "F2"},
    {kKeyF3, "F3"},
    {kKeyF4, "F4"},
    {kKeyF5, "F5"},
    {kKeyF6, "F6"},
    {kKeyF7, "F7"},
    {kKeyF8, "F8"},
    {kKeyF9, "F9"},
    {kKeyF10, "F10"},
    {kKeyF11, "F11"},
    {kKeyF12, "F12"},
    {kKeyF13, "F13"},
    {kKeyF14, "F14"},
    {kKeyF15, "F15"},
    {kKeyUp, "↑"},
    {kKeyDown, "↓"},
    {kKeyLeft, "←"},
    {kKeyRight, "→"},
    {kKeyLBracket, "["},
    {kKeyRBracket, "]"},
    {kKeyLControl, "左Ctrl"},
    {kKeyRControl, "右Ctrl"},
    {kKeyLShift, "左Shift"},
    {kKeyRShift, "右Shift"},
    {kKeyBack, "BackSpace"},
    {kKeyDelete, "Delete"},
    {kKeyEnd, "End"},
    {kKeyHome, "Home"},
    {kKeyInsert, "Insert"},
    {kKeyPrior, "PageUp"},
    {kKeyNext, "PageDown"},
    {kKeySpace, "Space"},
    {kKeySemicolon, ";"},
    {kKeyColon, ":"},
    {kKeySlash, "/"},
    {kKeyBackslash, "\\"},
    {kKeyMinus, "-"},
    {kKeyPeriod, "."},
    {kKeyComma, ","},
    {kKeyYen, "\\"},
    {kKeyCircumflex, "^"},
    {kKeyAt, "@"},
    {kKeyNumpad0, "NUM  0"},
    {kKeyNumpad1, "NUM  1"},
    {kKeyNumpad2, "NUM  2"},
    {kKeyNumpad3, "NUM  3"},
    {kKeyNumpad4, "NUM  4"},
    {kKeyNumpad5, "NUM  5"},
    {kKeyNumpad6, "NUM  6"},
    {kKeyNumpad7, "NUM  7"},
    {kKeyNumpad8, "NUM  8"},
    {kKeyNumpad9, "NUM  9"},
    {kKeyAdd, "NUM  +"},
    {kKeySubtract, "NUM  -"},
    {kKeyMultiply, "NUM  *"},
    {kKeyDecimal, "NUM  ."},
    {kKeyDivide, "NUM  /"},
    {kNoKey, "无"},
};

// Reads the whole int32 slots the bytes hold; a slot `valid` refuses keeps its value.
template <typename Valid>
int ReadSlots(std::span<const uint8_t> bytes, std::array<int32_t, kBindingSlotCount>* binding,
              Valid valid) {
    int refused = 0;
    // A value of 10 bytes gives two slots and its last two bytes are ignored; anything past 32
    // bytes is ignored too.
    const size_t slots = std::min<size_t>(bytes.size() / 4, kBindingSlotCount);
    for (size_t i = 0; i < slots; ++i) {
        const uint8_t* b = bytes.data() + 4 * i;
        // The top byte is made unsigned before its shift, so that 0x80 and above do not run into
        // the sign of an int. The bytes FF FF FF FF come out as -1.
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | b[1] << 8 |
                                                   b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
        if (valid(value)) {
            (*binding)[i] = value;
        } else {
            ++refused;
        }
    }
    return refused;
}

}  // namespace

// Code 0 is in range, so a stored "no key" replaces the default, while a refused value leaves it.
int ReadKeyboardBinding(std::span<const uint8_t> bytes, KeyboardBinding* binding) {
    return ReadSlots(bytes, binding, [](int32_t v) { return v >= kNoKey && v <= kMaxKeyCode; });
}

int ReadPadBinding(std::span<const uint8_t> bytes, PadBinding* binding) {
    return ReadSlots(bytes, binding, [](int32_t v) { return v >= kNoButton && v <= kMaxButton; });
}

// Shifting an unsigned copy makes the byte order the same on every machine and gives -1 as FF FF
// FF FF. Button 2 becomes 02 00 00 00.
BindingBytes EncodeBinding(const std::array<int32_t, kBindingSlotCount>& binding) {
    BindingBytes bytes;
    for (size_t i = 0; i < binding.size(); ++i) {
        const uint32_t v = static_cast<uint32_t>(binding[i]);
        for (size_t k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    return bytes;
}

std::optional<platform::InputGuid> ReadPadGuid(std::span<const uint8_t> bytes) {
    if (bytes.size() != kPadGuidSize) return std::nullopt;
    platform::InputGuid guid;
    // Copied as raw bytes without reordering its fields, which is also the form IsSameGuid
    // compares.
    std::memcpy(guid.bytes, bytes.data(), kPadGuidSize);
    return guid;
}

bool IsSameGuid(const platform::InputGuid& a, const platform::InputGuid& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

const std::array<KeyNameRow, kKeyNameRows>& KeyNameTable() {
    // Built at the first call and kept until the program ends, so the references to names handed
    // out below stay valid.
    static const std::array<KeyNameRow, kKeyNameRows> table = [] {
        std::array<KeyNameRow, kKeyNameRows> rows;
        for (int i = 0; i < kKeyNameRows; ++i)
            rows[i] = {kRows[i].code, Utf8ToCp936(kRows[i].utf8)};
        return rows;
    }();
    return table;
}

const std::string& NoneLabel() {
    return KeyNameTable().back().name;
}

const std::string& KeyNameFromScanCode(int32_t code) {
    // A plain search from the top. Code 0 needs no special case: it matches the closing row, whose
    // name is also the fallback.
    for (const KeyNameRow& row : KeyNameTable())
        if (row.code == code) return row.name;
    return NoneLabel();
}

std::string ButtonLabel(int32_t button) {
    // Widened before adding 1, so the largest int32 cannot overflow.
    return button < 0 ? NoneLabel() : std::to_string(static_cast<int64_t>(button) + 1);
}
