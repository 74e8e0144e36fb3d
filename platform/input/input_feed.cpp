/*
 * Plays the part of input hardware by building SDL events and pushing them on SDL's queue,
 * alongside those from real devices. Pads work differently: they are SDL virtual joysticks whose
 * axes, buttons and hats are set through the joystick API. A pad has to be attached first; its
 * handle then finds the open joystick in one shared map, and calls with a handle not in that map
 * do nothing. Focus goes by a direct call instead of through the queue.
 */
#include "platform/input/input_feed.h"

#include <SDL2/SDL.h>

#include <map>

#include "platform/input/input.h"
#include "platform/input/input_keys.h"

namespace platform {
namespace {

// Open joysticks by SDL instance id. An entry lasts from attach to detach, which closes the
// joystick before erasing it.
std::map<int, SDL_Joystick*>& VirtualPads() {
    static std::map<int, SDL_Joystick*> pads;
    return pads;
}

SDL_Joystick* Pad(int handle) {
    auto it = VirtualPads().find(handle);
    return it == VirtualPads().end() ? nullptr : it->second;
}

}  // namespace

void FeedKey(uint8_t key_code, bool down, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // A key code without a scancode gives 0, SDL's unknown key, and the event is still pushed.
    e.key.keysym.scancode = static_cast<SDL_Scancode>(ScancodeFromKeyCode(key_code));
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    SDL_PushEvent(&e);
}

void FeedMouseButton(int button, bool down) {
    static const uint8_t kSdlButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                          SDL_BUTTON_X1, SDL_BUTTON_X2};
    if (button < 0 || button >= 5) return;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = kSdlButtons[button];
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

void FeedMouseMotion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

void FeedMouseWheel(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

void FeedFocus(void* window, bool gained) {
    SetWindowForeground(window, gained);
}

int AttachVirtualPad(int axes, int buttons, int hats) {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, hats);
    if (index < 0) return -1;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick) return -1;
    // The instance id stays with the device, while the index from attaching can shift as other
    // joysticks come and go.
    int handle = static_cast<int>(SDL_JoystickInstanceID(joystick));
    VirtualPads()[handle] = joystick;
    return handle;
}

void DetachVirtualPad(int handle) {
    SDL_Joystick* joystick = Pad(handle);
    if (!joystick) return;
    // Detaching takes a current device index, so the one that now belongs to this instance id is
    // looked up.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == handle) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_JoystickClose(joystick);
    VirtualPads().erase(handle);
}

void SetVirtualPadAxis(int handle, int axis, int value) {
    // Clamps before narrowing: 40000 becomes 32767, where a bare cast would wrap to -25536.
    if (SDL_Joystick* j = Pad(handle))
        SDL_JoystickSetVirtualAxis(j, axis,
                                   static_cast<Sint16>(value < -32768  ? -32768
                                                       : value > 32767 ? 32767
                                                                       : value));
}

void SetVirtualPadButton(int handle, int button, bool down) {
    if (SDL_Joystick* j = Pad(handle)) SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
}

void SetVirtualPadHat(int handle, int hat, uint8_t value) {
    if (SDL_Joystick* j = Pad(handle)) SDL_JoystickSetVirtualHat(j, hat, value);
}

}  // namespace platform
