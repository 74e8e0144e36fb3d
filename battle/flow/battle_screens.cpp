/*
 * Runs the two menu screens of the battle side, from creation to the result in word 9. An instance
 * function builds a screen, whose constructor reads its start values from script words and queues
 * a fade-in. Each frame Update advances the queued script calls, turns the inputs into presses and
 * repeats and hands them to the screen's Decide, which may set a result. Draw then draws the panel
 * and, once there is a result, writes it to word 9 and destroys the screen, so closing takes an
 * Update followed by a Draw.
 */
#include "battle/flow/battle_screens.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "battle/flow/battle_draw_states.h"
#include "battle/flow/battle_front_end.h"
#include "battle/flow/ranking_board.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "foundation/resource_paths.h"
#include "shell/modes/game_mode.h"
#include "shell/script/game_variables.h"
#include "shell/script/script_bridge.h"   // ScriptCallQueue, ScriptCallHook
#include "shell/script/script_machine.h"  // GetCurrentScriptName

using namespace platform;

namespace {

// These own the screens. Only Instance assigns them, so there is at most one of each.
UnitSelector* g_unit_selector = nullptr;
ShowRank* g_show_rank = nullptr;

// Keyboard scan codes, not virtual-key codes, which would be 13 and 27.
constexpr uint8_t kKeyEnter = 28, kKeyEscape = 1;

void SetWord(uint32_t index, int32_t value) {
    SetVar(index, &value);
}

// The link may be empty, and calling an empty std::function throws.
void SetCursor(int32_t cell) {
    if (const BattleShellLinks& links = GetBattleShellLinks(); links.setCursorType)
        links.setCursorType(cell);
}

// The keyboard and mouse inputs every screen reads beside its virtual buttons.
struct ScreenBindings {
    InputBinding enter{kKeyEnter, kInputKeyboard};
    InputBinding escape{kKeyEscape, kInputKeyboard};
    InputBinding mouse[2] = {{0, kInputMouse}, {1, kInputMouse}};
};
// Built at the first call and shared by the screens; what counts as a new press is kept in each
// screen's own triggers.
ScreenBindings& Bindings() {
    static ScreenBindings bindings;
    return bindings;
}

// The device states of a screen's draw: saved only, then saved and set.
constexpr RenderStateItem kScreenSaved[] = {
    {kRsFogVertexMode, 0}, {kRsFogStart, 0}, {kRsFogEnd, 0}, {kRsFogColor, 0}, {kRsAmbient, 0},
};
constexpr SamplerStateItem kScreenSamplersSaved[] = {
    {0, kSampMaxAnisotropy, 0},
    {1, kSampMaxAnisotropy, 0},
};
// With depth testing off, the panel's pieces cover each other in the order they are drawn, mixed
// by source alpha.
constexpr RenderStateItem kScreenSet[] = {
    {kRsFogEnable, 0},
    {kRsSrcBlend, kBlendSrcAlpha},
    {kRsDestBlend, kBlendInvSrcAlpha},
    {kRsLighting, 0},
    {kRsCullMode, kCullCcw},
    {kRsSpecularEnable, 0},
    {kRsStencilEnable, 0},
    {kRsZEnable, 0},
    {kRsZWriteEnable, 1},
    {kRsZFunc, kCmpLessEqual},
    {kRsSeparateAlphaBlendEnable, 0},
    {kRsAlphaBlendEnable, 1},
    {kRsAlphaTestEnable, 0},
    {kRsAlphaRef, 0},
    {kRsAlphaFunc, kCmpAlways},
    {kRsDepthBias, 0},
    {kRsSlopeScaleDepthBias, 0},
};
// Clamping keeps linear filtering from blending in texels of the opposite edge at a picture's
// border.
constexpr SamplerStateItem kScreenSamplersSet[] = {
    {0, kSampMinFilter, kFilterLinear}, {0, kSampMagFilter, kFilterLinear},
    {0, kSampAddressU, kAddressClamp},  {0, kSampAddressV, kAddressClamp},
    {1, kSampMinFilter, kFilterLinear}, {1, kSampMagFilter, kFilterLinear},
    {1, kSampAddressU, kAddressClamp},  {1, kSampAddressV, kAddressClamp},
};

template <typename T, size_t N>
constexpr int Count(const T (&)[N]) {
    return static_cast<int>(N);
}

// Op 0 gets, any other destroys the screen first; op 1 then makes a new one, which activates
// its mode. Construction failures are logged and leave the pointer null.
template <typename Screen>
Screen* Instance(Screen*& slot, int op, int mode, const char* failure) {
    if (op == kInstanceGet) return slot;
    // The old screen goes before the new one is built, so two never overlap; if the construction
    // then fails, there is none.
    SafeDelete(slot);
    if (op != kInstanceCreate) return nullptr;
    try {
        slot = new Screen();
    } catch (...) {
        slot = nullptr;
        LogPrintf("%s", failure);
        return nullptr;
    }
    // Reached only after a successful construction, so a failed screen does not become the active
    // mode.
    ActivateBattleMode(mode);
    return slot;
}

}  // namespace

// [SECTION] Screen base

ScreenModeBase::ScreenModeBase() : scriptCalls(std::make_unique<ScriptCallQueue>()) {
    const char* running = GetCurrentScriptName();
    scriptCalls->defaultScriptFile = running ? running : "";
    // Cleared so that a result left from earlier is not taken for this screen's.
    SetWord(9, 0);
}

ScreenModeBase::~ScreenModeBase() {
    // Also runs when a derived constructor throws before PlayFadeIn, so Leave can come without an
    // Enter.
    modeScope.Leave();
}

// The derived constructors call this last, so a failure before it leaves the game mode unentered.
// The fade is only queued here; it advances in BattleScreen::Update, and the screen has no control
// until the queue reports 0.
void ScreenModeBase::PlayFadeIn() {
    modeScope.Enter(kGameModeBattle);
    auto hook =
        std::make_unique<ScriptCallHook>("BtlFadein", GetFileName(PathKind::Script, "Battle"));
    hook->after.setDrawFlag = true;
    hook->after.drawFlag = false;
    scriptCalls->Push(std::move(hook));
}

bool ScreenModeBase::Draw(GfxTexture* target, bool* closed) {
    if (closed) *closed = false;
    D3DApplication* app = D3DApp();
    // Without a device the drawing is skipped, but the result below is still handled, so the
    // screen can close.
    if (GfxDevice* device = app ? app->device.get() : nullptr) {
        // This object and the guards after it end with the block, in reverse order, so the device
        // states are restored before Close can destroy the screen.
        BattleFrameTarget frame_target(target);
        RenderStateBlock saved(kScreenSaved, Count(kScreenSaved));
        SamplerStateBlock saved_samplers(kScreenSamplersSaved, Count(kScreenSamplersSaved));
        RenderStateBlockGuard states(kScreenSet, Count(kScreenSet));
        const std::span<const TextureStageStateItem> stages = BattleFrameStages();
        TextureStageStateBlockGuard stage_states(stages.data(), static_cast<int>(stages.size()));
        SamplerStateBlockGuard samplers(kScreenSamplersSet, Count(kScreenSamplersSet));
        MaterialGuard material(BattleDefaultMaterial());
        app->SetTransform(kTransformWorld, MatrixIdentity());
        // The return value is not used: a panel that cannot be drawn must not keep the screen from
        // closing.
        DrawPanel();
        // A bound texture or buffer is still referenced by the device, and Close may give up the
        // panel's pictures right after this.
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        device->SetIndices(nullptr);
    }
    if (app) app->SetTransform(kTransformWorld, MatrixIdentity());
    // Checked after the drawing, so the frame in which the player decides still appears. The
    // result is copied out before Close because it is a member of the screen.
    if (result != 0) {
        SetWord(9, result);
        if (closed) *closed = true;
        // Destroys this screen: nothing of it may be touched after.
        Close();
        return true;
    }
    return true;
}

// [SECTION] Battle screen

BattleScreen::BattleScreen() {
    actionMap.ResetAll(false);
    ResetInputs();
}

BattleScreen::~BattleScreen() = default;

void BattleScreen::ResetInputs() {
    for (AutoRepeat& r : repeats) r = AutoRepeat{};
    for (PressTrigger& t : triggers) t = PressTrigger{true, false};
    for (ReleaseTrigger& m : mouseReleases) m = ReleaseTrigger{true, false, false};
}

bool BattleScreen::Update(double* frame_time) {
    const double dt = frame_time ? *frame_time : 0;
    const bool now_in_control = scriptCalls->Update(GameMode == kGameModeBattle) == 0;
    // Control changing either way clears the inputs before this frame's poll, so presses and
    // repeats from one side do not act on the other.
    if (now_in_control != inControl) {
        inControl = now_in_control;
        ResetInputs();
    }
    actionMap.Poll();
    const bool up = actionMap.IsOn(kButtonUp), down = actionMap.IsOn(kButtonDown);
    const bool left = actionMap.IsOn(kButtonLeft), right = actionMap.IsOn(kButtonRight);
    // Opposite directions cancel out: with up and down both held, neither repeats.
    repeats[kRepeatUp].Update(up && !down, dt);
    repeats[kRepeatDown].Update(down && !up, dt);
    repeats[kRepeatLeft].Update(left && !right, dt);
    repeats[kRepeatRight].Update(right && !left, dt);
    ScreenBindings& b = Bindings();
    // Updated even while a script has control, to keep up with the keys; Decide gets the flag and
    // ignores them then.
    triggers[kConfirmButton].Update(actionMap.IsOn(kButtonNormalAttack));
    triggers[kCancelButton].Update(actionMap.IsOn(kButtonCloseAttack));
    triggers[kEnterKey].Update(b.enter.IsOn());
    triggers[kEscapeKey].Update(b.escape.IsOn());
    for (int32_t i = 0; i < 2; ++i) mouseReleases[i].Update(b.mouse[i].IsOn());
    return Decide(dt, inControl);
}

// [SECTION] Unit selector

UnitSelector::UnitSelector() {
    panel.Load();  // without its pictures the selector still works, undrawn
    // Word 17 at 0 means no entry to highlight when the rank screen opens next.
    SetWord(17, 0);
    const int32_t kind = GetVar(12);
    panel.selectedUnit = kind >= 1 && kind <= 4 ? kind : 1;
    panel.difficulty = GetVar(13);
    // Word 15 at 0 offers kinds 1 and 2 only. Otherwise word 2 sets the limit, held to 2 to 4: 3
    // stays 3 and 9 becomes 4.
    panel.highestKind = GetVar(15) != 0 ? std::clamp(GetVar(2), 2, 4) : 2;
    // Has to follow the limit: a stored kind 4 with a limit of 2 starts on 2.
    panel.selectedUnit = std::min(panel.selectedUnit, panel.highestKind);
    GetBattleViewRect(screenRect);
    PlayFadeIn();
}

UnitSelector::~UnitSelector() = default;

bool UnitSelector::Decide(double frame_time, bool in_control) {
    SetCursor(0);
    if (!in_control) return true;
    if (Repeated(kRepeatUp)) panel.DifficultyUp();
    if (Repeated(kRepeatDown)) panel.DifficultyDown();
    if (Repeated(kRepeatLeft)) panel.KindLeft();
    if (Repeated(kRepeatRight)) panel.KindRight();
    // Confirming wins when both are pressed in one frame. Words 12 and 13 are written only here,
    // so cancelling keeps the earlier choice.
    if (Pressed(kEnterKey) || Pressed(kConfirmButton)) {
        PlayBattleSound("se001");
        SetWord(12, panel.selectedUnit);
        SetWord(13, panel.difficulty);
        result = kScreenConfirmed;
    } else if (Pressed(kEscapeKey) || Pressed(kCancelButton)) {
        PlayBattleSound("se002");
        result = kScreenCancelled;
    } else {
        panel.Tick(frame_time);
    }
    return true;
}

bool UnitSelector::DrawPanel() {
    return !GfxFailed(panel.Draw(screenRect));
}

void UnitSelector::Close() {
    EndUnitSelect();
}

// [SECTION] Rank screen

ShowRank::ShowRank() {
    panel.Load();
    FillRankingRows(panel, GetVar(13));
    // Word 17 is the rank + 1 of the last entry; the panel only compares it with its rows.
    if (const int32_t rank = GetVar(17); rank >= 1) {
        panel.highlightedRow = rank - 1;
        panel.timer = 0;
    }
    GetBattleViewRect(screenRect);
    PlayFadeIn();
}

ShowRank::~ShowRank() = default;

bool ShowRank::Decide(double frame_time, bool in_control) {
    SetCursor(0);
    if (!in_control) return true;
    // Any of these inputs closes the screen with the same result. The mouse acts on release, the
    // keys and buttons on press.
    if (MouseReleased(0) || MouseReleased(1) || Pressed(kEnterKey) || Pressed(kEscapeKey) ||
        Pressed(kConfirmButton) || Pressed(kCancelButton)) {
        PlayBattleSound("se001");
        // Uses up the rank, so the next opening does not highlight the same entry again.
        SetWord(17, 0);
        result = kScreenConfirmed;
    } else {
        panel.Tick(frame_time);
    }
    return true;
}

bool ShowRank::DrawPanel() {
    return !GfxFailed(panel.Draw(screenRect));
}

void ShowRank::Close() {
    EndShowRank();
}

// [SECTION] Instances

UnitSelector* UnitSelectorInstance(int op) {
    return Instance(g_unit_selector, op, kBattleModeUnitSelector, "UnitSelector begin error.");
}

ShowRank* ShowRankInstance(int op) {
    return Instance(g_show_rank, op, kBattleModeShowRank, "ShowRank begin error.");
}

// Gives null whether or not a screen existed, as Instance returns a pointer only for get and
// create.
UnitSelector* EndUnitSelect() {
    return UnitSelectorInstance(kInstanceDestroy);
}

ShowRank* EndShowRank() {
    return ShowRankInstance(kInstanceDestroy);
}
