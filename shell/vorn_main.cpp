// vorn: the game program.
#include "foundation/log.h"
#include "foundation/resource_paths.h"

int main() {
    LogPrintf("Product: %s %d.%02d", "vorn", 0, 1);
    LogPrintf("Path: %s", GetProgramDirectory());
    return 0;
}
