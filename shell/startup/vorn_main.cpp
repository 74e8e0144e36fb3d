// vorn: the game program.
#include "shell/dialogs/startup_dialog.h"
#include "shell/startup/startup.h"

int main() {
    InstallShellDialogs();
    return VornMain();
}
