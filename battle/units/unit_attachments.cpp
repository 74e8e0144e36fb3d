/*
 * Joins or leaves the battle's scheduler as the wish and the unit link change; `scheduled` pairs
 * each join with one leave.
 */
#include "battle/units/unit_attachments.h"

#include "battle/stage/battle_system.h"
#include "battle/units/unit.h"

UnitAttachment::UnitAttachment(UNIT* target)
    : BattleTask(target ? target->battle : nullptr), UnitLink(target) {}

UnitAttachment::~UnitAttachment() noexcept(false) {
    wanted = false;
    if (scheduled) {
        scheduled = false;
        // Derived parts are already destroyed here, so this runs the base OnScheduled, not an
        // override.
        OnScheduled(false);
        Detach();
    }
}

bool UnitAttachment::SetWanted(bool on) {
    wanted = on;
    if (wanted && held && !scheduled) {
        // A unit that outlived its battle has no scheduler to join.
        if (battle && Attach(&battle->scheduler)) {
            scheduled = true;
            OnScheduled(true);
        }
    } else if ((!wanted || !held) && scheduled) {
        // Cleared first, so a nested SetWanted(false) from OnScheduled does not leave twice.
        scheduled = false;
        OnScheduled(false);
        Detach();
    }
    return scheduled;
}

void UnitAttachment::OnLinkChanged(bool) {
    SetWanted(wanted);
}
