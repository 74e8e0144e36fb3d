// Unit motions (skin animations) are addressed by a NamedId: a literal animation name, or a
// small number that the registered table turns into a name, formatted with an argument
// where the table's pattern takes one. The battle registers its built-in ids (BASIC, STAND,
// ATTACK, DEADEND) when it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NamedIdEntry {
    int32_t id;
    const char* pattern;      // a plain name, or a pattern with at most one %d
    int32_t defaultArgument;  // negative: the pattern is the name, unformatted
    int32_t loops;
};

// The built-in motion ids.
enum : int32_t {
    kNamedIdBasic = 1,
    kNamedIdStand = 2,
    kNamedIdAttack = 3,
    kNamedIdDeadEnd = 4,
};

class NamedId {
  public:
    // id -1 is a literal name, 0 none, positive ids are looked up; a negative argument is
    // stored as -1 (none).
    NamedId(int32_t id = 0, int32_t argument = -1);
    // A literal name; null counts as "".
    explicit NamedId(const char* text);
    // The name is copied only for a literal id; a resolved name is resolved again.
    NamedId(const NamedId& other);
    NamedId& operator=(const NamedId& other);

    // The literal name; null for id 0 and for ids without an entry; the entry's pattern
    // when its default argument is negative; else the pattern with the argument (or the
    // entry's default) put in, at most 255 characters, kept in the name cache.
    const char* Resolve();
    const char* ResolveOrEmpty();
    // False for no name or an empty one; with `no_placeholder`, also for a name that begins
    // with a single-byte "*".
    bool IsUsable(bool no_placeholder);
    // The entry's loops flag; false without an entry.
    bool Loops() const;

    int32_t id;
    int32_t argument;
    std::string name;
};

// The program's table of registered ids, sorted by id, one entry per id.
class NamedIdTable {
  public:
    static NamedIdTable& Instance();

    void Clear();
    // Nothing for an empty range or the range registered last. Otherwise every entry is
    // added; of entries with equal ids the one registered first stays.
    void Register(const NamedIdEntry* first, const NamedIdEntry* end);
    // Null for ids <= 0 and ids not registered.
    const NamedIdEntry* Find(int32_t id) const;

  private:
    std::vector<const NamedIdEntry*> entries_;
    const NamedIdEntry* last_first_ = nullptr;
    const NamedIdEntry* last_end_ = nullptr;
};

// BASIC, STAND, ATTACK, DEADEND.
const NamedIdEntry* BuiltInNamedIds(size_t* count);
// Clears the table and registers the built-in ids (the battle's start).
void RegisterBuiltInNamedIds();
