// BlobShadow: a unit's soft round ground shadow. A probe (CollisionWalker) follows the unit
// over the collision mesh before the field is drawn; in the battle's shadow pass the shadow
// projects a decal onto the faces under the probe, as wide as the race's shadow size scaled
// with the unit and its skin, and fades out near the stage's edges. The shadow pass blends
// with zero and the inverse source colour, so a brighter grey is a darker shadow.
#pragma once

#include <cstdint>
#include <limits>

#include "battle/stage/collision_mesh.h"
#include "battle/units/unit_attachments.h"

struct BATTLESYSTEM;

class BlobShadow : public UnitAttachment {
  public:
    // The probe under the unit from its race and scale; the lift is the battle field's second
    // shadow value. `show` schedules it at once.
    BlobShadow(BATTLESYSTEM* owner, UNIT* unit, bool show);

    // Phases 3 (before the field, priority -100) and 4 (shadow, priority 80000).
    void OnScheduled(bool on) override;
    // Moves the probe under the unit (placed directly under it where the move fails).
    bool OnPreField() override;
    // The decal, for an active or dying unit whose draw group is on.
    bool OnShadow(int32_t pass) override;

    CollisionWalker walker;
    float shadowRadius = 1;
    float lastX = std::numeric_limits<float>::quiet_NaN();
    float xFade = 1;
    float lastZ = std::numeric_limits<float>::quiet_NaN();
    float zFade = 1;
    uint32_t colour = 0xFFFFFFFFu;
    float lastSkinSize = 1;
    float lift = 0;
};

// Gives the unit a shown shadow unless it has one or its race asks for none; whether it has
// one afterwards.
bool GiveBlobShadow(UNIT* unit);
