// Share: one sprite-animation file read into memory and shared, by reference count, by every
// sprite that plays it. The BillboardCore lists it under the file's path relative to the
// sprite folder. It holds the pictures (one managed texture each), the pages of pieces, the
// points of each page, and the labels with their scripts; the directives of "@CLOTH" give it
// a drawing order and page map when it is layered over another sprite.
//
// Drawing a page (submitting, preparing vertices, drawing pieces) belongs to the renderer
// (sprite_renderer.cpp) but is done through these operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sprite/billboard/billboard_piece.h"
#include "sprite/script/anime_script.h"

class AnimePlayer;
class BillboardCore;
class DeviceStateBlock;
class ManagedTexture;
class ShareHandle;
class SpriteRenderer;
struct DrawContext;
struct SpriteDrawItem;

struct ShareGraph {
    std::string file;                   // as the image record names it
    std::string resolved;               // relative to the sprite folder
    int32_t mode = 0;                   // clamped to 0..4
    ManagedTexture* texture = nullptr;  // one reference
};

struct OperationPoint {
    float x = 0, y = 0;
    float z;  // unset: the quiet NaN
};

struct SharePage {
    std::vector<BillboardPiece> pieces;  // in the order of the cell section
};

struct ShareAnime {
    std::string label;
    std::unique_ptr<AnimeScript> script;
};

class Share {
  public:
    Share(const std::string& name, bool is_3d);
    // Leaves its core's list, then frees everything, releasing the textures.
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Reads a file image: `folder` is the animation file's folder (separator kept). The
    // demanded format goes to every texture request. False with the reason in `error`.
    bool ReadShare(const char* share_name, const char* folder, const uint8_t* data, size_t size,
                   uint32_t format, std::string* error);

    ManagedTexture* GetGraphTexture(int32_t index) const;
    int32_t FindGraph(const char* resolved_name) const;
    ShareAnime* FindAnime(const char* label);
    const char* GetLabel(int32_t index) const;
    int32_t MapPage(int32_t page) const;
    // Reads the "@CLOTH" directives, once.
    void ReadDirectives();
    int32_t PointCount() const;

    // Appends one draw item of the page to the renderer's list.
    bool SubmitItem(SpriteRenderer& renderer, AnimePlayer* player, ShareHandle* handle,
                    int32_t page, bool map_page, bool primary);
    // Writes the item's vertices in its drawing mode; false (mode 0) when it cannot.
    bool PreparePage(SpriteDrawItem& item, DrawContext& context);
    // Draws the item's pieces whose blend mode is in the block's pass mask.
    bool DrawItem(SpriteDrawItem& item, DeviceStateBlock& block);

    void PrintInfo() const;

    int32_t refCount = 1;
    BillboardCore* core = nullptr;
    bool is3D = false;
    std::string name;
    bool directivesPending = true;
    bool pageMapInUse = false;
    bool orderInUse = false;
    int32_t totalOrder = 0;
    std::vector<int32_t> order;
    std::vector<int32_t> pageMap;
    std::vector<ShareGraph> graphs;
    std::vector<std::vector<OperationPoint>> points;
    std::vector<SharePage> pages;
    std::vector<ShareAnime> labels;
};

// Drops the reference the holder's pointer carries and nulls it; the last one destroys the
// share. An exception while destroying goes to the debugger output.
void ReleaseShare(Share*& holder);
