/*
 * Loads lists of pictures, converts design units to screen pixels and draws textured rectangles
 * and digit strings with them. To draw, a panel makes a PanelPlacement from the rectangle it is
 * given, and Draw scales an element with ToScreen before D3DTexture::DrawRect gets it.
 * CountingChannels keeps parallel vectors with one entry per channel: Set gives a target, Update
 * advances the time, and Current works out the number to show. LayOutDigits and LayOutIconRow only
 * compute positions and draw nothing.
 */
#include "battle/flow/panel_drawing.h"

#include <cmath>
#include <cstdlib>

#include "foundation/numeric_utils.h"
#include "foundation/resource_paths.h"

using namespace platform;

// [SECTION] Texture lists

void ReleasePanelTextures(PanelTextures& textures) {
    for (Ref<D3DTexture>& t : textures) t.reset();
    textures.clear();
}

GfxResult LoadPanelTexture(const char* name, Ref<D3DTexture>& slot) {
    return D3D_LoadTextureOrNone(GetFileName(PathKind::EffectImage, name), slot.out(), 0, 0, 0,
                                 kPoolManaged, kD3DXFilterNone);
}

GfxResult LoadPanelTextures(PanelTextures& textures, std::span<const char* const> names) {
    ReleasePanelTextures(textures);
    textures.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const GfxResult r = LoadPanelTexture(names[i], textures[i]);
        if (GfxFailed(r)) {
            // Entries loaded before the failure go too. The panels' Draw methods test only for an
            // empty list, so a half-filled one would pass as loaded.
            ReleasePanelTextures(textures);
            return r;
        }
    }
    return kGfxOk;
}

// [SECTION] Placement

PanelPlacement PanelPlacement::Of(const float* rect) {
    // Only the height sets the scale; rect[2] is not read. A rectangle 900 high gives 1.5, so
    // design x 100 lands 150 pixels from its left edge.
    return {rect[0], rect[1], (rect[3] - rect[1]) * 0.0016666667f};
}

void PanelPlacement::ToScreen(const DesignRect& d, float* out) const {
    out[0] = left + scale * d.left;
    out[1] = top + scale * d.top;
    out[2] = left + scale * d.right;
    out[3] = top + scale * d.bottom;
}

void PanelPlacement::Draw(D3DTexture* texture, const DesignRect& design, const DesignRect& source,
                          uint32_t colour) const {
    // DrawRect takes a null texture as a plain coloured fill, as DrawScreenRect uses it, so
    // without this test a missing picture would appear as a solid block.
    if (!texture) return;
    float dest[4];
    ToScreen(design, dest);
    const float texels[4] = {source.left, source.top, source.right, source.bottom};
    D3DTexture::DrawRect(texture, dest, texels, colour);
}

void DrawScreenRect(uint32_t colour, const float* rect) {
    D3DTexture::DrawRect(nullptr, rect, nullptr, colour);
}

// [SECTION] Counting numbers

CountingChannels::CountingChannels(std::span<const double> speeds)
    : start(speeds.size(), 0),
      target(speeds.size(), 0),
      elapsed(speeds.size(), 0.0),
      rate(speeds.size(), 1.0),
      speeds_(speeds) {}

int32_t CountingChannels::Current(int32_t i) const {
    // A finished count keeps its old elapsed time, which would otherwise be subtracted from the
    // value.
    if (start[i] == target[i]) return start[i];
    const double direction = target[i] > start[i] ? 1.0 : -1.0;
    return TruncToInt32(start[i] + direction * elapsed[i] * rate[i] * speeds_[i]);
}

void CountingChannels::Set(int32_t i, int32_t value, bool immediate) {
    // Current reads the old target and elapsed time, so it must run before both are overwritten.
    // Halfway from 0 to 100, a new target of 200 starts again from 50.
    start[i] = immediate ? value : Current(i);
    target[i] = value;
    elapsed[i] = 0;
}

void CountingChannels::Update(double dt) {
    for (size_t i = 0; i < start.size(); ++i) {
        if (start[i] == target[i]) continue;
        elapsed[i] += dt;
        // Widened before subtracting, since the difference of two int32 values can overflow int32.
        const double distance =
            std::fabs(static_cast<double>(target[i]) - static_cast<double>(start[i]));
        // Distance over speed is the time the whole count needs: 0 to 100 at 50 per second ends
        // once elapsed reaches 2.
        if (distance / (rate[i] * speeds_[i]) <= elapsed[i]) start[i] = target[i];
    }
}

// [SECTION] Layout

std::vector<PlacedDigit> LayOutDigits(int32_t value, float last_left, float step) {
    std::vector<PlacedDigit> digits;
    uint32_t rest = value > 0 ? static_cast<uint32_t>(value) : 0;
    float left = last_left;
    // The body runs before the test so that 0 still yields one digit. 305 with last_left 376 and
    // step 20 gives 5 at 376, 0 at 356 and 3 at 336.
    do {
        digits.push_back({static_cast<int32_t>(rest % 10), left});
        rest /= 10;
        left -= step;
    } while (rest);
    return digits;
}

void DrawDigits(const PanelPlacement& place, D3DTexture* sheet, int32_t value, float last_left,
                float top, float width, float bottom, float step, float source_top,
                float source_bottom, float cell_width) {
    for (const PlacedDigit& d : LayOutDigits(value, last_left, step)) {
        const float u = cell_width * static_cast<float>(d.digit);
        place.Draw(sheet, {d.left, top, d.left + width, bottom},
                   {u, source_top, u + cell_width, source_bottom});
    }
}

std::vector<DesignRect> LayOutIconRow(int32_t hundredths, float first_left, float pitch, float top,
                                      float size) {
    std::vector<DesignRect> icons;
    if (hundredths <= 0) return icons;
    const int32_t whole = hundredths / 100, part = hundredths % 100;
    for (int32_t k = 0; k < whole; ++k) {
        const float left = first_left + pitch * static_cast<float>(k);
        icons.push_back({left, top, left + size, top + size});
    }
    if (part) {
        const float f = static_cast<float>(part) / 100.0f;
        // The part icon shrinks about the centre of the next free slot. For 250 with first_left 0,
        // pitch 30 and size 24, the centre is 72 and half is 6, so it spans 66 to 78.
        const float cx = first_left + pitch * static_cast<float>(whole) + size / 2;
        const float cy = top + size / 2, half = size * f / 2;
        icons.push_back({cx - half, cy - half, cx + half, cy + half});
    }
    return icons;
}
