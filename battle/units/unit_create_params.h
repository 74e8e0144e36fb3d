// What a unit's constructor receives from its factory: the race, the scale, where it starts
// and the motion its skin starts with. The factories fill it from a spawn request or their
// own arguments and drop it after the construction, whatever its result.
#pragma once

#include <limits>

#include "battle/units/named_id.h"
#include "battle/units/skin.h"
#include "platform/math/math.h"

struct RaceRecord;

struct UnitCreateParams {
    static constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

    const RaceRecord* race = nullptr;  // never null when a constructor runs
    float scale = kUnset;              // NaN: the race's default scale
    // The exact start point in the field; all NaN when the unit is stood on the ground.
    platform::Vec3 position{kUnset, kUnset, kUnset};
    // (x, 0, z) on the board when the unit is stood on the ground; all NaN otherwise.
    platform::Vec3 groundPoint{kUnset, kUnset, kUnset};
    NamedId startMotion{kNamedIdStand, -1};
    SkinMotionParams motionParams = kDefaultMotionParams;
    // Items only: thrown out when created, the throw's direction and spread (radians) and
    // its strength.
    bool itemScatter = false;
    float itemAngle = 0;
    float itemSpread = 6.2831855f;
    float itemSpeed = 0;
};
