// The live 3D field behind the title screen, asked for by the scenario script. The backdrop
// is one display hook of the title: it loads the field with its environment, advances it
// with the title clock, draws it before the title and goes when certain title items are
// picked.
#pragma once

#include <cstdint>
#include <functional>

#include "battle/stage/field_description.h"

class Field;

// Events the title sends its display hooks.
enum TitleHookEvent : int32_t {
    kTitleHookRemoved = 0,
    kTitleHookClockAdvanced = 2,
    kTitleHookSelected = 6,
    kTitleHookBeforeDraw = 7,
    kTitleHookCreate = 15,
};

using TitleHookCallback = bool (*)(void* hook, int32_t event, const char* argument, double dt);

// How the backdrop reaches the title's hook stack. The title screen installs it; without it
// there is no hook to join and no backdrop can be shown.
struct TitleHookHost {
    std::function<void*(TitleHookCallback callback)> add;  // null on failure
    std::function<void(void* hook)> remove;                // sends the removed event
    std::function<int32_t()> selection;                    // global word 9
    std::function<void()> restore2D;                       // the title's 2D states again
};
TitleHookHost& GetTitleHookHost();

struct FieldBackdrop {
    FieldBackdrop() = default;
    ~FieldBackdrop();
    FieldBackdrop(const FieldBackdrop&) = delete;
    FieldBackdrop& operator=(const FieldBackdrop&) = delete;

    // "mesh\map\<name>.x" with its environment and animation, its textures reduced by the
    // FieldReduce setting (`reduce_power`: 2^power).
    bool Load(const char* name, uint32_t reduce_power);
    void Draw();

    Field* field = nullptr;
    FieldEnvironment environment;
};

// True when the backdrop's hook exists afterwards (a second call keeps the first field).
bool ShowFieldBackdrop(const char* field_name);
bool FieldBackdrop_OnTitleEvent(void* hook, int32_t event, const char* argument, double dt);
// The current backdrop (null when none) and whether its removal is pending.
FieldBackdrop* CurrentFieldBackdrop();
bool FieldBackdropRemovalPending();
// The FieldReduce setting the backdrop applies (set by the shell).
uint32_t& FieldBackdropReducePower();
