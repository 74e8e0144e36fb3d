// The live 3D field behind the title screen, asked for by the scenario script. The backdrop
// is one display hook of the title: it loads the field with its environment, advances it
// with the title clock, draws it before the title and goes when certain title items are
// picked.
#pragma once

#include <cstdint>
#include <functional>

#include "battle/stage/field_description.h"
#include "platform/gfx/gfx.h"
#include "shell/modes/title_hooks.h"  // the title's display-hook stack the backdrop joins

class Field;

// What the backdrop needs of the title and the settings beyond the hook stack; the shell
// fills it. Each part may stay empty: no filter change, the 800 x 600 screen, no 2D states.
struct FieldBackdropHost {
    std::function<void()> applyTextureFilter;     // the filter settings on stages 0..1
    std::function<platform::GfxRect()> viewRect;  // the adventure screen's view rectangle
    std::function<void()> restore2D;              // the title's 2D states again
};
FieldBackdropHost& GetFieldBackdropHost();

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

// True when the backdrop's hook exists afterwards (a second call keeps the first field, and
// keeps a backdrop whose removal after a selection is still pending).
bool ShowFieldBackdrop(const char* field_name);
// The hook's callback: the create event's argument is the field's name (a C string).
int32_t FieldBackdrop_OnTitleEvent(TitleHook* hook, int32_t event, intptr_t argument, double dt,
                                   void* user);
// The current backdrop (null when none), its hook, and whether its removal is pending.
FieldBackdrop* CurrentFieldBackdrop();
TitleHook* FieldBackdropHook();
bool FieldBackdropRemovalPending();
// The FieldReduce setting the backdrop applies (set by the shell).
uint32_t& FieldBackdropReducePower();
