/*
 * Shows a hi-score table over the title screen through one title hook and one panel, both held in
 * file-level pointers. ShowRankingBoard adds the hook if there is none and then calls the callback
 * directly with the create event, which loads the panel on first use and fills its rows. Later
 * events tick and draw the panel, and the removed event frees it and clears both pointers.
 */
#include "battle/flow/ranking_board.h"

#include <climits>

#include "battle/flow/battle_front_end.h"
#include "foundation/d3d_application.h"
#include "shell/script/game_variables.h"

namespace {

TitleHook* g_hook = nullptr;
RankingPanel* g_panel = nullptr;

void FreePanel() {
    delete g_panel;
    g_panel = nullptr;
}

}  // namespace

void FillRankingRowsFrom(RankingPanel& panel, std::span<const HiScoreEntry> entries) {
    // Goes through all the rows, not just the entries present, so that refilling a panel with a
    // shorter table clears what the previous one left.
    for (int32_t i = 0; i < kRankingRows; ++i) {
        RankingRow row;
        if (static_cast<size_t>(i) < entries.size()) {
            const HiScoreEntry& e = entries[static_cast<size_t>(i)];
            if (e.score >= 1) row = {e.race, e.score, e.item};
        }
        panel.SetRow(i, row);
    }
}

bool FillRankingRows(RankingPanel& panel, int32_t difficulty) {
    if (difficulty == INT32_MIN) difficulty = GetVar(13);
    panel.difficulty = difficulty;
    const HiScoreTable& table =
        GetPlayerDataManager().EnsureHighScores().GetHighScoreTable(difficulty, kHiScoreTotalKey);
    // Only the ranks: the table's last entry holds the one pushed out.
    FillRankingRowsFrom(panel, std::span(table.entries).first(kHiScoreRanks));
    return true;
}

RankingPanel* RankingBoardPanel() {
    return g_panel;
}

TitleHook* RankingBoardTitleHook() {
    return g_hook;
}

int32_t RankingBoardHook(TitleHook* hook, int32_t event, intptr_t argument, double time, void*) {
    switch (event) {
        case kTitleHookCreate: {
            if (!g_panel) {
                g_panel = new RankingPanel();
                if (platform::GfxFailed(g_panel->Load())) {
                    // With the pointer null again, clock and draw events skip the panel, and the
                    // next create event tries to load it afresh.
                    FreePanel();
                    return 0;
                }
            }
            const int32_t* difficulty = reinterpret_cast<const int32_t*>(argument);
            return FillRankingRows(*g_panel, difficulty ? *difficulty : INT32_MIN) ? 1 : 0;
        }
        case kTitleHookClock:
            if (g_panel) g_panel->Tick(time);
            return 1;
        case kTitleHookScript:
            // The panel and g_hook are given up in the removed event, not here.
            if (GetVar(9) == 1000) RemoveTitleHook(hook);
            return 1;
        case kTitleHookBeforeDraw:
            if (g_panel) {
                float rect[4];
                // Asked for at each draw, so the board follows a change of the view rectangle.
                GetBattleViewRect(rect);
                g_panel->Draw(rect);
            }
            return 1;
        case kTitleHookRemoved:
            FreePanel();
            g_hook = nullptr;
            return 1;
        default:
            return 1;
    }
}

bool ShowRankingBoard(int32_t difficulty) {
    if (!g_hook) {
        g_hook = AddTitleHook(RankingBoardHook, nullptr);
        if (!g_hook) return false;
    }
    // The address of the local parameter is enough because the callback reads it during this call.
    // Its result is not used: after a failed load the hook stays, without a panel.
    RankingBoardHook(g_hook, kTitleHookCreate, reinterpret_cast<intptr_t>(&difficulty), 0, nullptr);
    return g_hook != nullptr;
}
