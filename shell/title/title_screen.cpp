// Index of this file:
// [SECTION] Items
// [SECTION] The title object
// [SECTION] Adding items
// [SECTION] Commands
// [SECTION] Update
// [SECTION] Draw
// [SECTION] Window messages
#include "shell/title/title_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/d3d_texture.h"
#include "foundation/di_application.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/sound_effect.h"
#include "platform/input/input_keys.h"
#include "platform/math/math.h"
#include "shell/adventure/adv_links.h"     // the cursor cell
#include "shell/adventure/adv_mode.h"      // StartScript
#include "shell/adventure/adv_state.h"     // the view the title is placed in
#include "shell/adventure/scene_layers.h"  // SetModulateStages
#include "shell/adventure/scene_pictures.h"
#include "shell/menu/menu_window.h"
#include "shell/modes/game_mode.h"
#include "shell/modes/title_hooks.h"
#include "shell/script/game_variables.h"
#include "shell/script/scr_value.h"
#include "shell/settings/app_settings.h"
#include "shell/title/title_data.h"
#include "shell/title/title_menus.h"

using namespace platform;

namespace {

// The one open title, or null. SetupTitle and kTitleCreate replace it, so code that calls hooks or
// scripts must check that its pointer is still current.
std::unique_ptr<Title> g_title;
// Owned here and released through CloseTitleBalloon. TitleItem::Draw creates it while drawing a
// hovered item.
Balloon* g_balloon = nullptr;
// Lives outside the title, so the repeat timers carry on when one title replaces another.
TitlePadState g_pad;

// Script variable 9 is where the title leaves its answers: the value of a clicked item, a menu
// choice or the result of a query command.
void SetWord9(int32_t value) {
    ScriptVariables().Store(9, value);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Items

TitleItem::~TitleItem() = default;

bool TitleItem::LoadPictures(const std::string names[3]) {
    for (int look = 0; look < 3; ++look) {
        // An empty name leaves that look without a texture, and DrawnLook later falls back to a
        // lower one.
        if (names[look].empty()) continue;
        const std::string relative = "title\\" + names[look];
        const char* path = GetFileName(PathKind::Image, relative.c_str());
        D3DTexture* texture = nullptr;
        const GfxResult r = D3D_LoadTexture(path, &texture, 0, 0, 0, kPoolManaged, kD3DXFilterNone);
        // Stored before the check, so the item holds whatever the loader returned even when
        // loading is reported as failed.
        textures[look].reset(texture);
        if (GfxFailed(r) || !texture || !texture->texture) {
            LogPrintf("Title: the picture %s cannot be loaded.", relative.c_str());
            return false;
        }
        // The source rectangle starts inside the texture; its size stays.
        TitleRect& s = sources[look];
        const int32_t w = static_cast<int32_t>(texture->textureWidth);
        const int32_t h = static_cast<int32_t>(texture->textureHeight);
        const int32_t width = s.right - s.left, height = s.bottom - s.top;
        // The double modulo also brings negative offsets into range: with a width of 256, -10
        // becomes 246 and 300 becomes 44. The size test avoids a division by zero.
        if (w > 0) s.left = ((s.left % w) + w) % w;
        if (h > 0) s.top = ((s.top % h) + h) % h;
        s.right = s.left + width;
        s.bottom = s.top + height;
    }
    return true;
}

// Walks down from the wanted look to the first one with a texture, so a request for 2 may yield 1
// or 0; -1 means there is nothing to draw. Values outside 0 to 2 are clamped first.
int TitleItem::DrawnLook(int look) const {
    for (int l = std::clamp(look, 0, 2); l >= 0; --l)
        if (textures[l]) return l;
    return -1;
}

void TitleItem::Draw(int look, uint32_t pulse_alpha, double clock) {
    const int drawn = DrawnLook(look);
    if (drawn < 0) return;
    GfxDevice* d = D3D_Device();
    if (!d) return;
    const double scale = Adv().ViewScale;
    // The shadow is 6 pixels wide at scale 1 and 3 at scale 0.5; below one sixth it truncates to 0
    // and is left out.
    const int32_t c = static_cast<int32_t>(scale * 6);
    if ((flags & kTitleItemShadow) && c != 0) {
        // The screen below is darkened: zero times the source, the source colour times the
        // destination.
        d->SetRenderState(kRsSrcBlend, kBlendZero);
        d->SetRenderState(kRsDestBlend, kBlendSrcColor);
        // The two strips form an L shifted down and right. They meet at the item's lower right
        // corner without overlapping, so no part is darkened twice.
        const GfxRect right{screen.right, screen.top + c, screen.right + c, screen.bottom};
        const GfxRect below{screen.left + c, screen.bottom, screen.right + c, screen.bottom + c};
        D3D_ColorFillRect(&right, 0xFFA0A0A0);
        D3D_ColorFillRect(&below, 0xFFA0A0A0);
        // Back to the blending of SetTitleDrawStates, which the picture below and the items drawn
        // later depend on.
        d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    }
    // Tests the look really drawn, so a grey item that falls back to its normal picture is dimmed
    // too, while one with its own hover picture is not.
    const uint32_t colour =
        (flags & kTitleItemGrey) && drawn == kLookNormal ? 0xFF808080u : 0xFFFFFFFFu;
    const TitleRect& s = sources[drawn];
    const GfxRect source{s.left, s.top, s.right, s.bottom};
    D3DTexture* texture = textures[drawn];
    // At scale 1 the picture is placed on whole pixels; otherwise it is stretched from its source
    // rectangle to the scaled one.
    if (scale != 1.0) {
        const float dest[4] = {static_cast<float>(screen.left), static_cast<float>(screen.top),
                               screen.right + 0.5f, screen.bottom + 0.5f};
        const float texels[4] = {static_cast<float>(s.left), static_cast<float>(s.top),
                                 static_cast<float>(s.right), static_cast<float>(s.bottom)};
        D3DTexture::DrawRect(texture, dest, texels, colour);
    } else {
        D3DTexture::DrawAt(texture, screen.left, screen.top, &source, colour);
    }
    // Tests the requested look, not the drawn one, so the glow does not depend on which picture
    // was found. A destination factor of one adds the colour to the picture, and pulse_alpha must
    // stay within 0 to 255 because it is shifted into the top byte.
    if ((flags & kTitleItemHighlight) && (look == kLookHover || look == kLookSelected)) {
        d->SetRenderState(kRsDestBlend, kBlendOne);
        const GfxRect all{screen.left, screen.top, screen.right, screen.bottom};
        D3D_ColorFillRect(&all, (pulse_alpha << 24) + 0xA0);
        d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    }
    // The clock counts seconds since the hover last changed and the setting is compared in
    // milliseconds, so a setting of 500 shows the balloon after half a second. An existing balloon
    // blocks a second one.
    if (look == kLookHover && balloonIndex >= 0 && !GetTitleData().balloons.empty() && !g_balloon &&
        clock * 1000.0 >= Settings().BaloonTime) {
        const std::string text = GetBalloonText(balloonIndex);
        // An empty text or one starting with an asterisk shows no balloon; the lookup is then
        // repeated on the next draw.
        if (!text.empty() && text[0] != '*')
            g_balloon = CreateBalloon((screen.left + screen.right) / 2, screen.top, nullptr,
                                      text.c_str(), nullptr);
    }
}

// Scales the size separately from the origin, so that equal items stay equally large wherever they
// stand. At scale 1.5 with the view at 0, the span 1 to 4 becomes 1 to 5 and 2 to 5 becomes 3 to
// 7, both 4 wide; scaling the right edges directly would give widths of 5 and 4.
TitleRect ScaleToView(const TitleRect& r) {
    const AdventureState& a = Adv();
    const double s = a.ViewScale;
    TitleRect out;
    out.left = static_cast<int32_t>(r.left * s) + a.ViewRect.left;
    out.top = static_cast<int32_t>(r.top * s) + a.ViewRect.top;
    out.right = out.left + static_cast<int32_t>((int64_t{r.right} - r.left) * s);
    out.bottom = out.top + static_cast<int32_t>((int64_t{r.bottom} - r.top) * s);
    return out;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The title object

Title::Title() : savedMode(GameMode), navigation(std::make_unique<TitleAutoInput>()) {}

Title::~Title() {
    items.clear();
    // The mode is restored only if it is still the title's; a mode set by something else in the
    // meantime is kept.
    if (GameMode == kGameModeTitle) GameMode = savedMode;
}

// Passes rectangles and left values in item order as parallel lists. Must be called after the item
// list changes, or arrow keys lead to the old places.
void Title::RebuildNavigation() {
    std::vector<TitleRect> rects;
    std::vector<int32_t> values;
    for (const auto& item : items) {
        rects.push_back(item->screen);
        values.push_back(item->leftValue);
    }
    navigation->Build(rects, values);
}

Title* GetTitle() {
    return g_title.get();
}

Balloon* TitleBalloon() {
    return g_balloon;
}

void CloseTitleBalloon() {
    if (g_balloon) DestroyBalloon(g_balloon);
    g_balloon = nullptr;
}

// Tears down whatever is open and is harmless when nothing is; both creating and closing a title
// go through it. unique_ptr clears its pointer before deleting, so GetTitle returns null while the
// destructor runs.
void SetupTitle() {
    CloseTitleBalloon();
    CloseTitleMenus();
    g_title.reset();
    RemoveAllTitleHooks();
}

// Sends a mouse move for the position the pointer already has, so that the hover is worked out
// anew when the items change under a resting mouse.
void NudgeCursor() {
    TitleWindowHooks& w = GetTitleWindowHooks();
    int32_t x = 0, y = 0;
    if (w.pointer && w.pointer(&x, &y)) {
        if (w.setPointer) w.setPointer(x, y);
        if (w.post) w.post(kMsgMouseMove, 0, PackPoint(x, y));
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Adding items

bool FormatTitleFileName(const std::string& pattern, int32_t number, std::string* out) {
    // On a refusal the output keeps the text built so far, so callers must go by the return value.
    out->clear();
    bool converted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *out += pattern[i];
            continue;
        }
        // A doubled percent sign gives a single one and does not use up the number.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *out += '%';
            ++i;
            continue;
        }
        // There is one number to insert, so a second conversion is refused.
        if (converted) return false;
        // Our own small formatter: flags, width and precision of digits, one integer kind.
        std::string spec = "%";
        size_t j = i + 1;
        while (j < pattern.size() &&
               std::string_view("-+ 0#").find(pattern[j]) != std::string::npos)
            spec += pattern[j++];
        // The first round reads the width and, if a point follows, the second reads the precision.
        // "%03d" with 7 takes 0 as a flag and 3 as the width and gives "007". A third digit in
        // either part is left over and fails the check below.
        for (int part = 0; part < 2; ++part) {
            size_t digits = 0;
            while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 2)
                spec += pattern[j++], ++digits;
            if (part == 0 && j < pattern.size() && pattern[j] == '.')
                spec += pattern[j++];
            else
                break;
        }
        // Only integer conversions get through; others, such as %s, would make snprintf read an
        // argument of a different type.
        if (j >= pattern.size() || std::string_view("diuxXo").find(pattern[j]) == std::string::npos)
            return false;
        spec += pattern[j];
        char text[64];
        // The result is cut at 63 characters, which a width of up to 99 could exceed.
        std::snprintf(text, sizeof text, spec.c_str(), number);
        *out += text;
        converted = true;
        // The loop's own increment then steps past the conversion letter.
        i = j;
    }
    return true;
}

// Reads an item file, parses it, expands the records for the current page and appends the results
// behind the existing items. Navigation is not rebuilt here; kTitleDropOld does that once the old
// items are gone.
bool AddItems(const char* file) {
    Title* title = g_title.get();
    if (!title) return false;
    const char* path = GetFileName(PathKind::Data, file ? file : "");
    if (!path || !*path) return false;
    uint32_t size = 0;
    uint8_t* bytes = LoadWholeFile(path, &size);
    if (!bytes) return false;
    std::vector<TitleItemRecord> records;
    std::string why;
    const bool parsed = ParseTitleItemRecords({bytes, size}, &records, &why);
    // Released before the outcome is looked at, so the refusal path below needs no clean-up of its
    // own.
    FreeFileBlock(bytes);
    std::vector<TitleItemSpec> specs;
    if (parsed) ExpandTitleItems(records, CurrentPage(), GetTitleData(), &specs, &why);
    // Both steps report a refusal through this text, so one test covers parsing and expansion.
    if (!why.empty()) {
        LogPrintf("Title: %s is refused: %s.", file, why.c_str());
        return false;
    }
    for (const TitleItemSpec& spec : specs) {
        auto item = std::make_unique<TitleItem>();
        item->flags = spec.flags;
        item->screen = ScaleToView(spec.rect);
        for (int look = 0; look < 3; ++look) item->sources[look] = spec.sources[look];
        item->script = spec.script;
        item->label = spec.label;
        item->leftValue = spec.leftValue;
        item->rightValue = spec.rightValue;
        item->balloonIndex = spec.balloonIndex;
        // A missing picture ends the loading; items appended before it stay in the title.
        if (!item->LoadPictures(spec.pictures)) return false;
        title->items.push_back(std::move(item));
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Commands

namespace {

// A missing argument reads as 0, so commands with optional numbers need no count check.
int32_t Int(ScrArgs args, size_t i) {
    return i < args.size() ? static_cast<int32_t>(args[i]->AsU32()) : 0;
}

// A missing argument or a null text becomes an empty string.
std::string Text(ScrArgs args, size_t i) {
    if (i >= args.size()) return {};
    const char* t = args[i]->Text();
    return t ? t : "";
}

void RedrawAndFlatten() {
    DrawTitleItems(nullptr);
    Scene().FlattenScene();
}

// Kinds 0 to 3 change the page state with the value; 4 and 5 ignore it and report the group or
// page in variable 9.
void Pages(int32_t kind, int32_t value) {
    switch (kind) {
        case 0:
            SelectPageGroup(value);
            break;
        case 1:
            SetPageCount(value);
            break;
        case 2:
            SetCurrentPage(value);
            break;
        case 3:
            StepCurrentPage(value);
            break;
        case 4:
            SetWord9(SelectedPageGroup());
            break;
        case 5:
            SetWord9(CurrentPage());
            break;
        default:
            break;
    }
}

}  // namespace

// Argument 1 picks the command and its parameters start at argument 2. Commands can arrive without
// an open title, so the cases that use it test the pointer themselves. Only kTitleShow and
// kTitleQuit return false.
bool TitleCommand(ScrArgs args, int32_t) {
    Title* title = g_title.get();
    switch (Int(args, 1)) {
        case kTitleClose:
            // Only a request: the next UpdateTitle asks the close hook and does the tear-down, so
            // the title is not destroyed under a running command.
            if (title) title->closeRequested = true;
            return true;
        case kTitleCreate:
            // The old title must go first: its destructor restores GameMode, and the new
            // constructor saves that mode. The other way round, the title mode itself would be
            // saved as the one to return to.
            SetupTitle();
            g_title = std::make_unique<Title>();
            return true;
        case kTitleShow:
            if (title) {
                GameMode = kGameModeTitle;
                NudgeCursor();
            }
            return false;
        case kTitleRedraw:
            if (!title) return true;
            switch (Int(args, 2)) {
                case 0:
                    RedrawAndFlatten();
                    break;
                case 1:
                    ShowGalleryPicture(Int(args, 3));
                    break;
                case 2:
                    PlayGalleryScene(Int(args, 3));
                    break;
                default:
                    break;
            }
            return true;
        case kTitleClearSelection:
            if (title)
                title->hover = title->pressed = title->selected = title->chosen =
                    title->lastChosen = -1;
            return true;
        case kTitleNudge:
            NudgeCursor();
            return true;
        case kTitleMarkOld:
            // First step of exchanging items: mark, add, then drop. New items go to the end, so
            // the old ones remain the first oldItemCount entries.
            if (title) title->oldItemCount = static_cast<uint32_t>(title->items.size());
            return true;
        case kTitleDropOld:
            if (!title) return true;
            // With 5 items marked and 3 added, the first 5 go and 3 remain. The minimum keeps the
            // range valid if the list has become shorter than the mark.
            title->items.erase(
                title->items.begin(),
                title->items.begin() + std::min<size_t>(title->oldItemCount, title->items.size()));
            title->oldItemCount = 0;
            title->RebuildNavigation();
            RedrawAndFlatten();
            return true;
        case kTitleAddItems: {
            if (!title) return true;
            std::string file = Text(args, 2);
            bool ok = true;
            // Without a number the name is used as it stands, percent signs included; with one it
            // goes through FormatTitleFileName.
            if (args.size() > 3) {
                std::string formatted;
                ok = FormatTitleFileName(file, Int(args, 3), &formatted);
                if (!ok) LogPrintf("Title: the item file name %s is refused.", file.c_str());
                file = formatted;
            }
            if (!ok || !AddItems(file.c_str())) LogPrintf("Title: AddItem error.");
            return true;
        }
        case kTitleLoadMenu:
            ShowLoadMenu();
            return true;
        case kTitleQuit:
            if (GetTitleWindowHooks().post) GetTitleWindowHooks().post(kMsgClose, 0, 0);
            return false;
        case kTitlePartMenu: {
            std::vector<std::string> texts;
            // Entries start at argument 3, and those beyond the eighth are ignored.
            for (size_t i = 3; i < args.size() && texts.size() < 8; ++i)
                texts.push_back(Text(args, i));
            ShowPartMenu(Int(args, 2), texts);
            return true;
        }
        case kTitlePartScript:
            StartItemPartScript(Int(args, 2), Text(args, 3).c_str());
            return true;
        case kTitleFlagByte:
            // 0 reads a flag into variable 9, 1 writes one and leaves the variable alone, and
            // other values store 0.
            if (Int(args, 2) == 0)
                SetWord9(GetFlagByte(Int(args, 3)));
            else if (Int(args, 2) == 1)
                SetFlagByte(Int(args, 3), static_cast<uint8_t>(Int(args, 4)));
            else
                SetWord9(0);
            return true;
        case kTitleExtraArchive:
            SetWord9(Int(args, 2) == 0 ? GetTitleData().extraArchive : 0);
            return true;
        case kTitlePages:
            Pages(Int(args, 2), Int(args, 3));
            return true;
        case kTitlePicture:
            if (Int(args, 2) == 0)
                AddGalleryPictureHook();
            else if (Int(args, 2) == 1)
                ShowTitlePicture(Text(args, 3).c_str());
            return true;
        default:
            return true;
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Update

namespace {

void DrawWithBalloon() {
    DrawTitleItems(nullptr);
    // Tested after the items are drawn, because that drawing may have just created the balloon; it
    // also puts the balloon on top.
    if (g_balloon && GetMenuGraphics()) GetMenuGraphics()->DrawBalloon(*g_balloon);
}

void PostPadKeys(double dt) {
    const std::vector<uint32_t> keys =
        TitlePadInputWith(dt, ReadTitlePadInput(GetDIApplication()), g_pad);
    TitleWindowHooks& w = GetTitleWindowHooks();
    if (!w.post) return;
    for (uint32_t key : keys) w.post(kMsgKeyDown, key, 0);
}

}  // namespace

// One step of the title: pad input, clock, a pending close, then a chosen item and the menu
// selections. It draws only when one of these did something.
void UpdateTitle(double dt) {
    Title* title = g_title.get();
    if (!title) return;
    PostPadKeys(dt);
    // A result of 0 from this hook ends the update before the clock moves, which also holds back
    // the pulse, the balloon delay and pending choices.
    if (SendTitleHookEvent(kTitleHookUpdate, 0, dt) == 0) return;
    title->clock += dt;
    SendTitleHookEvent(kTitleHookClock, 0, dt);
    if (title->closeRequested) {
        // The hook can refuse by returning 0; the request is then dropped and has to be made
        // again.
        if (SendTitleHookEvent(kTitleHookClose, 0, 0) == 0) {
            title->closeRequested = false;
            return;
        }
        // The last picture is drawn and flattened while the items still exist, since SetupTitle
        // destroys them.
        DrawWithBalloon();
        Scene().FlattenScene();
        SetupTitle();
        return;
    }
    bool started = false, drawn = false;
    // The hook is asked only about items with a label, the ones that could start a script. A 0
    // cancels the choice, so the block below finds nothing to start.
    if (title->chosen >= 0 && static_cast<size_t>(title->chosen) < title->items.size() &&
        !title->items[static_cast<size_t>(title->chosen)]->label.empty() && CurrentTitleHook() &&
        SendTitleHookEvent(kTitleHookChoose, title->chosen, 0) == 0) {
        title->chosen = title->lastChosen = -1;
    }
    if (title->chosen >= 0 && static_cast<size_t>(title->chosen) < title->items.size()) {
        const TitleItem& item = *title->items[static_cast<size_t>(title->chosen)];
        if (!item.label.empty()) {
            // Copied because the script may close the title and destroy the item these strings
            // belong to.
            const std::string script = item.script, label = item.label;
            title->lastChosen = title->chosen;
            // Cleared before the script starts, so one click starts it once.
            title->chosen = -1;
            StartScript(GetFileName(PathKind::Script, script.c_str()), label.c_str());
            started = drawn = true;
        }
    }
    TitleMenuState& parts = TitlePartMenu();
    if (parts.selection >= 0) {
        // The script started below finds the chosen entry in variable 9, so it is stored first.
        SetWord9(parts.selection);
        parts.selection = -1;
        CloseTitleBalloon();
        CloseTitleMenus();
        StartScript(GetFileName(PathKind::Script, "title"), "_mecall");
        drawn = true;
    }
    TitleMenuState& load = TitleLoadMenu();
    if (load.selection >= 0) {
        const int32_t slot = load.selection;
        load.selection = -1;
        CloseTitleMenus();
        if (GetTitleWindowHooks().post)
            GetTitleWindowHooks().post(kMsgCommand, static_cast<uintptr_t>(40200 + slot), 0);
        drawn = true;
    }
    // The title may be gone by now (a started script can tear it down).
    if (!drawn || g_title.get() != title) return;
    DrawWithBalloon();
    if (started) {
        Scene().FlattenScene();
        // Sent after the flattening and only for a chosen item, not for a menu selection.
        SendTitleHookEvent(kTitleHookScript, title->lastChosen, 0);
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Draw

void DrawTitle() {
    DrawWithBalloon();
}

void SetTitleDrawStates() {
    GfxDevice* d = D3D_Device();
    if (!d) return;
    // At scale 1 texels and pixels match and point sampling keeps the picture sharp; scaled
    // pictures need smoothing.
    const uint32_t filter = Adv().ViewScale != 1.0 ? kFilterLinear : kFilterPoint;
    const Matrix identity = MatrixIdentity();
    d->SetTransform(kTransformWorld, &identity);
    d->SetSamplerState(0, kSampMinFilter, filter);
    d->SetSamplerState(0, kSampMagFilter, filter);
    // Clamping keeps filtered edges from picking up texels from the opposite side of the texture.
    d->SetSamplerState(0, kSampAddressU, kAddressClamp);
    d->SetSamplerState(0, kSampAddressV, kAddressClamp);
    SetModulateStages(d);
    d->SetRenderState(kRsFogEnable, 0);
    d->SetRenderState(kRsLighting, 0);
    d->SetRenderState(kRsCullMode, kCullNone);
    // With the depth test off, drawing order alone decides what is on top, which DrawTitleItems
    // relies on.
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsZWriteEnable, 0);
    d->SetRenderState(kRsAlphaTestEnable, 0);
    d->SetRenderState(kRsAlphaRef, 0);
    d->SetRenderState(kRsAlphaFunc, kCmpAlways);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    // The normal blending that TitleItem::Draw returns to after its shadow and highlight; a change
    // here must be made there too.
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
}

void DrawTitleItems(D3DTexture* target) {
    Title* title = g_title.get();
    GfxDevice* d = D3D_Device();
    if (!title || !d) return;
    const AdventureState& a = Adv();
    SetTitleDrawStates();
    D3D_SetRenderTarget(target);
    // A view that does not start at the corner leaves a border the items may not cover, so the
    // target is cleared to black first.
    if (a.ViewRect.left != 0 || a.ViewRect.top != 0)
        d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
    const intptr_t target_arg = reinterpret_cast<intptr_t>(target);
    // A 0 stops the item drawing altogether, and the after-draw event is then not sent either.
    if (SendTitleHookEvent(kTitleHookBeforeDraw, target_arg, 0) == 0) return;
    // Turns -1 and indices beyond the list into null, so a hover or selection that no longer fits
    // is ignored.
    auto item_at = [title](int32_t i) -> TitleItem* {
        return i >= 0 && static_cast<size_t>(i) < title->items.size()
                   ? title->items[static_cast<size_t>(i)].get()
                   : nullptr;
    };
    TitleItem* hovered = item_at(title->hover);
    TitleItem* selected = item_at(title->selected);
    for (size_t i = 0; i < title->items.size(); ++i) {
        TitleItem* item = title->items[i].get();
        // Items with their own hover or selected picture are held back and drawn after the loop,
        // above their neighbours. Without such a picture they are drawn here as normal ones.
        if ((item == hovered && item->HasTexture(kLookHover)) ||
            (item == selected && item->HasTexture(kLookSelected)))
            continue;
        const intptr_t index = static_cast<intptr_t>(i);
        // A 0 from the hook suppresses the picture, but the done event follows in either case.
        if (SendTitleHookEvent(kTitleHookItem, index, 0) != 0) item->Draw(kLookNormal, 255, 0);
        SendTitleHookEvent(kTitleHookItemDone, index, 0);
        // A hook may have closed or replaced the title; the item pointers taken above would then
        // be dangling.
        if (g_title.get() != title) return;
    }
    if (hovered && hovered->HasTexture(kLookHover)) {
        // The glow starts at 255 when the hover changes, fades to 0 after about 0.52 s and is full
        // again after about 1.05 s.
        const uint32_t pulse = static_cast<uint32_t>(std::fabs(std::cos(title->clock * 3)) * 255);
        if (SendTitleHookEvent(kTitleHookHover, title->hover, 0) != 0)
            hovered->Draw(kLookHover, pulse, title->clock);
        SendTitleHookEvent(kTitleHookHoverDone, title->hover, 0);
    }
    if (selected && selected->HasTexture(kLookSelected)) {
        // Drawn last, so a selected item covers a hovered one; an item that is both gets both
        // pictures, the selected one on top.
        if (SendTitleHookEvent(kTitleHookSelect, title->selected, 0) != 0)
            selected->Draw(kLookSelected, 255, title->clock);
        SendTitleHookEvent(kTitleHookSelectDone, title->selected, 0);
    }
    SendTitleHookEvent(kTitleHookAfterDraw, target_arg, 0);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Window messages

namespace {

// The topmost item under the point (the last one drawn wins); -1 for none.
int32_t ItemAt(const Title& title, int32_t x, int32_t y, bool with_left, bool with_right) {
    for (size_t i = title.items.size(); i-- > 0;) {
        const TitleItem& item = *title.items[i];
        // A skipped item does not block the point, so a clickable item beneath it can still be
        // found.
        if (with_left && item.leftValue == -1) continue;
        if (with_right && item.rightValue == -1) continue;
        if (item.screen.Contains(x, y)) return static_cast<int32_t>(i);
    }
    return -1;
}

// While a button press is held, only the pressed item can be hovered: dragging off it clears the
// hover and dragging back restores it, without lighting up others on the way.
void MouseMoved(Title& title, int32_t x, int32_t y) {
    int32_t hover = -1;
    if (title.pressed < 0) {
        hover = ItemAt(title, x, y, false, false);
    } else if (static_cast<size_t>(title.pressed) < title.items.size() &&
               title.items[static_cast<size_t>(title.pressed)]->screen.Contains(x, y)) {
        hover = title.pressed;
    }
    if (hover != title.hover) {
        title.hover = hover;
        // Restarts both the pulse and the balloon delay for the new item.
        title.clock = 0;
        CloseTitleBalloon();
    }
    // An item without a left action can still be hovered, but it keeps the ordinary cursor.
    const bool clickable = hover >= 0 && title.items[static_cast<size_t>(hover)]->leftValue != -1;
    Links().setCursorType(clickable ? 2 : 1);
}

}  // namespace

intptr_t TitleWndProc(Window*, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    Title* title = g_title.get();
    if (!title) return 1;
    // An open menu has the input to itself: the title acts on no message, apart from resetting the
    // cursor on mouse moves.
    if (GetFocusedMenu()) {
        if (message != kMsgMouseMove) return 1;
        Links().setCursorType(1);
        return 0;
    }
    const int32_t x = PointX(lparam), y = PointY(lparam);
    switch (message) {
        case kMsgMouseMove:
            MouseMoved(*title, x, y);
            return 0;
        case kMsgLButtonDown:
            // Arms the topmost item even if it has no left action; the release decides whether
            // this becomes a click.
            title->hover = title->pressed = ItemAt(*title, x, y, false, false);
            return 0;
        case kMsgLButtonUp: {
            const int32_t item = ItemAt(*title, x, y, true, false);
            if (item < 0) {
                title->pressed = -1;
                MouseMoved(*title, x, y);
                return 0;
            }
            // Press and release must hit the same item. Pressing one and releasing over another
            // only moves the hover, so a click can be abandoned by dragging away.
            if (item == title->pressed) {
                // Only recorded here; the next UpdateTitle starts the script, which then finds the
                // item's left value in variable 9.
                title->selected = title->chosen = item;
                SetWord9(title->items[static_cast<size_t>(item)]->leftValue);
                PlaySoundEffect("se001", 100);
            }
            title->hover = item;
            title->pressed = -1;
            return 0;
        }
        case kMsgRButtonDown: {
            const int32_t item = ItemAt(*title, x, y, false, true);
            if (item >= 0) {
                // A right click acts on the press and leaves the selection and the pressed item
                // alone. The same script starts as for a left click, but variable 9 holds the
                // right value.
                title->chosen = item;
                SetWord9(title->items[static_cast<size_t>(item)]->rightValue);
                PlaySoundEffect("se002", 100);
            }
            return 0;
        }
        case kMsgKeyDown: {
            int32_t px = -1, py = -1;
            // The lparam of a key message holds no position, so the pointer is asked for.
            if (GetTitleWindowHooks().pointer) GetTitleWindowHooks().pointer(&px, &py);
            const uint32_t key =
                wparam == kKeyApps ? uint32_t{kKeyEscape} : static_cast<uint32_t>(wparam);
            title->navigation->OnKey(px, py, key);
            return 1;
        }
        case kMsgUser:
            // Our window layer has no free-standing pop-up menus: the title's own load menu
            // takes the place of the menu bar's load submenu (its choices post the same
            // load commands).
            ShowLoadMenu();
            return 0;
        default:
            return 1;
    }
}
