// BATTLESYSTEM construction and teardown: the members in their fixed order, the stage event
// file, the field's paths, the board fit, the views, the units of the stage, the game mode
// and the first script call; the teardown in the reverse order.
//
// Members that later parts of the battle bring (the field and its environments, the
// controller manager, the head-up display, the camera and the view director, the effects,
// the player data and the units) are created by those parts in their places of this order.
// Until a part is built its place logs one line and the battle goes on without it.
//
// Index: [SECTION] Construction, [SECTION] Units, [SECTION] Stage events, [SECTION] Field,
// [SECTION] Teardown
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>

#include "battle/flow/battle_front_end.h"
#include "battle/flow/battle_hud.h"
#include "battle/flow/stage_events.h"
#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/collision_mesh.h"
#include "battle/stage/field.h"
#include "battle/stage/player_data.h"
#include "battle/stage/view_director.h"
#include "battle/units/controller_program.h"
#include "battle/units/named_id.h"
#include "battle/units/skin.h"
#include "battle/units/texture_skin.h"
#include "battle/units/unit.h"
#include "battle/units/unit_factories.h"
#include "effects/effect.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "shell/modes/game_mode.h"
#include "shell/script/game_variables.h"
#include "shell/script/script_bridge.h"   // ScriptCallQueue, ScriptCallHook
#include "shell/script/script_machine.h"  // GetCurrentScriptName
#include "sprite/billboard/billboard_core.h"
#include "sprite/texture/texture_manager.h"

namespace {

constexpr char kKind[] = "BATTLESYSTEM";
constexpr char kEventLoadError[] = "::Event load error. ";
constexpr char kFieldLoadError[] = "::Field load error. ";
constexpr int32_t kStepsPerSecond = 60;
constexpr float kBoardWidth = 800, kBoardHeight = 600, kPlayWidth = 560;
// 89 degrees: almost straight down, so the look-at and up vectors never line up.
constexpr float kBoardElevation = 1.553343f;

// A member whose part is not built yet: one line, and the battle goes on without it.
void LeftOut(const char* what) {
    LogPrintf("BATTLESYSTEM: %s is not part of this build; the battle runs without it.", what);
}

void SetWord(uint32_t index, int32_t value) {
    SetVar(index, &value);
}

// A construction that fails after units were made: no destructor runs, so the units made so
// far give their references back here.
void DropCreatedUnits(BATTLESYSTEM& battle) {
    if (battle.player) {
        PLAYERUNIT* player = battle.player;
        battle.player = nullptr;
        SafeRelease(player);
    }
    std::vector<UNIT*> list;
    list.swap(battle.units);
    for (UNIT* unit : list) {
        unit->Remove();
        SafeRelease(unit);
    }
}

}  // namespace

// [SECTION] Construction

BATTLESYSTEM::BATTLESYSTEM(PlayerDataManager* manager, int32_t stage_argument, int32_t begin_mode,
                           bool test, std::ostream& errors) {
    // 1. (The two field environments.) Owner and difficulty.
    owner = manager;
    difficulty = GetVar(13);
    difficultyFactor = GetDifficultyScale(difficulty);
    // 2-3. Scheduler (a member), script call queue; the services of later parts.
    scriptCalls = std::make_unique<ScriptCallQueue>();
    const BattleShellLinks& shell = GetBattleShellLinks();
    BattleSoundLinks sound_links;
    sound_links.soundVolume = shell.soundVolume;
    sound_links.voiceVolume = shell.voiceVolume;
    sound_links.voiceEnabled = shell.voiceEnabled;
    sounds = std::make_unique<BattleSoundManager>(std::move(sound_links));
    actionMap = std::make_unique<ActionMap>();
    controllers = std::make_unique<CONTROLLERMANAGER>(this);
    hud = std::make_unique<BattleHud>();
    playerDisplay = &hud->playerDisplay();
    bossGauge = &hud->bossGauge();
    camera = new BattleCamera(this, &environment, &loadedEnvironment);
    camera->AttachToOwner();
    director = new ViewDirector(this, &stage, camera);
    director->AttachToOwner();
    director->firstUnitOfRace = [this](int32_t race) -> UNIT* {
        for (UNIT* unit : units)
            if (unit && unit->race && unit->race->id == race) return unit;
        return nullptr;
    };
    director->unitLives = [this](const UNIT* unit) {
        return unit && std::find(units.begin(), units.end(), unit) != units.end() &&
               unit->state != kUnitDying && unit->state != kUnitRemoved;
    };
    director->playerBoardX = [this] { return player ? player->GetPosition().x : 0.0f; };
    textureSkins = std::make_unique<TextureSkinsRegistry>(this);
    // 4. Recapture mark, mode scope, step timer, counters, snapshots and flags are members.
    stepTimer.Configure(kStepsPerSecond);
    // 5-7.
    stage.Initialize(stage_argument, begin_mode, GetVar(12));
    const std::string label = ErrorFieldInt("StageNo", stage.stage, true);
    BattleDebugSwitch = GetVar(16) == 1;
    SetWord(14, -1);
    SetWord(17, 0);
    SetWord(18, stage.stage);
    if (stage.unitKind < 1 || stage.unitKind > 4) stage.unitKind = 1;
    // 8. Evicting managed resources and compacting sound memory have no counterpart on this
    // platform: the device and the mixer hold no driver-side copies to drop.
    // 9-10.
    RegisterBuiltInNamedIds();
    const char* running = GetCurrentScriptName();
    scriptCalls->defaultScriptFile = running ? running : "";
    // 11-13.
    if (!test && stage_argument > 0) {
        char name[32];
        std::snprintf(name, sizeof name, "vesk_map%d", stage.stage);
        stage.baseName = name;
    } else {
        stage.baseName = "test01";
    }
    if (!LoadEvents(label, errors)) throw &errors;
    if (!LoadField(label, errors)) throw &errors;
    // 14.
    environment = loadedEnvironment;
    // 15. Board fit: the largest 800 x 600 board the client area holds, centred; the play
    // area is its left 560 units, the status column the rest.
    uint32_t width = 800, height = 600;
    if (GetBattleShellLinks().screenSize) GetBattleShellLinks().screenSize(&width, &height);
    const float s = std::min(static_cast<float>(width) / kBoardWidth,
                             static_cast<float>(height) / kBoardHeight);
    const float left = (static_cast<float>(width) - kBoardWidth * s) / 2;
    const float top = (static_cast<float>(height) - kBoardHeight * s) / 2;
    const float board[4] = {left, top, left + kBoardWidth * s, top + kBoardHeight * s};
    std::copy(std::begin(board), std::end(board), boardRect);
    const float play[4] = {left, top, left + kPlayWidth * s, board[3]};
    std::copy(std::begin(play), std::end(play), playRect);
    const float status[4] = {play[2], top, board[2], board[3]};
    std::copy(std::begin(status), std::end(status), statusRect);
    // 16-18. The camera takes the viewports and looks at the first zone's start; the effects
    // start afresh. The shadow texture, unreduced.
    camera->SetViewports(boardRect, playRect);
    if (!stage.zones.empty()) director->MoveCameraTo({kUnset, kUnset, stage.zones[0].start}, 0, 0);
    ResetEffects();
    {
        TextureReductionGuard unreduced(0, 1);
        shadowTexture = GetTextureManager()->AcquireByName(
            GetFileName(PathKind::Image, GetBtText(4).c_str()), 0, 0, 0, 1, 1);
    }
    // The HUD's pictures for the unit kind; without them it draws nothing all battle.
    hud->Load(stage.unitKind);
    // 19. Player data by begin mode: mode 0 starts a fresh run at stage 1 or below, mode 1
    // always, others carry the values on; a run without life left continues first.
    if (owner) {
        if ((stage.beginMode == 0 && stage.stage <= 1) || stage.beginMode == 1)
            owner->Initialize(nullptr, false);
        if (owner->data().life < 1) owner->Continue(-1, nullptr, false);
        owner->Reapply(nullptr);
    } else {
        LeftOut("the player data");
    }
    // 20. Views. The board is the battle's logical plane, seen straight down from the field's
    // camera distance through the play area: units move, aim and test the stage area on it.
    // It is captured once; the field view is recaptured from the real camera every draw.
    {
        Ref<platform::GfxSurface> back;
        std::optional<RenderTargetGuard> target;
        if (platform::GfxDevice* device = D3D_Device();
            device && !platform::GfxFailed(device->GetBackBuffer(0, 0, 0, back.out())))
            target.emplace(back.get());
        TransformGuard world(platform::MatrixIdentity());
        fieldView.Capture();
        const platform::Vec3 saved_target = environment.cameraTarget;
        const float saved_elevation = environment.elevation;
        environment.cameraTarget = {0, 0, 0};
        environment.elevation = kBoardElevation;
        environment.Apply();
        {
            ViewportGuard guard(camera->playViewport);
            boardView.Capture();
        }
        environment.cameraTarget = saved_target;
        environment.elevation = saved_elevation;
        fieldView.Capture();
    }
    viewsApplied = kViewsNone;
    camera->UpdateVisibleArea(false);
    // 21-22. The player unit and the stage's units, through their factories.
    CreateUnits(errors);
    // 23-24.
    debugText.SetLineHeight(12);
    debugText << DebugTextAt{'h', 0} << DebugTextAt{'H', 80} << std::flush;
    // 25-27.
    if (GetBattleShellLinks().setCursorType) GetBattleShellLinks().setCursorType(1);
    actionMap->ResetAll(false);
    PreloadEffectTextures();
    modeScope.Enter(kGameModeBattle);
    auto start = std::make_unique<ScriptCallHook>("BattleStart", nullptr);
    start->after.setDrawFlag = true;
    start->after.drawFlag = false;
    scriptCalls->Push(std::move(start));
}

// [SECTION] Units

void BATTLESYSTEM::CreateUnits(std::ostream& errors) {
    player = CreatePlayerUnit(this, stage.playerStart, stage.playerScale, errors);
    if (!player) throw &errors;
    ++player->refCount;
    // A stage unit of a class that is not built yet is left out (one line); the battle runs
    // without it.
    size_t left_out = 0;
    for (const UnitSpawnRequest& request : stage.spawns) {
        const RaceRecord* race = request.race ? request.race : FindRace(request.raceId);
        const int32_t class_id = race ? ChooseArtificialClass(*race) : kUnitClassUnit;
        if (class_id != kUnitClassUnit && !IsUnitClassAvailable(class_id)) {
            ++left_out;
            continue;
        }
        const std::streampos before = errors.tellp();
        if (CreateArtificialUnit(this, request, errors)) continue;
        // A race kind without a class fails without a report of its own.
        if (errors.tellp() == before)
            errors << kKind << "::Create error. The unit could not be created. "
                   << ErrorFieldInt("Race", request.raceId, true) << '\n';
        DropCreatedUnits(*this);
        throw &errors;
    }
    if (left_out > 0)
        LogPrintf("BATTLESYSTEM: the %zu units of the stage are not part of this build.", left_out);
}

// [SECTION] Stage events

bool BATTLESYSTEM::LoadEvents(const std::string& stage_label, std::ostream& errors) {
    const auto report = [&](const std::string& reason) {
        errors << kKind << kEventLoadError << reason << stage_label << '\n';
        return false;
    };
    stage.fieldName.clear();
    stage.eventFilePath =
        RenameExtension(GetFileName(PathKind::Data, stage.baseName.c_str()), ".ved");
    LocalBuffer file;
    file.data = LoadWholeFile(stage.eventFilePath.c_str(), &file.size);
    if (!file.data) return report("Can't load event file. ");
    std::string reason;
    const bool read = ReadStageEvents(file.data, file.size, stage, &reason, FindRace);
    FreeLocalBuffer(file);
    return read ? true : report(reason);
}

// [SECTION] Field

bool BATTLESYSTEM::LoadField(const std::string& stage_label, std::ostream& errors) {
    (void)errors;
    if (stage.fieldName.empty()) {
        stage.fieldName = stage.baseName;
    } else if (!IsPlainFileName(stage.fieldName)) {
        // The name comes from the file: it may only name a mesh of the map folder.
        LogPrintf(
            "BATTLESYSTEM%sThe field name \"%s\" is not a plain file name; \"%s\" is used. %s",
            kFieldLoadError, stage.fieldName.c_str(), stage.baseName.c_str(), stage_label.c_str());
        stage.fieldName = stage.baseName;
    }
    const std::string name = stage.fieldName;
    stage.fieldName = GetFileName(PathKind::FieldMesh, name.c_str());
    stage.collisionPath = GetFileName(PathKind::FieldWayMesh, name.c_str());
    if (!D3D_Device()) {
        // Without a drawing device there is nothing to load a mesh onto or to draw it with.
        LogPrintf("BATTLESYSTEM: no drawing device; the battle runs without its field. %s",
                  stage_label.c_str());
        return true;
    }
    field = new Field();
    {
        TextureReductionGuard reduced(1, 1);
        if (!field->Load(stage.fieldName.c_str(), &loadedEnvironment, true)) {
            errors << kKind << kFieldLoadError << "Can't load field mesh. "
                   << ErrorFieldString("Filename", stage.fieldName, true) << stage_label << '\n';
            return false;
        }
    }
    Collision_Release();
    Collision_Load(stage.collisionPath.c_str());
    return true;
}

// [SECTION] Teardown

BATTLESYSTEM::~BATTLESYSTEM() {
    modeScope.Leave();
    scheduler.Notify(kNotifyBattleEnding, 0);
    SafeRelease(entryScreen);
    SafeRelease(resultScreen);
    // A unit that others still hold outlives the battle: it forgets it first, so that its
    // last release touches nothing of a battle that is gone.
    const auto release = [](UNIT* unit) {
        if (unit->refCount > 1) {
            unit->battle = nullptr;
            unit->Detach();
        }
        UNIT* held = unit;
        SafeRelease(held);
    };
    if (player) {
        UNIT* p = player;
        player = nullptr;
        release(p);
    }
    std::vector<UNIT*> list;
    list.swap(units);
    for (UNIT* unit : list) release(unit);
    // The scheduler releases the tasks still attached when the members go: by then they
    // must not reach back into the battle.
    for (Task* task : scheduler.tasks)
        if (auto* owned = dynamic_cast<BattleTask*>(task)) owned->battle = nullptr;
    SafeRelease(field);
    SafeRelease(shadowTexture);
    SafeRelease(captionTexture);
    Collision_Release();
    textureSkins->Clear();
    playerDisplay = nullptr;
    bossGauge = nullptr;
    hud.reset();
    ClearEffects();
    GetTextureManager()->Purge(true);
    GetBillboardCore()->ClearSoundCache();
    if (sounds) sounds->Clear();
    MotionEventCache::Instance().Clear();
    collidingUnits.clear();
    collidingUnits.shrink_to_fit();
    frameTimes.Reset();
}
