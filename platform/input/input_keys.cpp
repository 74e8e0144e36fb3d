/*
 * Translates between SDL scancodes and the program's one-byte key codes, and gives key codes a
 * printable name. One list of rows is the only source; on the first lookup it is spread into three
 * arrays, so each later lookup is a single index. Since both directions come from the same row, a
 * key fed by its code comes back from its scancode as that same code. Zero means "no key" on both
 * sides.
 */
#include "platform/input/input_keys.h"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace platform {
namespace {

// One key: its physical position as SDL numbers it, the code the program uses for it, and its
// display name. The name pointer is copied into the lookup tables as it is, so it must point at
// text that lives as long as the program, as string literals do.
struct KeyRow {
    SDL_Scancode scancode;
    uint8_t code;
    const char* name;
};

// Rows run in ascending key code, for reading only, as the lookups don't depend on order. Each
// scancode and each code should appear once: with a duplicate, the later row would overwrite the
// earlier one in the tables, and the two directions would no longer agree. Scancodes name
// positions, not letters, so the key right of Tab gives kKeyQ and the name "Q" even on a layout
// that types another letter there.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, kKeyEscape, "Esc"},
    {SDL_SCANCODE_1, kKey1, "1"},
    {SDL_SCANCODE_2, kKey2, "2"},
    {SDL_SCANCODE_3, kKey3, "3"},
    {SDL_SCANCODE_4, kKey4, "4"},
    {SDL_SCANCODE_5, kKey5, "5"},
    {SDL_SCANCODE_6, kKey6, "6"},
    {SDL_SCANCODE_7, kKey7, "7"},
    {SDL_SCANCODE_8, kKey8, "8"},
    {SDL_SCANCODE_9, kKey9, "9"},
    {SDL_SCANCODE_0, kKey0, "0"},
    {SDL_SCANCODE_MINUS, kKeyMinus, "-"},
    {SDL_SCANCODE_EQUALS, kKeyEquals, "="},
    {SDL_SCANCODE_BACKSPACE, kKeyBack, "Backspace"},
    {SDL_SCANCODE_TAB, kKeyTab, "Tab"},
    {SDL_SCANCODE_Q, kKeyQ, "Q"},
    {SDL_SCANCODE_W, kKeyW, "W"},
    {SDL_SCANCODE_E, kKeyE, "E"},
    {SDL_SCANCODE_R, kKeyR, "R"},
    {SDL_SCANCODE_T, kKeyT, "T"},
    {SDL_SCANCODE_Y, kKeyY, "Y"},
    {SDL_SCANCODE_U, kKeyU, "U"},
    {SDL_SCANCODE_I, kKeyI, "I"},
    {SDL_SCANCODE_O, kKeyO, "O"},
    {SDL_SCANCODE_P, kKeyP, "P"},
    {SDL_SCANCODE_LEFTBRACKET, kKeyLBracket, "["},
    {SDL_SCANCODE_RIGHTBRACKET, kKeyRBracket, "]"},
    {SDL_SCANCODE_RETURN, kKeyReturn, "Enter"},
    {SDL_SCANCODE_LCTRL, kKeyLControl, "Left Ctrl"},
    {SDL_SCANCODE_A, kKeyA, "A"},
    {SDL_SCANCODE_S, kKeyS, "S"},
    {SDL_SCANCODE_D, kKeyD, "D"},
    {SDL_SCANCODE_F, kKeyF, "F"},
    {SDL_SCANCODE_G, kKeyG, "G"},
    {SDL_SCANCODE_H, kKeyH, "H"},
    {SDL_SCANCODE_J, kKeyJ, "J"},
    {SDL_SCANCODE_K, kKeyK, "K"},
    {SDL_SCANCODE_L, kKeyL, "L"},
    {SDL_SCANCODE_SEMICOLON, kKeySemicolon, ";"},
    {SDL_SCANCODE_APOSTROPHE, kKeyApostrophe, "'"},
    {SDL_SCANCODE_GRAVE, kKeyGrave, "`"},
    {SDL_SCANCODE_LSHIFT, kKeyLShift, "Left Shift"},
    {SDL_SCANCODE_BACKSLASH, kKeyBackslash, "\\"},
    {SDL_SCANCODE_Z, kKeyZ, "Z"},
    {SDL_SCANCODE_X, kKeyX, "X"},
    {SDL_SCANCODE_C, kKeyC, "C"},
    {SDL_SCANCODE_V, kKeyV, "V"},
    {SDL_SCANCODE_B, kKeyB, "B"},
    {SDL_SCANCODE_N, kKeyN, "N"},
    {SDL_SCANCODE_M, kKeyM, "M"},
    {SDL_SCANCODE_COMMA, kKeyComma, ","},
    {SDL_SCANCODE_PERIOD, kKeyPeriod, "."},
    {SDL_SCANCODE_SLASH, kKeySlash, "/"},
    {SDL_SCANCODE_RSHIFT, kKeyRShift, "Right Shift"},
    {SDL_SCANCODE_KP_MULTIPLY, kKeyMultiply, "Numpad *"},
    {SDL_SCANCODE_LALT, kKeyLMenu, "Left Alt"},
    {SDL_SCANCODE_SPACE, kKeySpace, "Space"},
    {SDL_SCANCODE_CAPSLOCK, kKeyCapital, "Caps Lock"},
    {SDL_SCANCODE_F1, kKeyF1, "F1"},
    {SDL_SCANCODE_F2, kKeyF2, "F2"},
    {SDL_SCANCODE_F3, kKeyF3, "F3"},
    {SDL_SCANCODE_F4, kKeyF4, "F4"},
    {SDL_SCANCODE_F5, kKeyF5, "F5"},
    {SDL_SCANCODE_F6, kKeyF6, "F6"},
    {SDL_SCANCODE_F7, kKeyF7, "F7"},
    {SDL_SCANCODE_F8, kKeyF8, "F8"},
    {SDL_SCANCODE_F9, kKeyF9, "F9"},
    {SDL_SCANCODE_F10, kKeyF10, "F10"},
    {SDL_SCANCODE_NUMLOCKCLEAR, kKeyNumLock, "Num Lock"},
    {SDL_SCANCODE_SCROLLLOCK, kKeyScroll, "Scroll Lock"},
    {SDL_SCANCODE_KP_7, kKeyNumpad7, "Numpad 7"},
    {SDL_SCANCODE_KP_8, kKeyNumpad8, "Numpad 8"},
    {SDL_SCANCODE_KP_9, kKeyNumpad9, "Numpad 9"},
    {SDL_SCANCODE_KP_MINUS, kKeySubtract, "Numpad -"},
    {SDL_SCANCODE_KP_4, kKeyNumpad4, "Numpad 4"},
    {SDL_SCANCODE_KP_5, kKeyNumpad5, "Numpad 5"},
    {SDL_SCANCODE_KP_6, kKeyNumpad6, "Numpad 6"},
    {SDL_SCANCODE_KP_PLUS, kKeyAdd, "Numpad +"},
    {SDL_SCANCODE_KP_1, kKeyNumpad1, "Numpad 1"},
    {SDL_SCANCODE_KP_2, kKeyNumpad2, "Numpad 2"},
    {SDL_SCANCODE_KP_3, kKeyNumpad3, "Numpad 3"},
    {SDL_SCANCODE_KP_0, kKeyNumpad0, "Numpad 0"},
    {SDL_SCANCODE_KP_PERIOD, kKeyDecimal, "Numpad ."},
    {SDL_SCANCODE_NONUSBACKSLASH, kKeyOem102, "<>"},
    {SDL_SCANCODE_F11, kKeyF11, "F11"},
    {SDL_SCANCODE_F12, kKeyF12, "F12"},
    {SDL_SCANCODE_F13, kKeyF13, "F13"},
    {SDL_SCANCODE_F14, kKeyF14, "F14"},
    {SDL_SCANCODE_F15, kKeyF15, "F15"},
    {SDL_SCANCODE_INTERNATIONAL2, kKeyKana, "Kana"},
    {SDL_SCANCODE_INTERNATIONAL4, kKeyConvert, "Convert"},
    {SDL_SCANCODE_INTERNATIONAL5, kKeyNoConvert, "No Convert"},
    {SDL_SCANCODE_INTERNATIONAL3, kKeyYen, "Yen"},
    {SDL_SCANCODE_KP_EQUALS, kKeyNumpadEquals, "Numpad ="},
    {SDL_SCANCODE_KP_ENTER, kKeyNumpadEnter, "Numpad Enter"},
    {SDL_SCANCODE_RCTRL, kKeyRControl, "Right Ctrl"},
    {SDL_SCANCODE_MUTE, kKeyMute, "Mute"},
    {SDL_SCANCODE_VOLUMEDOWN, kKeyVolumeDown, "Volume Down"},
    {SDL_SCANCODE_VOLUMEUP, kKeyVolumeUp, "Volume Up"},
    {SDL_SCANCODE_KP_COMMA, kKeyNumpadComma, "Numpad ,"},
    {SDL_SCANCODE_KP_DIVIDE, kKeyDivide, "Numpad /"},
    {SDL_SCANCODE_PRINTSCREEN, kKeySysRq, "Print Screen"},
    {SDL_SCANCODE_RALT, kKeyRMenu, "Right Alt"},
    {SDL_SCANCODE_PAUSE, kKeyPause, "Pause"},
    {SDL_SCANCODE_HOME, kKeyHome, "Home"},
    {SDL_SCANCODE_UP, kKeyUp, "Up"},
    {SDL_SCANCODE_PAGEUP, kKeyPrior, "Page Up"},
    {SDL_SCANCODE_LEFT, kKeyLeft, "Left"},
    {SDL_SCANCODE_RIGHT, kKeyRight, "Right"},
    {SDL_SCANCODE_END, kKeyEnd, "End"},
    {SDL_SCANCODE_DOWN, kKeyDown, "Down"},
    {SDL_SCANCODE_PAGEDOWN, kKeyNext, "Page Down"},
    {SDL_SCANCODE_INSERT, kKeyInsert, "Insert"},
    {SDL_SCANCODE_DELETE, kKeyDelete, "Delete"},
    {SDL_SCANCODE_LGUI, kKeyLWin, "Left Super"},
    {SDL_SCANCODE_RGUI, kKeyRWin, "Right Super"},
    {SDL_SCANCODE_APPLICATION, kKeyApps, "Menu"},
    {SDL_SCANCODE_POWER, kKeyPower, "Power"},
    {SDL_SCANCODE_SLEEP, kKeySleep, "Sleep"},
};

// The rows indexed three ways. Entries that no row fills stay 0 in the two number arrays, which
// works as "none" because SDL_SCANCODE_UNKNOWN is 0 and no key code is 0.
struct Tables {
    std::array<uint8_t, SDL_NUM_SCANCODES> to_code{};
    // Holds int because scancodes don't all fit a byte: SDL_SCANCODE_SLEEP is 282.
    std::array<int, 256> to_scancode{};
    std::array<const char*, 256> names{};
};

// Builds the tables on the first call and returns the same constant object from then on. The
// language runs a local static's initialiser once, even when several threads arrive together, so
// callers need no setup call or lock.
const Tables& GetTables() {
    static const Tables tables = [] {
        Tables t;
        // The array starts as null pointers; filling it with "" first lets callers print the name
        // of any code without a null check.
        t.names.fill("");
        for (const KeyRow& row : kKeys) {
            // For example, the Numpad Enter row stores 0x9C under its scancode, and the next two
            // lines store that scancode and "Numpad Enter" under 0x9C. The main Enter key keeps
            // its own code, 0x1C, so the two stay distinct.
            t.to_code[row.scancode] = row.code;
            t.to_scancode[row.code] = row.scancode;
            t.names[row.code] = row.name;
        }
        return t;
    }();
    return tables;
}

}  // namespace

uint8_t KeyCodeFromScancode(int sdl_scancode) {
    // Scancodes arrive as plain ints, so both ends are checked before indexing; a value out of
    // range gets the same 0 as a key without a code.
    if (sdl_scancode < 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
    return GetTables().to_code[static_cast<size_t>(sdl_scancode)];
}

int ScancodeFromKeyCode(uint8_t key_code) {
    // No range check is needed: a uint8_t reaches 255 at most and the array has 256 entries. The
    // name lookup relies on the same fact.
    return GetTables().to_scancode[key_code];
}

const char* KeyCodeName(uint8_t key_code) {
    return GetTables().names[key_code];
}

}  // namespace platform
