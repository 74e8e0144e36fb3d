// gripmap: binds keys and pad buttons to the battle's eight actions.
#include "foundation/di_application.h"
#include "foundation/log.h"
#include "gripmap/key_binding_dialog.h"
#include "gripmap/test_switches.h"
#include "platform/system/fs.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

// The program entry: no log (gripmap sits beside vorn and must not touch its log file), the
// input object for the dialog's whole life, the dialog, and the input object destroyed
// however the dialog ended.
int GripmapMain() {
    SetLogEnabled(0);
    // Nobody could see the dialog, which would wait until it is killed.
    if (!platform::VideoHasDisplay()) {
        platform::UserMessage(
            "gripmap: no display was found (DISPLAY and WAYLAND_DISPLAY are not set). Start "
            "gripmap in a desktop session.\n");
        return 1;
    }
    DIApplication_Create(nullptr);  // without it the dialog still opens, binding nothing
    int status = 1;
    if (StartGripmapTestRun()) {
        RunKeyBindingDialog();
        status = 0;
    }
    EndGripmapTestRun();
    DIApplication_Destroy();
    return status;
}

int main(int, char** argv) {
    platform::SetProgramArgument0(argv[0]);
    return GripmapMain();
}
