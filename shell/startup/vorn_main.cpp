// vorn: the game program.
#include "shell/startup/startup.h"
#include "shell/dialogs/startup_dialog.h"

int main() {
    InstallShellDialogs();
    return VornMain();
}
