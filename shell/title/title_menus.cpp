// Index of this file:
// [SECTION] Menus
// [SECTION] Part scripts
// [SECTION] Gallery
#include "shell/title/title_menus.h"

#include <cstdio>

#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/sound_effect.h"
#include "shell/adventure/adv_mode.h"   // StartScript
#include "shell/adventure/adv_scene.h"  // the message font template
#include "shell/adventure/adv_state.h"
#include "shell/adventure/scene_pictures.h"
#include "shell/menu/menu_window.h"
#include "shell/modes/title_hooks.h"
#include "shell/script/script_file.h"
#include "shell/script/script_machine.h"
#include "shell/title/title_data.h"
#include "shell/title/title_screen.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] Menus

namespace {

// The callbacks write the choice here and the caller reads it through TitlePartMenu and
// TitleLoadMenu. `selection` is -1 from showing the menu until an entry is decided; cancelling
// leaves it at -1 and only clears `menu`, which is how waiting and cancelled differ.
TitleMenuState g_parts;
TitleMenuState g_load;
std::function<TitleSlotInfo(int)> g_slots;

constexpr int32_t kSlotCount = 21;
constexpr uint32_t kEnabled = 0xFFFFFFFF, kDisabled = 0xFF808080;
constexpr uint32_t kLastSlotEnabled = 0xFF7FF4FF, kLastSlotDisabled = 0xFF60C0C0;

// Gives nullptr when the window cannot be created; both callers test for that before they add
// entries.
MenuWindow* MakeMenu(int32_t item_height, int32_t font_height, MenuCallback callback) {
    MenuWindow* menu = CreateMenuWindow(kMenuAuto, kMenuAuto, kMenuAuto, kMenuAuto, item_height,
                                        std::move(callback), nullptr, 0);
    if (!menu) return nullptr;
    menu->SetSkin(GetFileName(PathKind::Image, "frame.png"));
    menu->SetFont(MessageFontTemplate(font_height, true));
    return menu;
}

void Close(TitleMenuState& state) {
    // The window may already have been deleted elsewhere, so the stored pointer is tested before
    // use. Count and selection are left alone, and closing twice does nothing.
    if (state.menu && IsMenuWindowAlive(state.menu)) DeleteMenuWindow(state.menu);
    state.menu = nullptr;
}

bool Disabled(MenuWindow* menu, intptr_t index) {
    // A negative index or one without an item counts as disabled, so the callbacks answer it with
    // the refusal sound and keep the menu open.
    const MenuItem* item = index >= 0 ? menu->GetItem(static_cast<int32_t>(index)) : nullptr;
    return !item || (item->flags & kItemDisabled);
}

int32_t PartMenuProc(MenuWindow* menu, int32_t code, intptr_t value, void*) {
    if (code == kMenuDecide) {
        if (Disabled(menu, value)) {
            PlaySoundEffect("se003", 100);
            return 1;
        }
        // Deletes the window this callback was called for, so `menu` must not be used from here
        // on. `value` is a copy and remains usable.
        Close(g_parts);
        g_parts.selection = static_cast<int32_t>(value);
        PlaySoundEffect("se001", 100);
        return 1;
    }
    if (code == kMenuCancel) {
        Close(g_parts);
        PlaySoundEffect("se002", 100);
        return 1;
    }
    return 0;
}

int32_t LoadMenuProc(MenuWindow* menu, int32_t code, intptr_t value, void*) {
    if (code == kMenuDecide) {
        if (Disabled(menu, value)) {
            PlaySoundEffect("se003", 100);
            return 1;
        }
        // As in the part menu, `menu` must not be used after this. Here a decision plays no sound.
        Close(g_load);
        g_load.selection = static_cast<int32_t>(value);
        return 1;
    }
    if (code == kMenuCancel) {
        Close(g_load);
        PlaySoundEffect("se002", 100);
        return 1;
    }
    return 0;
}

TitleSlotInfo SlotInfo(int slot) {
    // Without an installed source the log line is written on the first call only, although the
    // load menu asks for 21 slots. Each slot then shows its two-digit number, "00" to "20", and
    // cannot be chosen.
    if (g_slots) return g_slots(slot);
    static bool said = false;
    if (!said) LogPrintf("Title: the save files are not available; the load menu is empty.");
    said = true;
    char label[8];
    std::snprintf(label, sizeof label, "%02d", slot);
    return {label, false};
}

}  // namespace

void SetTitleSlotSource(std::function<TitleSlotInfo(int slot)> source) {
    g_slots = std::move(source);
}

TitleMenuState& TitlePartMenu() {
    return g_parts;
}

TitleMenuState& TitleLoadMenu() {
    return g_load;
}

void CloseTitleMenus() {
    Close(g_parts);
    Close(g_load);
}

void ShowPartMenu(int32_t index, const std::vector<std::string>& texts) {
    TitleData& data = GetTitleData();
    // Stored before the range check, so a bad index also replaces the previous name.
    // StartItemPartScript then refuses to start anything.
    data.currentNameIndex = index;
    if (index < 0 || static_cast<size_t>(index) >= data.names.size()) return;
    const std::vector<std::string> parts = SplitTitleName(data.names[static_cast<size_t>(index)]);
    // With one part there is nothing to choose: no window is made, and the caller finds selection
    // 0 as if the player had picked it.
    if (parts.size() < 2) {
        g_parts.selection = 0;
        return;
    }
    // The flag byte has one bit a part, so a ninth part could not be marked as played; such a name
    // gets no menu.
    if (parts.size() > static_cast<size_t>(kTitleMaxParts)) return;
    Close(g_parts);
    g_parts.menu = MakeMenu(24, 20, PartMenuProc);
    if (!g_parts.menu) return;
    const uint8_t flags = GetFlagByte(index);
    for (size_t k = 0; k < parts.size(); ++k) {
        MenuItem item;
        // Flags of 0x05 with three parts enable entries 0 and 2 and grey out entry 1.
        const bool played = (flags >> k) & 1;
        item.flags = played ? 0u : uint32_t{kItemDisabled};
        item.colour = played ? kEnabled : kDisabled;
        // The caller may pass fewer texts than there are parts; the remaining entries show their
        // script names.
        item.text = k < texts.size() ? texts[k] : parts[k];
        item.value = static_cast<int32_t>(k);
        g_parts.menu->AddItem(item);
    }
    g_parts.count = static_cast<int32_t>(parts.size());
    g_parts.selection = -1;
    g_parts.menu->Focus();
}

void ShowLoadMenu() {
    Close(g_load);
    g_load.menu = MakeMenu(18, 16, LoadMenuProc);
    if (!g_load.menu) return;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const TitleSlotInfo info = SlotInfo(slot);
        // The last slot, number 20, has its own pair of colours, so it stands out whether used or
        // empty.
        const bool last = slot == kSlotCount - 1;
        MenuItem item;
        item.flags = info.used ? 0u : uint32_t{kItemDisabled};
        item.colour = info.used ? (last ? kLastSlotEnabled : kEnabled)
                                : (last ? kLastSlotDisabled : kDisabled);
        item.text = info.text;
        item.value = slot;
        g_load.menu->AddItem(item);
    }
    g_load.count = kSlotCount;
    g_load.selection = -1;
    g_load.menu->Focus();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Part scripts

void StartItemPartScript(int32_t part, const char* label) {
    // Works on the name that ShowPartMenu stored last, so that call must come first. The name is
    // split the same way as for the menu, which makes an entry's value the right part number. A
    // selection of -1 starts nothing.
    const TitleData& data = GetTitleData();
    const int32_t index = data.currentNameIndex;
    if (index < 0 || static_cast<size_t>(index) >= data.names.size() || part < 0) return;
    const std::vector<std::string> parts = SplitTitleName(data.names[static_cast<size_t>(index)]);
    if (static_cast<size_t>(part) >= parts.size()) return;
    CloseTitleBalloon();
    StartScript(GetFileName(PathKind::Script, parts[static_cast<size_t>(part)].c_str()),
                label ? label : "");
}

// ---------------------------------------------------------------------------------------
// [SECTION] Gallery

namespace {

const std::string* GalleryName(int32_t index) {
    const TitleData& data = GetTitleData();
    if (index < 0 || static_cast<size_t>(index) >= data.names.size()) return nullptr;
    // Points into the name table, so the result must not be kept across a reload of the names.
    return &data.names[static_cast<size_t>(index)];
}

Ref<D3DTexture> LoadVisual(const char* name) {
    const std::string relative = std::string("visual\\") + name;
    D3DTexture* texture = nullptr;
    const GfxResult r = D3D_LoadTexture(GetFileName(PathKind::Image, relative.c_str()), &texture, 0,
                                        0, 0, kPoolManaged, kD3DXFilterNone);
    // The handle takes the pointer before the result is checked, so a texture that came with a
    // failure is let go by the reset below. The caller sees success or failure only as a set or an
    // empty handle.
    Ref<D3DTexture> held = Ref<D3DTexture>::Adopt(texture);
    if (GfxFailed(r) || !texture || !texture->texture) {
        LogPrintf("Title: the picture %s cannot be loaded.", relative.c_str());
        held.reset();
    }
    return held;
}

// Made with `new` for each hook and deleted by GalleryPictureHook on kTitleHookRemoved.
struct GalleryPicture {
    Ref<D3DTexture> texture;
};

// The hook ShowTitlePicture loads into. Hooks from AddGalleryPictureHook are not remembered here.
TitleHook* g_picture_hook = nullptr;

void DrawGalleryPicture(D3DTexture* texture) {
    GfxDevice* d = D3D_Device();
    if (!d || !texture) return;
    const AdventureState& a = Adv();
    const double s = a.ViewScale;
    const int32_t w = static_cast<int32_t>(texture->usedWidth * s);
    const int32_t h = static_cast<int32_t>(texture->usedHeight * s);
    // Centres the scaled picture in the view: a view from 0 to 800 and a picture 640 wide give
    // left 80.
    const int32_t left = (a.ViewRect.left + a.ViewRect.right - w) / 2;
    const int32_t top = (a.ViewRect.top + a.ViewRect.bottom - h) / 2;
    // The shadow is 10 layout pixels, scaled and rounded down. At a scale below 0.1 it becomes 0
    // and is skipped.
    const int32_t c = static_cast<int32_t>(s * 10);
    if (c != 0) {
        // This blend multiplies what is already on the screen by the fill colour, so 0xA0 darkens
        // it to about 63 percent. The two strips meet at the picture's bottom edge without
        // overlapping; otherwise the corner would be darkened twice.
        d->SetRenderState(kRsSrcBlend, kBlendZero);
        d->SetRenderState(kRsDestBlend, kBlendSrcColor);
        const GfxRect right{left + w, top + c, left + w + c, top + h};
        const GfxRect below{left + c, top + h, left + w + c, top + h + c};
        D3D_ColorFillRect(&right, 0xFFA0A0A0);
        D3D_ColorFillRect(&below, 0xFFA0A0A0);
        // Alpha blending must be back before the picture is drawn, or the picture too would be
        // multiplied into the background.
        d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    }
    D3DTexture::DrawRectInt(texture, {left, top, left + w, top + h}, nullptr, 0xFFFFFFFF);
}

int32_t GalleryPictureHook(TitleHook* hook, int32_t event, intptr_t argument, double, void* user) {
    auto* picture = static_cast<GalleryPicture*>(user);
    switch (event) {
        case kTitleHookCreate:
            if (picture && argument)
                picture->texture = LoadVisual(reinterpret_cast<const char*>(argument));
            return 1;
        case kTitleHookAfterDraw:
            // A hook whose picture failed to load draws nothing and is not removed here, so it can
            // still receive another picture.
            if (picture && picture->texture) {
                DrawGalleryPicture(picture->texture);
                // Drawn once: into the title that the next redraw flattens.
                RemoveTitleHook(hook);
            }
            return 1;
        case kTitleHookRemoved:
            delete picture;
            // Clears the remembered pointer only when it is this hook; the removal of another
            // gallery hook must not make ShowTitlePicture forget its own.
            if (g_picture_hook == hook) g_picture_hook = nullptr;
            return 1;
        default:
            return 1;
    }
}

}  // namespace

bool ShowGalleryPicture(int32_t index) {
    const std::string* name = GalleryName(index);
    if (!name) return false;
    Ref<D3DTexture> texture = LoadVisual(name->c_str());
    // False for a picture that failed to load as well as for one the scene did not take.
    return texture && Scene().FlattenPicture(texture);
}

void PlayGalleryScene(int32_t index) {
    CloseTitleBalloon();
    // The script has to be started first, because the label is looked up in the module of the top
    // thread. A bad index or a name without a label of its own leaves the script running from
    // "normal".
    if (!StartScript(GetFileName(PathKind::Script, "title_cg"), "normal")) return;
    const std::string* name = GalleryName(index);
    const ScrThread* top = CScript::Instance().top_thread();
    if (name && top && top->module && HasLabel(*top->module, name->c_str()))
        JumpToLabel(name->c_str());
}

void AddGalleryPictureHook() {
    // Each hook owns the picture it draws; the hook's removal frees it.
    AddTitleHook(GalleryPictureHook, new GalleryPicture);
}

void ShowTitlePicture(const char* name) {
    // While the hook waits for its draw, a second call replaces the picture in it, so only the
    // last name is shown. Once drawn, the hook is removed and the next call makes a new one.
    if (!IsTitleHookAlive(g_picture_hook)) {
        g_picture_hook = AddTitleHook(GalleryPictureHook, new GalleryPicture);
        if (!g_picture_hook) return;
    }
    // Calls the callback directly to load the picture at once, so `name` need only live for this
    // call. A null name loads nothing.
    g_picture_hook->callback(g_picture_hook, kTitleHookCreate, reinterpret_cast<intptr_t>(name), 0,
                             g_picture_hook->user);
}
