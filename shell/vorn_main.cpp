// vorn: the game program.
#include "shell/startup.h"
#include "shell/startup_dialog.h"

int main() {
    InstallShellDialogs();
    return VornMain();
}
