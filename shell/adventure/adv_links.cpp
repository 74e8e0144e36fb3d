/*
 * Holds the one table of callbacks through which the adventure reaches the backlog, saves, movies,
 * battle and main window. Callers go through Links(), which hands out the live table by reference,
 * so a part installs itself by overwriting an entry and later calls reach it. Until then an entry
 * holds a plain default answer, some of them reporting through NotAvailable. ResetAdvLinks puts
 * back both the table and the set of names already reported.
 */
#include "shell/adventure/adv_links.h"

#include <set>
#include <string>

#include "foundation/log.h"

namespace {

// Keyed by the wording, not by the entry: storePlayerData and getPlayerValue share "the player
// data", so whichever is called first silences the other.
std::set<std::string> g_said;

// One line per part and run: the scene asks some of these every frame.
void NotAvailable(const char* what) {
    if (g_said.insert(what).second) LogPrintf("Adventure: %s is not available.", what);
}

AdvLinks MakeDefaults() {
    AdvLinks l;
    l.backlogAdd = [](const char*) { NotAvailable("the backlog"); };
    l.backlogSetVoice = [](const char*) {};
    l.backlogClearVoice = [] {};
    l.backlogViewing = [] { return false; };
    // Together with "not viewing" this keeps the scene out of its backlog branches: ScrollBacklog
    // returns before scrolling, and an advance press ends the page.
    l.backlogEmpty = [] { return true; };
    l.backlogScrollBack = [] {};
    l.backlogScrollForward = [] {};
    l.backlogRedisplay = [] {};
    l.backlogShowLatest = [] {};
    l.backlogReplayVoice = [] {};
    l.backlogReset = [] {};

    l.markRead = [](const char*, int32_t) {
        NotAvailable("the read-text record");
        return false;
    };
    // ToggleSkipMode takes this as "already read", so skipping can be switched on without a
    // read-text record.
    l.lastMarkNew = [] { return false; };
    l.saveReadFlags = [] {};
    l.clearReadNewBit = [] {};
    l.choiceTestAndAdd = [](const char*, int32_t, int32_t, bool) {
        NotAvailable("the choice history");
        return false;
    };

    l.setPictureFlag = [](const char*) { NotAvailable("the title's picture flags"); };
    l.setMeFlag = [](const char*) { NotAvailable("the title's scenario flags"); };
    l.titleCommand = [](ScrArgs, int32_t) {
        NotAvailable("the title screen");
        return true;
    };
    l.setupTitle = [] {};

    l.loadSystemData = [](int32_t) { NotAvailable("the system save data"); };
    l.getScriptData = [](const char*, const char*, int32_t) {
        NotAvailable("saving");
        return false;
    };
    l.restoreSystemVariables = [] {};

    l.moviePlaying = [] { return false; };
    l.destroyMovies = [] {};
    l.startMovie = [](const char*, int32_t) {
        NotAvailable("movie playback");
        return false;
    };

    l.viewerOpen = [] { return false; };
    l.refreshViewer = [] {};
    l.createViewer = [] { NotAvailable("the variable viewer"); };

    l.initPlayerData = [](int32_t) {};
    // Without the battle's player data a save holds the adventure alone: nothing is stored
    // and nothing is read back, which is all a game without battles has.
    l.storePlayerData = [](std::vector<uint8_t>&) {
        NotAvailable("the player data");
        return true;
    };
    l.restorePlayerData = [](std::span<const uint8_t>) { return true; };
    l.checkPlayerData = [](std::span<const uint8_t>, std::string*) { return true; };
    l.endBattle = [](int32_t) {};
    l.beginBattle = [](int32_t, int32_t, bool) {
        NotAvailable("the battle");
        return false;
    };
    l.beginUnitSelect = [] {
        NotAvailable("the unit selection");
        return false;
    };
    l.beginShowRank = [] {
        NotAvailable("the ranking screen");
        return false;
    };
    l.showRankingBoard = [](int32_t) {
        NotAvailable("the ranking board");
        return false;
    };
    l.showFieldBackdrop = [](const char*) {
        NotAvailable("the field backdrop");
        return false;
    };
    l.getPlayerValue = [](int32_t, int32_t*) {
        NotAvailable("the player data");
        return false;
    };
    l.getHighScore = [](int32_t, int32_t, int32_t*) {
        NotAvailable("the hi-score table");
        return false;
    };
    l.resetAllHighScores = [] { NotAvailable("the hi-score table"); };
    l.drawBattle = [](void*) { return false; };

    l.setCursorType = [](int32_t) {};
    l.checkTypedWord = [](const char*) { return false; };
    l.endProgram = [] {};
    l.releaseMouseCapture = [] {};
    l.setDialogMode = [](bool) {};
    l.deviceWindowed = [] { return true; };
    return l;
}

AdvLinks g_links = MakeDefaults();

}  // namespace

// Not for static initialisers of other source files: the table is built at run time and may not
// exist yet.
AdvLinks& Links() {
    return g_links;
}

void ResetAdvLinks() {
    // Assigning in place keeps references taken earlier from Links() valid; they see the defaults
    // from here on.
    g_links = MakeDefaults();
    g_said.clear();
}
