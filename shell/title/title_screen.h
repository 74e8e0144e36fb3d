// The title screen, game mode 6: picture buttons laid out from item record files by the
// title scripts, with a hover and a selected look, driven by the pointer, the keyboard and
// the pad. A script builds it with the title sub-commands (TitleCommand, system command 0
// sub 9), shows it and yields; a chosen item starts a script at a label (which runs in the
// adventure mode over the title's picture and returns to the title when it ends), or the
// screen closes into the adventure scene and the script that made it goes on. The screen
// also offers a menu of a scenario's parts, a load menu of the save slots, balloon help and
// gallery pictures; the display hooks (shell/modes/title_hooks.h) draw behind or over it.
//
// One title at a time, owned here. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ref.h"
#include "platform/window/window_messages.h"
#include "shell/script/script_host.h"
#include "shell/title/title_items.h"
#include "shell/title/title_navigation.h"

struct D3DTexture;
struct Balloon;

// The title sub-commands (the argument after the system function's number).
enum : int32_t {
    kTitleClose = 0,
    kTitleCreate = 1,
    kTitleShow = 2,
    kTitleRedraw = 3,
    kTitleClearSelection = 4,
    kTitleNudge = 5,
    kTitleMarkOld = 6,
    kTitleDropOld = 7,
    kTitleAddItems = 8,
    kTitleLoadMenu = 9,
    kTitleQuit = 10,
    kTitlePartMenu = 11,
    kTitlePartScript = 12,
    kTitleFlagByte = 13,
    kTitleExtraArchive = 14,
    kTitlePages = 15,
    kTitlePicture = 16,
};

class TitleItem {
  public:
    ~TitleItem();
    // Loads the looks' pictures ("title\<name>"; an empty name has none); false when a named
    // picture cannot be loaded.
    bool LoadPictures(const std::string names[3]);
    // The look itself, or the next lower one that has a texture; -1 when none has one.
    int DrawnLook(int look) const;
    bool HasTexture(int look) const { return textures[look] != nullptr; }
    // Draws a look with the pulse alpha (hover), and opens the balloon when its time came.
    void Draw(int look, uint32_t pulse_alpha, double clock);

    Ref<D3DTexture> textures[3];
    uint32_t flags = 0;
    TitleRect screen;  // in screen pixels
    TitleRect sources[3];
    std::string script = "title";
    std::string label;
    int32_t leftValue = -1, rightValue = -1;
    int32_t balloonIndex = -1;
};

struct Title {
    Title();
    ~Title();
    int savedMode = 0;
    std::vector<std::unique_ptr<TitleItem>> items;
    uint32_t oldItemCount = 0;
    double clock = 0;
    int32_t hover = -1, pressed = -1, selected = -1, chosen = -1, lastChosen = -1;
    bool closeRequested = false;
    std::unique_ptr<TitleAutoInput> navigation;

    void RebuildNavigation();
};

// The title, or null.
Title* GetTitle();

// System command 0 sub 9 with the whole argument list (argument 1 is the sub-command);
// true lets the script go on in the same frame.
bool TitleCommand(ScrArgs args, int32_t mode);
// Creates the items of an item record file for the current page; false (logged) when the
// file cannot be read or an item's picture fails (the items made before stay).
bool AddItems(const char* file);

void UpdateTitle(double dt);
void DrawTitle();
// Draws the items into the target (null: the back buffer).
void DrawTitleItems(D3DTexture* target);
// The device states the title draws its items with, left in force: point filtering at the
// view scale 1, else linear; clamped; modulated; no fog, light, culling or depth; alpha
// blending. A display hook that drew in 3D sets them again before the items.
void SetTitleDrawStates();
// 0 when the message was handled, 1 to let the window procedure go on.
intptr_t TitleWndProc(platform::Window* window, uint32_t message, uintptr_t wparam,
                      intptr_t lparam);
// Closes the balloon and the menus, destroys the title (its saved mode comes back) and
// removes every display hook.
void SetupTitle();
// The pointer set to where it is, so a mouse move updates the hover.
void NudgeCursor();

// The screen rectangle of a layout rectangle: scaled by the view scale and moved into the
// view rectangle.
TitleRect ScaleToView(const TitleRect& rect);

// The sub-command 8 file name with the script's number put in: exactly one integer
// conversion (%d, %i, %u, %x, %X, %o with flags, width and precision), "%%" kept; anything
// else is refused (false), so a script's text is never a format.
bool FormatTitleFileName(const std::string& pattern, int32_t number, std::string* out);

// The balloon open on the title, or null.
Balloon* TitleBalloon();
void CloseTitleBalloon();
