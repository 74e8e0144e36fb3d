/*
 * Runs the title's 3D scene as one callback on the title's hook stack; the hook, the backdrop and
 * a pending-removal flag are state shared by the whole file. ShowFieldBackdrop registers the
 * callback, then calls it directly with the create event, which builds and loads a backdrop if
 * there is none. Clock events advance the field and before-draw events render it. A script event
 * only marks the removal, the next clock event carries it out, and the removed event frees the
 * backdrop and resets the shared state.
 */
#include "battle/stage/field_backdrop.h"

#include <algorithm>

#include "battle/stage/field.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"  // D3D_Device
#include "foundation/resource_paths.h"
#include "foundation/transform_snapshot.h"
#include "shell/script/game_variables.h"

namespace {

FieldBackdrop* g_backdrop = nullptr;
TitleHook* g_hook = nullptr;
bool g_remove_pending = false;

}  // namespace

FieldBackdropHost& GetFieldBackdropHost() {
    static FieldBackdropHost host;
    return host;
}

uint32_t& FieldBackdropReducePower() {
    static uint32_t power = 0;
    return power;
}

FieldBackdrop* CurrentFieldBackdrop() {
    return g_backdrop;
}
TitleHook* FieldBackdropHook() {
    return g_hook;
}
bool FieldBackdropRemovalPending() {
    return g_remove_pending;
}

FieldBackdrop::~FieldBackdrop() {
    if (field) field->Release();
}

bool FieldBackdrop::Load(const char* name, uint32_t reduce_power) {
    if (field) {
        field->Release();
        field = nullptr;
    }
    field = new Field();
    // The reduction is a device-wide load setting, so it goes back to 1 whether or not the load
    // succeeds. The power is capped at 8: 2 gives a divisor of 4, and 12 gives 256.
    D3D_SetTextureReduction(1u << std::min<uint32_t>(reduce_power, 8));
    const bool loaded =
        field->Load(GetFileName(PathKind::FieldMesh, name ? name : ""), &environment, true);
    D3D_SetTextureReduction(1);
    return loaded;
}

void FieldBackdrop::Draw() {
    if (!field || !field->mesh) return;
    const FieldBackdropHost& host = GetFieldBackdropHost();
    if (host.applyTextureFilter) host.applyTextureFilter();
    environment.aspect = 1.3333334f;
    environment.Apply();
    const platform::GfxRect rect =
        host.viewRect ? host.viewRect() : platform::GfxRect{0, 0, 800, 600};
    // The field sets its own viewport; the title's items are drawn in the one from before.
    platform::Viewport viewport;
    platform::GfxDevice* d = D3D_Device();
    // Without a viewport to put back afterwards, nothing is drawn at all.
    if (!d || platform::GfxFailed(d->GetViewport(&viewport))) return;
    ViewportGuard keep(viewport);
    field->Draw(nullptr, environment, &rect);
}

int32_t FieldBackdrop_OnTitleEvent(TitleHook* hook, int32_t event, intptr_t argument, double dt,
                                   void*) {
    switch (event) {
        case kTitleHookCreate:
            if (g_backdrop) break;
            g_backdrop = new FieldBackdrop();
            if (!g_backdrop->Load(reinterpret_cast<const char*>(argument),
                                  FieldBackdropReducePower())) {
                // A failed load leaves the hook without a backdrop, so the other events must cope
                // with null and a later create event can try again.
                delete g_backdrop;
                g_backdrop = nullptr;
            }
            break;
        case kTitleHookClock:
            // A removal asked for after a selection happens here, outside that callback.
            if (g_remove_pending) {
                g_remove_pending = false;
                RemoveTitleHook(hook);
                return 1;
            }
            if (g_backdrop && g_backdrop->field) g_backdrop->field->Advance(dt);
            break;
        case kTitleHookBeforeDraw:
            if (g_backdrop) g_backdrop->Draw();
            // Called even when no backdrop exists.
            if (const FieldBackdropHost& host = GetFieldBackdropHost(); host.restore2D)
                host.restore2D();
            break;
        case kTitleHookScript: {
            const int32_t value = GetVar(9);
            if (value == 2 || value == 3 || value == 4 || value == 6) g_remove_pending = true;
            break;
        }
        case kTitleHookRemoved:
            delete g_backdrop;
            g_backdrop = nullptr;
            g_hook = nullptr;
            g_remove_pending = false;
            break;
        default:
            break;
    }
    return 1;
}

bool ShowFieldBackdrop(const char* field_name) {
    if (!g_hook) {
        g_hook = AddTitleHook(FieldBackdrop_OnTitleEvent, nullptr);
        if (!g_hook) return false;
    }
    // Asked for again after a selection that ends it, before the next clock took it away: the
    // script wants it, so it stays (with its field, as for any second call).
    g_remove_pending = false;
    // True means that the hook exists, not that the field loaded.
    FieldBackdrop_OnTitleEvent(g_hook, kTitleHookCreate,
                               reinterpret_cast<intptr_t>(field_name ? field_name : ""), 0,
                               nullptr);
    return g_hook != nullptr;
}
