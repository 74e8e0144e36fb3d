// gripmap: binds keys and pad buttons to the battle's eight actions.
#include "foundation/di_application.h"
#include "foundation/log.h"
#include "gripmap/key_binding_dialog.h"
#include "gripmap/test_switches.h"

// The program entry: no log (gripmap sits beside vorn and must not touch its log file), the
// input object for the dialog's whole life, the dialog, and the input object destroyed
// however the dialog ended.
int GripmapMain() {
    SetLogEnabled(0);
    DIApplication_Create(nullptr);  // without it the dialog still opens, binding nothing
    StartGripmapTestRun();
    RunKeyBindingDialog();
    EndGripmapTestRun();
    DIApplication_Destroy();
    return 0;
}

int main() {
    return GripmapMain();
}
