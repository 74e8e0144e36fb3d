/*
 * Runs scrolling item menus and their help balloons on one shared state. Each update turns keys,
 * pad, pointer and wheel into notifications and selection moves for the focused menu; drawing then
 * computes the rectangles and passes the menus to the installed MenuGraphics. Pointer tests
 * therefore use the rectangles of the last draw. A callback may delete its own menu, so deletion
 * only unlinks it and the memory goes at the next update, and the update and draw paths ask
 * IsMenuWindowAlive before going on.
 */
#include "shell/menu/menu_window.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include "foundation/d3d_font.h"  // the item fonts the menus hold
#include "foundation/di_application.h"
#include "platform/text/font.h"
#include "platform/text/text.h"
#include "shell/input/adv_input.h"
#include "shell/settings/app_settings.h"

// Index of this file:
// [SECTION] State
// [SECTION] Items and fonts
// [SECTION] Menu operations
// [SECTION] Geometry
// [SECTION] Update
// [SECTION] Draw
// [SECTION] Balloons

namespace {

// ---------------------------------------------------------------------------------------
// [SECTION] State

struct MenuState {
    // In order of creation, which decides who inherits the focus and the drawing order of the
    // unfocused menus.
    std::vector<MenuWindow*> live;
    MenuWindow* focused = nullptr;
    // Skin and font are defaults copied into each new menu; changing them leaves existing menus as
    // they are.
    std::shared_ptr<MenuSkin> skin;
    MenuFontDesc font;
    bool inputBlock = false;
    double totalTime = 0;
    double balloonCountdown = 0;  // ms
    int32_t keyCode = 0, previousKey = 0;
    // In seconds, unlike balloonCountdown.
    double repeatCountdown = 0;
    // Where the left button went down: 1 up arrow, 2 down arrow, 3 thumb, 0 elsewhere or released.
    int32_t dragZone = 0;
    int32_t dragAnchor = 0;
    std::vector<Balloon*> balloons;
    Balloon* menuBalloon = nullptr;
    // Menus destroyed while their own callback may still run: freed at the next update.
    // Destroyed menus hold no pictures or fonts any more, so the last ones can go at exit.
    std::vector<MenuWindow*> destroyed;
    ~MenuState() {
        for (MenuWindow* m : destroyed) delete m;
    }
};

MenuState g;
// Not owned. While it is null no skin is loaded, no menu is drawn and CreateBalloon returns null.
// It lies outside MenuState, so ResetMenuWindows leaves it installed.
MenuGraphics* g_graphics = nullptr;
MenuPointerHooks g_pointer;
std::map<std::pair<std::string, int64_t>, std::unique_ptr<platform::Font>> g_fonts;

double BaloonTime() {
    return Settings().BaloonTime;
}

void ResetBalloonCountdown() {
    g.balloonCountdown = BaloonTime();
}

platform::Font* FontFor(const MenuFontDesc& desc) {
    // Packs three numbers into one key: height from bit 32, weight from bit 8, charSet below.
    // Height 20, weight 700 and charSet 134 give 20 << 32 plus 179334.
    const int64_t key = int64_t{desc.height} << 32 | int64_t{desc.weight} << 8 | desc.charSet;
    auto found = g_fonts.find({desc.face, key});
    if (found != g_fonts.end()) return found->second.get();
    platform::FontRequest request;
    request.face_name = desc.face;
    request.height = desc.height;
    request.weight = desc.weight;
    request.char_set = desc.charSet;
    std::unique_ptr<platform::Font> font = platform::Font::Create(request);
    // A failure is not cached, so the next request tries again.
    if (!font) return nullptr;
    return g_fonts.emplace(std::make_pair(desc.face, key), std::move(font)).first->second.get();
}

bool Selectable(const MenuWindow& m, int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(m.items.size()) &&
           !(m.items[index]->flags & kItemDisabled);
}

int32_t InnerHeight(const MenuWindow& m) {
    return m.inner.height();
}

// The scroll offset as the rows are drawn: snapped down to whole rows unless free.
int32_t DrawnScroll(const MenuWindow& m) {
    if ((m.flags & kMenuFreeScroll) || m.itemHeight <= 0) return m.scroll;
    // With rows of 24 an offset of 50 is drawn as 48. The row hit tests use the same value, so the
    // pointer finds the row that is seen there.
    return m.scroll - m.scroll % m.itemHeight;
}

void ClampScroll(MenuWindow& m) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires; content
    // shorter than the window always gives offset 0.
    m.scroll = std::clamp(m.scroll, 0, std::max(0, m.contentHeight - InnerHeight(m)));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Items and fonts

namespace {

// The widest line of a text as the GB2312 text font draws it: every double-byte character
// takes the cell width (the height, one more for bold), every single-byte one half of it
// rounded up; colour markup and escapes take no room.
int32_t CellTextWidth(const MenuFontDesc& desc, const std::string& text) {
    // Bold at height 20 gives a cell of 21, so a double-byte character takes 21 and a single-byte
    // one (21 + 1) / 2 = 11.
    const int32_t cell = desc.height + (desc.weight == 700 ? 1 : 0);
    int32_t widest = 0, line = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t cl = platform::CharLength(text, i);
        const char c = text[i];
        if (cl == 1 && c == '\n') {
            line = 0;
        } else if (cl == 1 && c == '[') {
            while (i < text.size() && text[i] != ']') ++i;
        } else if (cl == 1 && c == '\\') {
            // The backslash takes no room but the character after it does, even a bracket or
            // another backslash. A backslash at the very end adds nothing.
            if (i + 1 < text.size()) {
                i += 1;
                line += platform::CharLength(text, i) == 2 ? cell : (cell + 1) / 2;
                i += platform::CharLength(text, i);
                widest = std::max(widest, line);
                continue;
            }
        } else {
            line += cl == 2 ? cell : (cell + 1) / 2;
        }
        // After markup, i stands on the closing bracket and cl is 1, so the step below passes it.
        // An unclosed bracket ends the measuring.
        widest = std::max(widest, line);
        i += cl;
    }
    return widest;
}

}  // namespace

// Either output may be null. When the font cannot be made the result is false and both outputs
// stay as they were.
bool MeasureMenuText(const MenuFontDesc& desc, const std::string& text, int32_t* width,
                     int32_t* height) {
    platform::Font* font = FontFor(desc);
    if (!font) return false;
    if (desc.charSet == platform::kCharSetGb2312 && desc.height > 0) {
        // Measured the way the menu's text font advances, so what is measured is drawn whole.
        if (width) *width = CellTextWidth(desc, text);
        // The height of a single line, however many line breaks the text holds.
        if (height) *height = desc.height;
        return true;
    }
    const platform::TextExtent e = font->MeasureText(text);
    if (width) *width = e.width;
    if (height) *height = e.height;
    return true;
}

int32_t MenuWindow::AddItem(const MenuItem& item) {
    auto copy = std::make_unique<MenuItem>(item);
    copy->rect = {0, 0, 0, itemHeight};
    if (font.height != 0) {
        int32_t w = 0;
        // Leaves before the content height or the list changes, so a failed item has no effect on
        // the menu. A font height of 0 skips measuring and the item keeps width 0.
        if (!MeasureMenuText(font, copy->text, &w, nullptr)) return -1;
        copy->rect.right = w;
        widestItem = std::max(widestItem, w);
    }
    contentHeight += itemHeight;
    items.push_back(std::move(copy));
    return static_cast<int32_t>(items.size()) - 1;
}

MenuItem* MenuWindow::GetItem(int32_t index) {
    // A negative index means the selected item; if nothing is selected either, the result is null.
    if (index < 0) index = selected;
    if (index < 0 || index >= static_cast<int32_t>(items.size())) return nullptr;
    return items[index].get();
}

bool MenuWindow::SetItemValue(int32_t index, uint32_t colour) {
    MenuItem* item = GetItem(index);
    if (!item) return false;
    item->colour = colour;
    return true;
}

void MenuWindow::SetFont(const MenuFontDesc& desc) {
    font = desc;
    // Drops the font held for the old description. Items already added keep their measured widths,
    // so the font should be set before the items are added.
    itemFont.reset();
}

void MenuWindow::SetSkin(const char* path) {
    skin = path && g_graphics ? g_graphics->LoadSkin(path) : nullptr;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Menu operations

void MenuWindow::Focus() {
    // The menu losing the focus is told -1 but keeps its own selected index, so it can report the
    // same row when it is focused again.
    if (g.focused && g.focused != this) g.focused->Notify(kMenuSelect, -1);
    Notify(kMenuSelect, selected);
    g.focused = this;
    CloseMenuBalloon();
    flags |= kMenuMovePointer;
}

int32_t MenuWindow::Notify(int32_t code, intptr_t value) {
    // Without a callback the answer is 0, which callers take as "not handled, carry on".
    return callback ? callback(this, code, value, user) : 0;
}

void MenuWindow::Destroy() {
    if (!IsMenuWindowAlive(this)) return;
    // Sent while items, skin and font still exist, so the callback can read them.
    Notify(kMenuDestroy, 0);
    skin.reset();
    items.clear();
    itemFont.reset();
    // Must come before the search for a new focus, or this menu could be picked again.
    g.live.erase(std::find(g.live.begin(), g.live.end(), this));
    if (g.focused == this) {
        // Cleared first so that Focus below sends no deselection to this menu. The oldest menu
        // that is neither passive, hidden nor empty takes over; if there is none, nothing has the
        // focus.
        g.focused = nullptr;
        for (MenuWindow* m : g.live) {
            if (!(m->flags & (kMenuPassive | kMenuHidden)) && !m->items.empty()) {
                m->Focus();
                break;
            }
        }
    }
    CloseMenuBalloon();
}

void MenuWindow::MoveSelection(int32_t step) {
    if (flags & kMenuPassive) return;
    const int32_t n = static_cast<int32_t>(items.size());
    if (n == 0 || step == 0) return;
    const int32_t old = selected;
    const int32_t dir = step > 0 ? 1 : -1;
    const int32_t count = step > 0 ? step : -step;
    // Only single steps wrap. With 5 items, a step down from 4 gives (5 + 5) % 5 = 0 and a step up
    // from 0 gives 4, while page moves stop at the last selectable row.
    const bool wrap = (flags & kMenuWrap) && count == 1;
    // A selection of -1 counts as row 0, so a step down from it tries row 1 first.
    int32_t current = std::clamp(selected, 0, n - 1);
    for (int32_t i = 0; i < count; ++i) {
        int32_t next = current;
        bool found = false;
        for (int32_t tries = 0; tries < n; ++tries) {
            next += dir;
            if (next < 0 || next >= n) {
                if (!wrap) break;
                next = (next + n) % n;
            }
            if (Selectable(*this, next)) {
                found = true;
                break;
            }
        }
        if (!found) break;
        current = next;
    }
    // Reached when the starting row is disabled and no selectable row lies in that direction: the
    // old selection stays.
    if (!Selectable(*this, current)) current = old;
    selected = current;
    CloseMenuBalloon();
    // Scrolls just far enough to show the whole row. With rows of 24, a window of 120 and offset
    // 0, row 5 ends at 144, so the offset becomes 24.
    const int32_t top = selected * itemHeight;
    if (top < scroll) scroll = top;
    if (top + itemHeight > scroll + InnerHeight(*this))
        scroll = top + itemHeight - InnerHeight(*this);
    ClampScroll(*this);
    // Sent last because the callback may delete this menu; nothing here touches it afterwards.
    if (selected != old) Notify(kMenuSelect, selected);
}

MenuWindow* CreateMenuWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t item_height, MenuCallback callback, void* user,
                             uint32_t flags) {
    auto* m = new MenuWindow;
    // Listed before kMenuCreate is sent, so the callback already works on a live menu. A non-zero
    // answer rejects the menu and the caller gets null. The focus is not given here; that takes a
    // call of Focus.
    g.live.push_back(m);
    m->x = x;
    m->y = y;
    m->width = width;
    m->height = height;
    m->itemHeight = item_height;
    m->callback = std::move(callback);
    m->user = user;
    m->flags = flags | kMenuMovePointer;
    m->skin = g.skin;
    m->font = g.font;
    // Holds back input until an update finds no key, so the Enter that opened this menu does not
    // also decide in it.
    g.inputBlock = true;
    if (m->Notify(kMenuCreate, 0) != 0) {
        DeleteMenuWindow(m);
        return nullptr;
    }
    return m;
}

void DeleteMenuWindow(MenuWindow* menu) {
    // Only the address is looked up, so null or a menu already deleted is ignored.
    if (!IsMenuWindowAlive(menu)) return;
    menu->Destroy();
    // Owners delete their menus from inside the menu's callback (a choice is decided, a box
    // closed): the object outlives the call and goes with the next frame.
    g.destroyed.push_back(menu);
}

namespace {

void FreeDestroyedMenus() {
    for (MenuWindow* m : g.destroyed) delete m;
    g.destroyed.clear();
}

}  // namespace

bool IsMenuWindowAlive(const MenuWindow* menu) {
    return menu && std::find(g.live.begin(), g.live.end(), menu) != g.live.end();
}

int32_t CountMenuWindows(uint32_t mask) {
    // Counts the menus that have none of the mask's flags; a mask of 0 counts them all.
    return static_cast<int32_t>(std::count_if(g.live.begin(), g.live.end(),
                                              [&](MenuWindow* m) { return !(m->flags & mask); }));
}

MenuWindow* GetFocusedMenu() {
    return g.focused;
}

const std::vector<MenuWindow*>& LiveMenuWindows() {
    return g.live;
}

void DestroyAllMenuWindows() {
    while (!g.live.empty()) DeleteMenuWindow(g.live.back());
}

bool LoadMenuSkin(const char* path) {
    g.skin = path && g_graphics ? g_graphics->LoadSkin(path) : nullptr;
    // True even when no skin was loaded.
    return true;
}

void ReleaseMenuSkin() {
    g.skin.reset();
}

void SetMenuFont(const MenuFontDesc& font) {
    g.font = font;
}

const MenuFontDesc& GetMenuFont() {
    return g.font;
}

MenuGraphics* SetMenuGraphics(MenuGraphics* graphics) {
    // The previous object is handed back so the caller can restore it.
    MenuGraphics* previous = g_graphics;
    g_graphics = graphics;
    return previous;
}

MenuGraphics* GetMenuGraphics() {
    return g_graphics;
}

MenuPointerHooks& GetMenuPointerHooks() {
    return g_pointer;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Geometry

void MenuWindow::ComputeGeometry(int32_t target_width, int32_t target_height) {
    int32_t a = 0, b = 0;
    if (skin) {
        int32_t w1, h1, w2, h2;
        skin->PieceSize(1, &w1, &h1);
        skin->PieceSize(2, &w2, &h2);
        // Half the width of piece 1 and half the height of piece 2 are how far the outer rectangle
        // reaches past the inner one; without a skin both are the same.
        a = w1 / 2;
        b = h2 / 2;
    }
    const int32_t w = width == kMenuAuto ? widestItem : width;
    const int32_t h = height == kMenuAuto ? contentHeight : height;
    int32_t left = x == kMenuAuto ? (target_width - w) / 2 : x;
    int32_t top = y == kMenuAuto ? (target_height - h) / 2 : y;
    const int32_t sw = static_cast<int32_t>(Settings().ScreenWidth);
    const int32_t sh = static_cast<int32_t>(Settings().ScreenHeight);
    // The right and bottom edges are corrected first, so a menu larger than the screen ends up
    // aligned left and top. On a screen 800 wide, left 600 with w 300 and a 10 becomes 490.
    if (sw < left + w + a) left = sw - w - a;
    if (left - a < 0) left = a;
    if (sh < top + h + b) top = sh - h - b;
    if (top - b < 0) top = b;
    inner = {left, top, left + w, top + h};
    outer = {left - a, top - b, left + w + a, top + h + b};

    // Scroll parts from the four quadrants of piece 4.
    upArrow = downArrow = thumb = {};
    int32_t pw = 0, ph = 0;
    if (skin) skin->PieceSize(4, &pw, &ph);
    if (contentHeight > h && h > 0 && !(flags & (kMenuNoThumb | kMenuPassive))) {
        // The thumb shows the visible share. With h 200, content 800 and scroll 200 the body
        // starts 50 below the top and is 50 high, and a quarter of the piece's height is added at
        // each end. The 64-bit product avoids overflow.
        const int32_t body_top = top + static_cast<int32_t>(int64_t{scroll} * h / contentHeight);
        const int32_t body_h = static_cast<int32_t>(int64_t{h} * h / contentHeight);
        thumb = {left + w, body_top - ph / 4, left + w + pw / 2, body_top + body_h + ph / 4};
    }
    if (!(flags & (kMenuNoArrows | kMenuPassive))) {
        // Each arrow is centred on the menu and exists only while there is content to scroll to on
        // its side.
        const int32_t cx = left + w / 2;
        if (scroll + h < contentHeight)
            downArrow = {cx - pw / 4, top + h, cx + pw / 4, top + h + ph / 2};
        if (scroll >= 1) upArrow = {cx - pw / 4, top - ph / 2, cx + pw / 4, top};
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Update

void UpdateMenuWindows(double dt) {
    UpdateMenuWindowsWith(dt, GetDIApplication());
}

void UpdateMenuWindowsWith(double dt, const DIApplication* di) {
    FreeDestroyedMenus();
    if (g.live.empty()) return;
    g.totalTime += dt;
    g.balloonCountdown = std::max(0.0, g.balloonCountdown - dt * 1000);
    // Marks from the last frame go, so a menu or balloon drawn separately after this update is not
    // drawn again by DrawMenuWindows, except the focused menu.
    for (MenuWindow* m : g.live) m->flags &= ~kMenuDrawn;
    for (Balloon* b : g.balloons) b->drawn = false;
    MenuWindow* m = g.focused;
    if (!m) return;

    // Step 2: the key of this frame, later sources overriding earlier ones.
    int32_t key = 0;
    for (int32_t code : {kMenuKeyUp, kMenuKeyDown, kMenuKeyPageUp, kMenuKeyPageDown, kMenuKeyEnter,
                         kMenuKeyPadEnter, kMenuKeyEscape}) {
        if (IsKeyHeld(di, static_cast<uint32_t>(code))) {
            key = code;
            break;
        }
    }
    const std::pair<int, int32_t> bound[] = {
        {4, kMenuKeyEnter}, {5, kMenuKeyEscape}, {0, kMenuKeyUp}, {1, kMenuKeyDown}};
    // The last held binding wins, so down beats up, and up beats cancel and confirm.
    for (auto [action, code] : bound)
        if (IsKeyHeld(di, LoadKeyCustom(action))) key = code;
    if (di && di->padDevice) {
        const int64_t range = di->padRangeMax > 0 ? di->padRangeMax : 1000;
        int64_t ax = std::llabs(di->padState.x), ay = std::llabs(di->padState.y);
        // Deflections below 45 % count as 0. Up or down needs more than 90 % and must exceed the
        // sideways push: with a range of 1000, y -950 and x 300 give up, while x 980 gives
        // nothing.
        if (ax * 20 < range * 9) ax = 0;
        if (ay * 20 < range * 9) ay = 0;
        if (ay > ax && ay * 10 > range * 9) key = di->padState.y < 0 ? kMenuKeyUp : kMenuKeyDown;
        // Buttons count only in the poll in which they go down, whereas a pushed stick stays a
        // held key and repeats.
        if (IsPadButtonPressed(di, LoadPadCustom(4))) key = kMenuKeyEnter;
        if (IsPadButtonPressed(di, LoadPadCustom(5))) key = kMenuKeyEscape;
    }

    // Step 3: keys held while the menu opened count only after they were released.
    if (key != 0 && g.inputBlock) return;
    if (key == 0) g.inputBlock = false;
    // Taken before the pointer can set a key, so clicks do not count as a request.
    const bool cursor_request = key != 0;

    // Step 4: the pointer.
    auto down = [](uint8_t s) { return (s & 0x80) != 0; };
    const bool left_held = di && down(di->mouseState.buttons[0]);
    const bool left_pressed = left_held && !down(di->previousMouseState.buttons[0]);
    const bool right_pressed =
        di && down(di->mouseState.buttons[1]) && !down(di->previousMouseState.buttons[1]);
    int32_t px = 0, py = 0;
    const bool have_pointer = g_pointer.pointer && g_pointer.pointer(&px, &py);
    int32_t zone = 0;
    if (have_pointer) {
        if (m->thumb.Contains(px, py))
            zone = 3;
        else if (m->downArrow.Contains(px, py))
            zone = 2;
        else if (m->upArrow.Contains(px, py))
            zone = 1;
    }
    if (left_pressed && have_pointer) {
        g.dragZone = zone;
        // The grip's distance from the thumb's top, kept so that the thumb does not jump to the
        // pointer when dragging starts.
        g.dragAnchor = py - m->thumb.top;
        if (zone == 0) {
            // With rows of 24 and a drawn offset of 48, a press 30 below the top is on row 78 / 24
            // = 3. Outside the inner rectangle the row is -1, which Selectable refuses.
            const int32_t row = m->itemHeight > 0 && m->inner.Contains(px, py)
                                    ? (py - m->inner.top + DrawnScroll(*m)) / m->itemHeight
                                    : -1;
            if (!(m->flags & kMenuPassive) && Selectable(*m, row)) {
                MenuPointerMoved(px, py);  // the press selects the row it lands on
                // Selecting the row notifies the callback, which may have deleted the menu or
                // moved the focus; Enter must then not reach it.
                if (!IsMenuWindowAlive(m) || g.focused != m) return;
                key = kMenuKeyEnter;
            } else if ((m->flags & (kMenuModal | kMenuPassive)) &&
                       m->Notify(kMenuDecide, -1) != 0) {
                // A modal or passive menu hears of a press on no selectable row as a decision of
                // -1, and a non-zero answer ends this update.
                return;
            }
            if (!IsMenuWindowAlive(m)) return;
        }
    }
    if (left_held) {
        // An arrow works only while the pointer is on the part where the press began: sliding off
        // pauses it and coming back resumes it.
        if (zone != g.dragZone) zone = 0;
    } else {
        g.dragZone = 0;
        zone = 0;
    }
    if (zone == 1) key = kMenuKeyUp;
    if (zone == 2) key = kMenuKeyDown;
    if (right_pressed) key = kMenuKeyEscape;

    // Step 5: the wheel.
    int32_t move = 0;
    if (di && di->mouseState.z != 0) {
        const int32_t step = di->wheelGranularity > 0 ? di->wheelGranularity : 120;
        // Positive wheel movement means up, hence the sign: 240 with a step of 120 gives -2 rows.
        // Parts of a step are dropped.
        const int32_t rows = -(di->mouseState.z / step);
        // Answer 0 lets the menu scroll and moves the selection by as many rows; any other answer
        // means the callback used the wheel itself.
        if (m->Notify(kMenuWheel, rows) == 0) {
            m->scroll += rows * m->itemHeight;
            ClampScroll(*m);
            move += rows;
        }
        if (!IsMenuWindowAlive(m)) return;
    }

    // Step 6: dragging the thumb.
    if (g.dragZone == 3 && have_pointer && left_held && m->itemHeight > 0) {
        const int32_t h = InnerHeight(*m);
        const int32_t range = h - m->thumb.height();
        if (range > 0 && m->contentHeight > h) {
            // Maps the thumb's travel to the scroll range. With content 800, h 200 and a thumb of
            // 66 the travel is 134, so position 67 gives 600 * 67 / 134 = 300, snapped to 288 for
            // rows of 24.
            const int32_t pos = std::clamp(py - m->inner.top - g.dragAnchor, 0, range);
            m->scroll = static_cast<int32_t>(int64_t{m->contentHeight - h} * pos / range);
            if (!(m->flags & kMenuFreeScroll)) m->scroll -= m->scroll % m->itemHeight;
            // First and last rows that are wholly visible, rounding inwards: offset 288, h 200 and
            // rows of 24 give 12 and 19. A selection outside them is pulled to the nearer end,
            // since MoveSelection would otherwise scroll back to it.
            const int32_t first = (m->scroll + m->itemHeight - 1) / m->itemHeight;
            const int32_t last = (m->scroll + h) / m->itemHeight - 1;
            if (m->selected < first)
                move = first - m->selected;
            else if (m->selected > last && last >= first)
                move = last - m->selected;
        }
        // A drag must not also act as a key.
        key = 0;
    }

    // Step 7: key repeat.
    bool fires = false;
    // A new key fires at once and starts the longer first delay; a release only resets it. The two
    // Enter keys never repeat, so holding one decides once.
    if (key != g.previousKey) {
        fires = key != 0;
        g.repeatCountdown = di ? di->keyRepeatDelay : 0.5;
    } else if (key != 0 && key != kMenuKeyEnter && key != kMenuKeyPadEnter) {
        g.repeatCountdown -= dt;
        if (g.repeatCountdown <= 0) {
            fires = true;
            // The interval must be above 0 or the loop below would not end. That loop swallows
            // missed repeats: a countdown of -0.12 with interval 0.05 becomes 0.03 after a single
            // firing.
            const double interval = di && di->keyRepeatInterval > 0 ? di->keyRepeatInterval : 0.05;
            while (g.repeatCountdown <= 0) g.repeatCountdown += interval;
        }
    }
    g.previousKey = key;

    // Step 8.
    if (cursor_request && g_pointer.setCursorType) g_pointer.setCursorType(0);
    if (fires && g_pointer.clearPointerTarget) g_pointer.clearPointerTarget();

    // Step 9: actions.
    if (fires) {
        // Whole rows in the window, so 200 with rows of 24 pages by 8.
        const int32_t page = m->itemHeight > 0 ? InnerHeight(*m) / m->itemHeight : 0;
        switch (key) {
            case kMenuKeyEscape:
                m->Notify(kMenuCancel, m->selected);
                break;
            case kMenuKeyEnter:
            case kMenuKeyPadEnter:
                m->Notify(kMenuDecide, m->selected);
                break;
            case kMenuKeyUp:
                // For the four movement keys an answer of 0 asks for the normal move; any other
                // answer means the callback has dealt with the key.
                if (m->Notify(kMenuUp, m->selected) == 0) move -= 1;
                break;
            case kMenuKeyDown:
                if (m->Notify(kMenuDown, m->selected) == 0) move += 1;
                break;
            case kMenuKeyPageUp:
                if (m->Notify(kMenuPageUp, m->selected) == 0) move -= page;
                break;
            case kMenuKeyPageDown:
                if (m->Notify(kMenuPageDown, m->selected) == 0) move += page;
                break;
            default:
                break;
        }
    }
    if (!IsMenuWindowAlive(m)) return;
    if (move != 0) m->MoveSelection(move);
    if (!IsMenuWindowAlive(m)) return;

    // Step 10: the help balloon of a selection that has rested.
    if (Settings().BaloonEnable && !g.menuBalloon && !m->items.empty() && g.balloonCountdown <= 0 &&
        m->selected >= 0 && m->selected < static_cast<int32_t>(m->items.size()) &&
        !m->items[m->selected]->balloon.empty() && m->inner.width() > 0) {
        // Anchored at the middle of the selected row's top edge. CloseMenuBalloon restarts the
        // countdown whenever the selection moves, so only a resting selection gets here.
        const int32_t bx = (m->inner.left + m->inner.right) / 2;
        const int32_t by = m->selected * m->itemHeight + m->inner.top - m->scroll;
        g.menuBalloon =
            CreateBalloon(bx, by, nullptr, m->items[m->selected]->balloon.c_str(), nullptr);
        // A balloon that cannot be made is not asked for again until the selection moves.
        if (!g.menuBalloon) ResetBalloonCountdown();
    }
}

void MenuPointerMoved(int32_t px, int32_t py) {
    MenuWindow* target = nullptr;
    // The focused menu is asked first because it is drawn over the others.
    if (g.focused && g.focused->outer.Contains(px, py)) {
        target = g.focused;
    } else {
        for (MenuWindow* m : g.live) {
            if (!(m->flags & kMenuPassive) && m->outer.Contains(px, py)) {
                target = m;
                break;
            }
        }
    }
    if (!target) return;
    // x in the low 16 bits and y in the next 16: (100, 50) is sent as 50 * 65536 + 100 = 3276900.
    target->Notify(kMenuPointer, (px & 0xFFFF) | (static_cast<intptr_t>(py & 0xFFFF) << 16));
    if (!IsMenuWindowAlive(target)) return;
    if ((target->flags & kMenuPassive) || target->items.empty() || target->itemHeight <= 0) return;
    // While a modal menu has the focus, other menus hear of the pointer but cannot take the focus
    // or change their selection.
    if (target != g.focused && g.focused && (g.focused->flags & kMenuModal)) return;
    if (!target->inner.Contains(px, py)) return;
    const int32_t row = (py - target->inner.top + DrawnScroll(*target)) / target->itemHeight;
    if (!Selectable(*target, row)) return;
    if (target != g.focused) {
        if (g.focused) g.focused->Notify(kMenuSelect, -1);
        // Set directly instead of through Focus, which would also ask for the pointer to be moved
        // to the row, and here the pointer is already on it.
        g.focused = target;
    }
    const bool changed = target->selected != row;
    target->selected = row;
    if (changed) target->Notify(kMenuSelect, row);
    CloseMenuBalloon();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Draw

double MenuTotalTime() {
    return g.totalTime;
}

uint32_t MenuHighlightAlpha(double total_time) {
    // Starts at 255, falls to 0 at about 0.79 s and is back at 255 at about 1.57 s.
    return static_cast<uint32_t>(std::fabs(std::cos(2 * total_time)) * 255);
}

void MenuWindow::Draw() {
    if (flags & kMenuHidden) return;
    flags |= kMenuDrawn;
    ComputeGeometry(static_cast<int32_t>(Settings().ScreenWidth),
                    static_cast<int32_t>(Settings().ScreenHeight));
    // A non-zero answer suppresses the picture and also leaves a pending pointer move for a later
    // draw.
    if (Notify(kMenuBeforeDraw, 0) != 0) return;
    if (!IsMenuWindowAlive(this)) return;
    // The selected row, for the automatic pointer movement.
    if ((flags & kMenuMovePointer) && g.focused == this && !(flags & kMenuPassive) &&
        itemHeight > 0 && Selectable(*this, selected) && g_pointer.setPointerTarget) {
        const int32_t row_top = inner.top - DrawnScroll(*this) + selected * itemHeight;
        const int32_t row_bottom = std::min(row_top + itemHeight, inner.bottom);
        // The pointer is sent only to a row that is at least partly visible.
        if (row_bottom > inner.top && row_top < inner.bottom) {
            int32_t px = inner.left + 8, py = 0;
            if (g_pointer.pointer) g_pointer.pointer(&px, &py);
            // Keeps the pointer's own x where possible, 8 inside the edges. The max keeps the
            // bounds in order when the menu is narrower than 16.
            px = std::clamp(px, inner.left + 8, std::max(inner.left + 8, inner.right - 8));
            g_pointer.setPointerTarget(px, row_bottom - 8);
        }
    }
    if (g_graphics) g_graphics->DrawMenu(*this);
    if (!IsMenuWindowAlive(this)) return;
    // One request moves the pointer once; without this every frame would pull it back to the row.
    flags &= ~kMenuMovePointer;
    Notify(kMenuAfterDraw, 0);
}

void DrawMenuWindows() {
    // Drawing can destroy menus (callbacks): walk a copy and test each one.
    const std::vector<MenuWindow*> menus = g.live;
    for (MenuWindow* m : menus)
        if (IsMenuWindowAlive(m) && m != g.focused && !(m->flags & (kMenuDrawn | kMenuHidden)))
            m->Draw();
    // Drawn last so that it covers the other menus, even if it was already drawn in this frame.
    if (g.focused && !(g.focused->flags & kMenuHidden)) g.focused->Draw();
    if (!g_graphics) return;
    for (Balloon* b : g.balloons)
        if (!b->drawn) g_graphics->DrawBalloon(*b);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Balloons

std::vector<std::string> BalloonLines(const std::string& body, bool keep_markup) {
    // Starts with one line, so an empty body still gives a line and front() in CreateBalloon is
    // valid.
    std::vector<std::string> lines(1);
    bool bracket = false;
    for (size_t i = 0; i < body.size(); i += platform::CharLength(body, i)) {
        const size_t cl = platform::CharLength(body, i);
        const char c = body[i];
        // A slash breaks the line only outside brackets. "a/b[x/y]c" gives "a" and "bc", or "a"
        // and "b[x/y]c" with markup kept.
        if (cl == 1 && !bracket && (c == '\n' || c == '/')) {
            lines.emplace_back();
        } else if (cl == 1 && c == '[') {
            bracket = true;
            if (keep_markup) lines.back().push_back(c);
        } else if (cl == 1 && c == ']' && bracket) {
            bracket = false;
            if (keep_markup) lines.back().push_back(c);
        } else if (!bracket || keep_markup) {
            lines.back().append(body, i, cl);
        }
    }
    return lines;
}

Balloon* CreateBalloon(int32_t x, int32_t y, const char* title, const char* body,
                       const char* icon) {
    auto balloon = std::make_unique<Balloon>();
    if (!g_graphics || !g_graphics->LoadBalloonPictures(*balloon, icon)) return nullptr;
    balloon->hasIcon = icon && *icon;
    balloon->title = title ? title : "";
    balloon->body = body ? body : "";
    const std::vector<std::string> lines = BalloonLines(balloon->body);
    balloon->lines = static_cast<int32_t>(lines.size());
    // Beside an icon the text area is at least two lines high.
    if (balloon->hasIcon) balloon->lines = std::max(balloon->lines, 2);
    // Chosen by byte count, as a double-byte character is about as wide as two single-byte ones;
    // only this line is measured.
    const std::string* widest = &lines.front();
    for (const std::string& line : lines)
        if (line.size() > widest->size()) widest = &line;
    balloon->widestBytes = static_cast<int32_t>(widest->size());

    const MenuFontDesc font{"\xBA\xDA\xCC\xE5", 20, 700, 134};  // "黑体"
    int32_t text_w = 0, text_h = 0;
    if (!MeasureMenuText(font, *widest, &text_w, &text_h)) return nullptr;
    balloon->lineHeight = static_cast<int32_t>(text_h * 1.2);

    // The frame picture is taken as four by four cells. With cells of 16 and a text width of 100
    // the balloon is 132 wide, or 196 with an icon.
    const int32_t cw = balloon->frameWidth / 4, ch = balloon->frameHeight / 4;
    const int32_t w = text_w + (balloon->hasIcon ? 6 : 2) * cw;
    const int32_t h =
        balloon->lineHeight * (balloon->lines + (balloon->title.empty() ? 0 : 1)) + 3 * ch;
    const int32_t sw = static_cast<int32_t>(Settings().ScreenWidth);
    int32_t left = x - w / 2;
    if (left + w > sw) left = sw - w;
    if (left < 0) left = 0;
    balloon->anchorX = x;
    balloon->anchorY = y;
    // Placed above the anchor if it fits on the screen, otherwise below it, with a gap of one text
    // line and one frame cell.
    if (y - h >= 0) {
        balloon->rect = {left, y - h, left + w, y};
    } else {
        balloon->below = true;
        const int32_t top = y + ch + balloon->lineHeight;
        balloon->rect = {left, top, left + w, top + h};
    }
    g.balloons.push_back(balloon.get());
    // The list does not own the balloon; whoever created it must pass it to DestroyBalloon.
    return balloon.release();
}

void DestroyBalloon(Balloon* balloon) {
    if (!balloon) return;
    auto found = std::find(g.balloons.begin(), g.balloons.end(), balloon);
    if (found != g.balloons.end()) g.balloons.erase(found);
    // Keeps the menus from holding a pointer to a freed balloon when someone else destroys theirs.
    if (g.menuBalloon == balloon) g.menuBalloon = nullptr;
    delete balloon;
}

Balloon* MenuBalloon() {
    return g.menuBalloon;
}

void CloseMenuBalloon() {
    // The wait starts again even when no balloon was open.
    ResetBalloonCountdown();
    if (g.menuBalloon) DestroyBalloon(g.menuBalloon);
}

void ResetMenuWindows() {
    DestroyAllMenuWindows();
    // Frees the menus at once, so this must not be called from inside a menu's callback.
    FreeDestroyedMenus();
    while (!g.balloons.empty()) DestroyBalloon(g.balloons.back());
    // Menus and balloons have to be gone by now, because taking them down uses this state. It is
    // then rebuilt in place with its default values.
    g.~MenuState();
    new (&g) MenuState();
    g_pointer = MenuPointerHooks{};
}
