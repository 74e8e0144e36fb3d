/*
 * Drives the input layer with fed keys, mouse events and virtual pads, and checks what
 * DIApplication stores, buffers, returns and logs. The fixture gives each of its tests a newly
 * created global application and a focused window; a test then sets devices, feeds input, calls
 * Poll and compares the current states with the previous ones. Events also take a second path
 * through per-device buffers, which need a size and an acquired device before anything can be
 * read. Desktop settings come from the registry and must be written before the device that uses
 * them is set.
 */
#include "foundation/di_application.h"

#include <cstring>
#include <functional>
#include <string>

#include "foundation_fixture.h"
#include "platform/input/input_feed.h"
#include "platform/input/input_keys.h"
#include "platform/system/registry.h"

namespace {

// A stand-in window handle; the input layer only tracks its focus.
void* const kWindow = reinterpret_cast<void*>(0x1000);

// The window is put in the foreground before the application is made, since foreground-only
// devices cannot be acquired without focus. Tear-down runs the other way: the application goes
// first, then the virtual pads it may be using, then the base fixture.
class DIApplicationTest : public FoundationTest {
  protected:
    void SetUp() override {
        FoundationTest::SetUp();
        platform::SetWindowForeground(kWindow, true);
        ASSERT_EQ(DIApplication_Create(nullptr), platform::kInputOk);
        di = GetDIApplication();
        ASSERT_NE(di, nullptr);
    }
    void TearDown() override {
        DIApplication_Destroy();
        for (int pad : pads) platform::DetachVirtualPad(pad);
        FoundationTest::TearDown();
    }
    void CreateKeyboardAndMouse() {
        ASSERT_EQ(
            di->SetMouseDevice(kWindow, platform::kCoopForeground | platform::kCoopNonExclusive),
            platform::kInputOk);
        ASSERT_EQ(
            di->SetKeyboardDevice(kWindow, platform::kCoopForeground | platform::kCoopNonExclusive),
            platform::kInputOk);
    }
    // Records the id so that TearDown detaches the pad. The check is an EXPECT because gtest's
    // ASSERT macros return without a value and need a void function.
    int AttachPad(int axes = 6, int buttons = 16, int hats = 1) {
        int pad = platform::AttachVirtualPad(axes, buttons, hats);
        EXPECT_GE(pad, 0);
        pads.push_back(pad);
        return pad;
    }
    // Writes a four-byte value under System\Input. The settings take effect when a device is set,
    // so call this before SetKeyboardDevice or SetMouseDevice.
    static void SetDesktop(const char* name, uint32_t value) {
        ASSERT_TRUE(platform::RegistryWrite("System\\Input", name, platform::kRegDword, &value, 4,
                                            nullptr));
    }

    DIApplication* di = nullptr;
    std::vector<int> pads;
};

TEST_F(DIApplicationTest, KeyRepeatTimingFollowsTheDesktopSettings) {
    struct Case {
        uint32_t delay, speed;
        double repeat_delay, interval;
    };
    // The delay is (KeyboardDelay + 1) * 0.25, so 1 gives 0.5. The speed runs from 0, an interval
    // of 0.4, to 31, an interval of 0.0125. Larger settings are held to 3 and 31, as 9 and 99
    // show.
    const Case cases[] = {
        {0, 31, 0.25, 0.0125}, {3, 0, 1.0, 0.4}, {1, 31, 0.5, 0.0125}, {9, 99, 1.0, 0.0125}};
    for (const Case& c : cases) {
        SetDesktop("KeyboardDelay", c.delay);
        SetDesktop("KeyboardSpeed", c.speed);
        // Setting the keyboard again is what picks up the two new values for each case.
        ASSERT_EQ(di->SetKeyboardDevice(kWindow, 6), platform::kInputOk);
        EXPECT_DOUBLE_EQ(di->keyRepeatDelay, c.repeat_delay);
        EXPECT_NEAR(di->keyRepeatInterval, c.interval, 1e-12);
    }
}

TEST_F(DIApplicationTest, PollKeepsTheCurrentAndThePreviousStates) {
    CreateKeyboardAndMouse();
    EXPECT_EQ(di->deviceMask, kDeviceKeyboard | kDeviceMouse);
    platform::FeedKey(platform::kKeyReturn, true);
    platform::FeedMouseButton(0, true);
    platform::FeedMouseMotion(5, -3);
    platform::FeedMouseWheel(2);
    EXPECT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    EXPECT_EQ(di->keys[platform::kKeyReturn], 0x80);
    EXPECT_EQ(di->previousKeys[platform::kKeyReturn], 0);
    EXPECT_EQ(di->mouseState.buttons[0], 0x80);
    EXPECT_EQ(di->mouseState.x, 5);
    EXPECT_EQ(di->mouseState.y, -3);
    // Two wheel steps times the granularity of 120.
    EXPECT_EQ(di->mouseState.z, 240);
    EXPECT_EQ(di->wheelGranularity, 120);

    platform::FeedKey(platform::kKeyReturn, false);
    EXPECT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    EXPECT_EQ(di->keys[platform::kKeyReturn], 0);
    // Poll moves the last current state here before it stores the new one.
    EXPECT_EQ(di->previousKeys[platform::kKeyReturn], 0x80);
    EXPECT_EQ(di->mouseState.x, 0);  // relative: nothing moved since
    EXPECT_EQ(di->previousMouseState.x, 5);
}

TEST_F(DIApplicationTest, APressAndReleaseBetweenTwoPollsReadsAsOnePress) {
    CreateKeyboardAndMouse();
    ASSERT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    // A quick click and a quick tap, both over before the next frame's poll.
    platform::FeedMouseButton(0, true);
    platform::FeedMouseButton(0, false);
    platform::FeedKey(platform::kKeyReturn, true);
    platform::FeedKey(platform::kKeyReturn, false);
    ASSERT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    // The press is kept for one poll although the button is already up, so a click shorter than a
    // frame is not lost; the release appears one poll later.
    EXPECT_EQ(di->mouseState.buttons[0], 0x80);
    EXPECT_EQ(di->previousMouseState.buttons[0], 0);
    EXPECT_EQ(di->keys[platform::kKeyReturn], 0x80);
    EXPECT_EQ(di->previousKeys[platform::kKeyReturn], 0);
    // The next poll sees them released: one press each.
    ASSERT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    EXPECT_EQ(di->mouseState.buttons[0], 0);
    EXPECT_EQ(di->keys[platform::kKeyReturn], 0);
    // A button still held stays down; one released before a poll and pressed again is
    // down in that poll.
    platform::FeedMouseButton(1, true);
    ASSERT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    platform::FeedMouseButton(1, false);
    platform::FeedMouseButton(1, true);
    ASSERT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    // Release and new press fall between two polls, so the button reads as down throughout and the
    // gap is not visible in the states.
    EXPECT_EQ(di->mouseState.buttons[1], 0x80);
    platform::FeedMouseButton(1, false);
    ASSERT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    EXPECT_EQ(di->mouseState.buttons[1], 0);
}

TEST_F(DIApplicationTest, SwappedButtonsAreSwappedBeforeTheyAreStored) {
    // Written before the mouse is set. From then on physical button 0 is stored in slot 1, so code
    // reading mouseState needs no swap of its own.
    SetDesktop("SwapMouseButtons", 1);
    CreateKeyboardAndMouse();
    EXPECT_EQ(di->swapButtons, 1);
    platform::FeedMouseButton(0, true);
    di->Poll(kDeviceMouse);
    EXPECT_EQ(di->mouseState.buttons[0], 0);
    EXPECT_EQ(di->mouseState.buttons[1], 0x80);
}

TEST_F(DIApplicationTest, InTheBackgroundEveryStateReadsAsReleasedWithoutALogLine) {
    CreateKeyboardAndMouse();
    int pad = AttachPad();
    ASSERT_EQ(
        di->SetPadDevice(kWindow, nullptr, platform::kCoopForeground | platform::kCoopExclusive),
        platform::kInputOk);
    platform::FeedKey(platform::kKeySpace, true);
    platform::FeedMouseButton(1, true);
    platform::SetVirtualPadButton(pad, 3, true);
    ASSERT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    ASSERT_EQ(di->keys[platform::kKeySpace], 0x80);
    ASSERT_EQ(di->padState.buttons[3], 0x80);

    const std::string log_before = vorn_test::ReadLog();
    platform::FeedFocus(kWindow, false);
    // Poll reports the refusal but still shifts and clears the states: the current ones become 0
    // and the previous ones keep 0x80, so readers see a normal release and no key stays stuck.
    EXPECT_EQ(di->Poll(kDeviceAll), platform::kInputAccessDenied);
    EXPECT_EQ(di->keys[platform::kKeySpace], 0);
    EXPECT_EQ(di->mouseState.buttons[1], 0);
    EXPECT_EQ(di->padState.buttons[3], 0);
    EXPECT_EQ(di->previousKeys[platform::kKeySpace], 0x80);
    EXPECT_EQ(di->previousPadState.buttons[3], 0x80);
    EXPECT_EQ(vorn_test::ReadLog(), log_before);

    platform::FeedFocus(kWindow, true);
    platform::FeedKey(platform::kKeySpace, true);
    EXPECT_EQ(di->Poll(kDeviceAll), platform::kInputOk);  // re-acquired by the poll
    EXPECT_EQ(di->keys[platform::kKeySpace], 0x80);
}

TEST_F(DIApplicationTest, ThePadWithTheLowestIdIsChosenAndReported) {
    // The two pads differ in axes, buttons and hats, so padCaps tells which one was opened.
    int first = AttachPad(6, 16, 1);
    AttachPad(4, 8, 0);
    ASSERT_EQ(di->SetPadDevice(kWindow, nullptr, 5), platform::kInputOk);
    ASSERT_NE(di->padDevice, nullptr);
    EXPECT_EQ(di->deviceMask, kDevicePad);
    EXPECT_EQ(di->padCaps.axes, 6u);
    EXPECT_EQ(di->padCaps.buttons, 16u);
    EXPECT_EQ(di->padRangeMin, -1000);
    EXPECT_EQ(di->padRangeMax, 1000);
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(
        log.find("Device Type: game pad (0x15, sub:0x00)\r\nAxes: 6\r\nButtons: 16\r\nPOVs: 1\r\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Device Name: "), std::string::npos);

    struct Case {
        int raw;
        int32_t scaled;
    };
    // The raw 16-bit range is mapped onto -1000 to 1000 with both ends reached exactly; half
    // deflection, 16384, gives 500.
    for (const Case& c : {Case{32767, 1000}, Case{-32768, -1000}, Case{0, 0}, Case{16384, 500}}) {
        platform::SetVirtualPadAxis(first, 0, c.raw);
        di->Poll(kDevicePad);
        EXPECT_EQ(di->padState.x, c.scaled) << c.raw;
    }
    // Hat bits 1 and 2 together mean up and right, given as 4500, in hundredths of a degree
    // clockwise from up. The pad has a single hat, so povs[1] holds 0xFFFFFFFF, the value for no
    // direction.
    platform::SetVirtualPadHat(first, 0, 1 | 2);
    di->Poll(kDevicePad);
    EXPECT_EQ(di->padState.povs[0], 4500u);
    EXPECT_EQ(di->padState.povs[1], 0xFFFFFFFFu);
}

TEST_F(DIApplicationTest, APadIsFoundByItsStableInstanceGuid) {
    AttachPad(6, 16, 1);
    int second = AttachPad(2, 4, 0);
    const auto listed = platform::EnumeratePads();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed[0].instance == listed[1].instance);  // same model, told apart
    // A second enumeration gives the same GUID, so one kept from an earlier listing still finds
    // the pad.
    EXPECT_EQ(platform::EnumeratePads()[1].instance, listed[1].instance);

    ASSERT_EQ(di->SetPadDevice(kWindow, &listed[1].instance, 5), platform::kInputOk);
    EXPECT_EQ(di->padCaps.axes, 2u);
    platform::SetVirtualPadButton(second, 2, true);
    di->Poll(kDevicePad);
    EXPECT_EQ(di->padState.buttons[2], 0x80);

    platform::InputGuid unknown;
    unknown.bytes[0] = 0x42;
    // Starts over with a new application; the old pointer in di must not be used after this, hence
    // the fetch on the next line.
    DIApplication_Create(nullptr);
    di = GetDIApplication();
    EXPECT_EQ(di->SetPadDevice(kWindow, &unknown, 5), platform::kInputDeviceNotRegistered);
    EXPECT_NE(vorn_test::ReadLog().find("DIApplication::SetPadDevice: DIERR_DEVICENOTREG\r\n"),
              std::string::npos);
}

TEST_F(DIApplicationTest, NoPadIsNoError) {
    CreateKeyboardAndMouse();
    // With no pad attached, a null GUID counts as success and leaves padDevice null, whereas an
    // unknown GUID is an error. Callers have to look at padDevice; SetPadRange fails without one.
    EXPECT_EQ(di->SetPadDevice(kWindow, nullptr, 5), platform::kInputOk);
    EXPECT_EQ(di->padDevice, nullptr);
    EXPECT_NE(vorn_test::ReadLog().find("no devices.\r\n"), std::string::npos);
    EXPECT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    EXPECT_EQ(di->SetPadRange(-10, 10), platform::kInputFail);
}

TEST_F(DIApplicationTest, ARefusedRangeKeepsTheOldOne) {
    int pad = AttachPad();
    ASSERT_EQ(di->SetPadDevice(kWindow, nullptr, 5), platform::kInputOk);
    EXPECT_EQ(di->SetPadRange(-100, 100), platform::kInputOk);
    // An empty range is refused and the stored limits stay as they were; the axis read below,
    // 32767 giving 100, shows that the device kept the old range too.
    EXPECT_EQ(di->SetPadRange(50, 50), platform::kInputInvalidArg);
    EXPECT_EQ(di->padRangeMin, -100);
    EXPECT_EQ(di->padRangeMax, 100);
    EXPECT_NE(vorn_test::ReadLog().find("DIApplication::SetPadRange: E_INVALIDARG\r\n"),
              std::string::npos);
    platform::SetVirtualPadAxis(pad, 1, 32767);
    di->Poll(kDevicePad);
    EXPECT_EQ(di->padState.y, 100);
}

TEST_F(DIApplicationTest, AnUnpluggedPadReadsAsReleasedWithoutALogLine) {
    int pad = AttachPad();
    ASSERT_EQ(di->SetPadDevice(kWindow, nullptr, 5), platform::kInputOk);
    platform::SetVirtualPadButton(pad, 0, true);
    di->Poll(kDevicePad);
    ASSERT_EQ(di->padState.buttons[0], 0x80);
    const std::string log_before = vorn_test::ReadLog();
    platform::DetachVirtualPad(pad);
    // The pad is already gone, so TearDown must not detach it a second time.
    pads.clear();
    EXPECT_EQ(di->Poll(kDeviceAll), platform::kInputUnplugged);
    EXPECT_EQ(di->padState.buttons[0], 0);
    EXPECT_EQ(vorn_test::ReadLog(), log_before);
}

TEST_F(DIApplicationTest, SelectDeviceTakesTheExistingDevicesInOrder) {
    ASSERT_EQ(di->SetKeyboardDevice(kWindow, 6), platform::kInputOk);
    AttachPad();
    ASSERT_EQ(di->SetPadDevice(kWindow, nullptr, 5), platform::kInputOk);
    uint32_t mask = kDeviceAll;
    // The mask is both input and output: a call returns the first device in it that exists and
    // clears its bit. Keyboard goes first, then pad; the mouse is passed over, and the third call
    // returns 0.
    EXPECT_EQ(di->SelectDevice(&mask), kDeviceKeyboard);
    EXPECT_EQ(di->SelectDevice(&mask), kDevicePad);
    EXPECT_EQ(di->SelectDevice(&mask), 0u);
    EXPECT_EQ(mask, kDeviceMouse);  // no mouse: its bit stays
    mask = kDeviceMouse;
    EXPECT_EQ(di->SelectDevice(&mask), 0u);
}

// Keyboard events in a buffer of 3 (the mouse has none): what each read answers.
TEST_F(DIApplicationTest, BufferedKeysAreTimedAndInOrder) {
    CreateKeyboardAndMouse();
    ASSERT_EQ(di->SetBufferSize(kDeviceKeyboard, 3), platform::kInputOk);
    uint32_t size = 0;
    EXPECT_EQ(di->GetBufferSize(kDeviceKeyboard, &size), platform::kInputOk);
    EXPECT_EQ(size, 3u);
    // Resizing left the keyboard unacquired: the first count reacquires it.
    uint32_t count = 99;
    // The failing call still writes the count, 99 becoming 0, and leaves the device acquired,
    // which the keys fed next depend on.
    EXPECT_EQ(di->GetBufferedCount(kDeviceKeyboard, &count), platform::kInputNotAcquired);
    EXPECT_EQ(count, 0u);
    platform::FeedKey(platform::kKeyZ, true);
    platform::FeedKey(platform::kKeyZ, false);
    platform::FeedKey(platform::kKeyA, true);
    EXPECT_EQ(di->GetBufferedCount(kDeviceAll, &count), platform::kInputOk);
    EXPECT_EQ(count, 3u);

    platform::DeviceEvent first;
    uint32_t taken = 0;
    // Peeking leaves the event in the buffer, so the full read below returns it again with the
    // same sequence number.
    EXPECT_EQ(di->GetBufferedData(kDeviceKeyboard, &first, platform::kDataPeek, &taken),
              platform::kInputOk);
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(first.offset, platform::kKeyZ);
    EXPECT_EQ(first.data, 0x80u);
    platform::FeedKey(platform::kKeyA, false);  // a fourth: no room
    platform::DeviceEvent events[8];
    count = 8;
    // count goes in as the room in the array and comes out as the number taken. Even with the
    // overflow result the three oldest events are delivered; the fourth is lost, and the next read
    // returns kInputOk.
    EXPECT_EQ(di->GetBufferedDatas(kDeviceKeyboard, events, &count, 0),
              platform::kInputBufferOverflow);
    ASSERT_EQ(count, 3u);
    const std::pair<uint32_t, uint32_t> expected[] = {
        {platform::kKeyZ, 0x80}, {platform::kKeyZ, 0}, {platform::kKeyA, 0x80}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].offset, expected[i].first) << i;
        EXPECT_EQ(events[i].data, expected[i].second) << i;
        if (i == 0) continue;
        // Sequence numbers rise strictly here and give the order; timestamps may be equal for
        // events close together.
        EXPECT_GT(events[i].sequence, events[i - 1].sequence);
        EXPECT_GE(events[i].timestamp, events[i - 1].timestamp);
    }
    EXPECT_EQ(events[0].sequence, first.sequence);
    count = 8;
    EXPECT_EQ(di->GetBufferedDatas(kDeviceKeyboard, events, &count, 0), platform::kInputOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(di->GetBufferedData(kDeviceKeyboard, &first, 0, &taken), platform::kInputOk);
    EXPECT_EQ(taken, 0u);
    // A held key repeating is no new event.
    platform::FeedKey(platform::kKeyA, true, /*repeat=*/true);
    EXPECT_EQ(di->GetBufferedCount(kDeviceKeyboard, &count), platform::kInputOk);
    EXPECT_EQ(count, 0u);
}

TEST_F(DIApplicationTest, BufferedReadsFailAndLogWithoutADeviceOrABuffer) {
    ASSERT_EQ(di->SetKeyboardDevice(kWindow, 6), platform::kInputOk);
    struct Case {
        const char* what;
        std::function<int32_t(uint32_t*)> call;
        int32_t result;
        const char* line;
    };
    // Declared before the table because the lambdas capture it by reference.
    platform::DeviceEvent events[2];
    // Only a keyboard without a buffer exists here, so the entries lack either the device or the
    // buffer. The entry without an array gets kInputInvalidArg, not kInputNotBuffered: the null
    // array is noticed before the absent buffer.
    const Case cases[] = {
        {"size of no device", [&](uint32_t*) { return di->SetBufferSize(kDeviceMouse, 4); },
         platform::kInputFail, "DIApplication::SetBufferSize: E_FAIL"},
        {"buffer size of no device", [&](uint32_t* n) { return di->GetBufferSize(kDevicePad, n); },
         platform::kInputFail, "DIApplication::GetBufferSize: E_FAIL"},
        {"count without a buffer",
         [&](uint32_t* n) { return di->GetBufferedCount(kDeviceKeyboard, n); },
         platform::kInputNotBuffered, "DIApplication::GetBufferedCount: DIERR_NOTBUFFERED"},
        {"one without a buffer",
         [&](uint32_t* n) { return di->GetBufferedData(kDeviceKeyboard, events, 0, n); },
         platform::kInputNotBuffered, "DIApplication::GetBufferedData: DIERR_NOTBUFFERED"},
        {"several without an array",
         [&](uint32_t* n) { return di->GetBufferedDatas(kDeviceKeyboard, nullptr, n, 0); },
         platform::kInputInvalidArg, "DIApplication::GetBufferedDatas: E_INVALIDARG"},
        {"clearing no buffer", [&](uint32_t*) { return di->ClearBuffer(kDeviceKeyboard); },
         platform::kInputNotBuffered, "DIApplication::ClearBuffer: DIERR_NOTBUFFERED"},
    };
    for (const Case& c : cases) {
        uint32_t count = 5;
        EXPECT_EQ(c.call(&count), c.result) << c.what;
        // A failing call may leave the count alone or zero it; it must not write another number.
        EXPECT_TRUE(count == 5 || count == 0) << c.what;
        EXPECT_NE(vorn_test::ReadLog().find(std::string(c.line) + "\r\n"), std::string::npos)
            << c.what;
    }
}

TEST_F(DIApplicationTest, ClearingALostDeviceReacquiresItAndSucceeds) {
    CreateKeyboardAndMouse();
    ASSERT_EQ(di->SetBufferSize(kDeviceKeyboard | kDeviceMouse, 16), platform::kInputOk);
    // Setting the buffer size leaves the devices unacquired, so they are acquired before events
    // are fed.
    ASSERT_EQ(di->SetAcquire(kDeviceAll, true), platform::kInputOk);
    platform::FeedKey(platform::kKeyX, true);
    platform::FeedMouseMotion(3, -4);
    uint32_t count = 0;
    EXPECT_EQ(di->GetBufferedCount(kDeviceMouse, &count), platform::kInputOk);
    EXPECT_EQ(count, 2u);  // x and y of one motion
    platform::DeviceEvent motion[2];
    EXPECT_EQ(di->GetBufferedDatas(kDeviceMouse, motion, &count, platform::kDataPeek),
              platform::kInputOk);
    EXPECT_EQ(motion[0].offset, platform::kMouseOffsetX);
    EXPECT_EQ(static_cast<int32_t>(motion[1].data), -4);
    // One motion makes an event per axis, and both carry the same sequence number.
    EXPECT_EQ(motion[0].sequence, motion[1].sequence);

    platform::FeedFocus(kWindow, false);  // away and back: the devices lost their acquisition
    platform::FeedFocus(kWindow, true);
    // GetBufferedCount answers kInputNotAcquired when it finds the device unacquired after a
    // resize; ClearBuffer reacquires and returns kInputOk. The key release counted below shows
    // that the keyboard is buffering again.
    EXPECT_EQ(di->ClearBuffer(kDeviceAll), platform::kInputOk);
    EXPECT_EQ(di->GetBufferedCount(kDeviceKeyboard, &count), platform::kInputOk);
    EXPECT_EQ(count, 0u);
    platform::FeedKey(platform::kKeyX, false);
    EXPECT_EQ(di->GetBufferedCount(kDeviceKeyboard, &count), platform::kInputOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(di->ClearBuffer(kDeviceKeyboard), platform::kInputOk);
    EXPECT_EQ(di->GetBufferedCount(kDeviceKeyboard, &count), platform::kInputOk);
    EXPECT_EQ(count, 0u);
}

// A pad with more axes, buttons and hats than the states hold: the extra ones are left out.
TEST_F(DIApplicationTest, BufferedPadEventsKeepToTheStateRecord) {
    int pad = AttachPad(10, 140, 5);
    ASSERT_EQ(di->SetPadDevice(kWindow, nullptr, 5), platform::kInputOk);
    EXPECT_EQ(di->padCaps.axes, 8u);
    EXPECT_EQ(di->padCaps.buttons, 128u);
    EXPECT_EQ(di->padCaps.povs, 4u);
    ASSERT_EQ(di->SetBufferSize(kDevicePad, 32), platform::kInputOk);
    ASSERT_EQ(di->SetAcquire(kDevicePad, true), platform::kInputOk);
    // Axes, buttons and hats are each fed once inside the limits and once beyond: axis 9 of 8,
    // button 130 of 128, hat 4 of 4, counted from 0. Only the inner three may reach the buffer.
    platform::SetVirtualPadAxis(pad, 1, 32767);
    platform::SetVirtualPadAxis(pad, 9, 32767);
    platform::SetVirtualPadButton(pad, 4, true);
    platform::SetVirtualPadButton(pad, 130, true);
    platform::SetVirtualPadHat(pad, 0, 4);
    platform::SetVirtualPadHat(pad, 4, 4);
    di->Poll(kDevicePad);
    EXPECT_EQ(di->padState.buttons[4], 0x80);
    platform::DeviceEvent events[32];
    uint32_t count = 32;
    ASSERT_EQ(di->GetBufferedDatas(kDevicePad, events, &count, 0), platform::kInputOk);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (uint32_t i = 0; i < count; ++i) got.push_back({events[i].offset, events[i].data});
    // Offsets are bytes in the pad state: axis 1 lies 4 after X as axes take four bytes, button 4
    // lies 4 after the first as buttons take one. Hat value 4 is down, 18000.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {platform::kPadOffsetX + 4, 1000},
        {platform::kPadOffsetButtons + 4, 0x80},
        {platform::kPadOffsetPovs, 18000}};
    EXPECT_EQ(got, expected);
}

TEST_F(DIApplicationTest, NewlyPressedHoldsForOnePollOnly) {
    CreateKeyboardAndMouse();
    int pad = AttachPad();
    ASSERT_EQ(di->SetPadDevice(kWindow, nullptr, 5), platform::kInputOk);
    platform::FeedKey(platform::kKeyZ, true);
    platform::SetVirtualPadButton(pad, 2, true);
    di->Poll(kDeviceAll);
    // True when the key is down now and was up in the previous poll; the second poll moves 0x80
    // into the previous state, so a held key stops counting while keys still reads 0x80.
    EXPECT_TRUE(di->IsKeyNewlyPressed(platform::kKeyZ));
    EXPECT_TRUE(di->IsPadButtonNewlyPressed(2));
    di->Poll(kDeviceAll);
    EXPECT_FALSE(di->IsKeyNewlyPressed(platform::kKeyZ));
    EXPECT_FALSE(di->IsPadButtonNewlyPressed(2));
    EXPECT_EQ(di->keys[platform::kKeyZ], 0x80);
    // Indexes outside the 256 keys, and below outside the 128 buttons, answer false.
    for (int outside : {-1, 256, 1000}) EXPECT_FALSE(di->IsKeyNewlyPressed(outside)) << outside;
    for (int outside : {-1, 128}) EXPECT_FALSE(di->IsPadButtonNewlyPressed(outside)) << outside;

    platform::SetVirtualPadAxis(pad, 0, -32768);
    di->Poll(kDevicePad);
    platform::PadState state;
    di->CopyPadState(&state);
    EXPECT_EQ(state.x, -1000);
    EXPECT_EQ(state.buttons[2], 0x80);
    int32_t min = 0, max = 0;
    // Either output pointer may be null when only one limit is wanted.
    di->GetPadRange(&min, nullptr);
    di->GetPadRange(nullptr, &max);
    EXPECT_EQ(min, -1000);
    EXPECT_EQ(max, 1000);
}

TEST_F(DIApplicationTest, SettingAPadReleasesThePreviousOneFirst) {
    int first = AttachPad(6, 16, 1);
    AttachPad(2, 4, 0);
    const auto listed = platform::EnumeratePads();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].instance_name, listed[0].instance_name + " (2)");
    ASSERT_EQ(di->SetPadDevice(kWindow, &listed[0].instance, 5), platform::kInputOk);
    platform::SetVirtualPadButton(first, 1, true);
    di->Poll(kDevicePad);
    ASSERT_EQ(di->padState.buttons[1], 0x80);

    ASSERT_EQ(di->SetPadDevice(kWindow, &listed[1].instance, 5), platform::kInputOk);
    EXPECT_EQ(di->padCaps.buttons, 4u);
    EXPECT_EQ(di->padState.buttons[1], 0);  // the old pad's state went with it
    platform::InputGuid unknown;
    unknown.bytes[3] = 7;
    // The current pad is released even though the GUID matches nothing, so a failed call leaves no
    // pad at all and clears its mask bit; the earlier pad does not come back.
    EXPECT_EQ(di->SetPadDevice(kWindow, &unknown, 5), platform::kInputDeviceNotRegistered);
    EXPECT_EQ(di->padDevice, nullptr);
    EXPECT_EQ(di->deviceMask & kDevicePad, 0u);
}

TEST(DeviceTypeNameTest, NamesOfTheTypeBytes) {
    const std::pair<uint32_t, const char*> cases[] = {
        {18, "mouse"},          {19, "keyboard"},
        {20, "joystick"},       {21, "game pad"},
        {22, "steering type"},  {23, "for Flight Simulator"},
        {24, "for 1st person"}, {25, "unknown"},
        {26, "screen pointer"}, {27, "remote control device"},
        {28, "supplemental"},   {0, "unknown"},
        {255, "unknown"},
    };
    // Codes outside 18 to 28, here 0 and 255, give the same "unknown" as code 25.
    for (auto& [type, name] : cases) EXPECT_STREQ(DeviceTypeName(type), name) << type;
}

}  // namespace
