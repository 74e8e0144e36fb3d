// What the adventure scene and its native commands use of parts that are built by others:
// the backlog, the read-text flags and the choice history, the title screen and its tables,
// save files, movies, the variable viewer, the battle's player data and hi-scores, and the
// main window's cursor and lifetime. Each part installs its entries when it is linked in.
// An entry that is not installed answers as a part that cannot do its work: it logs once
// that it is not available and gives the failure result (nothing kept, nothing read,
// nothing started), so the scene runs, honestly without it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "shell/script/script_host.h"

struct AdvLinks {
    // Backlog: every text shown, to page back through while the reader waits.
    std::function<void(const char* text)> backlogAdd;
    std::function<void(const char* voice)> backlogSetVoice;
    std::function<void()> backlogClearVoice;
    std::function<bool()> backlogViewing;
    std::function<bool()> backlogEmpty;
    std::function<void()> backlogScrollBack;
    std::function<void()> backlogScrollForward;
    std::function<void()> backlogRedisplay;
    std::function<void()> backlogShowLatest;
    std::function<void()> backlogReplayVoice;
    std::function<void()> backlogReset;  // entries, view and recorded voice

    // Read-text flags and choice history.
    std::function<bool(const char* file, int32_t page)> markRead;
    std::function<bool()> lastMarkNew;  // the last marking set a new bit
    std::function<void()> saveReadFlags;
    std::function<void()> clearReadNewBit;
    std::function<bool(const char* file, int32_t choice, int32_t value, bool add)> choiceTestAndAdd;

    // Title screen and its tables.
    std::function<void(const char* picture)> setPictureFlag;
    std::function<void(const char* script)> setMeFlag;
    std::function<bool(ScrArgs args, int32_t mode)> titleCommand;
    std::function<void()> setupTitle;

    // Save files.
    std::function<void(int32_t)> loadSystemData;
    std::function<bool(const char* title, const char* label, int32_t slot20)> getScriptData;
    std::function<void()> restoreSystemVariables;

    // Movies.
    std::function<bool()> moviePlaying;
    std::function<void()> destroyMovies;
    // Plays a movie file once at an attenuation; false when it cannot start.
    std::function<bool(const char* path, int32_t attenuation)> startMovie;

    // The variable viewer.
    std::function<bool()> viewerOpen;
    std::function<void()> refreshViewer;
    std::function<void()> createViewer;

    // Battle side (player data, hi-scores, ranking board).
    std::function<void(int32_t inherit)> initPlayerData;
    // Appends the player-data block to a save payload; false when there are no player data
    // to save. Restores them from the block at the start of the bytes; false when it is
    // refused (the player data are then initialised anew).
    std::function<bool(std::vector<uint8_t>& payload)> storePlayerData;
    std::function<bool(std::span<const uint8_t> block)> restorePlayerData;
    // Whether the rest of a loaded payload would be restored; `why` says why not. Asked
    // before a load gives up the running game.
    std::function<bool(std::span<const uint8_t> block, std::string* why)> checkPlayerData;
    std::function<void(int32_t result)> endBattle;
    std::function<bool(int32_t stage, int32_t mode, bool test)> beginBattle;
    std::function<bool()> beginUnitSelect;
    std::function<bool()> beginShowRank;
    std::function<bool(int32_t difficulty)> showRankingBoard;
    // The live field behind the title (command 11); false when no backdrop can be made.
    std::function<bool(const char* field)> showFieldBackdrop;
    // Functions 920 to 925: lives, level, charge, points, continues, score. False when there
    // is no player data to read.
    std::function<bool(int32_t which, int32_t* value)> getPlayerValue;
    std::function<bool(int32_t stage, int32_t difficulty, int32_t* score)> getHighScore;
    std::function<void()> resetAllHighScores;
    // Draws the battle under the scene into the target (null: the back buffer); false when no
    // battle is left.
    std::function<bool(void* target)> drawBattle;

    // Main window.
    std::function<void(int32_t cell)> setCursorType;
    std::function<bool(const char* word)> checkTypedWord;
    std::function<void()> endProgram;  // the last script thread has ended
    std::function<void()> releaseMouseCapture;
    std::function<void(bool on)> setDialogMode;
    std::function<bool()> deviceWindowed;  // no device, or a windowed one
};

AdvLinks& Links();
// Every entry back to its not-available answer (tests).
void ResetAdvLinks();
