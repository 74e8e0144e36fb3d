// The battle's unit list and the services of units and effects that act on units: adding,
// retiring by race kind or by effect record, and dropping units only the list still holds.
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/units/item_unit.h"
#include "battle/units/unit.h"

namespace {
constexpr int32_t kCollectController = 1831;
}  // namespace

// [SECTION] UNIT

int32_t UNIT::Release() {
    if (refCount <= 2 && battle) battle->unitCleanUp = true;
    return RefCounted::Release();
}

int32_t UNIT::RaceKind() const {
    return race ? race->kind : -1;
}

uint32_t UNIT::RaceKindBit() const {
    return race ? race->KindBit() : 0u;
}

// [SECTION] Unit list

void BATTLESYSTEM::CollectItems() {
    // Every point item (race 183) is given the collecting program 1831, once: an item that
    // runs it already keeps it.
    const std::vector<UNIT*> list = units;  // pushing may log, never changes the list
    for (UNIT* unit : list) {
        if (!unit->race || unit->race->id != 183 || !unit->IsKindOfStatic(kUnitClassItem)) continue;
        auto* item = static_cast<ITEMUNIT*>(unit);
        const CONTROLLER* top = item->TopController();
        if (top && top->HasNumber(kCollectController)) continue;
        std::unique_ptr<CONTROLLER> collect(
            controllers ? CONTROLLER::Create(controllers.get(), item, kCollectController)
                        : nullptr);
        if (!collect) continue;
        item->ClearControllers();
        item->controllers.push_back(std::move(collect));
    }
    collectTimer = 0;
}

void BATTLESYSTEM::AddUnit(UNIT* unit) {
    if (!unit) return;
    units.push_back(unit);
    ++unit->refCount;
}

void BATTLESYSTEM::RemoveUnitsOfKinds(uint32_t kinds, bool kill) {
    // A copy: killing or removing may release units of the list.
    const std::vector<UNIT*> list = units;
    for (UNIT* unit : list) {
        if (!(kinds & unit->RaceKindBit())) continue;
        if (kill)
            unit->Kill(nullptr, false);
        else
            unit->Remove();
    }
}

void BATTLESYSTEM::TrimUnitsOfType(int32_t id, uint32_t maximum, UNIT* keep) {
    // A limit of 0 means none: it must not retire every older unit of the effect.
    if (maximum == 0) return;
    size_t first = 0;
    while (first < units.size() && units[first]->typeId != id) ++first;
    if (first == units.size()) return;
    uint32_t n = 0;
    for (size_t i = first; i < units.size(); ++i)
        if (units[i]->typeId == id) ++n;
    const std::vector<UNIT*> list(units.begin() + static_cast<std::ptrdiff_t>(first), units.end());
    for (UNIT* unit : list) {
        if (n <= maximum) break;
        if (unit->typeId != id || unit == keep) continue;
        unit->SetLife(0, nullptr, nullptr);
        --n;
    }
}

void BATTLESYSTEM::RemoveDeadUnits() {
    if (!unitCleanUp) return;
    for (size_t i = 0; i < units.size();) {
        if (units[i]->refCount == 1) {
            UNIT* unit = units[i];
            units.erase(units.begin() + static_cast<std::ptrdiff_t>(i));
            SafeRelease(unit);
            i = 0;  // a release may have changed the list: from the start again
        } else {
            ++i;
        }
    }
    unitCleanUp = false;
}
