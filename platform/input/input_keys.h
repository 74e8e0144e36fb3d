// Keyboard key codes: the PC set-1 scan codes that stored key bindings ("KeyCustom") and
// every consumer of the keyboard state use, with the extended keys at 0x80 + code.
#pragma once

#include <cstdint>

namespace platform {

enum KeyCode : uint8_t {
    kKeyEscape = 0x01, kKey1 = 0x02, kKey2 = 0x03, kKey3 = 0x04, kKey4 = 0x05, kKey5 = 0x06,
    kKey6 = 0x07, kKey7 = 0x08, kKey8 = 0x09, kKey9 = 0x0A, kKey0 = 0x0B, kKeyMinus = 0x0C,
    kKeyEquals = 0x0D, kKeyBack = 0x0E, kKeyTab = 0x0F,
    kKeyQ = 0x10, kKeyW = 0x11, kKeyE = 0x12, kKeyR = 0x13, kKeyT = 0x14, kKeyY = 0x15,
    kKeyU = 0x16, kKeyI = 0x17, kKeyO = 0x18, kKeyP = 0x19, kKeyLBracket = 0x1A,
    kKeyRBracket = 0x1B, kKeyReturn = 0x1C, kKeyLControl = 0x1D,
    kKeyA = 0x1E, kKeyS = 0x1F, kKeyD = 0x20, kKeyF = 0x21, kKeyG = 0x22, kKeyH = 0x23,
    kKeyJ = 0x24, kKeyK = 0x25, kKeyL = 0x26, kKeySemicolon = 0x27, kKeyApostrophe = 0x28,
    kKeyGrave = 0x29, kKeyLShift = 0x2A, kKeyBackslash = 0x2B,
    kKeyZ = 0x2C, kKeyX = 0x2D, kKeyC = 0x2E, kKeyV = 0x2F, kKeyB = 0x30, kKeyN = 0x31,
    kKeyM = 0x32, kKeyComma = 0x33, kKeyPeriod = 0x34, kKeySlash = 0x35, kKeyRShift = 0x36,
    kKeyMultiply = 0x37, kKeyLMenu = 0x38, kKeySpace = 0x39, kKeyCapital = 0x3A,
    kKeyF1 = 0x3B, kKeyF2 = 0x3C, kKeyF3 = 0x3D, kKeyF4 = 0x3E, kKeyF5 = 0x3F, kKeyF6 = 0x40,
    kKeyF7 = 0x41, kKeyF8 = 0x42, kKeyF9 = 0x43, kKeyF10 = 0x44, kKeyNumLock = 0x45,
    kKeyScroll = 0x46, kKeyNumpad7 = 0x47, kKeyNumpad8 = 0x48, kKeyNumpad9 = 0x49,
    kKeySubtract = 0x4A, kKeyNumpad4 = 0x4B, kKeyNumpad5 = 0x4C, kKeyNumpad6 = 0x4D,
    kKeyAdd = 0x4E, kKeyNumpad1 = 0x4F, kKeyNumpad2 = 0x50, kKeyNumpad3 = 0x51,
    kKeyNumpad0 = 0x52, kKeyDecimal = 0x53, kKeyOem102 = 0x56, kKeyF11 = 0x57, kKeyF12 = 0x58,
    kKeyF13 = 0x64, kKeyF14 = 0x65, kKeyF15 = 0x66, kKeyKana = 0x70, kKeyConvert = 0x79,
    kKeyNoConvert = 0x7B, kKeyYen = 0x7D, kKeyNumpadEquals = 0x8D, kKeyNumpadEnter = 0x9C,
    kKeyRControl = 0x9D, kKeyMute = 0xA0, kKeyVolumeDown = 0xAE, kKeyVolumeUp = 0xB0,
    kKeyNumpadComma = 0xB3, kKeyDivide = 0xB5, kKeySysRq = 0xB7, kKeyRMenu = 0xB8,
    kKeyPause = 0xC5, kKeyHome = 0xC7, kKeyUp = 0xC8, kKeyPrior = 0xC9, kKeyLeft = 0xCB,
    kKeyRight = 0xCD, kKeyEnd = 0xCF, kKeyDown = 0xD0, kKeyNext = 0xD1, kKeyInsert = 0xD2,
    kKeyDelete = 0xD3, kKeyLWin = 0xDB, kKeyRWin = 0xDC, kKeyApps = 0xDD, kKeyPower = 0xDE,
    kKeySleep = 0xDF,
};

// The key code of an SDL scancode; 0 for keys without one.
uint8_t KeyCodeFromScancode(int sdl_scancode);
// The SDL scancode of a key code (for tests that feed key events); 0 for none.
int ScancodeFromKeyCode(uint8_t key_code);
// A short English name such as "Enter" or "Numpad 7"; "" for codes without a key.
const char* KeyCodeName(uint8_t key_code);

}  // namespace platform
