/*
 * Turns a motion reference, either a literal name or a small id with an optional argument, into
 * the text to be played. Resolve looks positive ids up in one process-wide table of entry
 * pointers, kept sorted by id so that a binary search finds them. The table copies no entry, so
 * registered arrays must outlive their stay in it. Until ids have been registered, they resolve to
 * null.
 */
#include "battle/units/named_id.h"

#include "battle/stage/battle_records.h"  // SubstituteInt

#include <algorithm>

namespace {

constexpr size_t kNameMax = 255;

const NamedIdEntry kBuiltIn[] = {
    {kNamedIdBasic, "BASIC", -1, 1},
    {kNamedIdStand, "STAND", -1, 1},
    {kNamedIdAttack, "ATTACK", -1, 0},
    {kNamedIdDeadEnd, "DEADEND", -1, 0},
};

}  // namespace

NamedId::NamedId(int32_t new_id, int32_t new_argument)
    : id(new_id), argument(new_argument < 0 ? -1 : new_argument) {}

NamedId::NamedId(const char* text) : id(-1), argument(-1), name(text ? text : "") {}

NamedId::NamedId(const NamedId& other)
    : id(other.id), argument(other.argument < 0 ? -1 : other.argument) {
    // With any other id the name is only the cache of Resolve and can be rebuilt, so it stays
    // empty here.
    if (id == -1) name = other.name;
}

NamedId& NamedId::operator=(const NamedId& other) {
    if (this == &other) return *this;
    id = other.id;
    argument = other.argument < 0 ? -1 : other.argument;
    if (id == -1)
        name = other.name;
    else
        name.clear();
    return *this;
}

const char* NamedId::Resolve() {
    if (id == -1) return name.c_str();
    if (id == 0) return nullptr;
    const NamedIdEntry* entry = NamedIdTable::Instance().Find(id);
    if (!entry) return nullptr;
    // Here the argument is ignored: id 3 with argument 7 still gives "ATTACK".
    if (entry->defaultArgument < 0) return entry->pattern;
    // The pattern is never handed to printf: our own code puts the one number in.
    name =
        SubstituteInt(entry->pattern, argument == -1 ? entry->defaultArgument : argument, kNameMax);
    // The text lives in this object, so the pointer holds only until the name changes or the
    // object is destroyed.
    return name.c_str();
}

const char* NamedId::ResolveOrEmpty() {
    const char* text = Resolve();
    return text ? text : "";
}

bool NamedId::IsUsable(bool no_placeholder) {
    const char* text = Resolve();
    if (!text || !text[0]) return false;
    return !(no_placeholder && text[0] == '*');
}

bool NamedId::Loops() const {
    const NamedIdEntry* entry = NamedIdTable::Instance().Find(id);
    return entry && entry->loops != 0;
}

NamedIdTable& NamedIdTable::Instance() {
    static NamedIdTable table;
    return table;
}

void NamedIdTable::Clear() {
    entries_.clear();
    // Without this, registering the same range right after a clear would be skipped as a repeat
    // and the table would stay empty.
    last_first_ = last_end_ = nullptr;
}

void NamedIdTable::Register(const NamedIdEntry* first, const NamedIdEntry* end) {
    if (!first || !end || end <= first) return;
    if (first == last_first_ && end == last_end_) return;
    last_first_ = first;
    last_end_ = end;
    for (const NamedIdEntry* e = first; e != end; ++e) entries_.push_back(e);
    const auto by_id = [](const NamedIdEntry* a, const NamedIdEntry* b) { return a->id < b->id; };
    // The sort must be stable and come before the erase: older entries stay ahead of new ones with
    // the same id, and std::unique keeps the first of equal neighbours.
    std::stable_sort(entries_.begin(), entries_.end(), by_id);
    entries_.erase(
        std::unique(entries_.begin(), entries_.end(),
                    [](const NamedIdEntry* a, const NamedIdEntry* b) { return a->id == b->id; }),
        entries_.end());
}

const NamedIdEntry* NamedIdTable::Find(int32_t wanted) const {
    if (wanted <= 0 || entries_.empty()) return nullptr;
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted,
                                     [](const NamedIdEntry* e, int32_t v) { return e->id < v; });
    return it != entries_.end() && (*it)->id == wanted ? *it : nullptr;
}

const NamedIdEntry* BuiltInNamedIds(size_t* count) {
    if (count) *count = std::size(kBuiltIn);
    return kBuiltIn;
}

void RegisterBuiltInNamedIds() {
    NamedIdTable& table = NamedIdTable::Instance();
    table.Clear();
    table.Register(std::begin(kBuiltIn), std::end(kBuiltIn));
}
