// Shared fixture of the adventure tests: a clean scene state, scripts written with the
// assembler and run by the script machine with the scene's text and command entry points,
// and stand-ins for the drawing side (scene pictures and the message canvas) that record
// what the scene asks of them. Time is the test's: each Frame passes its own step.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/di_application.h"
#include "foundation/log.h"
#include "platform/text/text.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_mode.h"
#include "shell/adventure/adv_scene.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/message_window.h"
#include "shell/adventure/native_commands.h"
#include "shell/adventure/scene_pictures.h"
#include "shell/input/adv_input.h"
#include "shell/menu/menu_window.h"
#include "shell/script/script_host.h"
#include "shell/script/script_machine.h"
#include "shell/settings/app_settings.h"
#include "tests/support/test_env.h"
#include "tools/scrasm/scr_assembler.h"

// Calls are kept as plain text in the order they come, so a test can compare the sequence or ask
// for a single entry with Called. Beside that only as much state is held as the Has queries need,
// and the public flags let a test make loading fail.
class FakeScene : public ScenePictures {
  public:
    bool SetBackground(const char* name) override {
        calls.push_back(std::string("background ") + (name ? name : "-"));
        // A failed load also takes away the background there was before.
        background = background_loads;
        return background;
    }
    bool HasBackground() const override { return background; }
    void ReleaseBackground() override { background = false; }
    bool LoadIntoBackground(const char* name, int32_t x, int32_t y) override {
        // Unlike the background's name, this one must not be null. The result says whether there
        // is a background to load into.
        calls.push_back("load " + std::string(name) + " " + std::to_string(x) + "," +
                        std::to_string(y));
        return background;
    }
    void FillBackground(uint32_t argb) override { calls.push_back("fill " + Hex(argb)); }
    void SetBackgroundColour(uint32_t argb) override { calls.push_back("colour " + Hex(argb)); }
    BasePlacement GetBasePlacement() const override { return placement; }
    void SetBasePivot(float x, float y) override {
        // Moving the pivot leaves the picture where it is: with x 100 and pivot 0, a new pivot of
        // 50 gives x 150, and the difference stays 100. The position has to be changed first, as
        // it needs the old pivot.
        placement.x += x - placement.originX;
        placement.y += y - placement.originY;
        placement.originX = x;
        placement.originY = y;
    }
    void SetBaseLinearFilter() override { calls.push_back("linear"); }
    void ApplyBaseTransition() override { calls.push_back("apply"); }
    bool SetStandPicture(int32_t slot, const char* name) override {
        calls.push_back("stand " + std::to_string(slot) + " " + (name ? name : "-"));
        // An empty name takes one picture away. Slots are only logged, not modelled, so the one
        // removed is the last by name, not the one of that slot.
        if (!name || !*name) {
            if (!stands.empty()) stands.erase(std::prev(stands.end()));
            return true;
        }
        if (!stand_loads) return false;
        stands.insert(name);
        return true;
    }
    bool HasStand(const char* name) const override { return stands.count(name) != 0; }
    bool HasStands() const override { return !stands.empty(); }
    void ClearStandPictures() override {
        calls.push_back("clear stands");
        stands.clear();
    }
    void PlayStandAnimation(const char* label) override {
        calls.push_back(std::string("anime ") + label);
    }
    void SetFace(const char* name) override {
        // A name that starts with * counts as no face, like null or an empty one, but is still
        // logged as given.
        face = name && *name && *name != '*';
        face_name = face ? name : "";
        calls.push_back(std::string("face ") + (name ? name : "-"));
    }
    bool HasFace() const override { return face; }
    std::string FaceName() const override { return face ? face_name : std::string(); }
    void ComposeAdvScene(int32_t draw) override {
        calls.push_back("compose " + std::to_string(draw));
    }
    void StartSceneFade(uint32_t ms) override {
        calls.push_back("fade " + std::to_string(ms));
        // Counts as a running fade only if it takes time and the scene is not skipping. Nothing in
        // this class lowers the count again, so a test that waits for the fade has to end it
        // itself.
        if (ms > 0 && !Adv().skipping) ++Adv().fadesRunning;
    }
    void WhitenFade() override { calls.push_back("whiten"); }
    bool FlattenScene() override {
        calls.push_back("flatten");
        return true;
    }
    bool BackupScene() override {
        backup = true;
        return true;
    }
    bool RestoreScene() override {
        calls.push_back("restore");
        // The backup is used up even if the restore fails, and the result follows
        // background_loads, not whether a backup existed.
        backup = false;
        return background_loads;
    }
    bool HasSceneBackup() const override { return backup; }
    void Release() override {
        calls.push_back("release");
        background = false;
        face = false;
        stands.clear();
    }

    static std::string Hex(uint32_t v) {
        char b[16];
        // Always eight upper-case digits, so 0xFF is expected as "fill 000000FF".
        std::snprintf(b, sizeof b, "%08X", v);
        return b;
    }
    bool Called(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }

    std::vector<std::string> calls;
    bool background = false;
    bool background_loads = true;
    bool stand_loads = true;
    bool face = false;
    std::string face_name;
    bool backup = false;
    // A multiset, so a picture shown in two slots has to be removed twice.
    std::multiset<std::string> stands;
    BasePlacement placement;
};

// Draw calls are kept twice: draws is the current page and is emptied with the texture, all_draws
// goes on over page changes.
class FakeCanvas : public MessageCanvas {
  public:
    bool EnsureTexture(const MessageMetrics&) override {
        if (texture_fails) return false;
        texture = true;
        return true;
    }
    bool HasTexture() const override { return texture; }
    void ClearTexture() override {
        ++clears;
        draws.clear();
    }
    void DrawWindowText(const MessageDraw& draw, const MessageMetrics&) override {
        draws.push_back(draw);
        all_draws.push_back(draw);
    }
    void DropTextureBackup() override {}
    void RefreshPlanes() override { ++refreshes; }
    void ReleaseBack() override {}
    void Release() override { texture = false; }

    // The texts of the text font drawn on the current page.
    std::vector<std::string> PageTexts() const {
        std::vector<std::string> out;
        for (const MessageDraw& d : draws)
            if (d.font == MessageFont::Text) out.push_back(platform::Cp936ToUtf8(d.text));
        return out;
    }

    bool texture = false;
    bool texture_fails = false;
    int clears = 0;
    int refreshes = 0;
    std::vector<MessageDraw> draws, all_draws;
};

// The machine's calls go to the scene, with a small model of the game-mode stack.
class SceneTestHost : public AdvSceneHost {
  public:
    // The leading :: is needed; without it the method would call itself.
    bool ShowText(const char* text) override { return ::ShowText(text); }
    void EnterAdvMode(const char*, const char*) override { ++threads_started; }
    bool EndScriptThread(const char*, bool explicit_end) override {
        ++threads_ended;
        // True only for an explicit end while the machine still has other threads to show for it.
        return explicit_end && !CScript::Instance().threads().empty();
    }
    bool CallCommand(uint32_t number, ScrArgs args, double dt) override {
        // Noted before the call, so a command that fails is listed as well.
        commands.push_back(number);
        return ::CallCommand(number, args, dt);
    }
    int threads_started = 0, threads_ended = 0;
    std::vector<uint32_t> commands;
};

class AdvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        ResetSettings();
        ResetAdventureState();
        ResetAdvLinks();
        ResetMenuWindows();
        ResetInputBindings();
        CScript::Instance().Reset();
        SetScriptHost(&host_);
        SetScenePictures(&scene_);
        SetMessageCanvas(&canvas_);
        UpdateViewFromSettings();
        Adv().marginTimer = 0;  // the start-up margin fade is tested on its own
        // Scripts find 32 variables, all zero.
        ScriptVariables().words().assign(32, 0);
    }
    void TearDown() override {
        ResetMenuWindows();
        CScript::Instance().Reset();
        SetScriptHost(nullptr);
        SetScenePictures(nullptr);
        SetMessageCanvas(nullptr);
        SetRestartHandler(nullptr);
        ResetAdvLinks();
        ResetAdventureState();
    }

    static std::vector<uint8_t> Assemble(const std::string& source) {
        std::vector<uint8_t> bytes;
        std::string errors;
        // An error in the source fails the test with the assembler's messages but does not stop
        // it; the bytes are returned as they are.
        EXPECT_TRUE(AssembleScr(source, "test.sa", &bytes, &errors)) << errors;
        return bytes;
    }
    // Writes script\<name>.scr and starts it at the label.
    bool Start(const std::string& name, const std::string& source, const char* label = nullptr) {
        // The script goes through a real file, so the machine's own loader is exercised too. The
        // result is that of Load.
        const std::vector<uint8_t> bytes = Assemble(source);
        vorn_test::WriteGameFile("script/" + name + ".scr",
                                 std::string(bytes.begin(), bytes.end()));
        return CScript::Instance().Load(vorn_test::GamePath("script/" + name + ".scr").c_str(),
                                        label);
    }

    // One frame of the scene with this frame's input.
    void Frame(double dt = 0.016, const AdvInputFrame& input = {}) { UpdateAdvWith(dt, input); }
    void Frames(int n, double dt = 0.016) {
        for (int i = 0; i < n; ++i) Frame(dt);
    }
    // A press lasts one frame: the next Frame without input has the flag cleared again.
    static AdvInputFrame Advance() {
        AdvInputFrame f;
        f.advancePressed = true;
        return f;
    }
    static AdvInputFrame Hide() {
        AdvInputFrame f;
        f.hidePressed = true;
        return f;
    }
    static bool ScriptRunning() { return !CScript::Instance().threads().empty(); }
    static bool LogHas(const std::string& line) {
        return vorn_test::ReadLog().find(line) != std::string::npos;
    }
    static std::string Gb(const char* utf8) { return platform::Utf8ToCp936(utf8); }

    SceneTestHost host_;
    FakeScene scene_;
    FakeCanvas canvas_;
};
