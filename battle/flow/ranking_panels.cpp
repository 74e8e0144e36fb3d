/*
 * Draws the unit selector and the hi-score table, and applies the selector's menu moves. Both
 * panels need Load before Draw, and both work from public fields that their owner sets: the
 * selection and difficulty in one, the rows and highlighted row in the other. Tick advances a
 * timer that Draw turns into a pulsing brightness or opacity through the absolute value of a
 * cosine. Elements are drawn back to front, so the order of the draw calls decides what covers
 * what.
 */
#include "battle/flow/ranking_panels.h"

#include <algorithm>
#include <cmath>

#include "battle/flow/result_panels.h"  // LetterCell
#include "foundation/numeric_utils.h"
#include "foundation/sound_effect.h"

using namespace platform;

// [SECTION] Selector panel

namespace {

struct Figure {
    DesignRect design, source;
};
// Indexed by unit number minus 1. Each design rectangle has the size of its source, so figures are
// drawn at one texel per design unit. The first two overlap between x 320 and 496, which is why
// SelectorDrawOrder puts one of them in front.
constexpr Figure kFigures[4] = {
    {{0, 20, 496, 600}, {0, 0, 496, 580}},
    {{320, 40, 800, 600}, {496, 0, 976, 560}},
    {{660, 0, 800, 136}, {620, 564, 760, 700}},
    {{16, 8, 140, 136}, {496, 564, 620, 692}},
};
constexpr uint32_t kFigureDimmed = 0xFF606060u;
constexpr uint32_t kItemDimmed = 0xFF808080u;
constexpr float kItemWidths[3] = {136, 192, 136};

// The level must stay within 0 to 255; a larger one would spill into the neighbouring colour
// channel.
uint32_t Grey(uint32_t level) {
    return 0xFF000000u | level << 16 | level << 8 | level;
}

}  // namespace

std::vector<int32_t> SelectorDrawOrder(int32_t highest_kind, int32_t selected) {
    std::vector<int32_t> order;
    if (highest_kind <= 0) return order;
    if (highest_kind == 1) {
        // Draw uses these numbers as indexes into kFigures, so a selection outside 1 to 4 lists
        // nothing.
        if (selected >= 1 && selected <= 4) order.push_back(selected);
        return order;
    }
    // Unit 4 counts with unit 1 here, so figure 1 is in front of figure 2 for both. With highest
    // kind 3, selecting 1 gives 2, 1, 3 and selecting 2 gives 1, 2, 3.
    const bool first_large = selected == 1 || selected == 4;
    const int32_t all[4] = {first_large ? 2 : 1, first_large ? 1 : 2, 3, 4};
    order.assign(all, all + std::min(highest_kind, 4));
    return order;
}

SelectorPanel::~SelectorPanel() {
    ReleasePanelTextures(textures_);
}

GfxResult SelectorPanel::Load() {
    static constexpr const char* kNames[] = {"selection00", "selection01", "selection02a"};
    return LoadPanelTextures(textures_, kNames);
}

GfxResult SelectorPanel::Draw(const float* board) const {
    if (textures_.empty()) return kGfxOutOfMemory;
    const PanelPlacement place = PanelPlacement::Of(board);
    place.Draw(textures_[0], {0, 0, 800, 600}, {0, 0, 800, 600});
    for (int32_t unit : SelectorDrawOrder(highestKind, selectedUnit)) {
        const Figure& f = kFigures[unit - 1];
        place.Draw(textures_[1], f.design, f.source,
                   unit == selectedUnit ? kPanelOpaque : kFigureDimmed);
    }
    // TruncToInt32: a timer gone NaN or infinite gives the darkest grey, never an undefined
    // conversion.
    const uint32_t pulse =
        Grey(128 + static_cast<uint32_t>(TruncToInt32(127 * std::fabs(std::cos(3 * timer)))));
    for (int32_t i = 0; i < 3; ++i) {
        // Items are centred on x 400, with tops at 238, 308 and 378. A width of 136 spans 332 to
        // 468, and 192 spans 304 to 496.
        const float w = kItemWidths[i], top = 238 + 70 * static_cast<float>(i);
        const float v = 64 * static_cast<float>(i);
        place.Draw(textures_[2], {(800 - w) / 2, top, (800 + w) / 2, top + 64}, {0, v, w, v + 64},
                   i - 1 == difficulty ? pulse : kItemDimmed);
    }
    return kGfxOk;
}

bool SelectorPanel::DifficultyUp() {
    if (difficulty <= -1) return false;
    --difficulty;
    // The cosine of 0 is 1, so the newly selected item starts at full brightness.
    timer = 0;
    movedMark = 0;
    PlaySoundEffect("beep000", 100);
    return true;
}

bool SelectorPanel::DifficultyDown() {
    if (difficulty >= 1) return false;
    ++difficulty;
    timer = 0;
    movedMark = 0;
    PlaySoundEffect("beep000", 100);
    return true;
}

bool SelectorPanel::KindLeft() {
    if (highestKind == 4) {
        if (selectedUnit == 4) return false;
        // With four kinds, unit 4 stands left of unit 1, so going left from 1 gives 4 and 4 itself
        // is the left end. KindRight mirrors this, with 3 as the right end.
        selectedUnit = selectedUnit == 1 ? 4 : selectedUnit - 1;
    } else {
        if (selectedUnit <= 1) return false;
        --selectedUnit;
    }
    movedMark = 0;
    PlaySoundEffect("beep002", 100);
    return true;
}

bool SelectorPanel::KindRight() {
    if (highestKind == 4) {
        if (selectedUnit == 3) return false;
        selectedUnit = selectedUnit == 4 ? 1 : selectedUnit + 1;
    } else {
        if (selectedUnit >= highestKind) return false;
        ++selectedUnit;
    }
    movedMark = 0;
    PlaySoundEffect("beep002", 100);
    return true;
}

void SelectorPanel::Tick(double dt) {
    // This class only ever writes 0 to movedMark. A nonzero value set from outside holds the pulse
    // until the next accepted move clears it.
    if (movedMark == 0) timer += dt;
}

// [SECTION] Ranking panel

namespace {

// Positions in textures_, so they must match the order of the names in RankingPanel::Load.
enum : size_t { kRankSheet = 0, kRankBackground = 1, kRankPictures = 2 };

struct Title {
    int32_t difficulty;
    DesignRect source;
};
constexpr Title kTitles[] = {
    {-1, {0, 96, 112, 148}},
    {0, {0, 148, 160, 200}},
    {1, {112, 96, 224, 148}},
};
constexpr uint32_t kTitleShadow = 0x60000000u;
// Tops and bottoms are relative to the row; Draw adds the row's y to a copy of each band.
constexpr DesignRect kHighlightBands[] = {{188, 0, 256, 46}, {306, 0, 486, 46}, {488, 0, 616, 46}};

}  // namespace

RankingPanel::~RankingPanel() {
    ReleasePanelTextures(textures_);
}

GfxResult RankingPanel::Load() {
    static constexpr const char* kNames[] = {"ranking01", "ranking00", "ranking02"};
    return LoadPanelTextures(textures_, kNames);
}

bool RankingPanel::SetRow(int32_t index, const RankingRow& row) {
    if (index < 0 || index >= kRankingRows) return false;
    // rows may be shorter than the table; the gap up to index is filled with default rows.
    if (rows.size() <= static_cast<size_t>(index)) rows.resize(static_cast<size_t>(index) + 1);
    rows[static_cast<size_t>(index)] = row;
    return true;
}

void RankingPanel::Tick(double dt) {
    if (highlightedRow != -1) timer += dt;
}

GfxResult RankingPanel::Draw(const float* board) const {
    if (textures_.empty()) return kGfxOutOfMemory;
    const PanelPlacement place = PanelPlacement::Of(board);
    D3DTexture* sheet = textures_[kRankSheet];
    D3DTexture* pictures = textures_[kRankPictures];
    place.Draw(textures_[kRankBackground], {0, 0, 800, 600}, {0, 0, 800, 600});

    for (const Title& title : kTitles) {
        if (title.difficulty != difficulty) continue;
        const float w = title.source.right - title.source.left;
        const float left = (180 - w) / 2;
        // The shadow goes first, 8 units up and left, so the title covers it. Titles are centred
        // in the leftmost 180 units: a width of 112 starts at 34, and 160 at 10.
        place.Draw(pictures, {left - 8, 32, left + w - 8, 84}, title.source, kTitleShadow);
        place.Draw(pictures, {left, 40, left + w, 92}, title.source);
    }

    // The cosine scales an alpha of 0 to 160, which fits the top byte; the colour below it stays
    // fixed.
    const uint32_t highlight =
        static_cast<uint32_t>(TruncToInt32(std::fabs(std::cos(4 * timer)) * 160)) << 24 | 0xDCFF64u;
    // rows is public and may hold more than the table shows; anything past the tenth is ignored.
    const int32_t count = static_cast<int32_t>(std::min<size_t>(rows.size(), kRankingRows));
    for (int32_t i = 0; i < count; ++i) {
        const RankingRow& row = rows[static_cast<size_t>(i)];
        const float y = 89 + 48 * static_cast<float>(i);
        if (i == highlightedRow) {
            for (DesignRect band : kHighlightBands) {
                band.top += y;
                band.bottom += y;
                float rect[4];
                place.ToScreen(band, rect);
                DrawScreenRect(highlight, rect);
            }
        }
        const float u = 44 * static_cast<float>(i % 5), v = 48 * static_cast<float>(i / 5);
        place.Draw(pictures, {200, y, 244, y + 48}, {u, v, u + 44, v + 48});
        if (row.race != 0) {
            // Icons are 46 wide at a pitch of 48: race 1 takes x 1 to 47, race 2 takes 49 to 95.
            // Race 0 would start at -47, so it is skipped.
            const float k = static_cast<float>(row.race);
            place.Draw(pictures, {258, y, 304, y + 46}, {48 * k - 47, 201, 48 * k - 1, 247});
        }
        // Digits grow leftwards from 457, so a score of seven digits starts at 313, still inside
        // the middle highlight band. An empty row shows a single 0.
        DrawDigits(place, sheet, row.score, 457, y + 5, 24, y + 45, 24, 432, 472);
        for (int32_t j = 0; j < 3; ++j) {
            // The lowest byte is the leftmost letter, the same packing as
            // NameEntryPanel::LettersValue: 0x030201 shows letters 1, 2, 3. The top byte is not
            // drawn.
            const int32_t letter = (static_cast<uint32_t>(row.value) >> (8 * j)) & 0xFF;
            const float x = 492 + 40 * static_cast<float>(j);
            place.Draw(sheet, {x, y - 1, x + 40, y + 47}, LetterCell(letter));
        }
    }
    return kGfxOk;
}
