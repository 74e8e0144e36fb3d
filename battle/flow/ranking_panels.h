// The panels of the unit selector and of the ranking lists: SelectorPanel draws the unit
// figures and the difficulty items of the selection, RankingPanel a table of ten hi-scores
// of one difficulty (on the rank screen and on the title's ranking board). The screens make
// and load them and fill in their fields; the panels only draw, on the 800 x 600 board in
// design units (battle/flow/panel_drawing.h).
#pragma once

#include <cstdint>
#include <vector>

#include "battle/flow/panel_drawing.h"

// The figures drawn, in order: the one not selected of the two large figures first, then
// the small ones, as far as the highest selectable kind reaches. Only kinds 1 to 4 are
// listed; with one selectable kind only the selected figure is.
std::vector<int32_t> SelectorDrawOrder(int32_t highest_kind, int32_t selected);

class SelectorPanel {
  public:
    SelectorPanel() = default;
    ~SelectorPanel();
    SelectorPanel(const SelectorPanel&) = delete;
    SelectorPanel& operator=(const SelectorPanel&) = delete;

    // "selection00" background, "selection01" unit figures, "selection02a" difficulties.
    platform::GfxResult Load();
    // `board` in screen pixels; kGfxOutOfMemory (nothing drawn) without pictures.
    platform::GfxResult Draw(const float* board) const;

    // The menu's moves. An accepted move beeps and answers true; a refused one is silent.
    // Up goes towards -1, down towards 1; both restart the pulse.
    bool DifficultyUp();
    bool DifficultyDown();
    // With four kinds they run 4, 1, 2, 3 from left to right; with fewer, 1 up to the
    // highest. Neither wraps.
    bool KindLeft();
    bool KindRight();
    // The pulse advances while nothing moved since the last difficulty move.
    void Tick(double dt);

    int32_t highestKind = 2;  // kinds 1 up to this one can be chosen
    int32_t selectedUnit = 1;
    int32_t difficulty = 0;  // -1, 0 or 1
    double timer = 0;        // pulses the selected difficulty
    int32_t movedMark = 0;   // the screen's own

  private:
    PanelTextures textures_;
};

struct RankingRow {
    int32_t race = 0;  // the player unit's race id; 0 an empty row
    int32_t score = 0;
    int32_t value = 0;  // bytes 0 to 2: the name's letter codes
};

inline constexpr int32_t kRankingRows = 10;

class RankingPanel {
  public:
    RankingPanel() = default;
    ~RankingPanel();
    RankingPanel(const RankingPanel&) = delete;
    RankingPanel& operator=(const RankingPanel&) = delete;

    // "ranking01" letters and digits, "ranking00" background, "ranking02" titles, rank
    // pictures and unit icons.
    platform::GfxResult Load();
    // Row `index` (0 to 9), the list growing with empty rows as needed; others are refused.
    bool SetRow(int32_t index, const RankingRow& row);
    // `board` in screen pixels; kGfxOutOfMemory (nothing drawn) without pictures.
    platform::GfxResult Draw(const float* board) const;
    // The highlight pulses while a row is highlighted.
    void Tick(double dt);

    // The table shown. It comes from a script word: only -1, 0 and 1 have a title, others
    // draw the rows without one.
    int32_t difficulty = 0;
    std::vector<RankingRow> rows;
    int32_t highlightedRow = -1;  // compared with each row, never used as an index
    double timer = 0;             // pulses the highlight

  private:
    PanelTextures textures_;
};
