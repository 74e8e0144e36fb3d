// gripmap: binds keys and pad buttons to the battle's eight actions.
#include "foundation/log.h"

int main() {
    LogPrintf("gripmap: the binding dialog is not available in this build.");
    return 0;
}
