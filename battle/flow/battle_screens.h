// The battle side's two full-screen menus, which run in game mode 3 without a battle: the
// UnitSelector (the player picks the unit kind and the difficulty before a battle) and the
// ShowRank screen (the ten best totals of a difficulty). A script opens one through the front
// end ("SP_UnitSelect", "SP_ShowRank") and waits; the screen plays the "BtlFadein" script,
// then reads its own action map plus Enter, Escape and the mouse buttons, and on its decision
// the draw of the same frame writes the result into word 9 and closes the screen, which
// gives the game mode back.
//
// Words read and written: 2, 12, 13, 15 and 17 (the selector), 13 and 17 (the rank screen),
// 9 (the result: 1 confirm, 3 cancel).
#pragma once

#include <cstdint>
#include <memory>

#include "battle/flow/ranking_panels.h"
#include "battle/stage/action_map.h"
#include "battle/stage/game_mode_scope.h"
#include "battle/stage/input_condition.h"

namespace platform {
class GfxTexture;
}
class ScriptCallQueue;

enum : int32_t {
    kScreenConfirmed = 1,
    kScreenCancelled = 3,
};

// What every battle-side screen shares: its script call queue (for the fade-in), the game
// mode it holds, whether it is in control (no queued script runs) and its result.
class ScreenModeBase {
  public:
    ScreenModeBase();
    virtual ~ScreenModeBase();
    ScreenModeBase(const ScreenModeBase&) = delete;
    ScreenModeBase& operator=(const ScreenModeBase&) = delete;

    virtual bool Update(double* frame_time) = 0;
    // Draws the screen into `target` (null: the back buffer). When a result is set, word 9
    // gets it and the screen closes, which destroys it: the caller must not touch the
    // screen after a draw that answered with `closed` set.
    bool Draw(platform::GfxTexture* target, bool* closed = nullptr);

    std::unique_ptr<ScriptCallQueue> scriptCalls;
    GameModeScope modeScope;
    bool inControl = false;
    int32_t result = 0;
    float screenRect[4] = {0, 0, 800, 600};  // the adventure scene's view, window pixels

  protected:
    virtual bool Decide(double frame_time, bool in_control) = 0;
    virtual bool DrawPanel() = 0;
    // Destroys this screen through its front-end instance.
    virtual void Close() = 0;
    // Enters game mode 3 and queues "BtlFadein" of the battle script.
    void PlayFadeIn();
};

// A screen that reads the eight virtual buttons with auto-repeat on the four directions and
// press edges on confirm and cancel, plus Enter, Escape and the two mouse buttons' releases.
// Every edge starts as held, so an input already down when the screen opens (or when
// control comes back from a script) fires only after a release.
class BattleScreen : public ScreenModeBase {
  public:
    BattleScreen();
    ~BattleScreen() override;

    bool Update(double* frame_time) override;

    enum Trigger : int32_t {
        kConfirmButton = 0,  // virtual button 5
        kCancelButton,       // virtual button 6
        kEnterKey,
        kEscapeKey,
        kTriggerCount,
    };
    enum Repeat : int32_t { kRepeatUp = 0, kRepeatDown, kRepeatLeft, kRepeatRight, kRepeatCount };

    // The edges of the last update.
    bool Pressed(Trigger t) const { return triggers[t].pressed; }
    bool Repeated(Repeat r) const { return repeats[r].fired; }
    bool MouseReleased(int32_t button) const { return mouseReleases[button & 1].released; }

    ActionMap actionMap;
    AutoRepeat repeats[kRepeatCount];
    PressTrigger triggers[kTriggerCount];
    ReleaseTrigger mouseReleases[2];

  private:
    void ResetInputs();
};

class UnitSelector : public BattleScreen {
  public:
    UnitSelector();
    ~UnitSelector() override;

    SelectorPanel panel;

  protected:
    bool Decide(double frame_time, bool in_control) override;
    bool DrawPanel() override;
    void Close() override;
};

class ShowRank : public BattleScreen {
  public:
    ShowRank();
    ~ShowRank() override;

    RankingPanel panel;

  protected:
    bool Decide(double frame_time, bool in_control) override;
    bool DrawPanel() override;
    void Close() override;
};

// The front end's singletons of the two screens (op 0 get, 1 create, 2 destroy). A create
// replaces the screen that exists; a construction that throws is logged ("UnitSelector
// begin error." / "ShowRank begin error.") and gives null.
UnitSelector* UnitSelectorInstance(int op);
ShowRank* ShowRankInstance(int op);
// Called by the screens when they close; null.
UnitSelector* EndUnitSelect();
ShowRank* EndShowRank();
