/*
 * Turns effect records into live effect units. CreateEffectUnits sends a group to ExpandGroup,
 * which calls it back for the sub-records; a single record draws a race record and a shared block
 * from the pools, then goes through class choice, guarded construction, placement, trimming and
 * start. The pool handles are passed by reference, so what the constructor takes belongs to the
 * unit and what it leaves, even after a throw, returns to its pool. The alive flags stand outside
 * the pools because a handle may let go after its pool is destroyed at program end.
 */
#include "battle/units/unit_creation.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/units/effect_unit.h"
#include "battle/units/unit.h"
#include "battle/units/unit_factories.h"  // ConstructUnitGuarded
#include "foundation/object_lifetime.h"
#include "foundation/time_random.h"

using platform::Vec3;

namespace {

constexpr char kKind[] = "EFFECTUNIT";
constexpr float kDegrees = 0.017453292f;
// Groups nested deeper than this are not expanded: a damaged table cannot exhaust the stack.
constexpr size_t kMaxGroupDepth = 64;

// Bits of the motion flags byte (13).
enum : uint8_t {
    kMotionOwnerPlusDirection = 0x04,
    kMotionRandomDirection = 0x08,
    kMotionSpeedFirst = 0x40,
    kMotionAbsolute = 0x80,
};

struct EffectClassEntry {
    int32_t id;
    const char* name;
    EffectUnitClass entry;
};

// The effect unit classes. A class joins by naming its constructor and start here; until
// then a record that chooses it is reported and makes nothing.
EffectClassEntry g_effect_classes[] = {
    {kUnitClassEffect, "EFFECTUNIT", {&MakeEffectUnit, &LaunchEffectUnit}},
    {kUnitClassEffectExtendedView,
     "EffectUnitExtendedView",
     {&MakeEffectUnitExtendedView, &LaunchEffectUnit}},
    {kUnitClassEffectNoBody, "EffectUnitNoBody", {&MakeEffectUnitNoBody, &LaunchEffectUnit}},
};

// Each id that ChooseEffectUnitClass returns has a row in the table, which is why
// CreateEffectUnits uses the result without a null test. A new class needs its row before the
// choice can return it.
EffectClassEntry* EffectEntry(int32_t class_id) {
    for (EffectClassEntry& e : g_effect_classes)
        if (e.id == class_id) return &e;
    return nullptr;
}

// The pool of race-like records; after it is gone (the program ends) records are freed.
struct RacePool {
    ~RacePool() { alive = false; }
    std::vector<std::unique_ptr<RaceRecord>> records;
    static inline bool alive = true;
};
RacePool& Races() {
    static RacePool pool;
    return pool;
}
bool effect_map_alive = true;

void Report(std::ostream& errors, const char* reason, int32_t effect_id) {
    errors << kKind << kCreateError << reason << ErrorFieldInt("Effect", effect_id, true) << '\n';
}

// Needs args.groups set. That list is the chain of open groups, kept sorted for the binary search;
// a group enters it before its sub-records and leaves after them. When A names B and B names A,
// the inner A finds itself listed and returns false, and B goes on with its next record.
bool ExpandGroup(const EffectUnitCreateArgs& args) {
    const EffectRecord& group = *args.record;
    std::vector<int32_t>& groups = *args.groups;
    auto at = std::lower_bound(groups.begin(), groups.end(), group.id);
    // Being expanded higher up: a group that names itself does not recurse.
    if (at != groups.end() && *at == group.id) return false;
    if (groups.size() >= kMaxGroupDepth) {
        Report(args.errors, "The effect groups are nested too deeply. ", group.id);
        return false;
    }
    groups.insert(at, group.id);
    bool made = false;
    for (int32_t id : group.groupIds) {
        if (id == 0) continue;
        const EffectRecord* sub = FindEffect(id);
        if (!sub) {
            Report(args.errors, "Unknown effect ID. ", group.id);
            continue;
        }
        // The copy changes only the record, so sub-units share the caller's owner, output list,
        // trim record and open groups.
        EffectUnitCreateArgs next = args;
        next.record = sub;
        if (CreateEffectUnits(next)) made = true;
    }
    // Done: a sibling that names the group again expands it again.
    groups.erase(std::lower_bound(groups.begin(), groups.end(), group.id));
    return made;
}

// Runs when a new block is filled and again after construction, since a recycled block may carry
// values changed in its last use. Spin alone changes its unit, degrees to radians: 90 becomes
// about 1.571.
void CopyMotionValues(const EffectRecord& record, EffectState* state) {
    state->trailRate = record.trailRate;
    std::copy(std::begin(record.sizes), std::end(record.sizes), state->sizes);
    state->speed = record.speed;
    state->extraTime = record.extraTime;
    state->spin = record.spin * kDegrees;
    state->homing = record.homing;
}

}  // namespace

// [SECTION] Pools

void EffectStateReturn::operator()(UnitEffectState* state) const {
    // After the map's destructor Instance() would hand out a dead object, so the block is freed
    // directly.
    if (effect_map_alive) {
        EffectResourceMap::Instance().GiveBack(state);
    } else {
        delete state;
    }
}

void EffectRaceReturn::operator()(RaceRecord* race) const {
    if (!race) return;
    if (RacePool::alive) {
        Races().records.emplace_back(race);
    } else {
        delete race;
    }
}

EffectResourceMap& EffectResourceMap::Instance() {
    static EffectResourceMap map;
    return map;
}

EffectResourceMap::~EffectResourceMap() {
    // Set before queues_ is destroyed. The blocks waiting there have the plain deleter and are
    // freed without coming back through EffectStateReturn.
    effect_map_alive = false;
}

EffectStateHandle EffectResourceMap::Acquire(const EffectRecord& record) {
    auto found = queues_.find(record.id);
    if (found != queues_.end() && !found->second.empty()) {
        // Ownership moves from the queue's plain pointer to a handle that gives the block back. A
        // recycled block is not refilled here: CreateEffectUnits rewrites its placement and motion
        // values later, and the rest stays because queues are kept per effect id.
        EffectStateHandle state(found->second.front().release());
        found->second.pop_front();
        return state;
    }
    EffectStateHandle state(new (std::nothrow) UnitEffectState);
    if (!state) return nullptr;
    state->effectId = record.id;
    state->drawMask = record.DrawMask();
    state->typeId = record.typeId;
    state->curve = record.curve;
    CopyMotionValues(record, state.get());
    state->colour = record.PackedColour();
    return state;
}

void EffectResourceMap::GiveBack(UnitEffectState* state) {
    if (!state) return;
    std::unique_ptr<UnitEffectState> held(state);
    held->owner = nullptr;
    held->unit = nullptr;
    // Weak handles from the finished use must not reach the block's next one.
    held->Revoke();
    queues_[held->effectId].push_back(std::move(held));
}

size_t EffectResourceMap::Waiting(int32_t effect_id) const {
    auto found = queues_.find(effect_id);
    return found == queues_.end() ? 0 : found->second.size();
}

EffectRaceHandle AcquireEffectRace(const EffectRecord& record) {
    EffectRaceHandle race;
    auto& pool = Races().records;
    if (!pool.empty()) {
        race.reset(pool.back().release());
        pool.pop_back();
        *race = RaceRecord{};
    } else {
        race.reset(new (std::nothrow) RaceRecord);
        if (!race) return nullptr;
    }
    race->id = -1;
    race->maxLife = record.life;
    race->attackPower = record.attackPower;
    race->deathEffect = record.DeathEffect();
    race->kind = record.unitKind;
    race->collisionMask = record.collisionMask;
    race->deathFadeTime = record.deathFadeTime;
    race->hitMarkScale = record.hitMarkScale;
    race->defaultScale = 1.0f;
    race->skinType = 0;
    return race;
}

// [SECTION] Classes

int32_t ChooseEffectUnitClass(const EffectRecord& record) {
    // Kind comes first: a record of kind 4 with homing 2 still gets the class without a body.
    if (record.unitKind == 4) return kUnitClassEffectNoBody;
    if (record.homing > 0) return kUnitClassEffectExtendedView;
    return kUnitClassEffect;
}

bool IsEffectUnitClassAvailable(int32_t class_id) {
    const EffectClassEntry* e = EffectEntry(class_id);
    return e && e->entry.make;
}

EffectUnitClass SetEffectUnitClassForTests(int32_t class_id, EffectUnitClass entry) {
    EffectClassEntry* e = EffectEntry(class_id);
    if (!e) return {};
    const EffectUnitClass previous = e->entry;
    e->entry = entry;
    return previous;
}

// [SECTION] Placement

void PlaceEffectState(const EffectRecord& r, const Vec3& owner_position, EffectState* state) {
    const float* d = r.direction;
    if (r.motionFlags & kMotionRandomDirection) {
        const float a = d[0] + RandomBetween(-d[1], d[1]);
        state->direction = {std::sin(a), 0, std::cos(a)};
    } else if (std::isnan(d[1])) {
        // An angle in degrees from the z axis towards x: 0 gives (0, 0, 1), 90 gives (1, 0, 0).
        const float a = d[0] * kDegrees;
        state->direction = {std::sin(a), 0, std::cos(a)};
    } else if (r.motionFlags & kMotionSpeedFirst) {
        const Vec3 v{d[0], d[1], d[2]};
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        state->direction = length == 0 ? v : v * (d[0] / length);
    } else {
        state->direction = {d[0], d[1], d[2]};
    }
    const float* o = r.offset;
    // The direction has to be settled before this, since one case adds it to the owner's position:
    // owner (10, 0, 5) and direction (1, 0, 0) give (11, 0, 5). A NaN first offset means the
    // board's origin, not the owner.
    if (r.motionFlags & kMotionAbsolute) {
        state->position = {o[0], o[1], o[2]};
    } else if (r.motionFlags & kMotionOwnerPlusDirection) {
        state->position = owner_position + state->direction;
    } else if (std::isnan(o[0])) {
        state->position = {0, 0, 0};
    } else {
        state->position = owner_position + Vec3{o[0], o[1], o[2]};
    }
}

// [SECTION] Factory

bool CreateEffectUnits(const EffectUnitCreateArgs& args) {
    if (!args.record || !args.owner) {
        args.errors << kKind << kCreateError << "NULL was specified as the parameter. "
                    << ErrorFieldInt("Effect", args.record ? args.record->id : 0, true) << '\n';
        return false;
    }
    if (args.record->IsGroup()) {
        if (args.groups) return ExpandGroup(args);
        std::vector<int32_t> groups;
        EffectUnitCreateArgs with_list = args;
        with_list.groups = &groups;
        return ExpandGroup(with_list);
    }
    const EffectRecord& record = *args.record;
    EffectRaceHandle race = AcquireEffectRace(record);
    // No block is taken without a race record. If either is missing the call fails without a
    // report, and a race record already taken returns to its pool.
    EffectStateHandle state = race ? EffectResourceMap::Instance().Acquire(record) : nullptr;
    if (!state) return false;
    // Kept as a plain pointer because the constructor may empty the handle; it is used after
    // construction only if the unit took the block.
    UnitEffectState* shared = state.get();
    shared->owner = args.owner;
    const int32_t class_id = ChooseEffectUnitClass(record);
    const EffectClassEntry* entry = EffectEntry(class_id);
    const std::string field = ErrorFieldInt("Effect", record.id, true);
    UNIT* unit = nullptr;
    if (!entry->entry.make) {
        args.errors << kKind << kCreateError << "The class " << entry->name
                    << " is not available yet. " << field << '\n';
    } else {
        const EffectUnitConstruction c{args.owner,         record,         state,      race,
                                       record.ownerLink(), args.arguments, args.errors};
        unit =
            ConstructUnitGuarded(kKind, field, args.errors, [&] { return entry->entry.make(c); });
    }
    // A block the unit did not take goes back to the pool with its handle.
    if (state) shared = nullptr;
    if (!unit) return false;
    if (shared) {
        PlaceEffectState(record, args.owner->GetPosition(), shared);
        CopyMotionValues(record, shared);
    }
    // With group 500 spawned as its own trim record, the units of its sub-records all bear type
    // 500 and count together against that record's limit. Without a trim record each single record
    // counts for itself.
    const EffectRecord* trim = args.trim ? args.trim : &record;
    unit->typeId = trim->id;
    if (unit->battle) unit->battle->TrimUnitsOfType(trim->id, trim->limit, unit);
    if (args.out) args.out->push_back(unit);
    // A failed start does not change the result: the unit exists and is already in the output
    // list, if one was given.
    if (args.startNow && entry->entry.launch) entry->entry.launch(unit);
    return true;
}

bool SpawnEffectUnit(UNIT* owner, const EffectRecord* record, std::ostream& errors, bool start_now,
                     std::vector<UNIT*>* out, const std::vector<ScriptValue>* arguments) {
    // Each spawn expands its groups afresh (a spawn from inside a construction too).
    std::vector<int32_t> groups;
    if (out) out->clear();
    return CreateEffectUnits({owner, record, errors, start_now, out, arguments, record, &groups});
}
