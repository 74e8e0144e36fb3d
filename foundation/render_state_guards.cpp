/*
 * Saves device states on construction and writes them back on destruction, for render, sampler and
 * texture stage states. The block constructors read an item's old value first and, when asked to
 * set, write the new one straight after; their destructors walk the entries backwards. The device
 * is fetched anew from the application at both ends, so without one nothing is set or restored.
 */
#include "foundation/render_state_guards.h"

#include "foundation/d3d_application.h"
#include "platform/gfx/gfx.h"

using namespace platform;

namespace {

GfxDevice* Device() {
    D3DApplication* app = D3DApp();
    return app ? app->device.get() : nullptr;
}

}  // namespace

RenderStateSave::~RenderStateSave() {
    GfxDevice* d = Device();
    // state is nonzero only when the constructor managed to read the old value, so savedValue is
    // never written back unfilled.
    if (state && d) d->SetRenderState(state, savedValue);
}

RenderStateGuard::RenderStateGuard(const RenderStateItem& item) {
    GfxDevice* d = Device();
    if (!item.state || !d || GfxFailed(d->GetRenderState(item.state, &savedValue))) return;
    // Stored only after the read succeeded; the early return above leaves it 0 and the destructor
    // idle.
    state = item.state;
    d->SetRenderState(state, item.value);
}

RenderStateBlock::RenderStateBlock(const RenderStateItem* table, int count)
    : RenderStateBlock(table, count, false) {}

RenderStateBlock::RenderStateBlock(const RenderStateItem* table, int count, bool set) {
    GfxDevice* d = Device();
    if (count <= 0 || !table) return;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Entry e{table[i].state, 0};
        if (e.state && (!d || GfxFailed(d->GetRenderState(e.state, &e.savedValue)))) e.state = 0;
        entries.push_back(e);
        // Saving and setting alternate item by item. If a state holds 1 and is listed with 5 and
        // then 9, the entries save 1 and 5; the destructor writes 5, then 1.
        if (set && e.state) d->SetRenderState(e.state, table[i].value);
    }
}

RenderStateBlock::~RenderStateBlock() {
    GfxDevice* d = Device();
    if (!d) return;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->state) d->SetRenderState(it->state, it->savedValue);
}

SamplerStateBlock::SamplerStateBlock(const SamplerStateItem* table, int count)
    : SamplerStateBlock(table, count, false) {}

SamplerStateBlock::SamplerStateBlock(const SamplerStateItem* table, int count, bool set) {
    GfxDevice* d = Device();
    if (count <= 0 || !table) return;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const SamplerStateItem& item = table[i];
        Entry e{item.sampler, item.type, 0};
        // Inactivity is marked in type and not in sampler, because 0 is an ordinary sampler
        // number.
        if (e.type && (!d || GfxFailed(d->GetSamplerState(e.sampler, e.type, &e.savedValue))))
            e.type = 0;
        entries.push_back(e);
        if (set && e.type) d->SetSamplerState(e.sampler, e.type, item.value);
    }
}

SamplerStateBlock::~SamplerStateBlock() {
    GfxDevice* d = Device();
    if (!d) return;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->type) d->SetSamplerState(it->sampler, it->type, it->savedValue);
}

TextureStageStateBlock::TextureStageStateBlock(const TextureStageStateItem* table, int count,
                                               bool set) {
    GfxDevice* d = Device();
    if (count <= 0 || !table) return;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TextureStageStateItem& item = table[i];
        Entry e{item.stage, item.type, 0};
        // Here too the mark goes into type, since stage 0 is a real stage. A failed item is
        // neither set now nor restored later.
        if (e.type && (!d || GfxFailed(d->GetTextureStageState(e.stage, e.type, &e.savedValue))))
            e.type = 0;
        entries.push_back(e);
        if (set && e.type) d->SetTextureStageState(e.stage, e.type, item.value);
    }
}

TextureStageStateBlock::~TextureStageStateBlock() {
    GfxDevice* d = Device();
    if (!d) return;
    // Backwards, so that for a repeated stage and type the oldest saved value is written last and
    // stays.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->type) d->SetTextureStageState(it->stage, it->type, it->savedValue);
}
