// The title's menus and gallery: the menu of a scenario's parts (one entry per "+"-joined
// script of a name, enabled once that part was played), the load menu of the 21 save slots,
// and the gallery views (a picture as the background, a picture drawn once into the title by
// a display hook, a scene replayed from the "title_cg" script).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MenuWindow;

// What the load menu shows of a slot: the load command's text and whether it holds a save.
struct TitleSlotInfo {
    std::string text;
    bool used = false;
};
// Reads the save headers and answers for slot 0-20 (installed with the save files; without
// it every slot is shown empty, and the load menu says once that saves are not available).
void SetTitleSlotSource(std::function<TitleSlotInfo(int slot)> source);

struct TitleMenuState {
    MenuWindow* menu = nullptr;
    int32_t count = 0;
    int32_t selection = -1;
};
TitleMenuState& TitlePartMenu();
TitleMenuState& TitleLoadMenu();

// The part menu for the name (sub 11); a name without "+" selects part 0 at once.
void ShowPartMenu(int32_t index, const std::vector<std::string>& texts);
void ShowLoadMenu();
// Closes both menus (their selections are kept until read).
void CloseTitleMenus();
// Starts the part-th script of the current name at the label (sub 12).
void StartItemPartScript(int32_t part, const char* label);

// The gallery.
bool ShowGalleryPicture(int32_t index);
void PlayGalleryScene(int32_t index);
// Sub 16: a new gallery picture hook (kind 0), or the remembered one loading a picture.
void AddGalleryPictureHook();
void ShowTitlePicture(const char* name);
