// The controller opcodes: values, variables and arithmetic, maths, branches, loops, labels,
// calls, timers and waits, and the commands on the machine's own state (end, end condition,
// restart, once-per-pass). The opcodes that act on the unit and the battle have their own
// dispatch (controller_unit_opcodes.h), reached from here.
#pragma once

#include <cstdint>

#include "battle/units/controller.h"

class ControllerOpcodes {
  public:
    // Runs command `index` of the frame; false when it ended the controller.
    static bool Execute(CONTROLLER& controller, ControllerFrame& frame, int32_t index,
                        const ControllerCommand& command);
};
