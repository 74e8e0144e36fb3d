// vorn: the game program.
#include "shell/startup/startup.h"
#include "shell/startup/wiring.h"

int main() {
    InstallShellRooms();
    return VornMain();
}
