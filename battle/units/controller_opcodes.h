// The controller opcodes: values, variables and arithmetic, maths, branches, loops, labels,
// calls, timers and waits, and the commands on the machine's own state (end, end condition,
// restart, once-per-pass). The opcodes that act on the unit and the battle have their own
// dispatch (controller_unit_opcodes.h), reached from here.
#pragma once

#include <cstdint>

#include "battle/units/controller.h"

class ControllerOpcodes {
  public:
    // The body of the opcode (null: a command with nothing to run, which has no references
    // to report either).
    static ControllerHandler HandlerFor(int32_t opcode, bool has_references);

  private:
    // The bodies on the machine's own state (they reach its private members).
    static bool RunMachine(CONTROLLER& controller, ControllerFrame& frame, int32_t index,
                           const ControllerCommand& command);
};
