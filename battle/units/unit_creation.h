// Unit creation: the factories that build units from race and effect records. Today only the
// entry point the death stage reaches is here: effect units are not built yet, so a spawn
// writes its report into the caller's stream and fails.
#pragma once

#include <ostream>
#include <vector>

struct EffectRecord;
class UNIT;

// Spawns the effect record (a group record expands into its sub-effects) as effect units at
// `owner`; the units made go to `out` when given. False, with a report in `errors`, when
// nothing was made.
bool SpawnEffectUnit(UNIT* owner, const EffectRecord* record, std::ostream& errors, bool start_now,
                     std::vector<UNIT*>* out);
