// The variable viewer's "variable.txt": every input is parsed into names and comments.
#include <cstdint>

#include "fuzz/replay_main.h"
#include "shell/debug/variable_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const VariableList list = ParseVariableList({data, size});
    if (list.names.size() != list.comments.size()) __builtin_trap();
    return 0;
}
