#include "battle/stage/field_backdrop.h"

#include "battle/stage/field.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"

namespace {

FieldBackdrop* g_backdrop = nullptr;
void* g_hook = nullptr;
bool g_remove_pending = false;

}  // namespace

TitleHookHost& GetTitleHookHost() {
    static TitleHookHost host;
    return host;
}

uint32_t& FieldBackdropReducePower() {
    static uint32_t power = 0;
    return power;
}

FieldBackdrop* CurrentFieldBackdrop() {
    return g_backdrop;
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
    D3D_SetTextureReduction(1u << std::min<uint32_t>(reduce_power, 8));
    const bool loaded =
        field->Load(GetFileName(PathKind::FieldMesh, name ? name : ""), &environment, true);
    D3D_SetTextureReduction(1);
    return loaded;
}

void FieldBackdrop::Draw() {
    if (!field || !field->mesh) return;
    environment.aspect = 1.3333334f;
    environment.Apply();
    const platform::GfxRect rect{0, 0, 800, 600};
    field->Draw(nullptr, environment, &rect);
}

bool FieldBackdrop_OnTitleEvent(void* hook, int32_t event, const char* argument, double dt) {
    TitleHookHost& host = GetTitleHookHost();
    switch (event) {
        case kTitleHookCreate:
            if (g_backdrop) break;
            g_backdrop = new FieldBackdrop();
            if (!g_backdrop->Load(argument, FieldBackdropReducePower())) {
                delete g_backdrop;
                g_backdrop = nullptr;
            }
            break;
        case kTitleHookClockAdvanced:
            // A removal asked for in a selection happens here, outside that callback.
            if (g_remove_pending && host.remove) {
                g_remove_pending = false;
                host.remove(hook);
                return true;
            }
            if (g_backdrop && g_backdrop->field) g_backdrop->field->Advance(dt);
            break;
        case kTitleHookBeforeDraw:
            if (g_backdrop) g_backdrop->Draw();
            if (host.restore2D) host.restore2D();
            break;
        case kTitleHookSelected: {
            const int32_t value = host.selection ? host.selection() : 0;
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
    return true;
}

bool ShowFieldBackdrop(const char* field_name) {
    TitleHookHost& host = GetTitleHookHost();
    if (!g_hook) {
        if (!host.add) {
            LogPrintf("ShowFieldBackdrop: the title has no display hooks yet. (%s)",
                      field_name ? field_name : "");
            return false;
        }
        g_hook = host.add(FieldBackdrop_OnTitleEvent);
        if (!g_hook) return false;
    }
    FieldBackdrop_OnTitleEvent(g_hook, kTitleHookCreate, field_name, 0);
    return g_hook != nullptr;
}
