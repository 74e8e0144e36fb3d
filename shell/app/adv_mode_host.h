// The game-mode side of starting and ending script threads, and the adventure mode's frame
// for a program without the adventure scene: scripts run, but nothing of the scene is drawn
// and their texts are logged as not shown. The adventure scene takes over both when it is
// linked in, and keeps the mode rules: a thread that starts pushes the current mode and sets
// the adventure mode, every thread end pops one, and the end of the last thread ends the
// program.
#pragma once

#include <functional>

#include "shell/script/script_host.h"

class AdvModeHost : public ScriptHost {
  public:
    void EnterAdvMode(const char* file, const char* label) override;
    bool EndScriptThread(const char* file, bool explicit_end) override;
};

// Called when the last script thread has ended (the main window is destroyed, which ends the
// program).
void SetLastThreadEndedHandler(std::function<void()> handler);

// Installs the host and the adventure mode's frame (the script machine without a scene);
// logs that the scene is not available.
void InstallAdvModeWithoutScene();
