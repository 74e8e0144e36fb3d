// UnitAttachment: a task that belongs to a unit without being part of it (its ground shadow).
// It holds the unit through its link and joins the battle's scheduler only while it is wanted
// and the unit is held. The unit owns it (its shadow field) and deletes it in Remove or its
// destructor, which ends the link's reference.
#pragma once

#include <cstdint>

#include "battle/stage/task_scheduler.h"
#include "battle/units/unit_link.h"

class UNIT;

class UnitAttachment : public BattleTask, public UnitLink {
  public:
    // A task of the unit's battle, holding the unit; not scheduled yet.
    explicit UnitAttachment(UNIT* unit);
    // Leaves the scheduler first, then gives the unit back.
    ~UnitAttachment() noexcept(false) override;

    // Wanted and the unit held: scheduled (OnScheduled(true)); otherwise not (OnScheduled
    // (false) before it leaves). Whether it is scheduled now.
    bool SetWanted(bool on);
    // Re-evaluates the schedule with the current wish.
    void OnLinkChanged(bool now_held) override;
    // Told when the attachment joins (true) or leaves (false) the scheduler.
    virtual void OnScheduled(bool on) { (void)on; }

    // Owned by its unit: a scheduler that releases the tasks still attached at its end
    // leaves the attachment to the unit (which deletes it) instead of deleting it twice.
    int32_t Release() override { return 1; }

    bool wanted = false;
    bool scheduled = false;
};
