#include "battle/stage/action_map.h"

#include <memory>
#include <string>

#include "battle/stage/battle_tables.h"
#include "foundation/byte_order.h"
#include "foundation/di_application.h"
#include "foundation/log.h"
#include "foundation/numeric_utils.h"
#include "foundation/registry_settings.h"

namespace {

constexpr char kCustomSubkey[] = "custom";
constexpr char kKeyCustomValue[] = "KeyCustom";
constexpr uint32_t kBindingValueSize = 4 * kVirtualButtonCount;
// A pad's stored value binds no directions: up, down, left and right are the stick's.
constexpr int32_t kStickSlots[4] = {kPadAxisUp, kPadAxisDown, kPadAxisLeft, kPadAxisRight};

const char* DeviceName(int32_t device) {
    return device == kInputPad ? "game pad" : device == kInputMouse ? "mouse" : "keyboard";
}

bool InRange(int32_t code, int32_t device) {
    switch (device) {
        case kInputKeyboard:
            return code <= kMaxBindingKey;
        case kInputPad:
            return code <= kMaxBindingButton || IsPadAxisCode(code);
        case kInputMouse:
            return code <= kMaxBindingMouse;
        default:
            return false;
    }
}

// A code read from the settings or the table, or -1 (unbound) when it names nothing of its
// device: such a value is damaged, and is said so once per load.
int32_t CheckedCode(int32_t code, int32_t device, int32_t button, const char* source) {
    if (code < 0 || InRange(code, device)) return code;
    LogPrintf(
        "ActionMap::LoadBindings: %s gives button %d the %s code %d, which names nothing; the "
        "button is left unbound there.",
        source, button, DeviceName(device), code);
    return -1;
}

// The name of the stored value of the attached pad, or empty without a pad.
std::string PadValueName() {
    DIApplication* input = GetDIApplication();
    if (!input || !input->padDevice) return {};
    platform::DeviceInstance instance;
    if (platform::InputFailed(input->padDevice->GetInstance(&instance))) return {};
    return GuidToString(instance.instance);
}

// Reads a stored binding value of at most its 32 bytes; a longer one counts as missing.
std::span<const uint8_t> ReadValue(const char* name, uint8_t (&bytes)[kBindingValueSize]) {
    uint32_t size = 0;
    if (!RegReadValue(kCustomSubkey, name, bytes, sizeof bytes, &size)) return {};
    return std::span<const uint8_t>(bytes, size);
}

}  // namespace

ActionMap::ActionMap() {
    for (InputAnyOf& button : buttons_) Register(&button);
    LoadBindings();
}

ActionMap::~ActionMap() {
    for (InputAnyOf& button : buttons_) Unregister(&button);
}

bool ActionMap::LoadBindings() {
    for (InputAnyOf& button : buttons_) {
        button.Reset();
        button.chords.clear();
    }
    uint8_t bytes[kBindingValueSize];
    const bool keyboard =
        BindStoredValue(ReadValue(kKeyCustomValue, bytes), kInputKeyboard, "\"KeyCustom\"");
    bool pad = false;
    const std::string pad_name = PadValueName();
    if (!pad_name.empty())
        pad = BindStoredValue(ReadValue(pad_name.c_str(), bytes), kInputPad,
                              ("\"" + pad_name + "\"").c_str());
    if (keyboard && pad) return true;

    // The devices without their own value take the table's rows; a missing table logs its
    // error and leaves them unbound.
    std::unique_ptr<BtKeyConfigTable> table(NewBtKeyConfigTable());
    if (!table || !table->Load()) return true;
    for (uint32_t i = 0; i < table->count(); ++i) {
        const KeyConfigRecord& row = *table->At(i);
        const bool wanted =
            (row.device == kInputKeyboard && !keyboard) || (row.device == kInputPad && !pad);
        if (!wanted || !Valid(row.button)) continue;
        Bind(row.button, CheckedCode(row.code, row.device, row.button, "\"BtKeyConfig.dat\""),
             row.device);
    }
    return true;
}

bool ActionMap::BindStoredValue(std::span<const uint8_t> value, int32_t device,
                                const char* source) {
    if (value.size() != kBindingValueSize) return false;
    for (int32_t slot = 0; slot < kVirtualButtonCount; ++slot) {
        int32_t code = static_cast<int32_t>(ReadLE32(value.data() + 4 * slot));
        if (device == kInputPad && slot < 4) code = kStickSlots[slot];
        Bind(slot + 1, CheckedCode(code, device, slot + 1, source), device);
    }
    return true;
}

void ActionMap::Bind(int32_t button, int32_t code, int32_t device) {
    if (!Valid(button)) return;
    // Every chord of the device goes, and every empty one: removing only the first that is
    // either would let an empty chord ahead of the device's own shield it, and the button
    // would end up with two chords of one device.
    std::erase_if(buttons_[button].chords, [device](const InputChord& chord) {
        return chord.members.empty() || chord.members.front().device == device;
    });
    buttons_[button].chords.emplace_back(InputBinding(code, device));
}

bool ActionMap::IsOn(int32_t button) {
    return Valid(button) && buttons_[button].IsOn();
}

void ActionMap::Reset(int32_t button) {
    if (Valid(button)) buttons_[button].Reset();
}

std::vector<InputBinding> ActionMap::Bindings(int32_t button) const {
    std::vector<InputBinding> all;
    if (!Valid(button)) return all;
    for (const InputChord& chord : buttons_[button].chords)
        all.insert(all.end(), chord.members.begin(), chord.members.end());
    return all;
}
