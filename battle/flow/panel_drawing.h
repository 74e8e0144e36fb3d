// What the head-up display and the battle's panels share: their texture lists, the
// placement of design units on the screen, the numbers that count towards their targets,
// and the layout of digit strings and icon rows.
//
// Panels are designed in units: the status column 600 high, the board 800 x 600. A design
// point (x, y) is drawn at (left + s x, top + s y) of the rectangle given to the draw, with
// s = (bottom - top) x 0.0016666667, so a panel keeps its shape at any window size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/d3d_texture.h"
#include "foundation/ref.h"
#include "platform/gfx/gfx.h"

inline constexpr uint32_t kPanelOpaque = 0xFFFFFFFFu;

// [SECTION] Texture lists

// A panel's pictures; an entry may be empty (a HUD without a unit picture).
using PanelTextures = std::vector<Ref<D3DTexture>>;

// Releases every entry and empties the list.
void ReleasePanelTextures(PanelTextures& textures);
// Loads the picture `name` of the effect pictures ("bmp\effect\<name>.png") into `slot`,
// sharing a texture already loaded from the same path. A failure leaves the slot empty.
platform::GfxResult LoadPanelTexture(const char* name, Ref<D3DTexture>& slot);
// Releases the list, then loads the names into as many entries in order; the first failure
// releases everything again and is returned.
platform::GfxResult LoadPanelTextures(PanelTextures& textures, std::span<const char* const> names);

// [SECTION] Placement

struct DesignRect {
    float left, top, right, bottom;
    friend bool operator==(const DesignRect&, const DesignRect&) = default;
};

struct PanelPlacement {
    float left = 0, top = 0, scale = 0;

    // For the rectangle {left, top, right, bottom} in screen pixels.
    static PanelPlacement Of(const float* rect);
    // The design rectangle in screen pixels, {left, top, right, bottom}.
    void ToScreen(const DesignRect& design, float* out) const;
    // One textured rectangle; a missing texture draws nothing. Failures of the draw are
    // logged by the texture code and not reported: one bad element never stops a panel.
    void Draw(D3DTexture* texture, const DesignRect& design, const DesignRect& source,
              uint32_t colour = kPanelOpaque) const;
};

// An untextured rectangle in screen pixels, blended with the device's current states.
void DrawScreenRect(uint32_t colour, const float* rect);

// [SECTION] Counting numbers

// Numbers that count from their old value to a new target at a constant speed
// (rate x the channel's speed, units per second) instead of jumping.
class CountingChannels {
  public:
    // One channel per speed; `speeds` must outlive the channels.
    explicit CountingChannels(std::span<const double> speeds);

    int32_t Count() const { return static_cast<int32_t>(start.size()); }
    // The value shown now: the start plus the distance travelled, truncated towards zero
    // (and never past the int32 range, whatever the rate).
    int32_t Current(int32_t channel) const;
    // A new target. Counted (not immediate), the count goes on from the value shown.
    void Set(int32_t channel, int32_t value, bool immediate);
    // Advances every channel still counting; a count that reached its target ends there.
    void Update(double dt);

    std::vector<int32_t> start, target;
    std::vector<double> elapsed, rate;

  private:
    std::span<const double> speeds_;
};

// [SECTION] Layout

// A number written from its last digit leftwards: the digits with the left edge of each,
// last digit first. 0 is the single digit 0; a negative value shows as 0.
struct PlacedDigit {
    int32_t digit;
    float left;
    friend bool operator==(const PlacedDigit&, const PlacedDigit&) = default;
};
std::vector<PlacedDigit> LayOutDigits(int32_t value, float last_left, float step);

// Draws the digits of `value`, each `width` x (bottom - top) units, the last one at
// `last_left`; digit d comes from the sheet's cell (cell_width d, source_top) to
// (cell_width (d + 1), source_bottom).
void DrawDigits(const PanelPlacement& place, D3DTexture* sheet, int32_t value, float last_left,
                float top, float width, float bottom, float step, float source_top,
                float source_bottom, float cell_width = 24);

// An icon row of a value in hundredths of an icon: whole icons in slots 0, 1, 2 ..., then a
// part icon scaled about its slot's centre. Slot k spans x from first_left + pitch k over
// `size`; the row spans y from top to top + size.
std::vector<DesignRect> LayOutIconRow(int32_t hundredths, float first_left, float pitch, float top,
                                      float size);
