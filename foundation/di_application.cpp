// Index of this file:
// [SECTION] Global object and device reports
// [SECTION] Devices
// [SECTION] Acquisition and polling
// [SECTION] Buffered events and state accessors
#include "foundation/di_application.h"

#include <cstring>
#include <new>
#include <utility>

#include "foundation/log.h"

namespace {

using platform::InputFailed;

// Keeps one input object for the whole program and, through it, at most one keyboard, one mouse
// and one pad. DIApplication_Create must succeed first; each Set...Device call then replaces a
// device, configures it and tries to acquire it. Poll copies the last state to the previous one
// and reads a new one, and the "newly pressed" tests compare the two. Buffered events take a
// separate path, through SelectDevice and ReadBuffer, and do not touch the polled states. Callers
// name devices by bits in a mask, and the bits of the devices held are kept in deviceMask.
DIApplication* g_di_application = nullptr;

void LogFailure(const char* operation, int32_t result) {
    LogPrintf("%s: %s", operation, platform::InputResultName(result));
}

// Failures that can persist from poll to poll, such as an unplugged pad. Poll still returns them
// but does not log them, which would otherwise add a line on every call.
bool IsQuiet(int32_t result) {
    return result == platform::kInputAccessDenied || result == platform::kInputUnplugged;
}

}  // namespace

// [SECTION] Global object and device reports

const char* DeviceTypeName(uint32_t type_byte) {
    // The value is the low byte of a device's dev_type, so 21 appears in the pad report as "game
    // pad (0x15, ...)". Values without a case, 25 among them, come out as "unknown".
    switch (type_byte) {
        case 18:
            return "mouse";
        case 19:
            return "keyboard";
        case 20:
            return "joystick";
        case 21:
            return "game pad";
        case 22:
            return "steering type";
        case 23:
            return "for Flight Simulator";
        case 24:
            return "for 1st person";
        case 26:
            return "screen pointer";
        case 27:
            return "remote control device";
        case 28:
            return "supplemental";
        default:
            return "unknown";
    }
}

DIApplication* GetDIApplication() {
    return g_di_application;
}

int32_t DIApplication_Create(void* instance) {
    // The old object goes first, so its devices are released and its InputShutdown has run before
    // the new one calls InputStartup.
    DIApplication_Destroy();
    g_di_application = new (std::nothrow) DIApplication();
    if (!g_di_application) return platform::kInputOutOfMemory;
    // Initialize may delete the object and clear the global, so nothing here may touch either
    // after the call; only the returned result is used.
    return g_di_application->Initialize(instance);
}

void DIApplication_Destroy() {
    delete g_di_application;
    g_di_application = nullptr;
}

// Devices are unacquired and freed before the input system that made them shuts down. The
// directInput flag is set only after a successful startup, so an object whose startup failed does
// not call InputShutdown.
DIApplication::~DIApplication() {
    for (auto* device : {&keyboardDevice, &mouseDevice, &padDevice}) {
        if (*device) {
            (*device)->Unacquire();
            device->reset();
        }
    }
    if (directInput) platform::InputShutdown();
}

int32_t DIApplication::Initialize(void* module_instance) {
    if (!platform::InputStartup()) {
        // The object is unusable: destroy it before reporting, as callers must not use it.
        if (g_di_application == this) {
            // Cleared before the delete so that GetDIApplication gives null and not a dangling
            // pointer. What follows uses no member, since the object may be gone by then.
            g_di_application = nullptr;
            delete this;
        }
        LogFailure("DIApplication::Initialize", platform::kInputFail);
        return platform::kInputFail;
    }
    directInput = true;
    instance = module_instance;
    return platform::kInputOk;
}

// [SECTION] Devices

// Acquires or releases one device, again while it answers that input was lost.
int32_t DIApplication::AcquireDevice(platform::InputDevice* device, bool acquire) {
    // Any answer other than kInputLost ends the loop and goes back to the caller, including access
    // denied, which the callers treat apart.
    int32_t result;
    do {
        result = acquire ? device->Acquire() : device->Unacquire();
    } while (result == platform::kInputLost);
    return result;
}

// Drops the old keyboard, makes a new one, sets its sharing level, stores it, then reads its caps
// and acquires it. A step runs only if those before it succeeded, and the first failure is what
// the caller gets.
int32_t DIApplication::SetKeyboardDevice(platform::InputWindow window, uint32_t cooperative_flags) {
    ReleaseDevice(kDeviceKeyboard);
    std::unique_ptr<platform::InputDevice> device = platform::CreateKeyboardDevice();
    int32_t result = device ? device->SetCooperativeLevel(window, cooperative_flags)
                            : platform::kInputOutOfMemory;
    if (!InputFailed(result)) {
        // The move leaves the local pointer null, which is how the end of the method tells a
        // stored device from a rejected one. From here on the keyboard stays installed even when a
        // later step fails, so an error can be returned with its bit set.
        keyboardDevice = std::move(device);
        deviceMask |= kDeviceKeyboard;
        result = keyboardDevice->GetCaps(&keyboardCaps);
    }
    if (!InputFailed(result)) {
        platform::DesktopInputSettings desktop = platform::ReadDesktopInputSettings();
        // A delay setting of 0 gives 0.25 and 3 gives 1.0. For the interval, a speed setting of 0
        // gives 0.4 and 31 gives 0.4 - 0.3875 = 0.0125, so a higher speed means a shorter
        // interval.
        keyRepeatDelay = (desktop.keyboard_delay + 1) * 0.25;
        keyRepeatInterval = 0.4 - desktop.keyboard_speed * 0.0125;
        result = AcquireDevice(keyboardDevice.get(), true);
        // Access denied is left to the check at the end, which logs it once under this method's
        // name. Other acquire failures are logged here as well.
        if (InputFailed(result) && result != platform::kInputAccessDenied)
            LogFailure("DIApplication::SetAcquire", result);
    }
    if (device) device->Unacquire();  // created but not stored
    if (InputFailed(result)) LogFailure("DIApplication::SetKeyboardDevice", result);
    return result;
}

int32_t DIApplication::SetMouseDevice(platform::InputWindow window, uint32_t cooperative_flags) {
    ReleaseDevice(kDeviceMouse);
    std::unique_ptr<platform::InputDevice> device = platform::CreateMouseDevice();
    int32_t result = device ? device->SetCooperativeLevel(window, cooperative_flags)
                            : platform::kInputOutOfMemory;
    if (!InputFailed(result)) {
        // Read once per device creation, so a later change of the desktop setting takes effect
        // only when SetMouseDevice runs again.
        swapButtons = platform::ReadDesktopInputSettings().swap_buttons ? 1 : 0;
        mouseDevice = std::move(device);
        deviceMask |= kDeviceMouse;
        result = mouseDevice->GetCaps(&mouseCaps);
    }
    if (!InputFailed(result)) {
        // A third axis is the wheel. If its granularity can't be read, the old wheelGranularity
        // stays and the call does not fail for it.
        if (mouseCaps.axes > 2) {
            uint32_t granularity = 0;
            if (!InputFailed(mouseDevice->GetWheelGranularity(&granularity)))
                wheelGranularity = static_cast<int32_t>(granularity);
        }
        result = AcquireDevice(mouseDevice.get(), true);
        if (InputFailed(result) && result != platform::kInputAccessDenied)
            LogFailure("DIApplication::SetAcquire", result);
    }
    if (device) device->Unacquire();
    if (InputFailed(result)) LogFailure("DIApplication::SetMouseDevice", result);
    return result;
}

// With a guid, opens exactly that pad; without one, picks among those attached. Unlike the
// keyboard and mouse, the pad is stored only after its caps and instance data were read, so a
// failure there leaves no pad installed.
int32_t DIApplication::SetPadDevice(platform::InputWindow window, const platform::InputGuid* guid,
                                    uint32_t cooperative_flags) {
    ReleaseDevice(kDevicePad);
    std::unique_ptr<platform::InputDevice> device;
    int32_t result = platform::kInputOk;
    if (guid) {
        device = platform::CreatePadDevice(*guid, &result);
    } else {
        // The attached pad with the lowest joystick id; id 0 ends the search at once.
        uint32_t best_id = 0xFFFFFFFFu;
        for (const platform::DeviceInstance& pad : platform::EnumeratePads()) {
            int32_t created = platform::kInputOk;
            auto candidate = platform::CreatePadDevice(pad.instance, &created);
            uint32_t id = 0;
            // The strict comparison keeps the first pad found when two ids are equal. With ids 3,
            // 1, 2 the second pad replaces the first and the third is dropped; each move into
            // device frees the earlier choice.
            if (!candidate || InputFailed(candidate->GetJoystickId(&id)) || !(id < best_id))
                continue;
            device = std::move(candidate);
            best_id = id;
            if (id == 0) break;
        }
        if (!device) {
            LogPrintf("no devices.");
            // Having no pad is a normal state, so it counts as success; callers that need to know
            // must check whether a pad is held.
            return platform::kInputOk;
        }
    }
    platform::DeviceInstance info;
    if (device) {
        result = device->SetCooperativeLevel(window, cooperative_flags);
        if (!InputFailed(result)) result = device->GetCaps(&padCaps);
        if (!InputFailed(result)) result = device->GetInstance(&info);
    }
    if (device && !InputFailed(result)) {
        LogPrintf("Device Name: %s(%s)", info.product_name.c_str(), info.instance_name.c_str());
        LogPrintf("Device Type: %s (0x%02x, sub:0x%02x)", DeviceTypeName(padCaps.dev_type & 0xFF),
                  padCaps.dev_type & 0xFF, (padCaps.dev_type >> 8) & 0xFF);
        LogPrintf("Axes: %d", static_cast<int>(padCaps.axes));
        LogPrintf("Buttons: %d", static_cast<int>(padCaps.buttons));
        LogPrintf("POVs: %d", static_cast<int>(padCaps.povs));
        LogPrintf("Firmware Revision: %d", static_cast<int>(padCaps.firmware_revision));
        LogPrintf("Hardware Revision: %d", static_cast<int>(padCaps.hardware_revision));
        LogPrintf("Driver Version: %d", static_cast<int>(padCaps.driver_version));
        padDevice = std::move(device);
        deviceMask |= kDevicePad;
        result = AcquireDevice(padDevice.get(), true);
        if (InputFailed(result) && result != platform::kInputAccessDenied)
            LogFailure("DIApplication::SetAcquire", result);
        // The range call logs its own failure, and its result is not merged into this method's,
        // which still reports how the acquire went.
        SetPadRange(-1000, 1000);
    }
    if (device) device->Unacquire();
    if (InputFailed(result)) LogFailure("DIApplication::SetPadDevice", result);
    return result;
}

// Applies one range to all axes or to none: the members change only after every axis accepted it,
// so they still hold the old range when the rollback needs it. A pad without axes accepts any
// range.
int32_t DIApplication::SetPadRange(int32_t min, int32_t max) {
    if (!padDevice) return platform::kInputFail;
    int32_t set_result = platform::kInputOk;
    const int32_t enum_result = platform::kInputOk;  // the axis list itself cannot fail here
    for (int axis = 0; axis < padDevice->AxisCount(); ++axis) {
        set_result = padDevice->SetAxisRange(axis, min, max);
        if (InputFailed(set_result)) break;
    }
    if (!InputFailed(set_result)) {
        padRangeMin = min;
        padRangeMax = max;
        return enum_result;
    }
    LogFailure("DIApplication::SetPadRange", set_result);
    // Puts the last accepted range back on every axis, also on those the loop never reached. The
    // results are ignored because the first error is already the one to return.
    for (int axis = 0; axis < padDevice->AxisCount(); ++axis)
        padDevice->SetAxisRange(axis, padRangeMin, padRangeMax);
    return set_result;
}

// [SECTION] Acquisition and polling

int32_t DIApplication::SetAcquire(uint32_t mask, bool acquire) {
    // Tests the global and not this object, so the call fails once the global has been cleared.
    if (!g_di_application) return platform::kInputFail;
    int32_t result = platform::kInputOk;
    // Devices are handled in the order keyboard, mouse, pad, and the first failure stops the rest.
    // That includes access denied, which is returned but not logged. Bits of devices that are not
    // held are skipped.
    if (keyboardDevice && (mask & kDeviceKeyboard))
        result = AcquireDevice(keyboardDevice.get(), acquire);
    if (!InputFailed(result) && mouseDevice && (mask & kDeviceMouse))
        result = AcquireDevice(mouseDevice.get(), acquire);
    if (!InputFailed(result) && padDevice && (mask & kDevicePad))
        result = AcquireDevice(padDevice.get(), acquire);
    if (InputFailed(result) && result != platform::kInputAccessDenied)
        LogFailure("DIApplication::SetAcquire", result);
    return result;
}

// Refreshes the selected devices in turn and returns the first failure. A quiet failure lets the
// later devices be polled; any other skips them, leaving both their current and previous states as
// they were.
int32_t DIApplication::Poll(uint32_t mask) {
    int32_t result = platform::kInputOk;
    // Polls a device, acquiring it when the poll fails; the error when both fail.
    auto refresh = [](platform::InputDevice* device) {
        // A successful acquire is enough to go on to GetState, with no second poll. Acquire is
        // called directly and not through AcquireDevice, so a poll tries once and doesn't loop on
        // lost input.
        int32_t r = device->Poll();
        if (InputFailed(r)) r = device->Acquire();
        return r;
    };
    if (keyboardDevice && (mask & kDeviceKeyboard)) {
        // Saved before the device is touched, so it happens on failure too: a key that was down
        // then shows as released, because the current state is zeroed below.
        std::memcpy(previousKeys, keys, sizeof keys);
        int32_t r = refresh(keyboardDevice.get());
        if (InputFailed(r)) {
            std::memset(keys, 0, sizeof keys);
            result = r;
        } else {
            keyboardDevice->GetState(keys, sizeof keys);
        }
    }
    if (!InputFailed(result) || IsQuiet(result)) {
        if (mouseDevice && (mask & kDeviceMouse)) {
            previousMouseState = mouseState;
            int32_t r = refresh(mouseDevice.get());
            if (InputFailed(r)) {
                mouseState = platform::MouseState{};
                // An earlier keyboard failure is kept. If the keyboard is unplugged and the mouse
                // is then denied, the caller sees unplugged.
                if (!InputFailed(result)) result = r;
            } else {
                mouseDevice->GetState(&mouseState, sizeof mouseState);
                // Swapped after each fresh read, so the first button is the user's primary one.
                // Only this polled state is swapped; buffered events are passed on as the device
                // gives them.
                if (swapButtons) std::swap(mouseState.buttons[0], mouseState.buttons[1]);
            }
        }
    }
    if (!InputFailed(result) || IsQuiet(result)) {
        if (padDevice && (mask & kDevicePad)) {
            previousPadState = padState;
            int32_t r = refresh(padDevice.get());
            if (InputFailed(r)) {
                padState = platform::PadState{};
                if (!InputFailed(result)) result = r;
                if (IsQuiet(result)) return result;
            } else {
                padDevice->GetState(&padState, sizeof padState);
            }
        }
    }
    if (InputFailed(result) && !IsQuiet(result)) LogFailure("DIApplication::Poll", result);
    return result;
}

// [SECTION] Buffered events and state accessors

platform::InputDevice* DIApplication::Device(uint32_t bit) const {
    // Expects exactly one bit. A combination of bits matches no case and gives null, just like a
    // device that is not held.
    switch (bit) {
        case kDeviceKeyboard:
            return keyboardDevice.get();
        case kDeviceMouse:
            return mouseDevice.get();
        case kDevicePad:
            return padDevice.get();
        default:
            return nullptr;
    }
}

void DIApplication::ReleaseDevice(uint32_t bit) {
    // Anything but the keyboard or mouse bit is taken as the pad, so pass exactly one of the three
    // device bits.
    std::unique_ptr<platform::InputDevice>* holder = bit == kDeviceKeyboard ? &keyboardDevice
                                                     : bit == kDeviceMouse  ? &mouseDevice
                                                                            : &padDevice;
    if (!*holder) return;
    (*holder)->Unacquire();
    holder->reset();
    deviceMask &= ~bit;
    // A released device reads as nothing pressed, as one never created does.
    if (bit == kDeviceKeyboard) {
        // Both states are cleared, not just the current one, so that no key press or release is
        // seen between them after the device is gone.
        std::memset(keys, 0, sizeof keys);
        std::memset(previousKeys, 0, sizeof previousKeys);
    } else if (bit == kDeviceMouse) {
        mouseState = previousMouseState = platform::MouseState{};
    } else {
        padState = previousPadState = platform::PadState{};
    }
}

// Takes the next held device out of the mask, in the order keyboard, mouse, pad, and returns its
// bit, or 0 when none is left. Given keyboard and pad bits with no keyboard held, it returns the
// pad bit and leaves the keyboard bit set. Loops over it end because each returned bit is cleared.
uint32_t DIApplication::SelectDevice(uint32_t* mask) const {
    if (!mask) return 0;
    for (uint32_t bit : {kDeviceKeyboard, kDeviceMouse, kDevicePad}) {
        if ((*mask & bit) && Device(bit)) {
            *mask &= ~bit;
            return bit;
        }
    }
    return 0;
}

int32_t DIApplication::ReadBuffer(platform::InputDevice* device, platform::DeviceEvent* events,
                                  uint32_t* count, uint32_t flags) {
    int32_t result = device->GetDeviceData(events, count, flags);
    // The device is acquired again for the next call, but this call still returns the original
    // error, so the caller learns that the read gave nothing.
    if (result == platform::kInputLost || result == platform::kInputNotAcquired)
        AcquireDevice(device, true);
    return result;
}

int32_t DIApplication::SetBufferSize(uint32_t mask, uint32_t count) {
    int32_t first_failure = platform::kInputOk;
    bool any = false;
    for (uint32_t bit; (bit = SelectDevice(&mask)) != 0;) {
        any = true;
        platform::InputDevice* device = Device(bit);
        // DirectInput refuses to change the buffer size of an acquired device. It is not acquired
        // again here; the next Poll or buffered read does that when the device reports it is not
        // acquired.
        device->Unacquire();
        const int32_t r = device->SetBufferSize(count);
        // A failure on one device does not stop the others; the first one is remembered and
        // returned.
        if (InputFailed(r) && !InputFailed(first_failure)) first_failure = r;
    }
    const int32_t result = any ? first_failure : platform::kInputFail;
    if (InputFailed(result)) LogFailure("DIApplication::SetBufferSize", result);
    return result;
}

int32_t DIApplication::GetBufferSize(uint32_t mask, uint32_t* count) {
    uint32_t local = 0;
    if (!count) count = &local;
    *count = 0;
    // Only the first held device in the mask is asked, even when several bits are set.
    const uint32_t bit = SelectDevice(&mask);
    int32_t result = bit ? Device(bit)->GetBufferSize(count) : platform::kInputFail;
    if (InputFailed(result)) {
        *count = 0;
        LogFailure("DIApplication::GetBufferSize", result);
    }
    return result;
}

int32_t DIApplication::GetBufferedCount(uint32_t mask, uint32_t* count) {
    uint32_t local = 0;
    if (!count) count = &local;
    *count = 0;
    const uint32_t bit = SelectDevice(&mask);
    if (!bit) {
        LogFailure("DIApplication::GetBufferedCount", platform::kInputFail);
        return platform::kInputFail;
    }
    // Peeking with no array counts the events waiting. A failed read counts none, even
    // when the device is only reacquired: "all of them" is no count to hand back.
    *count = platform::kInputInfinite;
    const int32_t result = ReadBuffer(Device(bit), nullptr, count, platform::kDataPeek);
    if (InputFailed(result)) LogFailure("DIApplication::GetBufferedCount", result);
    return result;
}

int32_t DIApplication::GetBufferedData(uint32_t mask, platform::DeviceEvent* event, uint32_t flags,
                                       uint32_t* taken) {
    // Asks for at most one event; a null event pointer asks for none. The read overwrites count
    // with the number delivered, which is what *taken receives.
    uint32_t count = event ? 1 : 0;
    const uint32_t bit = SelectDevice(&mask);
    const int32_t result =
        bit ? ReadBuffer(Device(bit), event, &count, flags) : platform::kInputFail;
    if (InputFailed(result)) {
        count = 0;
        LogFailure("DIApplication::GetBufferedData", result);
    }
    if (taken) *taken = count;
    return result;
}

int32_t DIApplication::GetBufferedDatas(uint32_t mask, platform::DeviceEvent* events,
                                        uint32_t* count, uint32_t flags) {
    uint32_t local = 0;
    if (!count) count = &local;
    const uint32_t bit = SelectDevice(&mask);
    // Stays a plain failure when no held device matches the mask; a matching device with a null
    // array gives kInputInvalidArg. On any failure the count is set to 0.
    int32_t result = platform::kInputFail;
    if (bit && events) {
        result = ReadBuffer(Device(bit), events, count, flags);
    } else if (bit) {
        result = platform::kInputInvalidArg;
    }
    if (InputFailed(result)) {
        *count = 0;
        LogFailure("DIApplication::GetBufferedDatas", result);
    }
    return result;
}

int32_t DIApplication::ClearBuffer(uint32_t mask) {
    int32_t first_failure = platform::kInputOk;
    for (uint32_t bit; (bit = SelectDevice(&mask)) != 0;) {
        // A null array with an unlimited count and no peek flag makes the device discard
        // everything it has buffered.
        uint32_t count = platform::kInputInfinite;
        int32_t r = ReadBuffer(Device(bit), nullptr, &count, 0);
        // ReadBuffer has already tried to acquire the device again, so lost input is no failure
        // here. An empty mask also succeeds, unlike in SetBufferSize.
        if (r == platform::kInputLost || r == platform::kInputNotAcquired) r = platform::kInputOk;
        if (InputFailed(r) && !InputFailed(first_failure)) first_failure = r;
    }
    if (InputFailed(first_failure)) LogFailure("DIApplication::ClearBuffer", first_failure);
    return first_failure;
}

bool DIApplication::IsKeyNewlyPressed(int key_code) const {
    if (key_code < 0 || key_code > 255) return false;
    // The high bit of a key's byte means down. Down now and up at the poll before gives true, so a
    // held key reports once: 0x00 then 0x80 is true, 0x80 then 0x80 is false. A poll that failed
    // in between zeroes the keys, so a key still held counts as new afterwards.
    return (keys[key_code] & 0x80) && !(previousKeys[key_code] & 0x80);
}

bool DIApplication::IsPadButtonNewlyPressed(int button) const {
    // The bound is the array's size in bytes, which equals the number of buttons only while each
    // button is one byte.
    if (button < 0 || button >= static_cast<int>(sizeof padState.buttons)) return false;
    return (padState.buttons[button] & 0x80) && !(previousPadState.buttons[button] & 0x80);
}

void DIApplication::GetPadRange(int32_t* min, int32_t* max) const {
    // Gives the last range that every axis accepted, not one that was tried and rolled back.
    // Either pointer may be null.
    if (min) *min = padRangeMin;
    if (max) *max = padRangeMax;
}

void DIApplication::CopyPadState(platform::PadState* state) const {
    if (state) *state = padState;
}
