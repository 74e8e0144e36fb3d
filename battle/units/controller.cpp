// The controller machine's step (Run), its waits, and its creation over a unit.
//
// Index of this file:
// [SECTION] The unit as host
// [SECTION] Creation
// [SECTION] The step
// [SECTION] Waits
#include "battle/units/controller.h"
#include "battle/units/item_unit.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/units/attack.h"
#include "battle/units/controller_opcodes.h"
#include "battle/units/effect_unit.h"
#include "battle/units/enemy_unit.h"
#include "battle/units/owned_unit.h"
#include "battle/units/player_unit.h"
#include "battle/units/unit.h"
#include "battle/units/unit_creation.h"
#include "battle/units/unit_factories.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "foundation/sound_effect.h"

namespace {

// [SECTION] The unit as host

// The machine's view of a real unit and its battle.
class UnitControllerHost : public ControllerHost {
  public:
    // The unit is held by plain pointer and gains no reference, so it must outlive the controller
    // that owns this host.
    explicit UnitControllerHost(UNIT* unit) : unit_(unit) {}

    bool IsInViewArea() override { return unit_->IsInViewArea(); }
    bool IsOutsideStageArea() override { return unit_->IsOutsideStageArea(); }
    int32_t UnitState() override { return unit_->GetState(); }
    // Without a camera the outputs stay untouched; the caller must look at the result before it
    // reads them.
    bool VisibleDepth(float* z0, float* z1) override {
        BATTLESYSTEM* battle = unit_->battle;
        if (!battle || !battle->camera) return false;
        *z0 = battle->camera->stage12[1];
        *z1 = battle->camera->stage12[3];
        return true;
    }
    bool IsBusy() override { return unit_->IsBusy(); }
    bool SkinOption() override { return unit_->skinOption; }
    ControllerSkinState SkinState() override {
        ControllerSkinState state;
        SKIN* skin = unit_->skin;
        if (!skin) return state;
        const SkinAnimation& animation = skin->animation();
        state.present = true;
        // The skins number no animations: every started motion counts as a new one.
        state.animation = skin->motionChanges();
        state.playing = skin->IsAnimating();
        // Only a limit of plus infinity counts as endless. ServiceWait relies on this to give up
        // waiting for a motion that would never finish by itself.
        state.endless = std::isinf(animation.params.timeLimit) && animation.params.timeLimit > 0;
        state.time = skin->GetTime();
        for (const SkinEvent& event : animation.events)
            state.events.push_back({event.time, event.kind});
        return state;
    }
    int32_t Group() override { return unit_->group; }
    int32_t Difficulty() override { return unit_->battle ? unit_->battle->difficulty : 0; }
    bool BossPhase() override { return unit_->battle && unit_->battle->bossPhase; }
    bool PlayerPosition(float position[3]) override {
        BATTLESYSTEM* battle = unit_->battle;
        if (!battle || !battle->player) return false;
        const platform::Vec3 p = battle->player->GetPosition();
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
        return true;
    }
    // Holding takes both the active state and the flag: an effect unit that has left the active
    // state no longer keeps a program waiting, even with its flag still set.
    bool HeldEffectUnits() override {
        BATTLESYSTEM* battle = unit_->battle;
        if (!battle) return false;
        for (UNIT* u : battle->units) {
            const auto* effect = dynamic_cast<const EFFECTUNIT*>(u);
            if (effect && effect->state == kUnitActive && effect->holdFlag) return true;
        }
        return false;
    }
    bool ItemDrop(bool* flag, float values[3]) override {
        const auto* item = dynamic_cast<const ITEMUNIT*>(unit_);
        if (!item) return false;
        *flag = item->scatter;
        values[0] = item->angle;
        values[1] = item->spread;
        values[2] = item->strength;
        return true;
    }
    // The unit's address serves purely as a key: ServiceRendezvous compares it to tell whether two
    // controllers run on the same unit.
    const void* Identity() override { return unit_; }

    bool VisibleArea(float box[4]) override {
        BATTLESYSTEM* battle = unit_->battle;
        if (!battle || !battle->camera) return false;
        std::copy(battle->camera->visible, battle->camera->visible + 4, box);
        return true;
    }
    void SetTurnThreshold(float value) override { unit_->SetTurnThreshold(value); }
    void ActivateGroup(int32_t group) override {
        if (!unit_->battle) return;
        // A copy: activation may let units join or leave the list.
        const std::vector<UNIT*> units = unit_->battle->units;
        for (UNIT* other : units)
            if (other->group == group) other->Activate();
    }
    void SetInvulnerable(bool self, bool flag) override {
        if (self) {
            unit_->invulnerable = flag;
        } else if (UNIT* player = Player()) {
            player->invulnerable = flag;
        }
    }
    void SetGroup(int32_t group) override { unit_->group = group; }
    int32_t Life() override { return unit_->GetLife(); }
    int32_t MaxLife() override { return unit_->GetMaxLife(); }
    // The units are removed, not killed (the second argument is false). The sounds stop even when
    // the unit has no battle.
    void RemoveUnitsOfKinds(uint32_t kinds) override {
        if (unit_->battle) unit_->battle->RemoveUnitsOfKinds(kinds, false);
        SoundEffectPlayer_StopAll();
    }
    void SetPlayerAttacks(bool on) override {
        if (auto* player = dynamic_cast<PlayerUnit*>(Player())) player->attacksEnabled = on;
    }
    // With `direct` the immediate owner answers, otherwise the top of the chain: for a unit owned
    // by B, itself owned by A, that is B's or A's position. A link without an owner on the way up
    // gives false. After 64 hops the walk stops and the owner reached by then is used, so a ring
    // of owners can't hang the step.
    bool OwnerPosition(bool direct, float position[3]) override {
        if (!unit_->IsKindOf(kUnitClassOwned)) return false;
        UNIT* owner = static_cast<OwnedUnit*>(unit_)->owner;
        // Up the chain to the first owner that is not owned itself (a bounded walk).
        for (int hops = 0; !direct && owner && owner->IsKindOf(kUnitClassOwned) && hops < 64;
             ++hops)
            owner = static_cast<OwnedUnit*>(owner)->owner;
        if (!owner) return false;
        const platform::Vec3 p = owner->GetPosition();
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
        return true;
    }
    void QueueMotion(const std::string& name, bool loop) override {
        unit_->QueueMotion({NamedId(name.c_str()), NamedId(kNamedIdStand, -1)},
                           loop ? &kDefaultMotionParams : &kPlayOnceMotionParams);
    }
    void StandMotion() override {
        unit_->PlayMotion(NamedId(kNamedIdStand, -1), &kDefaultMotionParams);
    }
    void PlayUnitSound(const std::string& name) override {
        if (unit_->battle && unit_->battle->sounds)
            unit_->battle->sounds->PlayUnitSound(name.c_str(), false);
    }
    void PlaySound(int32_t id) override {
        if (unit_->battle && unit_->battle->sounds) unit_->battle->sounds->Play(id, false);
    }
    int32_t RunningSpecials() override {
        return unit_->battle ? unit_->battle->runningSpecials : 0;
    }
    bool SpecialAction(const ScriptValue* v) override {
        return unit_->SpecialAction(v[0], v[1], v[2], v[3]);
    }
    bool SpawnAttack(int32_t race_id, std::ostream& errors) override {
        const RaceRecord* race = FindRaceChecked({race_id, errors, "CONTROLLER", nullptr});
        // The leading :: is needed: inside this class the plain name would find the member, not
        // the free function that makes the attack.
        return race && ::SpawnAttack(unit_, unit_->GetPosition(), race, errors);
    }
    bool SpawnEffect(const EffectRecord& record, const std::vector<ScriptValue>* arguments,
                     std::ostream& errors) override {
        return SpawnEffectUnit(unit_, &record, errors, true, nullptr, arguments);
    }
    bool SpawnUnit(const UnitSpawnRequest& request, std::ostream& errors) override {
        UnitSpawnRequest scaled = request;
        const RaceRecord* race = FindRace(request.raceId);
        // An unknown race does not stop here: the scale falls back to 1 and the creation call
        // decides. ReplaceWith, by contrast, gives up at once because it needs the record itself.
        scaled.scale = race ? race->defaultScale : 1.0f;
        UNIT* unit = CreateArtificialUnit(unit_->battle, scaled, errors);
        if (auto* artificial = dynamic_cast<ArtificialUnitBase*>(unit))
            artificial->Start(false, true);
        return unit != nullptr;
    }
    bool IsEnemy() override { return unit_->IsKindOf(kUnitClassEnemy); }
    // The new unit starts at once; the old one is marked replaced, so that its removal does
    // not end the fight.
    bool ReplaceWith(const UnitSpawnRequest& request, float life_factor,
                     std::ostream& errors) override {
        const RaceRecord* race = FindRaceChecked({request.raceId, errors, "ENEMYUNIT", nullptr});
        if (!race) return false;
        UnitSpawnRequest scaled = request;
        scaled.scale = race->defaultScale;
        UNIT* unit = CreateEnemyUnit(unit_->battle, scaled, race, life_factor, errors);
        if (!unit) return false;
        if (auto* artificial = dynamic_cast<ArtificialUnitBase*>(unit))
            artificial->Start(false, true);
        // Marked only once the new unit exists; every failure above returns with the old unit
        // unchanged.
        if (auto* enemy = dynamic_cast<ENEMYUNIT*>(unit_)) enemy->replaced = true;
        return true;
    }

  private:
    UNIT* Player() { return unit_->battle ? unit_->battle->player : nullptr; }

    UNIT* unit_;
};

}  // namespace

// The earliest time among the events of one kind: times 0.4 and 0.2 give 0.2. `found` keeps the
// starting 0 from winning the comparison; a kind that does not occur yields 0.
double ControllerSkinState::EventTime(int32_t kind) const {
    double best = 0;
    bool found = false;
    for (const auto& [time, event_kind] : events) {
        if (event_kind != kind) continue;
        if (!found || time < best) best = time;
        found = true;
    }
    return best;
}

// Hosts without a battle make nothing; their reports say so.
const EffectRecord* ControllerHost::FindEffect(int32_t id, std::ostream& errors) {
    return FindEffectChecked({id, errors, "CONTROLLER", nullptr});
}

namespace {
// Writes the report and always returns false, so the default spawn methods can hand its result
// straight back.
bool NotMade(std::ostream& errors, const char* what, const char* field, int32_t id) {
    errors << "CONTROLLER: " << what << " needs a unit of a battle; nothing was made. "
           << ErrorFieldInt(field, id, true) << "\n";
    return false;
}
}  // namespace

bool ControllerHost::SpawnAttack(int32_t race_id, std::ostream& errors) {
    return NotMade(errors, "an attack", "Race", race_id);
}
bool ControllerHost::SpawnEffect(const EffectRecord& record, const std::vector<ScriptValue>*,
                                 std::ostream& errors) {
    return NotMade(errors, "an effect unit", "Effect", record.id);
}
bool ControllerHost::SpawnUnit(const UnitSpawnRequest& request, std::ostream& errors) {
    return NotMade(errors, "a unit", "Race", request.raceId);
}
bool ControllerHost::ReplaceWith(const UnitSpawnRequest& request, float, std::ostream& errors) {
    return NotMade(errors, "a replacement", "Race", request.raceId);
}

// [SECTION] Creation

CONTROLLER* CONTROLLER::Create(CONTROLLERMANAGER* manager, UNIT* unit, int32_t number,
                               const std::vector<ScriptValue>* arguments) {
    // Failure to make the host is logged here, and the caller gets null just as for a program that
    // can't be created. A controller that is returned belongs to the caller.
    std::unique_ptr<ControllerHost> host;
    try {
        host = std::make_unique<UnitControllerHost>(unit);
    } catch (...) {
        LogPrintf("CONTROLLER::Create error. Memory allocation went wrong. (no:%d) ", number);
        return nullptr;
    }
    return Create(manager, std::move(host), number, arguments);
}

CONTROLLER* CONTROLLER::Create(CONTROLLERMANAGER* manager, std::unique_ptr<ControllerHost> host,
                               int32_t number, const std::vector<ScriptValue>* arguments) {
    // A missing manager or host gives null without a log entry; the other failures below go
    // through `errors`.
    if (!manager || !host) return nullptr;
    std::ostringstream errors;
    ControllerFrame* frame = manager->Create(ControllerKey::FromNumber(number), errors);
    CONTROLLER* controller = nullptr;
    if (frame) {
        try {
            // From here the controller owns the frame and deletes it in its destructor. If the
            // constructor throws, that destructor never runs, so both handlers delete the frame
            // themselves.
            controller = new CONTROLLER(manager, std::move(host), number, frame, arguments);
        } catch (const std::bad_alloc&) {
            errors << "CONTROLLER"
                   << "::Create error. "
                   << "The exception occurred. "
                   << "Memory allocation went wrong. " << ErrorFieldInt("no", number, true) << "\n";
            SafeDelete(frame);
        } catch (...) {
            errors << "CONTROLLER"
                   << "::Create error. "
                   << "The exception occurred. " << ErrorFieldInt("no", number, true);
            if (const char* text = CurrentExceptionText()) errors << QuotedCText(text, true);
            errors << "\n";
            SafeDelete(frame);
        }
    }
    const std::string report = errors.str();
    // The test is on the text, not on the result: anything written while the program was loaded is
    // logged even if a controller was made.
    if (!report.empty()) {
        LogLines(report.c_str());
        LogPrintf("%s", "");
    }
    return controller;
}

CONTROLLER::CONTROLLER(CONTROLLERMANAGER* manager, std::unique_ptr<ControllerHost> host,
                       int32_t number, ControllerFrame* first,
                       const std::vector<ScriptValue>* arguments)
    : manager_(manager), host_(std::move(host)), number_(number) {
    if (arguments) {
        // The arguments become the variables arg1, arg2 and so on in the first function. They are
        // declared at level -1, below every command index, so the trimming in RunPass leaves them
        // alone even when the program jumps back to command 0.
        for (size_t k = 0; k < arguments->size(); ++k)
            first->cursor.AddVariable("arg" + IntToText(static_cast<int32_t>(k + 1)), -1)->value =
                (*arguments)[k];
    }
    frames_.push_back(first);
    // Registered last: once in the manager's list, the controller can be found by another one's
    // rendezvous, so its host and first frame must be in place.
    manager_->Register(this);
}

CONTROLLER::~CONTROLLER() {
    // Leaves the manager's list before anything is torn down, so that no rendezvous walk meets a
    // half-destroyed controller.
    manager_->Unregister(this);
    for (ControllerFrame*& frame : frames_) SafeDelete(frame);
    frames_.clear();
    ClearChannels();
    timers_.clear();
}

// [SECTION] The step

ControllerRunResult CONTROLLER::Run(double dt, bool active, float position[3]) {
    if (finished_) return kControllerRemoveUnit;
    if (active) {
        std::copy(position, position + 3, unit_position_);
        // The very first commands run at time 0, and the clock moves only after them. With steps
        // of 0.5 the commands see 0, then 1.0, then 1.5, while the channels see 0.5, 1.0 and 1.5.
        const bool first_pass = clock_ == 0;
        if (!first_pass) clock_ += dt;
        // Serviced before the pass, so a wait that ends now lets the next commands run in this
        // same step.
        if (wait_kind_ != kWaitNone) ServiceWait();
        // Functions called earlier that have ended return to their callers now.
        while (frames_.size() >= 2 && frames_.back()->pc >= frames_.back()->commandCount()) {
            SafeDelete(frames_.back());
            frames_.pop_back();
        }
        if (++pass_ == 0) {
            // After 2^32 passes the numbers start again: old stamps must not match.
            for (ControllerFrame* frame : frames_)
                frame->passStamps.assign(frame->passStamps.size(), 0);
            pass_ = 1;
        }
        // False means a command asked for the unit to go; the end check and the movement of this
        // step are skipped.
        if (!RunPass()) return kControllerRemoveUnit;
        // Tested before the channels move the unit, so a limit crossed by this step's movement is
        // noticed in the next one.
        CheckEnd(position);
        if (first_pass) clock_ += dt;
        // Read after the commands and just before the channels use it. The result is ignored: with
        // no player the last known position stays in force.
        host_->PlayerPosition(player_position_);
        StepChannels(dt, position);
    }
    if (finished_) return kControllerRemoveUnit;
    if (frames_.empty()) return kControllerEnded;
    // Only the outermost function ends the controller: a called one that has ended returns
    // to its caller in the next step.
    if (wait_kind_ == kWaitNone && frames_.size() == 1 &&
        frames_.back()->pc >= frames_.back()->commandCount())
        return kControllerEnded;
    return kControllerContinue;
}

// Runs commands until one waits, the function ends, or the program comes back to a command already
// run in this pass. The last rule turns a loop into one round per step: if command 2 jumps to 0,
// the pass runs 0, 1, 2, finds 0 stamped and stops with pc at 0, where the next step goes on. A
// called function starts within the same pass through the outer loop. False is returned only when
// a command returns it.
bool CONTROLLER::RunPass() {
    int32_t budget = 0;
    while (wait_kind_ == kWaitNone && !frames_.empty()) {
        ControllerFrame* frame = frames_.back();
        // The program's commands never change once scanned; there is one per command of the
        // function.
        const ControllerCommand* commands = frame->program->commands.data();
        const int32_t count = static_cast<int32_t>(frame->program->commands.size());
        // New stamps are 0, which never equals a pass number: Run counts before the pass and skips
        // 0 when the count wraps.
        if (frame->passStamps.empty()) frame->passStamps.resize(static_cast<size_t>(count));
        uint32_t* stamps = frame->passStamps.data();
        // The frame's commands until it waits, ends, calls or comes back to one run already.
        do {
            const int32_t i = frame->pc;
            // This ends the whole pass, not just the function: a caller goes on in the next step,
            // after Run has dropped the ended frame.
            if (i >= count) return true;
            // pc has not moved yet, so the next step begins with this command. With once_per_pass_
            // off the stamps stop nothing and the budget alone bounds a loop.
            if (stamps[i] == pass_ && once_per_pass_) return true;
            stamps[i] = pass_;
            // The count runs across all functions of the pass. It is checked before pc moves, so
            // the command that exceeds it isn't lost but runs first in the next step.
            if (++budget > kControllerCommandBudget) {
                ReportGuard(&budget_reported_, "runs too many commands in one step");
                return true;
            }
            // Moved on before the command runs: a jump then overwrites pc and is kept, and a
            // command that starts a wait is not repeated when the wait ends.
            frame->pc = i + 1;
            ++commands_run_;
            // Declarations of this command and after it go before it runs again.
            if (frame->cursor.topLevel() >= i) frame->cursor.TrimVariables(i);
            const ControllerCommand& command = commands[i];
            // A command without a run function is passed over and still counts towards the budget.
            if (command.run && !command.run(*this, *frame, i, command)) return false;
            // Only a call changes the running frame within a pass (returns wait for the
            // next step).
        } while (wait_kind_ == kWaitNone && frames_.back() == frame);
    }
    return true;
}

// Ends in two stages: the condition must first be armed by the unit reaching the area, and only a
// later step can finish it. This lets a unit start outside without being removed at once. For
// condition 2 with depths -10 and 30, a unit at -15 is not armed, at -10 it is, and at 30 it
// finishes; condition 3 is the same in the other direction. Without a camera, 2 and 3 neither arm
// nor finish.
void CONTROLLER::CheckEnd(const float position[3]) {
    const float z = position[2];
    float z0 = 0, z1 = 0;
    // The camera's depth is asked only by the conditions that read it.
    auto depth = [&] { return host_->VisibleDepth(&z0, &z1); };
    if (!end_armed_) {
        switch (end_condition_) {
            case 1:
                end_armed_ = host_->IsInViewArea() ||
                             (host_->UnitState() >= kUnitActive && depth() && z <= z1);
                break;
            case 2:
                end_armed_ = depth() && z >= z0;
                break;
            case 3:
                end_armed_ = depth() && z <= z1;
                break;
            default:
                break;
        }
        return;
    }
    switch (end_condition_) {
        case 1:
            finished_ = host_->IsOutsideStageArea();
            break;
        case 2:
            finished_ = depth() && z >= z1;
            break;
        case 3:
            finished_ = depth() && z <= z0;
            break;
        default:
            break;
    }
}

void CONTROLLER::StepChannels(double dt, float position[3]) {
    // Every channel is given this same starting position, so its step does not depend on what
    // earlier channels have added. Their shares are summed: 2 and -0.5 on one axis move the unit
    // by 1.5.
    const float unit[3] = {position[0], position[1], position[2]};
    const MotionStepContext context{clock_, dt, unit, player_position_, host_.get()};
    float delta[3] = {0, 0, 0};
    bool blocking = false;
    // In number order; a channel with nothing left to run goes.
    size_t kept = 0;
    for (size_t k = 0; k < channels_.size(); ++k) {
        // A channel dropped here takes no part in the blocking test, so only the surviving ones
        // can hold up the program.
        if (!channels_[k].channel.Step(context, delta)) continue;
        blocking = blocking || channels_[k].channel.IsBlocking();
        // Survivors close up over the dropped ones and keep their number order, which the binary
        // search in QueueMotion needs. The test avoids moving a channel onto itself.
        if (kept != k) channels_[kept] = std::move(channels_[k]);
        ++kept;
    }
    channels_.resize(kept);
    channels_blocking_ = blocking;
    for (int a = 0; a < 3; ++a) position[a] += delta[a];
}

// [SECTION] Waits

double CONTROLLER::TimerTime(int32_t key) const {
    auto found = timers_.find(key);
    return found == timers_.end() ? 0.0 : found->second.time;
}

// Ends the wait once the timer's start plus the limit has been reached, and sets the clock back to
// that moment. A wait of 0.5 from 2.0, noticed at 2.52, continues at 2.5, so a following wait of
// 0.5 is due at 3.0, not 3.02, and lateness does not add up.
bool CONTROLLER::EndTimedWait(int32_t key) {
    const double end = TimerTime(key) + wait_limit_;
    // Written as a negation so that a NaN end counts as not reached and the wait goes on.
    if (!(end <= clock_)) return false;
    // The rest of the step beyond the end is dropped: the next command runs at the end.
    clock_ = end;
    wait_kind_ = kWaitNone;
    return true;
}

// Tests the pending wait once and clears wait_kind_ if it is over; the result tells whether
// commands may run again. Where a wait has an optional time limit, NaN stands for none.
bool CONTROLLER::ServiceWait() {
    switch (wait_kind_) {
        case kWaitChannels:
            // The limit comes first: once it has passed, the program goes on even though channels
            // are still blocking.
            if (!std::isnan(wait_limit_) && EndTimedWait(kWaitChannels)) return true;
            if (!AnyChannelBlocking()) wait_kind_ = kWaitNone;
            break;
        case kWaitBossPhase:
            if (host_->BossPhase()) wait_kind_ = kWaitNone;
            break;
        case kWaitNotBusy:
            if (!host_->IsBusy()) wait_kind_ = kWaitNone;
            break;
        case kWaitMotion: {
            const ControllerSkinState skin = host_->SkinState();
            // The wait is for the motion recorded when it began, so a missing skin or a newer
            // motion ends it as well as the motion stopping. An endless one ends it at once, or
            // the program would stay here.
            if (!skin.present || skin.animation != timers_[kWaitMotion].animation ||
                !skin.playing || skin.endless)
                wait_kind_ = kWaitNone;
            break;
        }
        case kWaitMotionEvent: {
            const ControllerSkinState skin = host_->SkinState();
            if (!skin.present || skin.time >= TimerTime(kWaitMotionEvent)) wait_kind_ = kWaitNone;
            break;
        }
        case kWaitRendezvous:
            // The result isn't needed, since a successful meeting clears the wait itself.
            ServiceRendezvous();
            break;
        case kWaitHeldEffects:
            if (!host_->HeldEffectUnits()) {
                wait_kind_ = kWaitNone;
            } else if (!std::isnan(wait_limit_)) {
                EndTimedWait(kWaitHeldEffects);
            }
            break;
        default:
            // For these kinds the wait's number is also the key of its timer. Any other number is
            // cleared, so an unknown kind can't block the program for good.
            if (wait_kind_ >= kWaitTime && wait_kind_ <= kWaitTimerLast) {
                EndTimedWait(wait_kind_);
            } else {
                wait_kind_ = kWaitNone;
            }
            break;
    }
    return wait_kind_ == kWaitNone;
}

// Releases a whole group at once when the newest controller of each active unit in it is waiting
// here. With three active units of group 4 and two waiting, nobody goes on; when the third
// arrives, the next one serviced frees all three. Group 0 never meets, so its wait stays.
bool CONTROLLER::ServiceRendezvous() {
    const int32_t group = host_->Group();
    if (group == 0) return false;
    // Every unit of the group meets, whatever its class: the running controller of each
    // (its newest) must be waiting here too.
    std::vector<CONTROLLER*>& met = manager_->rendezvous();
    // The units already judged. The list is walked from its end, so the first controller met for a
    // unit is its newest, and older ones are skipped.
    std::vector<const void*> units;
    const std::vector<CONTROLLER*>& all = manager_->controllers();
    bool everyone = true;
    for (auto it = all.rbegin(); it != all.rend() && everyone; ++it) {
        CONTROLLER* other = *it;
        const void* unit = other->host_->Identity();
        if (std::find(units.begin(), units.end(), unit) != units.end()) continue;
        // Noted before the group and state tests, so that an older controller of a unit that fails
        // them isn't judged in its place.
        units.push_back(unit);
        // Units of the group that are not active are neither waited for nor released.
        if (other->host_->Group() != group || other->host_->UnitState() != kUnitActive) continue;
        if (other->wait_kind_ != kWaitRendezvous) everyone = false;
        met.push_back(other);
    }
    const bool released = everyone && !met.empty();
    if (released) {
        for (CONTROLLER* other : met) other->wait_kind_ = kWaitNone;
        // Cleared separately, because this controller need not be in `met`: its unit may be
        // inactive or may have a newer controller.
        wait_kind_ = kWaitNone;
    }
    // The list belongs to the manager and is shared by all its controllers, so it is emptied
    // whether or not the group was released.
    met.clear();
    return released;
}

// Deletes all functions below the running one, which thereby becomes the outermost: when it ends,
// Run reports the controller as ended instead of returning to a caller. The running frame is taken
// out before the deletion and stays at its address, as RunPass may still be using it.
void CONTROLLER::FreeCallers() {
    if (frames_.size() <= 1) return;
    ControllerFrame* running = frames_.back();
    frames_.pop_back();
    for (ControllerFrame*& frame : frames_) SafeDelete(frame);
    frames_.assign(1, running);
}

// Each kind of report has its own flag and is logged once per controller; a program that hits its
// limit in every step would otherwise fill the log.
void CONTROLLER::ReportGuard(bool* reported, const char* what) {
    if (*reported) return;
    *reported = true;
    LogPrintf("CONTROLLER: the program of (no:%d) %s; the rest waits for the next step", number_,
              what);
}

// Adds to the channel of this number and creates it if needed. The channels stay sorted: with 1
// and 5 present, 3 is inserted between them, while 5 queues behind what channel 5 already holds.
void CONTROLLER::QueueMotion(int32_t number, MotionCommandArgs args) {
    auto at = std::lower_bound(
        channels_.begin(), channels_.end(), number,
        [](const NumberedChannel& channel, int32_t n) { return channel.number < n; });
    // `at` is taken again from the insertion, which invalidates the old iterator.
    if (at == channels_.end() || at->number != number) at = channels_.insert(at, {number, {}});
    at->channel.Queue(std::move(args));
}

// The pointer is good only until the channels change: queueing to a new number or the next
// movement step may shift them.
const MotionChannel* CONTROLLER::channel(int32_t number) const {
    for (const NumberedChannel& c : channels_)
        if (c.number == number) return &c.channel;
    return nullptr;
}

// Searches the running function alone; labels of its callers are not found. On failure pc is left
// as it is, so the program simply carries on with the command after the jump.
bool CONTROLLER::JumpToLabel(const std::string& name) {
    if (name.empty() || frames_.empty()) return false;
    ControllerFrame* frame = frames_.back();
    auto found = frame->program->labels.find(name);
    if (found == frame->program->labels.end()) return false;
    frame->pc = found->second;
    return true;
}

bool CONTROLLER::JumpToLabelArgument(const QccArgumentList& arguments, int32_t index) {
    return JumpToLabel(arguments.GetStdString(index, ""));
}
