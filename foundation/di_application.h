// DIApplication: the keyboard, the mouse and at most one game pad for the whole program.
// It does not interpret input: consumers read the current and previous states straight out
// of the object (a key was pressed this frame when bit 7 is set in `keys` and clear in
// `previousKeys`), with the key-repeat timing and the pad's axis range.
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
};

// Replaces the global object with a new one and initialises it; kInputOutOfMemory when it
// cannot be allocated. A failed initialisation leaves no global object.
int32_t DIApplication_Create(void* instance);
void DIApplication_Destroy();
// The global object, or null.
DIApplication* GetDIApplication();

// The type name the device report logs for a device type byte.
const char* DeviceTypeName(uint32_t type_byte);
