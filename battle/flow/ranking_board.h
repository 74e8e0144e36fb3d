// The ten best totals of a difficulty in a RankingPanel: filled from the player-data
// manager's hi-score tables for the rank screen and for the ranking board, a panel laid over
// the title screen by the script's system command 10. The board is one display hook of the
// title: it loads its pictures when asked, pulses with the title clock, draws before the
// title and goes when a title selection leaves 1000 in word 9.
#pragma once

#include <cstdint>
#include <span>

#include "battle/flow/ranking_panels.h"
#include "battle/stage/player_data.h"
#include "shell/modes/title_hooks.h"  // the title's display-hook stack the board joins

// Rows 0-9 from the entries (a score below 1 gives an empty row); entries past the span's
// end give empty rows too, so a short table never reads beyond its end.
void FillRankingRowsFrom(RankingPanel& panel, std::span<const HiScoreEntry> entries);
// The total table of `difficulty` (0x80000000: word 13), the hi-score file read first when
// it was not yet; the panel keeps the difficulty. Always true.
bool FillRankingRows(RankingPanel& panel, int32_t difficulty);

// Pushes the board's hook when it is not pushed, then (re)fills it with the difficulty
// (0x80000000: word 13). True when the hook exists afterwards.
bool ShowRankingBoard(int32_t difficulty);
// The hook's callback: the create event's argument points to the int difficulty.
int32_t RankingBoardHook(TitleHook* hook, int32_t event, intptr_t argument, double time,
                         void* user);
// The board's panel (null when none is made) and hook (null when not pushed).
RankingPanel* RankingBoardPanel();
TitleHook* RankingBoardTitleHook();
