// Skinned menu windows: the in-game menus (choices, message boxes, title menus) drawn over
// the game picture. A MenuWindow is a frame of skin pictures around a list of text items of
// equal height, with a pulsing highlight on the selected item, scroll arrows and a thumb
// when the list is longer than the window, and a help balloon over an item the selection
// has rested on. The focused menu takes the keyboard, pad, mouse and wheel; the owner learns
// everything through one callback.
//
// The menu logic (the live list, focus, input, scrolling, geometry) is here; pictures and
// fonts are drawn by MenuGraphics, which the drawing code installs. Without it menus still
// work but are not drawn and no balloon opens.
//
// Index of this file:
// [SECTION] Data model
// [SECTION] Graphics seam
// [SECTION] Operations
// [SECTION] Per-frame update and draw
// [SECTION] Balloons
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ref.h"

class DIApplication;
struct D3DFont;

// ---------------------------------------------------------------------------------------
// [SECTION] Data model

inline constexpr int32_t kMenuAuto = static_cast<int32_t>(0x80000000u);

enum : uint32_t {
    kMenuDrawn = 0x1,
    kMenuPassive = 0x2,
    kMenuHidden = 0x4,
    kMenuFreeScroll = 0x8,
    kMenuNoArrows = 0x10,
    kMenuNoThumb = 0x20,
    kMenuWrap = 0x40,
    kMenuModal = 0x80,
    kMenuNoFrame = 0x100,
    kMenuNoBackground = 0x200,
    kMenuMovePointer = 0x400,
};

enum : uint32_t {
    kItemNoHighlight = 0x2,
    kItemCentred = 0x4,
    kItemDisabled = 0x8,
};

// Notification codes.
enum : int32_t {
    kMenuCreate = 0,
    kMenuDecide = 1,
    kMenuCancel = 2,
    kMenuPointer = 3,
    kMenuPageUp = 4,
    kMenuPageDown = 5,
    kMenuUp = 6,
    kMenuDown = 7,
    kMenuWheel = 8,
    kMenuSelect = 9,
    kMenuBeforeDraw = 10,
    kMenuDrawItem = 11,
    kMenuAfterDraw = 12,
    kMenuDestroy = 13,
};

// Key codes of the menu input (DirectInput codes).
enum : int32_t {
    kMenuKeyEscape = 1,
    kMenuKeyEnter = 28,
    kMenuKeyPadEnter = 156,
    kMenuKeyUp = 200,
    kMenuKeyPageUp = 201,
    kMenuKeyDown = 208,
    kMenuKeyPageDown = 209,
};

struct MenuRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const MenuRect&) const = default;
};

struct MenuFontDesc {
    std::string face;  // CP936 bytes
    int32_t height = 0;
    int32_t weight = 0;
    uint8_t charSet = 0;
    bool operator==(const MenuFontDesc&) const = default;
};

struct MenuItem {
    uint32_t flags = 0;
    std::string text;
    uint32_t colour = 0xFFFFFFFF;
    std::string balloon;  // empty: none
    int32_t value = 0;
    MenuRect rect;  // (0, 0, text width, item height)
};

// What the draw-item notification (code 11) points to.
struct MenuItemDraw {
    int32_t index;
    MenuItem item;
};

class MenuWindow;
using MenuCallback =
    std::function<int32_t(MenuWindow* menu, int32_t code, intptr_t value, void* user)>;

// The five skin pictures: 0 background, 1 side edges, 2 top and bottom edges, 3 corners,
// 4 scroll parts. Shared by the menus made while it was the global skin.
class MenuSkin {
  public:
    virtual ~MenuSkin() = default;
    // Width and height of a piece; 0 x 0 for a piece that is missing.
    virtual void PieceSize(int piece, int32_t* width, int32_t* height) const = 0;
};

class MenuWindow {
  public:
    std::shared_ptr<MenuSkin> skin;
    MenuFontDesc font;
    std::vector<std::unique_ptr<MenuItem>> items;
    Ref<D3DFont> itemFont;  // made by the graphics at the first draw
    MenuRect upArrow, downArrow, thumb;
    int32_t selected = 0;
    MenuCallback callback;
    void* user = nullptr;
    uint32_t flags = 0;
    int32_t x = kMenuAuto, y = kMenuAuto, width = kMenuAuto, height = kMenuAuto;
    int32_t widestItem = 0;
    int32_t contentHeight = 0;
    int32_t itemHeight = 0;
    int32_t scroll = 0;
    MenuRect outer, inner;

    // Copies the item and appends it; measures its text when the menu's font has a height.
    // The new index, or -1 when the font cannot be made.
    int32_t AddItem(const MenuItem& item);
    // A negative index means the selected item; null for an index out of range.
    MenuItem* GetItem(int32_t index);
    bool SetItemValue(int32_t index, uint32_t colour);
    void SetFont(const MenuFontDesc& font);
    // Replaces the menu's own skin (null or a path without pieces: none).
    void SetSkin(const char* path);
    void Focus();
    int32_t Notify(int32_t code, intptr_t value);
    // Takes the menu out of the live list (the owner deletes it).
    void Destroy();
    // Frame and list rectangles for a render target of the size.
    void ComputeGeometry(int32_t target_width, int32_t target_height);
    void MoveSelection(int32_t step);
    void Draw();
};

// ---------------------------------------------------------------------------------------
// [SECTION] Graphics seam

struct Balloon;

class MenuGraphics {
  public:
    virtual ~MenuGraphics() = default;
    // The pieces "<name>0<ext>" to "<name>4<ext>" of a skin path that exist; null when none.
    virtual std::shared_ptr<MenuSkin> LoadSkin(const char* path) = 0;
    // Draws a menu whose geometry is computed; sets its scroll part rectangles.
    virtual void DrawMenu(MenuWindow& menu) = 0;
    // The balloon frame picture (and the icon when named); false when it cannot be loaded.
    virtual bool LoadBalloonPictures(Balloon& balloon, const char* icon) = 0;
    virtual void DrawBalloon(Balloon& balloon) = 0;
};

MenuGraphics* SetMenuGraphics(MenuGraphics* graphics);
MenuGraphics* GetMenuGraphics();

// What the menus need of the main window: the pointer in client coordinates (false when
// unknown), the pointer target of the automatic cursor movement, the cursor cell.
struct MenuPointerHooks {
    std::function<bool(int32_t* x, int32_t* y)> pointer;
    std::function<void(int32_t x, int32_t y)> setPointerTarget;
    std::function<void()> clearPointerTarget;
    std::function<void(int32_t cell)> setCursorType;
};
MenuPointerHooks& GetMenuPointerHooks();

// ---------------------------------------------------------------------------------------
// [SECTION] Operations

bool LoadMenuSkin(const char* path);
void ReleaseMenuSkin();
void SetMenuFont(const MenuFontDesc& font);
const MenuFontDesc& GetMenuFont();

// Creates and lists a menu; null when its callback refuses the creation.
MenuWindow* CreateMenuWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t item_height, MenuCallback callback, void* user,
                             uint32_t flags);
// Destroys and deletes a menu (null and menus no longer alive are ignored).
void DeleteMenuWindow(MenuWindow* menu);
bool IsMenuWindowAlive(const MenuWindow* menu);
// Live menus whose flags have none of the mask's bits.
int32_t CountMenuWindows(uint32_t mask);
MenuWindow* GetFocusedMenu();
const std::vector<MenuWindow*>& LiveMenuWindows();
void DestroyAllMenuWindows();

// ---------------------------------------------------------------------------------------
// [SECTION] Per-frame update and draw

void UpdateMenuWindows(double dt);
// The same with the input of the given object (null: everything released).
void UpdateMenuWindowsWith(double dt, const DIApplication* di);
void DrawMenuWindows();
// The pointer moved to client (x, y): hit test of the live menus.
void MenuPointerMoved(int32_t x, int32_t y);

// The text width of a menu font (the platform's text measurement); false when the font
// cannot be made.
bool MeasureMenuText(const MenuFontDesc& font, const std::string& text, int32_t* width,
                     int32_t* height);

// Total time of the highlight pulse (seconds).
double MenuTotalTime();
// The alpha of the highlight at a total time: |cos(2 t)| x 255.
uint32_t MenuHighlightAlpha(double total_time);

// ---------------------------------------------------------------------------------------
// [SECTION] Balloons

struct BalloonPictures;  // what the graphics loaded for a balloon

struct Balloon {
    std::shared_ptr<BalloonPictures> pictures;
    int32_t frameWidth = 0, frameHeight = 0;
    bool hasIcon = false;
    int32_t anchorX = 0, anchorY = 0;
    int32_t lines = 0;
    int32_t widestBytes = 0;
    int32_t lineHeight = 0;
    MenuRect rect;
    bool below = false;  // placed under the anchor
    std::string title, body;
    bool drawn = false;
};

Balloon* CreateBalloon(int32_t x, int32_t y, const char* title, const char* body, const char* icon);
void DestroyBalloon(Balloon* balloon);
// The balloon of the focused menu's selection, or null.
Balloon* MenuBalloon();
void CloseMenuBalloon();
// Body lines split at line feeds and "/"; text between "[" and "]" (colour markup) is left
// out for measuring and kept for drawing.
std::vector<std::string> BalloonLines(const std::string& body, bool keep_markup = false);
// Back to the state of a new run (tests).
void ResetMenuWindows();
