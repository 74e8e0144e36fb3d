// Shared fixture of the dialog tests: a clean store, log and game tree, no test steps left
// over, addresses collected instead of opened, and the pictures of the last drawn frame.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/direct_sound.h"
#include "foundation/log.h"
#include "platform/desktop/desktop.h"
#include "platform/system/registry.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "shell/dialogs/option_dialog.h"
#include "shell/dialogs/startup_dialog.h"
#include "shell/settings/app_settings.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(platform::SettingsDirectory());
        vorn_test::ClearGameDir();
        ResetLogState();
        ResetSettings();
        ResetStartupState();
        SetOptionDialogHooks({});
        platform::ui::ClearTestSteps();
        platform::SetAddressOpener([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
    }
    void TearDown() override {
        platform::ui::ClearTestSteps();
        platform::SetAddressOpener({});
        SetOptionDialogHooks({});
        DirectSound_Destroy();
        D3D_DeleteApplication();
    }

    // The drawing system with its adapter checked (capabilities, modes), but no device.
    static void MakeApplication() {
        ASSERT_EQ(D3D_CreateApplication(), 1);
        D3DApp()->CheckAdapter(0, platform::kDevTypeHal);
    }

    static void Steps(std::vector<platform::ui::TestStep> steps) {
        platform::ui::QueueTestSteps(std::move(steps));
    }
    static platform::ui::TestStep Idle() {
        return [](platform::ui::Dialog&) {};
    }
    static platform::ui::TestStep Close(int result = platform::ui::kIdOk) {
        return [result](platform::ui::Dialog& d) { d.End(result); };
    }

    // Puts the pointer over a control as drawn in the last frame.
    static void PointAt(const platform::ui::Dialog& dialog, int id) {
        ASSERT_TRUE(platform::ui::FeedPointerOnto(dialog, id)) << id;
    }

    static vorn_test::Picture LastPicture() {
        const platform::ui::FramePixels& f = platform::ui::LastFrame();
        return vorn_test::Picture{static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height),
                                  f.argb};
    }
    static std::string Golden(const char* name) {
        return std::filesystem::path(__FILE__).parent_path().string() + "/golden/" + name + ".png";
    }
    static std::string Gb(const char* utf8) { return platform::Utf8ToCp936(utf8); }

    std::vector<std::string> opened;
};
