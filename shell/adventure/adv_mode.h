// Game mode 1 in the running program: starting and ending scripts with the game-mode
// stack, the reset of the whole adventure engine, the frame's update and draw, the window
// messages of the mode, and the scene's objects on the drawing device.
#pragma once

#include <cstdint>

#include "platform/window/window_messages.h"
#include "shell/script/script_host.h"

// Starts a script (null file: the top thread's) at the label; false when it cannot be
// loaded or there is no thread to take the file from.
bool StartScript(const char* file, const char* label, int32_t start_value = 0);
void EnterAdvMode(const char* file, const char* label);
bool EndScriptThread(const char* file, bool explicit_end);
void ResetAdv();

void UpdateAdv(double dt);
void DrawAdv();
// 0 when the message was handled, 1 to let the window procedure go on.
intptr_t HandleAdvKey(platform::Window* window, uint32_t message, uintptr_t wparam,
                      intptr_t lparam);
// The menus' share of the window messages (always 0: the procedure goes on).
intptr_t MenuWindowsWndHook(platform::Window* window, uint32_t message, uintptr_t wparam,
                            intptr_t lparam);

// The script machine's entry points of the scene.
class AdvSceneHost : public ScriptHost {
  public:
    bool ShowText(const char* text) override;
    void EnterAdvMode(const char* file, const char* label) override;
    bool EndScriptThread(const char* file, bool explicit_end) override;
    bool CallCommand(uint32_t number, ScrArgs args, double time_step) override;
    // A label found by name (a jump, a branch, a script start) empties the speaker name and
    // refreshes the variable viewer.
    bool RefreshVariableViewer(const char* label, int32_t position) override;
};

// The scene's own objects: the script host, the scene pictures, the message window and the
// menus' graphics on the drawing device, and the voices' view of the scene. The start-up
// connects the rest (shell/startup/wiring.h).
void InstallAdvSceneObjects();
// Start-up's share of the menus: the skin "frame.png" and the bold menu font.
void LoadMenuSkinAndFont();
