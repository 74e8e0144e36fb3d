// The life of the program: start-up in its order, the main loop, and the teardown. The
// notice dialog (after a run that did not end cleanly), the start-up dialog (the display
// settings) and the adventure scene are reached through StartupHooks (shell/startup/wiring.h
// fills them); without the dialogs no notice is shown and the game starts with the stored
// display settings, as if the player had pressed start; without the scene the scripts run
// on the stand-in host.
#pragma once

#include <functional>

struct StartupHooks {
    // The notice dialog: 1 go on, 2 quit. It writes "SafetyQuit" := 0 itself.
    std::function<int()> notice;
    // One start-up form (109 basic, 210 advanced): 1 start, 2 quit, 3 the advanced form,
    // 1246 the basic form. It stores the display settings and prepares the present
    // parameters.
    std::function<int(int form)> startup_form;
    // Connects the adventure scene (start-up step 19, once the device and input exist).
    std::function<void()> install_scene;
};
StartupHooks& GetStartupHooks();

inline constexpr int kNoticeDialog = 144;
inline constexpr int kStartupBasic = 109;
inline constexpr int kStartupAdvanced = 210;

// Runs the start-up dialog forms until the player starts (true) or quits (false).
bool RunStartupDialogs();

// The whole program; returns its exit status (0 in every case, as the platform expects).
int VornMain();
