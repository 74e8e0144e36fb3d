#include "battle/units/blob_shadow.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/units/unit.h"

namespace {

constexpr int32_t kPreFieldPriority = -100;
constexpr int32_t kShadowPriority = 80000;
constexpr uint32_t kNoWord = 0xFFFFFFFFu;

// 1 inside 80 % of the half-width around the range's centre, falling to 0 at its ends and
// beyond. A range of no width (a camera that has not measured its area yet) gives 0 for
// every point rather than a quotient of zeros.
float EdgeFade(float v, float lo, float hi) {
    const float c = std::fabs(2 * (v - lo) / (hi - lo) - 1);
    const float f = (1 - std::max(c, 0.8f)) * 5.0000005f;
    if (std::isnan(f)) return 0;
    return std::clamp(f, 0.0f, 1.0f);
}

}  // namespace

BlobShadow::BlobShadow(BATTLESYSTEM* owner, UNIT* target, bool show) : UnitAttachment(target) {
    const float scale = target ? target->scale : 1.0f;
    const RaceRecord* race = target ? target->race : nullptr;
    shadowRadius = ((race ? race->skinWidth : 0) * scale - 1) * 0.5f + 1;
    walker.radius = shadowRadius;
    walker.height = (race ? race->skinDepth : 0) * scale;
    walker.face = kNoWord;
    walker.user[0] = walker.user[1] = walker.user[2] = kNoWord;
    walker.flags = 0;
    if (owner) lift = owner->environment.shadow[1];
    if (show) SetWanted(true);
}

void BlobShadow::OnScheduled(bool on) {
    if (on) {
        SetPhasePriority(kPhasePreField, kPreFieldPriority);
        SetPhasePriority(kPhaseShadow, kShadowPriority);
    }
    SetPhaseEnable(kPhasePreField, on);
    SetPhaseEnable(kPhaseShadow, on);
}

bool BlobShadow::OnPreField() {
    if (!held) return true;
    const platform::Vec3 p = unit->GetFieldPosition();
    // A probe that has no ground face yet is placed: a move would start from the centre of
    // whatever face lies under the probe's old position and miss the unit by that much.
    if (walker.face >= TheCollisionMesh().FaceCount() ||
        Collision_Move(&walker, {p.x - walker.position.x, 0, p.z - walker.position.z}) == -1)
        Collision_Place(&walker, p);
    return true;
}

bool BlobShadow::OnShadow(int32_t) {
    if (!held || !unit->groupB) return true;
    if (unit->state != kUnitActive && unit->state != kUnitDying) return true;
    const platform::Vec3 p = unit->GetPosition();
    const BattleCamera* camera = battle ? battle->camera : nullptr;
    bool changed = false;
    // The camera's visible area: min x, min z, max x, max z. x is widened by 1.2, z moved by
    // 4 (the near edge of the play area shows more of the ground).
    if (p.x != lastX) {
        lastX = p.x;
        const float fade =
            camera ? EdgeFade(p.x, 1.2f * camera->visible[0], 1.2f * camera->visible[2]) : 1;
        changed = changed || fade != xFade;
        xFade = fade;
    }
    if (p.z != lastZ) {
        lastZ = p.z;
        const float fade =
            camera ? EdgeFade(p.z, camera->visible[1] + 4, camera->visible[3] + 4) : 1;
        changed = changed || fade != zFade;
        zFade = fade;
    }
    if (changed) {
        const float f = xFade * zFade * 255;
        const uint32_t level = static_cast<uint32_t>(std::clamp(f, 0.0f, 255.0f));
        colour = 0xFF000000u + level * 0x010101u;
    }
    if (unit->skin) {
        const float size = unit->skin->GetSize();
        if (size != lastSkinSize) {
            lastSkinSize = size;
            walker.radius = size * shadowRadius;
        }
    }
    const float scale[2] = {1, 1};
    Collision_ProjectDecal(&walker, 0, lift, colour, scale);
    return true;
}

bool GiveBlobShadow(UNIT* unit) {
    if (!unit) return false;
    if (unit->shadow) return true;
    if (unit->race && (unit->race->flags & kRaceNoShadow)) return false;
    unit->shadow = new BlobShadow(unit->battle, unit, true);
    return true;
}
