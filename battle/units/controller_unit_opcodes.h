// The controller opcodes that act on the unit, on other units and on the battle: unit and
// battle state, positions in the frames of RelativePoint, motions and sounds, spawns of
// effect units, attacks and units, motion commands, and the replacement of an enemy.
// Everything they change goes through the controller's ControllerHost.
#pragma once

#include <cstdint>

#include "battle/units/controller.h"

class ControllerUnitOpcodes {
  public:
    // Whether `opcode` is one of these.
    static bool Handles(int32_t opcode);
    // Runs command `index` of the frame; false when it ended the controller (180).
    static bool Execute(CONTROLLER& controller, ControllerFrame& frame, int32_t index,
                        QccArgumentList& arguments);
};
