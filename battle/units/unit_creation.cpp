#include "battle/units/unit_creation.h"

#include "battle/stage/battle_records.h"
#include "foundation/object_lifetime.h"

bool SpawnEffectUnit(UNIT* owner, const EffectRecord* record, std::ostream& errors, bool start_now,
                     std::vector<UNIT*>* out) {
    (void)owner;
    (void)start_now;
    if (out) out->clear();
    errors << "EFFECTUNIT::Create error. Effect units are not available yet. "
           << ErrorFieldInt("Effect", record ? record->id : 0, true) << '\n';
    return false;
}
