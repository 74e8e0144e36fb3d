// DIApplication: the keyboard, the mouse and at most one game pad for the whole program.
// It does not interpret input: consumers read the current and previous states straight out
// of the object (a key was pressed this frame when bit 7 is set in `keys` and clear in
// `previousKeys`), with the key-repeat timing and the pad's axis range.
//
// The controller set-up program also uses buffered events and the small state accessors
// below. Each of the three device setters releases a device of its kind that exists before
// it creates the new one, so a program can switch pads (an exclusive pad is free again).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/input/input.h"

// Device selection bits.
enum DeviceMask : uint32_t {
    kDeviceKeyboard = 1,
    kDeviceMouse = 2,
    kDevicePad = 4,
    kDeviceAll = 7,
};

class DIApplication {
  public:
    ~DIApplication();

    int32_t Initialize(void* instance);
    int32_t SetKeyboardDevice(platform::InputWindow window, uint32_t cooperative_flags);
    int32_t SetMouseDevice(platform::InputWindow window, uint32_t cooperative_flags);
    // With a null GUID: the attached game controller with the lowest joystick id.
    int32_t SetPadDevice(platform::InputWindow window, const platform::InputGuid* guid,
                         uint32_t cooperative_flags);
    int32_t SetPadRange(int32_t min, int32_t max);
    int32_t SetAcquire(uint32_t mask, bool acquire);
    int32_t Poll(uint32_t mask);

    // Buffered events of the devices in `mask`. Failures are logged as "%s: %s" with the
    // operation's name and the error's.
    // Every selected device: unacquired (it stays so) and given a buffer of `count` events.
    // The first failure, else kInputOk; kInputFail when no device is selected.
    int32_t SetBufferSize(uint32_t mask, uint32_t count);
    // The buffer size of the first selected device (0 on failure).
    int32_t GetBufferSize(uint32_t mask, uint32_t* count);
    // The number of events waiting in the first selected device (0 on failure). A device
    // that is not acquired or lost its acquisition is acquired again and that error returned.
    int32_t GetBufferedCount(uint32_t mask, uint32_t* count);
    // Takes one event (none: only tests whether one is there) of the first selected device;
    // `taken` (optional) tells whether one was. Reacquires as GetBufferedCount.
    int32_t GetBufferedData(uint32_t mask, platform::DeviceEvent* event, uint32_t flags,
                            uint32_t* taken = nullptr);
    // Takes up to *count events; *count becomes the number taken, 0 on failure or without
    // an array. Reacquires as GetBufferedCount.
    int32_t GetBufferedDatas(uint32_t mask, platform::DeviceEvent* events, uint32_t* count,
                             uint32_t flags);
    // Empties the buffers of the selected devices; a device that was not acquired or lost
    // its acquisition is acquired again, which empties it too, and counts as emptied.
    int32_t ClearBuffer(uint32_t mask);

    // The first device that exists and whose bit is in *mask, keyboard, mouse, pad in this
    // order: its bit is taken out of *mask and returned; 0 when none is left.
    uint32_t SelectDevice(uint32_t* mask) const;

    // Down now and not at the previous poll. Out of range: false.
    bool IsKeyNewlyPressed(int key_code) const;
    bool IsPadButtonNewlyPressed(int button) const;
    // The pad's axis range; either pointer may be null.
    void GetPadRange(int32_t* min, int32_t* max) const;
    void CopyPadState(platform::PadState* state) const;

    bool directInput = false;  // the input layer is started
    std::unique_ptr<platform::InputDevice> keyboardDevice;
    std::unique_ptr<platform::InputDevice> mouseDevice;
    std::unique_ptr<platform::InputDevice> padDevice;
    uint32_t deviceMask = 0;
    void* instance = nullptr;
    platform::DeviceCaps keyboardCaps;
    uint8_t keys[256] = {};
    uint8_t previousKeys[256] = {};
    double keyRepeatDelay = 0;
    double keyRepeatInterval = 0;
    platform::DeviceCaps mouseCaps;
    int32_t swapButtons = 0;
    int32_t wheelGranularity = 0;
    platform::MouseState mouseState;
    platform::MouseState previousMouseState;
    platform::DeviceCaps padCaps;
    int32_t padRangeMin = 0;
    int32_t padRangeMax = 0;
    platform::PadState padState;
    platform::PadState previousPadState;

  private:
    int32_t AcquireDevice(platform::InputDevice* device, bool acquire);
    platform::InputDevice* Device(uint32_t bit) const;
    // Unacquires and releases the device of `bit`, and forgets its bit and state.
    void ReleaseDevice(uint32_t bit);
    // A read of buffered events; reacquires a device that is not acquired or lost.
    int32_t ReadBuffer(platform::InputDevice* device, platform::DeviceEvent* events,
                       uint32_t* count, uint32_t flags);
};

// Replaces the global object with a new one and initialises it; kInputOutOfMemory when it
// cannot be allocated. A failed initialisation leaves no global object.
int32_t DIApplication_Create(void* instance);
void DIApplication_Destroy();
// The global object, or null.
DIApplication* GetDIApplication();

// The type name the device report logs for a device type byte.
const char* DeviceTypeName(uint32_t type_byte);
