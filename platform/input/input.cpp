// Index of this file:
// [SECTION] Shared state and the event watch
// [SECTION] Acquisition and buffered events of every device
// [SECTION] Keyboard and mouse
// [SECTION] Game pads
// [SECTION] Start-up, devices, enumeration and desktop settings
#include "platform/input/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/input/input_keys.h"
#include "platform/system/registry.h"

namespace platform {
namespace {

// kMaxAxes sizes both ranges_ and the field table in PadDevice::GetState, so raising it needs
// another field there. What a pad has beyond these three limits is left out of its state, its caps
// and its buffered events alike.
constexpr int kMaxAxes = 8;
constexpr int kMaxButtons = 128;
constexpr int kMaxPovs = 4;

// [SECTION] Shared state and the event watch

class DeviceBase;

// Input state of the whole process, written by EventWatch and read by the devices. It lives
// outside the devices so that held keys stay known while none is acquired. Key and button bytes
// are 0x80 for down and 0 for up.
struct Shared {
    int startups = 0;
    uint8_t keys[256] = {};
    // Motion summed since the mouse was last read or acquired; dz counts 120 for a wheel notch.
    int32_t mouse_dx = 0, mouse_dy = 0, mouse_dz = 0;
    uint8_t mouse_buttons[8] = {};
    // Presses since the device's last read: a key or button pressed and released between two
    // reads still reads as down once, so that no click or tap between two frames is lost.
    uint8_t keys_pressed[256] = {};
    uint8_t mouse_pressed[8] = {};
    // The last focus news of a window. One without an entry counts as having the focus, see
    // IsWindowForeground.
    std::map<InputWindow, bool> foreground;
    // Every device alive, for buffered events and focus loss. Recursive: a pad's poll
    // pushes joystick events, whose watch takes the lock again.
    std::recursive_mutex devices_lock;
    // Not owned: DeviceBase adds itself on construction and removes itself on destruction.
    std::vector<DeviceBase*> devices;
    // Raised for each event seen while a device exists, recorded or not, so the numbers in one
    // device's buffer can have gaps.
    uint32_t sequence = 0;
};

// Built on first use, so a device may be created before InputStartup and still find the list to
// register in.
Shared& State() {
    static Shared shared;
    return shared;
}

// Gives the place of a button in mouse_buttons and after kMouseOffsetButtons. SDL numbers the
// middle button before the right one, while here right is 1 and middle 2, so subtracting one from
// SDL's number would swap them. -1 marks a button that is not tracked.
int MouseButtonIndex(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_X1:
            return 3;
        case SDL_BUTTON_X2:
            return 4;
        default:
            return -1;
    }
}

// The pressed arrays must be cleared with the held ones, or TakeStates would report a key as down
// once more after the release. Motion totals are left as they are.
void ReleaseAll() {
    Shared& s = State();
    std::memset(s.keys, 0, sizeof s.keys);
    std::memset(s.mouse_buttons, 0, sizeof s.mouse_buttons);
    std::memset(s.keys_pressed, 0, sizeof s.keys_pressed);
    std::memset(s.mouse_pressed, 0, sizeof s.mouse_pressed);
}

// The state a read reports: down now or pressed since the last read. The read forgets the
// presses.
void TakeStates(uint8_t* out, uint8_t* now, uint8_t* pressed, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A tap that ended before the read has now at 0 and pressed at 0x80, so it reads 0x80 this
        // time and 0 the next. A key still held keeps reading 0x80 through now alone.
        out[i] = now[i] | pressed[i];
        pressed[i] = 0;
    }
}

void RecordBuffered(const SDL_Event& e);
void FocusChanged(InputWindow window, bool gained);

// Sees every event as it is queued (pushed events included), before anyone pumps the queue.
int EventWatch(void*, SDL_Event* e) {
    // The shared state is updated first and the buffers last, so a focus loss has already taken
    // the acquisition away when RecordBuffered offers the event to the devices.
    Shared& s = State();
    switch (e->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Code 0 means that the key has no mapping; it is skipped, so keys[0] stays untouched.
            uint8_t code = KeyCodeFromScancode(e->key.keysym.scancode);
            if (code) s.keys[code] = e->type == SDL_KEYDOWN ? 0x80 : 0;
            if (code && e->type == SDL_KEYDOWN) s.keys_pressed[code] = 0x80;
            break;
        }
        case SDL_MOUSEMOTION:
            // Several motions can arrive between two reads, hence the sum: +3 followed by -1 reads
            // as 2.
            s.mouse_dx += e->motion.xrel;
            s.mouse_dy += e->motion.yrel;
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports its sign reversed; negating it gives one direction for both
            // settings. A flipped y of -1 counts as one notch, or +120.
            int notches = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
            s.mouse_dz += notches * 120;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int index = MouseButtonIndex(e->button.button);
            if (index >= 0) s.mouse_buttons[index] = e->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
            if (index >= 0 && e->type == SDL_MOUSEBUTTONDOWN) s.mouse_pressed[index] = 0x80;
            break;
        }
        case SDL_WINDOWEVENT:
            if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                FocusChanged(SDL_GetWindowFromID(e->window.windowID),
                             e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            }
            break;
        default:
            break;
    }
    // Also reached by types the switch ignores: pad events change nothing in Shared and get to
    // their device only through this call.
    RecordBuffered(*e);
    // SDL ignores the result of an event watch; unlike an event filter, it cannot drop the event.
    return 1;
}

// [SECTION] Acquisition and buffered events of every device

// Acquisition rules and the event buffer shared by the three kinds of device.
class DeviceBase : public InputDevice {
  public:
    // From here on Record can be called, even before the derived class is built. The field
    // initialisers have already run, so acquired_ is false and Record returns before it reaches
    // the virtual Translate.
    DeviceBase() {
        std::lock_guard lock(State().devices_lock);
        State().devices.push_back(this);
    }
    ~DeviceBase() override {
        std::lock_guard lock(State().devices_lock);
        auto& all = State().devices;
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    // Contradictory pairs are refused and the old settings kept. Flags with neither foreground nor
    // background are accepted and act as background, because later checks test only
    // kCoopForeground.
    int32_t SetCooperativeLevel(InputWindow window, uint32_t flags) override {
        if ((flags & kCoopForeground) && (flags & kCoopBackground)) return kInputInvalidArg;
        if ((flags & kCoopExclusive) && (flags & kCoopNonExclusive)) return kInputInvalidArg;
        window_ = window;
        flags_ = flags;
        return kInputOk;
    }
    // Acquiring an already acquired device answers kInputFalse and keeps its buffered events; only
    // a real change of state starts with an empty buffer.
    int32_t Acquire() override {
        if ((flags_ & kCoopForeground) && !IsWindowForeground(window_)) return kInputAccessDenied;
        std::lock_guard lock(State().devices_lock);
        if (acquired_) return kInputFalse;
        acquired_ = true;
        lost_ = false;
        events_.clear();  // what happened before is not reported
        overflow_ = false;
        OnAcquire();
        return kInputOk;
    }
    // Also withdraws a pending loss, so the next call answers kInputNotAcquired instead of
    // kInputLost. Buffered events stay until the next Acquire, but GetDeviceData does not hand
    // them out meanwhile.
    int32_t Unacquire() override {
        std::lock_guard lock(State().devices_lock);
        lost_ = false;
        if (!acquired_) return kInputFalse;
        acquired_ = false;
        return kInputOk;
    }
    // Keyboard and mouse state arrives through the event watch, so there is nothing to fetch here;
    // PadDevice overrides this.
    int32_t Poll() override { return CheckAcquired(); }

    int32_t SetBufferSize(uint32_t count) override {
        std::lock_guard lock(State().devices_lock);
        if (acquired_) return kInputAcquired;
        // Shrinking drops the newest events from the back, in line with Record, which keeps the
        // older ones when full. A size of 0 turns buffering off.
        capacity_ = count;
        while (events_.size() > capacity_) events_.pop_back();
        return kInputOk;
    }
    int32_t GetBufferSize(uint32_t* count) override {
        if (!count) return kInputInvalidArg;
        *count = capacity_;
        return kInputOk;
    }
    int32_t GetDeviceData(DeviceEvent* events, uint32_t* count, uint32_t flags) override {
        if (!count) return kInputInvalidArg;
        // On entry the count is what the caller wants, on return what it got; it is zeroed before
        // the acquisition check, so a refused call reports no events. With 10 wanted and 3
        // buffered, n becomes 3.
        const uint32_t wanted = *count;
        *count = 0;
        if (int32_t r = CheckAcquired(); InputFailed(r)) return r;
        std::lock_guard lock(State().devices_lock);
        if (capacity_ == 0) return kInputNotBuffered;
        const size_t n = std::min<size_t>(wanted, events_.size());
        // A null array skips the copy but not the removal below, so the call discards n events, or
        // merely counts them with kDataPeek.
        if (events) std::copy_n(events_.begin(), n, events);
        // An overflow is reported together with the events that did fit. A peek leaves the mark
        // for the next call, a normal read clears it.
        const int32_t result = overflow_ ? kInputBufferOverflow : kInputOk;
        if (!(flags & kDataPeek)) {
            events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
            overflow_ = false;
        }
        *count = static_cast<uint32_t>(n);
        return result;
    }

    // From the event watch, under the devices lock.
    void Record(const SDL_Event& e, uint32_t sequence) {
        if (!acquired_ || capacity_ == 0) return;
        // FocusLost acts at the moment the focus leaves. This test also covers a window that
        // already lacked the focus when SetCooperativeLevel named it.
        if ((flags_ & kCoopForeground) && !IsWindowForeground(window_)) return;
        Change changes[2];
        const int n = Translate(e, changes);
        for (int i = 0; i < n; ++i) {
            // A full buffer drops the new change and keeps the old ones. With one place left, a
            // diagonal mouse motion stores its x change, loses its y change and marks the
            // overflow.
            if (events_.size() >= capacity_) {
                overflow_ = true;
                continue;
            }
            // Both changes of one event carry the same timestamp and sequence, which shows the
            // reader that they belong together.
            events_.push_back(
                DeviceEvent{changes[i].offset, changes[i].data, e.common.timestamp, sequence, 0});
        }
    }
    // A foreground device loses its acquisition with the focus of its window at once, as
    // the old devices did; its next call answers kInputLost.
    void FocusLost(InputWindow window) {
        if (acquired_ && (flags_ & kCoopForeground) && window_ == window) {
            acquired_ = false;
            lost_ = true;
        }
    }

  protected:
    // The offset names the field or key that changed, the data its new value. Signed values travel
    // as uint32_t: -3 is stored as 0xFFFFFFFD and must be cast back by the reader.
    struct Change {
        uint32_t offset, data;
    };
    // The changes of this device that an SDL event makes (at most two); 0 for none.
    virtual int Translate(const SDL_Event& e, Change* out) = 0;
    // Called under the devices lock when an acquisition really begins, so that a device can
    // discard shared input gathered before it.
    virtual void OnAcquire() {}
    // The gate before input is read. A loss is told once as kInputLost; later calls answer
    // kInputNotAcquired until Acquire succeeds again.
    int32_t CheckAcquired() {
        std::lock_guard lock(State().devices_lock);
        if (lost_) {
            lost_ = false;
            return kInputLost;
        }
        if (!acquired_) return kInputNotAcquired;
        // Reached when the focus is missing though FocusLost did not act on this device. The loss
        // is answered right here, so lost_ stays false and is not reported a second time.
        if ((flags_ & kCoopForeground) && !IsWindowForeground(window_)) {
            acquired_ = false;
            return kInputLost;
        }
        return kInputOk;
    }

  private:
    InputWindow window_ = nullptr;
    // Until SetCooperativeLevel names a window, window_ is null and counts as foreground, so this
    // default does not hinder Acquire.
    uint32_t flags_ = kCoopForeground | kCoopNonExclusive;
    bool acquired_ = false;
    // Set by FocusLost; cleared by the next CheckAcquired, Acquire or Unacquire, whichever comes
    // first.
    bool lost_ = false;
    uint32_t capacity_ = 0;
    std::deque<DeviceEvent> events_;
    bool overflow_ = false;
};

void RecordBuffered(const SDL_Event& e) {
    Shared& s = State();
    std::lock_guard lock(s.devices_lock);
    if (s.devices.empty()) return;
    // Taken once for the event and given to each device, so a caller can merge keyboard and mouse
    // buffers in the order things happened.
    const uint32_t sequence = ++s.sequence;
    for (DeviceBase* device : s.devices) device->Record(e, sequence);
}

// Reached from SDL window events and from SetWindowForeground. A gain only updates the map: a
// device that lost its acquisition has to call Acquire again.
void FocusChanged(InputWindow window, bool gained) {
    Shared& s = State();
    std::lock_guard lock(s.devices_lock);
    s.foreground[window] = gained;
    if (gained) return;
    ReleaseAll();  // keys held while focus leaves must not stick
    for (DeviceBase* device : s.devices) device->FocusLost(window);
}

// [SECTION] Keyboard and mouse

class KeyboardDevice : public DeviceBase {
  public:
    int32_t GetState(void* state, size_t size) override {
        if (!state || size != 256) return kInputInvalidArg;
        if (int32_t r = CheckAcquired(); InputFailed(r)) return r;
        TakeStates(static_cast<uint8_t*>(state), State().keys, State().keys_pressed, 256);
        return kInputOk;
    }
    int32_t GetCaps(DeviceCaps* caps) override {
        if (!caps) return kInputInvalidArg;
        *caps = DeviceCaps{};
        caps->dev_type = kDevTypeKeyboard;
        caps->buttons = 128;
        return kInputOk;
    }
    int32_t GetInstance(DeviceInstance* instance) override {
        if (!instance) return kInputInvalidArg;
        *instance = DeviceInstance{};
        instance->dev_type = kDevTypeKeyboard;
        instance->instance_name = instance->product_name = "Keyboard";
        return kInputOk;
    }

  protected:
    int Translate(const SDL_Event& e, Change* out) override {
        // Repeats are dropped, so a key held down leaves one press and one release in the buffer.
        if ((e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) || e.key.repeat) return 0;
        const uint8_t code = KeyCodeFromScancode(e.key.keysym.scancode);
        if (!code) return 0;
        out[0] = {code, e.type == SDL_KEYDOWN ? 0x80u : 0u};
        return 1;
    }
    void OnAcquire() override {  // presses while unacquired are not reported
        std::memset(State().keys_pressed, 0, sizeof State().keys_pressed);
    }
};

class MouseDevice : public DeviceBase {
  public:
    int32_t GetState(void* state, size_t size) override {
        if (!state || size != sizeof(MouseState)) return kInputInvalidArg;
        if (int32_t r = CheckAcquired(); InputFailed(r)) return r;
        // The read below consumes motion and presses, so it comes after the checks: a refused call
        // takes nothing away.
        Shared& s = State();
        MouseState out;
        out.x = s.mouse_dx;
        out.y = s.mouse_dy;
        out.z = s.mouse_dz;
        TakeStates(out.buttons, s.mouse_buttons, s.mouse_pressed, sizeof out.buttons);
        s.mouse_dx = s.mouse_dy = s.mouse_dz = 0;  // relative: motion since the last read
        std::memcpy(state, &out, sizeof out);
        return kInputOk;
    }
    int32_t GetCaps(DeviceCaps* caps) override {
        if (!caps) return kInputInvalidArg;
        *caps = DeviceCaps{};
        caps->dev_type = kDevTypeMouse;
        caps->axes = 3;
        caps->buttons = 8;
        return kInputOk;
    }
    int32_t GetInstance(DeviceInstance* instance) override {
        if (!instance) return kInputInvalidArg;
        *instance = DeviceInstance{};
        instance->dev_type = kDevTypeMouse;
        instance->instance_name = instance->product_name = "Mouse";
        return kInputOk;
    }
    // Must agree with the factor of 120 in EventWatch and Translate.
    int32_t GetWheelGranularity(uint32_t* granularity) override {
        if (!granularity) return kInputInvalidArg;
        *granularity = 120;
        return kInputOk;
    }

  protected:
    void OnAcquire() override {
        Shared& s = State();
        s.mouse_dx = s.mouse_dy = s.mouse_dz = 0;  // motion while unacquired is not reported
        std::memset(s.mouse_pressed, 0, sizeof s.mouse_pressed);
    }
    int Translate(const SDL_Event& e, Change* out) override {
        switch (e.type) {
            case SDL_MOUSEMOTION: {
                int n = 0;
                // A direction without movement makes no change, so a purely horizontal motion
                // fills one place of the buffer, not two.
                if (e.motion.xrel) out[n++] = {kMouseOffsetX, static_cast<uint32_t>(e.motion.xrel)};
                if (e.motion.yrel) out[n++] = {kMouseOffsetY, static_cast<uint32_t>(e.motion.yrel)};
                return n;
            }
            case SDL_MOUSEWHEEL: {
                int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                // A sideways scroll has a y of 0 and is not recorded.
                if (!notches) return 0;
                out[0] = {kMouseOffsetZ, static_cast<uint32_t>(notches * 120)};
                return 1;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const int index = MouseButtonIndex(e.button.button);
                if (index < 0) return 0;
                out[0] = {kMouseOffsetButtons + static_cast<uint32_t>(index),
                          e.type == SDL_MOUSEBUTTONDOWN ? 0x80u : 0u};
                return 1;
            }
            default:
                return 0;
        }
    }
};

// [SECTION] Game pads

uint64_t Fnv64(const void* data, size_t size, uint64_t hash) {
    const auto* p = static_cast<const uint8_t*>(data);
    // FNV-1a: each byte is xored in before the multiplication, which wraps modulo 2^64. Passing an
    // earlier result as hash chains several pieces into one value.
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

// SDL's GUID names a model; the device path (or, without one, the place among pads of the
// same model) tells two identical pads apart, and stays the same from run to run.
InputGuid InstanceGuid(int device_index) {
    SDL_JoystickGUID model = SDL_JoystickGetDeviceGUID(device_index);
    const char* path = SDL_JoystickPathForIndex(device_index);
    std::string tell_apart;
    if (path && path[0]) {
        tell_apart = path;
    } else {
        // Counts the pads of the same model at lower indexes, so the third of three alike gets
        // "#2".
        int ordinal = 0;
        for (int i = 0; i < device_index; ++i) {
            SDL_JoystickGUID other = SDL_JoystickGetDeviceGUID(i);
            if (std::memcmp(other.data, model.data, sizeof model.data) == 0) ++ordinal;
        }
        tell_apart = "#" + std::to_string(ordinal);
    }
    // The two halves hash the same pieces in opposite order from different seeds. Seeds, order and
    // the "#" text are all part of the identity: changing one gives known pads new GUIDs, and a
    // GUID kept by a caller no longer matches in CreatePadDevice.
    uint64_t a = Fnv64(model.data, sizeof model.data, 14695981039346656037ull);
    a = Fnv64(tell_apart.data(), tell_apart.size(), a);
    uint64_t b = Fnv64(tell_apart.data(), tell_apart.size(), 0x84222325cbf29ce4ull);
    b = Fnv64(model.data, sizeof model.data, b);
    InputGuid guid;
    std::memcpy(guid.bytes, &a, 8);
    std::memcpy(guid.bytes + 8, &b, 8);
    return guid;
}

// The index is a place in SDL's current list and can shift when pads come or go, so it should be
// used at once and not kept.
DeviceInstance DescribePad(int device_index) {
    DeviceInstance d;
    d.instance = InstanceGuid(device_index);
    SDL_JoystickGUID model = SDL_JoystickGetDeviceGUID(device_index);
    // The model GUID goes in unhashed: identical pads share the product and differ in the
    // instance.
    std::memcpy(d.product.bytes, model.data, 16);
    // A pad is a gamepad when SDL has a controller mapping for it, otherwise a plain joystick.
    d.dev_type = SDL_IsGameController(device_index) ? kDevTypeGamepad : kDevTypeJoystick;
    const char* name = SDL_JoystickNameForIndex(device_index);
    d.product_name = name ? name : "Game controller";
    d.instance_name = d.product_name;
    int same_name = 0;
    for (int i = 0; i < device_index; ++i) {
        const char* other = SDL_JoystickNameForIndex(i);
        if ((other ? other : "Game controller") == d.product_name) ++same_name;
    }
    // The first pad of a name keeps it plain; the third has two namesakes before it and gets "
    // (3)".
    if (same_name) d.instance_name += " (" + std::to_string(same_name + 1) + ")";
    return d;
}

class PadDevice : public DeviceBase {
  public:
    // Takes over one open of the joystick, which the destructor closes. SDL counts opens, so two
    // devices on the same pad do not close it under each other.
    PadDevice(SDL_Joystick* joystick, DeviceInstance instance, uint32_t id)
        : joystick_(joystick),
          instance_(std::move(instance)),
          id_(id),
          instance_id_(SDL_JoystickInstanceID(joystick)) {
        for (auto& r : ranges_) r = {-1000, 1000};
    }
    ~PadDevice() override { SDL_JoystickClose(joystick_); }

    // The plug is checked first, so an absent pad answers kInputUnplugged whatever its focus or
    // acquisition.
    int32_t Acquire() override {
        if (!SDL_JoystickGetAttached(joystick_)) return kInputUnplugged;
        return DeviceBase::Acquire();
    }
    int32_t Poll() override {
        if (int32_t r = CheckAcquired(); InputFailed(r)) return r;
        // Refreshes the pads and queues their changes, which pass through EventWatch into Record.
        // One poll thus serves both GetState and the event buffer; GetState itself does not update
        // anything.
        SDL_JoystickUpdate();
        return SDL_JoystickGetAttached(joystick_) ? kInputOk : kInputUnplugged;
    }
    int32_t GetState(void* state, size_t size) override {
        if (!state || size != sizeof(PadState)) return kInputInvalidArg;
        if (int32_t r = CheckAcquired(); InputFailed(r)) return r;
        if (!SDL_JoystickGetAttached(joystick_)) return kInputUnplugged;
        PadState out;
        // Maps SDL's axis number to a field. The order must match the offsets in Translate, where
        // axis 2 lands at kPadOffsetX + 8.
        int32_t* axes[kMaxAxes] = {&out.x,  &out.y,  &out.z,          &out.rx,
                                   &out.ry, &out.rz, &out.sliders[0], &out.sliders[1]};
        // An axis the pad lacks is read as raw 0, the centre, and not as the low end: with the
        // default range it gives 0.
        for (int i = 0; i < kMaxAxes; ++i) {
            int raw = i < SDL_JoystickNumAxes(joystick_) ? SDL_JoystickGetAxis(joystick_, i) : 0;
            *axes[i] = Scale(raw, ranges_[i]);
        }
        for (int i = 0; i < kMaxPovs; ++i) {
            out.povs[i] = i < SDL_JoystickNumHats(joystick_)
                              ? PovFromHat(SDL_JoystickGetHat(joystick_, i))
                              : 0xFFFFFFFFu;
        }
        // SDL reports an error as a negative count, for which the loop does not run.
        int buttons = std::min(SDL_JoystickNumButtons(joystick_), kMaxButtons);
        for (int i = 0; i < buttons; ++i)
            out.buttons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
        std::memcpy(state, &out, sizeof out);
        return kInputOk;
    }
    int32_t GetCaps(DeviceCaps* caps) override {
        if (!caps) return kInputInvalidArg;
        *caps = DeviceCaps{};
        caps->dev_type = instance_.dev_type;
        // The lower bound matters as well: a negative error result would turn into a huge count in
        // the cast.
        caps->axes = static_cast<uint32_t>(std::clamp(SDL_JoystickNumAxes(joystick_), 0, kMaxAxes));
        caps->buttons =
            static_cast<uint32_t>(std::clamp(SDL_JoystickNumButtons(joystick_), 0, kMaxButtons));
        caps->povs = static_cast<uint32_t>(std::clamp(SDL_JoystickNumHats(joystick_), 0, kMaxPovs));
        caps->firmware_revision = SDL_JoystickGetFirmwareVersion(joystick_);
        caps->hardware_revision = SDL_JoystickGetProductVersion(joystick_);
        return kInputOk;
    }
    int32_t GetInstance(DeviceInstance* instance) override {
        if (!instance) return kInputInvalidArg;
        *instance = instance_;
        return kInputOk;
    }
    int AxisCount() override { return std::clamp(SDL_JoystickNumAxes(joystick_), 0, kMaxAxes); }
    int32_t SetAxisRange(int axis, int32_t min, int32_t max) override {
        // Requiring min below max keeps the span in Scale positive, so a range cannot reverse an
        // axis.
        if (axis < 0 || axis >= AxisCount() || min >= max) return kInputInvalidArg;
        // Holds for later reads and events; changes already buffered keep the values of the old
        // range.
        ranges_[axis] = {min, max};
        return kInputOk;
    }
    int32_t GetJoystickId(uint32_t* id) override {
        if (!id) return kInputInvalidArg;
        *id = id_;
        return kInputOk;
    }

  protected:
    int Translate(const SDL_Event& e, Change* out) override {
        // SDL's pad events carry the instance id, not the device index that id_ holds.
        const SDL_JoystickID self = instance_id_;
        switch (e.type) {
            case SDL_JOYAXISMOTION:
                if (e.jaxis.which != self || e.jaxis.axis >= kMaxAxes) return 0;
                out[0] = {kPadOffsetX + 4u * e.jaxis.axis,
                          static_cast<uint32_t>(Scale(e.jaxis.value, ranges_[e.jaxis.axis]))};
                return 1;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                if (e.jbutton.which != self || e.jbutton.button >= kMaxButtons) return 0;
                out[0] = {kPadOffsetButtons + e.jbutton.button, e.jbutton.state ? 0x80u : 0u};
                return 1;
            case SDL_JOYHATMOTION:
                if (e.jhat.which != self || e.jhat.hat >= kMaxPovs) return 0;
                out[0] = {kPadOffsetPovs + 4u * e.jhat.hat, PovFromHat(e.jhat.value)};
                return 1;
            default:
                return 0;
        }
    }

  private:
    struct Range {
        int32_t min, max;
    };
    static int32_t Scale(int raw, Range r) {
        // Computed in 64 bits, since both the span and its product with the raw value can exceed
        // 32 bits.
        int64_t span = static_cast<int64_t>(r.max) - r.min;
        // Shifts -32768..32767 to 0..65535, so both ends of the range are reached exactly. With
        // -1000..1000, raw 0 gives 32768 * 2000 / 65535 = 1000 after truncation, hence 0.
        return static_cast<int32_t>(r.min + (static_cast<int64_t>(raw) + 32768) * span / 65535);
    }
    static uint32_t PovFromHat(uint8_t hat) {
        // Hundredths of a degree, clockwise from up: right is 9000. A centred hat, like one the
        // pad lacks, gives 0xFFFFFFFF, because 0 already means up.
        switch (hat) {
            case SDL_HAT_UP:
                return 0;
            case SDL_HAT_RIGHTUP:
                return 4500;
            case SDL_HAT_RIGHT:
                return 9000;
            case SDL_HAT_RIGHTDOWN:
                return 13500;
            case SDL_HAT_DOWN:
                return 18000;
            case SDL_HAT_LEFTDOWN:
                return 22500;
            case SDL_HAT_LEFT:
                return 27000;
            case SDL_HAT_LEFTUP:
                return 31500;
            default:
                return 0xFFFFFFFFu;
        }
    }

    SDL_Joystick* joystick_;
    DeviceInstance instance_;
    // The SDL device index at the time of creation; it is not updated when other pads come or go.
    uint32_t id_;
    // Kept, so that the event watch asks nothing of SDL while it holds the devices lock.
    SDL_JoystickID instance_id_;
    Range ranges_[kMaxAxes];
};

}  // namespace

// The names are string literals, so the caller must not free them and may keep the pointer.
const char* InputResultName(int32_t result) {
    switch (result) {
        case kInputOk:
            return "DI_OK";
        case kInputFalse:
            return "S_FALSE";
        case kInputFail:
            return "E_FAIL";
        case kInputOutOfMemory:
            return "E_OUTOFMEMORY";
        case kInputInvalidArg:
            return "E_INVALIDARG";
        case kInputAccessDenied:
            return "E_ACCESSDENIED";
        case kInputLost:
            return "DIERR_INPUTLOST";
        case kInputNotAcquired:
            return "DIERR_NOTACQUIRED";
        case kInputUnplugged:
            return "DIERR_UNPLUGGED";
        case kInputDeviceNotRegistered:
            return "DIERR_DEVICENOTREG";
        case kInputAcquired:
            return "DIERR_ACQUIRED";
        case kInputNotBuffered:
            return "DIERR_NOTBUFFERED";
        default:
            return "unknown error";
    }
}

// [SECTION] Start-up, devices, enumeration and desktop settings

bool InputStartup() {
    Shared& s = State();
    // Only the first start does the work; later ones just raise the count and each needs its own
    // InputShutdown.
    if (s.startups++ > 0) return true;
    // Without this hint SDL holds back pad input while the program has no focus, and a background
    // device would see nothing.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        // Takes the count back, so that the next call tries again instead of reporting success.
        --s.startups;
        return false;
    }
    SDL_AddEventWatch(EventWatch, nullptr);
    return true;
}

void InputShutdown() {
    Shared& s = State();
    // A call without a matching start is ignored, and the work is left to the last of several
    // users.
    if (s.startups == 0 || --s.startups > 0) return;
    SDL_DelEventWatch(EventWatch, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    ReleaseAll();
}

std::unique_ptr<InputDevice> CreateKeyboardDevice() {
    return std::make_unique<KeyboardDevice>();
}
std::unique_ptr<InputDevice> CreateMouseDevice() {
    return std::make_unique<MouseDevice>();
}

std::vector<DeviceInstance> EnumeratePads() {
    std::vector<DeviceInstance> pads;
    // Lets SDL notice pads plugged in or removed since the last update before they are counted.
    SDL_JoystickUpdate();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) pads.push_back(DescribePad(i));
    return pads;
}

std::unique_ptr<InputDevice> CreatePadDevice(const InputGuid& instance, int32_t* result) {
    int32_t local;
    if (!result) result = &local;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // The GUID is searched afresh, because the indexes may have changed since EnumeratePads.
        if (!(InstanceGuid(i) == instance)) continue;
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (!joystick) {
            *result = kInputFail;
            return nullptr;
        }
        *result = kInputOk;
        return std::make_unique<PadDevice>(joystick, DescribePad(i), static_cast<uint32_t>(i));
    }
    *result = kInputDeviceNotRegistered;
    return nullptr;
}

DesktopInputSettings ReadDesktopInputSettings() {
    DesktopInputSettings settings;
    auto read = [](const char* name, uint32_t fallback) {
        auto value = RegistryRead("System\\Input", name, nullptr);
        // A value that is absent or not exactly four bytes long gives the fallback.
        if (!value || value->data.size() != 4) return fallback;
        uint32_t v;
        // Copied rather than cast, as the stored bytes need not be aligned for a uint32_t.
        std::memcpy(&v, value->data.data(), 4);
        return v;
    };
    // Values too large are cut to the top of the range and not replaced by the default: a stored 7
    // becomes 3.
    settings.keyboard_delay = std::min<uint32_t>(read("KeyboardDelay", 1), 3);
    settings.keyboard_speed = std::min<uint32_t>(read("KeyboardSpeed", 31), 31);
    settings.swap_buttons = read("SwapMouseButtons", 0) != 0;
    return settings;
}

bool IsWindowForeground(InputWindow window) {
    // Lets a device that was given no window work as if it had the focus.
    if (!window) return true;
    auto& map = State().foreground;
    auto it = map.find(window);
    return it == map.end() || it->second;  // no focus event seen yet: assume it has the focus
}

void SetWindowForeground(InputWindow window, bool foreground) {
    // Takes the same path as a focus event from SDL, so passing false also releases held keys and
    // ends the acquisition of foreground devices on that window.
    FocusChanged(window, foreground);
}

}  // namespace platform
