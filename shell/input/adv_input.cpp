/*
 * Answers input questions from the polled keyboard, mouse and pad state held in a DIApplication.
 * An action is first turned into a key code or button index by tables cached from the registry,
 * and that code is then tested against the current poll and, for a press, the previous one.
 * ReadAdvInput joins fixed keys, bound keys and pad buttons with OR, so rebinding an action leaves
 * the fixed keys working.
 */
#include "shell/input/adv_input.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "foundation/di_application.h"
#include "foundation/numeric_utils.h"
#include "foundation/registry_settings.h"
#include "platform/input/input_keys.h"
#include "shell/settings/app_settings.h"

namespace {

constexpr uint32_t kDefaultKeys[kAdvActionCount] = {200, 208, 203, 205, 44, 45, 46, 57};
constexpr int32_t kDefaultButtons[kAdvActionCount] = {-1, -1, -1, -1, 0, 1, 2, -1};

bool g_keys_read = false;
uint32_t g_keys[kAdvActionCount];
// Keyed by the pad's instance GUID, so another pad gets its own table.
std::map<std::string, std::array<int32_t, kAdvActionCount>> g_pad_tables;

// In DirectInput state bytes the high bit means down.
bool Down(uint8_t state) {
    return (state & 0x80) != 0;
}

// The registry name of the attached pad's bindings, or empty without a pad.
std::string PadValueName() {
    DIApplication* di = GetDIApplication();
    if (!di || !di->padDevice) return {};
    platform::DeviceInstance instance;
    if (di->padDevice->GetInstance(&instance) != 0) return {};
    return GuidToString(instance.instance);
}

}  // namespace

uint32_t LoadKeyCustom(int action) {
    if (action < 0 || action >= kAdvActionCount) return 0;
    if (!g_keys_read) {
        uint32_t table[kAdvActionCount];
        uint32_t size = 0;
        // Read into a local table and taken over only at exactly 32 bytes (eight 4-byte codes), so
        // a short value leaves g_keys untouched.
        if (RegReadValue(kSubkeyCustom, kKeyCustomValue, table, sizeof table, &size) &&
            size == sizeof table) {
            std::memcpy(g_keys, table, sizeof table);
            g_keys_read = true;
        }
    }
    return g_keys_read ? g_keys[action] : kDefaultKeys[action];
}

int32_t LoadPadCustom(int action) {
    if (action < 0 || action >= kAdvActionCount) return -1;
    const std::string name = PadValueName();
    // The defaults answer without a pad too; the button tests check padDevice themselves.
    if (name.empty()) return kDefaultButtons[action];
    auto found = g_pad_tables.find(name);
    if (found == g_pad_tables.end()) {
        std::array<int32_t, kAdvActionCount> table;
        uint32_t size = 0;
        if (!RegReadValue(kSubkeyCustom, name.c_str(), table.data(), sizeof table, &size) ||
            size != sizeof table)
            return kDefaultButtons[action];
        found = g_pad_tables.emplace(name, table).first;
    }
    return found->second[action];
}

void ResetInputBindings() {
    // Clearing the flag is enough, since g_keys is read only while it is set.
    g_keys_read = false;
    g_pad_tables.clear();
}

bool IsKeyHeld(const DIApplication* di, uint32_t key) {
    return di && key < 256 && Down(di->keys[key]);
}

bool IsKeyPressed(const DIApplication* di, uint32_t key) {
    return di && key < 256 && Down(di->keys[key]) && !Down(di->previousKeys[key]);
}

bool IsPadButtonHeld(const DIApplication* di, int32_t button) {
    return di && di->padDevice && button >= 0 && button < 128 && Down(di->padState.buttons[button]);
}

bool IsPadButtonPressed(const DIApplication* di, int32_t button) {
    // The held test comes first because it also proves di and the index range needed to read the
    // previous state.
    return IsPadButtonHeld(di, button) && !Down(di->previousPadState.buttons[button]);
}

AdvInputFrame ReadAdvInput(const DIApplication* di) {
    AdvInputFrame f;
    if (!di) return f;
    using namespace platform;
    f.keyRepeatDelay = di->keyRepeatDelay;
    f.keyRepeatInterval = di->keyRepeatInterval;
    f.wheel = di->mouseState.z;
    f.backHeld =
        IsKeyHeld(di, kKeyUp) || IsKeyHeld(di, kKeyPrior) || IsKeyHeld(di, LoadKeyCustom(0));
    f.forwardHeld =
        IsKeyHeld(di, kKeyDown) || IsKeyHeld(di, kKeyNext) || IsKeyHeld(di, LoadKeyCustom(1));
    if (di->padDevice) {
        // The axes span the range set on the pad, -1000 to 1000 when none was set.
        const int32_t range = di->padRangeMax > 0 ? di->padRangeMax : 1000;
        // With a range of 1000 the limit is 900: 901 counts as pushed, 900 does not.
        const int32_t limit = range * 9 / 10;
        if (di->padState.y < -limit) f.backHeld = true;
        if (di->padState.y > limit) f.forwardHeld = true;
    }
    // Skipping by control key or pad lasts as long as the button is down, while the bound skip key
    // sets only skipPressed, for the one poll in which it goes down.
    f.skipHeld = IsKeyHeld(di, kKeyLControl) || IsKeyHeld(di, kKeyRControl) ||
                 IsPadButtonHeld(di, LoadPadCustom(6));
    f.skipPressed = IsKeyPressed(di, LoadKeyCustom(6));
    const bool left_pressed =
        Down(di->mouseState.buttons[0]) && !Down(di->previousMouseState.buttons[0]);
    f.leftButtonHeld = Down(di->mouseState.buttons[0]);
    f.advancePressed = left_pressed || IsKeyPressed(di, kKeyReturn) ||
                       IsKeyPressed(di, kKeyNumpadEnter) || IsKeyPressed(di, LoadKeyCustom(4)) ||
                       IsPadButtonPressed(di, LoadPadCustom(4));
    f.rightClick = Down(di->mouseState.buttons[1]) && !Down(di->previousMouseState.buttons[1]);
    f.hidePressed = IsKeyPressed(di, kKeySpace) || IsKeyPressed(di, LoadKeyCustom(5)) ||
                    IsPadButtonPressed(di, LoadPadCustom(5));
    return f;
}
