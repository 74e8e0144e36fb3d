// The menu bar of a window and message boxes, drawn by us over the game's picture with
// Dear ImGui: popups with items, separators, check marks, grayed items and submenus. Texts
// arrive as the game keeps them (CP936, "&" before an access key, "\t" before the shortcut
// text) and are converted only to be drawn.
//
// When a popup opens, the window gets kMsgInitMenuPopup (wParam the popup's index) to bring
// the items' states up to date, and kMsgEnterMenuLoop; when the last popup closes,
// kMsgExitMenuLoop. A chosen item posts kMsgCommand with its id. While a popup is open every
// input event posts kMsgPaint, so a halted game still repaints the menu.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct Window;

struct MenuItem {
    uint16_t id = 0;   // 0 and no items: a separator
    std::string text;  // CP936
    bool checked = false;
    bool grayed = false;
    std::vector<MenuItem> items;  // a submenu when not empty
};

struct MenuBar {
    std::vector<MenuItem> popups;
};

// Attaches the menu bar (null detaches it). The bar must outlive its attachment; the window
// reads it at every repaint, so its states may be changed in place.
void SetWindowMenu(Window* window, MenuBar* menu);
MenuBar* GetWindowMenu(const Window* window);
// Height in pixels of the drawn bar (0 before the first drawing).
int MenuBarHeight();
// Whether a popup of the bar is open.
bool IsMenuOpen();

// Message boxes: modal, over the window. Texts are CP936.
enum : uint32_t {
    kBoxOk = 0,
    kBoxYesNo = 4,
    kBoxIconInformation = 0x40,
    kBoxIconError = 0x10,
    kBoxDefaultSecond = 0x100,
};
enum : int { kBoxIdOk = 1, kBoxIdCancel = 2, kBoxIdYes = 6, kBoxIdNo = 7 };
int ShowMessageBox(Window* window, const std::string& text, const std::string& caption,
                   uint32_t flags);
// Tests and headless runs answer boxes here instead (an empty function restores the
// default). Without a display a box answers its default button.
using MessageBoxResponder =
    std::function<int(const std::string& text, const std::string& caption, uint32_t flags)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

}  // namespace platform
