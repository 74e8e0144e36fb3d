// The menus and balloons on the drawing device: the five skin pictures as shared textures,
// the frame drawn from them (tiled background, corners, stretched edges), the scroll arrows
// and thumb, the pulsing highlight, the item texts in the menu's font, and the balloon's
// frame picture "baloon" cut into a grid of 4 x 4 cells.
#pragma once

#include "shell/menu/menu_window.h"

class D3DMenuGraphics : public MenuGraphics {
  public:
    std::shared_ptr<MenuSkin> LoadSkin(const char* path) override;
    void DrawMenu(MenuWindow& menu) override;
    bool LoadBalloonPictures(Balloon& balloon, const char* icon) override;
    void DrawBalloon(Balloon& balloon) override;
};

D3DMenuGraphics& DeviceMenuGraphics();

// The piece paths of a skin: "frame.png" gives "frame0.png" to "frame4.png".
std::string MenuSkinPiecePath(const char* path, int piece);
