#include "foundation/di_application.h"

#include <cstring>
#include <string>

#include "foundation_fixture.h"
#include "platform/input/input_feed.h"
#include "platform/input/input_keys.h"
#include "platform/system/registry.h"

namespace {

// A stand-in window handle; the input layer only tracks its focus.
void* const kWindow = reinterpret_cast<void*>(0x1000);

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
    int AttachPad(int axes = 6, int buttons = 16, int hats = 1) {
        int pad = platform::AttachVirtualPad(axes, buttons, hats);
        EXPECT_GE(pad, 0);
        pads.push_back(pad);
        return pad;
    }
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
    const Case cases[] = {
        {0, 31, 0.25, 0.0125}, {3, 0, 1.0, 0.4}, {1, 31, 0.5, 0.0125}, {9, 99, 1.0, 0.0125}};
    for (const Case& c : cases) {
        SetDesktop("KeyboardDelay", c.delay);
        SetDesktop("KeyboardSpeed", c.speed);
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
    EXPECT_EQ(di->mouseState.z, 240);
    EXPECT_EQ(di->wheelGranularity, 120);

    platform::FeedKey(platform::kKeyReturn, false);
    EXPECT_EQ(di->Poll(kDeviceAll), platform::kInputOk);
    EXPECT_EQ(di->keys[platform::kKeyReturn], 0);
    EXPECT_EQ(di->previousKeys[platform::kKeyReturn], 0x80);
    EXPECT_EQ(di->mouseState.x, 0);  // relative: nothing moved since
    EXPECT_EQ(di->previousMouseState.x, 5);
}

TEST_F(DIApplicationTest, SwappedButtonsAreSwappedBeforeTheyAreStored) {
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
    for (const Case& c : {Case{32767, 1000}, Case{-32768, -1000}, Case{0, 0}, Case{16384, 500}}) {
        platform::SetVirtualPadAxis(first, 0, c.raw);
        di->Poll(kDevicePad);
        EXPECT_EQ(di->padState.x, c.scaled) << c.raw;
    }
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
    EXPECT_EQ(platform::EnumeratePads()[1].instance, listed[1].instance);

    ASSERT_EQ(di->SetPadDevice(kWindow, &listed[1].instance, 5), platform::kInputOk);
    EXPECT_EQ(di->padCaps.axes, 2u);
    platform::SetVirtualPadButton(second, 2, true);
    di->Poll(kDevicePad);
    EXPECT_EQ(di->padState.buttons[2], 0x80);

    platform::InputGuid unknown;
    unknown.bytes[0] = 0x42;
    DIApplication_Create(nullptr);
    di = GetDIApplication();
    EXPECT_EQ(di->SetPadDevice(kWindow, &unknown, 5), platform::kInputDeviceNotRegistered);
    EXPECT_NE(vorn_test::ReadLog().find("DIApplication::SetPadDevice: DIERR_DEVICENOTREG\r\n"),
              std::string::npos);
}

TEST_F(DIApplicationTest, NoPadIsNoError) {
    CreateKeyboardAndMouse();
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
    pads.clear();
    EXPECT_EQ(di->Poll(kDeviceAll), platform::kInputUnplugged);
    EXPECT_EQ(di->padState.buttons[0], 0);
    EXPECT_EQ(vorn_test::ReadLog(), log_before);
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
    for (auto& [type, name] : cases) EXPECT_STREQ(DeviceTypeName(type), name) << type;
}

}  // namespace
