// vorn: the game program.
#include "platform/system/fs.h"
#include "shell/startup/startup.h"
#include "shell/startup/wiring.h"

int main(int, char** argv) {
    // The second way to the program folder, when /proc/self/exe cannot be read.
    platform::SetProgramArgument0(argv[0]);
    InstallShellRooms();
    return VornMain();
}
