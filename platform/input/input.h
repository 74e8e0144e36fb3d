// Keyboard, mouse and game pads, shaped as the callers used DirectInput 8: devices that are
// created, given a cooperative level, acquired, polled and read as whole state records.
// Devices are fed from SDL: key, button, motion, wheel and focus events (pushed events too,
// so tests can drive them) and the joystick API for pads. Besides their whole states,
// devices can keep a buffer of timed events (key, button and axis changes) while they are
// acquired.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Results. The names are what the callers log.
enum InputResult : int32_t {
    kInputOk = 0,
    kInputFalse = 1,
    kInputFail = -1,
    kInputOutOfMemory = -2,
    kInputInvalidArg = -3,
    kInputAccessDenied = -4,  // another holder, or a foreground device in the background
    kInputLost = -5,          // acquisition lost (focus went away): acquire again
    kInputNotAcquired = -6,
    kInputUnplugged = -7,
    kInputDeviceNotRegistered = -8,
    kInputAcquired = -9,      // the device must be unacquired for this
    kInputNotBuffered = -10,  // buffered events were asked of a device without a buffer
};
// Buffered events were lost because the buffer was full (a success code).
inline constexpr int32_t kInputBufferOverflow = kInputFalse;
inline bool InputFailed(int32_t result) {
    return result < 0;
}
const char* InputResultName(int32_t result);

// Cooperative flags.
enum : uint32_t {
    kCoopExclusive = 1,
    kCoopNonExclusive = 2,
    kCoopForeground = 4,
    kCoopBackground = 8,
};

// Device types (low byte of DeviceCaps::dev_type).
enum : uint32_t {
    kDevTypeMouse = 18,
    kDevTypeKeyboard = 19,
    kDevTypeJoystick = 20,
    kDevTypeGamepad = 21,
};

struct InputGuid {
    uint8_t bytes[16] = {};
    bool operator==(const InputGuid&) const = default;
};

struct DeviceCaps {
    uint32_t flags = 0;
    uint32_t dev_type = 0;
    uint32_t axes = 0;
    uint32_t buttons = 0;
    uint32_t povs = 0;
    uint32_t firmware_revision = 0;
    uint32_t hardware_revision = 0;
    uint32_t driver_version = 0;
};

struct DeviceInstance {
    InputGuid instance;  // stable per attached device
    InputGuid product;   // the model
    uint32_t dev_type = 0;
    std::string instance_name;
    std::string product_name;
};

// Relative axes (x, y, wheel in units of 120 a notch) and 8 buttons, bit 7 set when down:
// 0 left, 1 right, 2 middle, 3 and 4 the side buttons.
struct MouseState {
    int32_t x = 0, y = 0, z = 0;
    uint8_t buttons[8] = {};
};

// Absolute axes in the range set on the device (default -1000..1000), POVs in hundredths of
// a degree clockwise from up (0xFFFFFFFF when centred), 128 buttons (bit 7 when down).
struct PadState {
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    int32_t sliders[2] = {};
    uint32_t povs[4] = {};
    uint8_t buttons[128] = {};
};

// One buffered event. `offset` says what changed: the key code for the keyboard, else the
// byte offset of the field in MouseState or PadState (kMouseOffset..., kPadOffset...).
// `data` is its new value: 0x80 down or 0 up for keys and buttons, the motion for relative
// mouse axes (signed, as the bits of an int32), the position in the device's range for pad
// axes, hundredths of a degree (0xFFFFFFFF centred) for POVs. `timestamp` is in
// milliseconds of the input clock; `sequence` grows with every event, and the changes of
// one SDL event (a motion in x and y) share one.
struct DeviceEvent {
    uint32_t offset = 0;
    uint32_t data = 0;
    uint32_t timestamp = 0;
    uint32_t sequence = 0;
    uintptr_t app_data = 0;
};

inline constexpr uint32_t kMouseOffsetX = offsetof(MouseState, x);
inline constexpr uint32_t kMouseOffsetY = offsetof(MouseState, y);
inline constexpr uint32_t kMouseOffsetZ = offsetof(MouseState, z);
inline constexpr uint32_t kMouseOffsetButtons = offsetof(MouseState, buttons);  // + button
inline constexpr uint32_t kPadOffsetX = offsetof(PadState, x);        // the 8 axes, 4 bytes apart
inline constexpr uint32_t kPadOffsetPovs = offsetof(PadState, povs);  // + 4 x pov
inline constexpr uint32_t kPadOffsetButtons = offsetof(PadState, buttons);  // + button

// Event counts: "all of them" for reads and a buffer without limit.
inline constexpr uint32_t kInputInfinite = 0xFFFFFFFFu;
// GetDeviceData flags: leave the events in the buffer.
inline constexpr uint32_t kDataPeek = 1;

// Stand-in for the window a device cooperates with (an SDL window, or null when there is
// none: then the program counts as always in the foreground).
using InputWindow = void*;

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual int32_t SetCooperativeLevel(InputWindow window, uint32_t flags) = 0;
    virtual int32_t Acquire() = 0;
    virtual int32_t Unacquire() = 0;
    virtual int32_t Poll() = 0;
    // Copies the state record of the device's kind (256 bytes, MouseState or PadState).
    virtual int32_t GetState(void* state, size_t size) = 0;
    virtual int32_t GetCaps(DeviceCaps* caps) = 0;
    virtual int32_t GetInstance(DeviceInstance* instance) = 0;
    // Pads: the number of axis objects and the range of one of them.
    virtual int AxisCount() { return 0; }
    virtual int32_t SetAxisRange(int /*axis*/, int32_t /*min*/, int32_t /*max*/) {
        return kInputInvalidArg;
    }
    // Pads: the joystick id (lowest first); the mouse: its wheel granularity.
    virtual int32_t GetJoystickId(uint32_t* /*id*/) { return kInputInvalidArg; }
    virtual int32_t GetWheelGranularity(uint32_t* /*granularity*/) { return kInputInvalidArg; }

    // Buffered events. The buffer keeps up to `count` events (0, the start: none are kept);
    // only an unacquired device takes a new size (else kInputAcquired). Acquiring empties
    // it; while it is full, newer events are dropped and the next read answers
    // kInputBufferOverflow.
    virtual int32_t SetBufferSize(uint32_t count) = 0;
    virtual int32_t GetBufferSize(uint32_t* count) = 0;
    // Takes up to *count events, oldest first, into `events`; with null `events` they are
    // taken without being copied (*count kInputInfinite empties the buffer). kDataPeek
    // leaves them in the buffer: peeking without an array counts the events waiting.
    // *count becomes the number taken (0 on failure). Fails as Poll does when the device is
    // not acquired or lost its acquisition, and with kInputNotBuffered without a buffer.
    virtual int32_t GetDeviceData(DeviceEvent* events, uint32_t* count, uint32_t flags) = 0;
};

// Starts the input subsystem (idempotent); false when SDL's events cannot start.
bool InputStartup();
void InputShutdown();

std::unique_ptr<InputDevice> CreateKeyboardDevice();
std::unique_ptr<InputDevice> CreateMouseDevice();
// The attached pad with this instance GUID; null and kInputDeviceNotRegistered when none.
std::unique_ptr<InputDevice> CreatePadDevice(const InputGuid& instance, int32_t* result);
// The attached game controllers, in joystick id order. Instance names are the product
// names; a second pad of the same name is told apart by " (2)", and so on.
std::vector<DeviceInstance> EnumeratePads();

// The desktop's input settings: keyboard delay 0..3, speed 0..31, swapped mouse buttons.
// Linux has no one place for them; they are read from the settings store, key
// "System\Input", values "KeyboardDelay", "KeyboardSpeed", "SwapMouseButtons" (DWORDs), with
// the usual desktop defaults 1, 31 and 0.
struct DesktopInputSettings {
    uint32_t keyboard_delay = 1;
    uint32_t keyboard_speed = 31;
    bool swap_buttons = false;
};
DesktopInputSettings ReadDesktopInputSettings();

// Whether a window has the input focus as the input layer last saw it.
bool IsWindowForeground(InputWindow window);
// For the window layer and tests: marks a window as in the foreground or not.
void SetWindowForeground(InputWindow window, bool foreground);

}  // namespace platform
