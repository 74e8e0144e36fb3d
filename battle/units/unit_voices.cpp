// The player's voices, counters and portrait.
#include "battle/units/unit_voices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_sound.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/player_data.h"
#include "battle/stage/player_display.h"
#include "battle/units/unit.h"

// [SECTION] Voices

const VoiceRow kVoiceRows[kVoiceCount + 1] = {
    {0, 0, 0, 0},  // unused
    {100, kVoiceOnce, 0, 1},
    {100, kVoiceOnce, 0, 1},
    {100, kVoiceOnce, 0, 1},
    {100, 4000, 0, 0},
    {100, 300, 0, 0},
    {100, 1000, 0, 0},
    {100, 1000, 1, 1},
    {100, 5000, 0, 0},
    {100, 300, 0, 0},
    {100, 300, 0, 0},
    {100, 300, 0, 0},
    {100, 300, 0, 0},
    {100, 1000, 0, 0},
};

namespace {

// Races that speak voice files, and those that shout a fixed battle sound.
constexpr int32_t kVoiceFileRaces[] = {1, 2};
constexpr int32_t kShoutRaceFirst = 3;   // sound 6
constexpr int32_t kShoutSoundFirst = 6;  // race 4: sound 7
// The step group of the units' own timers.
constexpr int32_t kStepGroupUnits = 1;

}  // namespace

// Gives true for a queued voice as well as for one that sounded, so the result alone does not tell
// that anything was heard.
bool UnitVoices::Play(BattleSoundManager* sounds, int32_t state, const RaceRecord* race,
                      int32_t voice, const double* delay) {
    // Nothing is checked on queueing: the voice number, state, race and gaps are tested when the
    // entry falls due.
    if (delay && *delay > 0) {
        queue.push_back({voice, *delay});
        return true;
    }
    if (!sounds || !race || !sounds->VoiceOutputOn()) return false;
    if (voice < 1 || voice > kVoiceCount) return false;
    const VoiceRow& row = kVoiceRows[voice];
    if (!row.everyState && state != kUnitActive) return false;
    // A gap must be exceeded, not just reached: voice 4 played at 10000 ms is still refused at
    // 14000 (4000 <= 4000) and can play again from 14001, if no other voice started within the
    // last 100 ms.
    const uint32_t now = sounds->Now();
    // Unsigned differences: a gap of 0xFFFFFFFF never passes, and the clock may wrap.
    if (played[voice] &&
        (now - lastMs[voice] <= row.sinceThisMs || now - lastAnyMs <= row.sinceAnyMs))
        return false;
    bool ok = false;
    const bool once = row.soundFlag != 0;
    if (race->id == kShoutRaceFirst || race->id == kShoutRaceFirst + 1) {
        // The offset from race to sound needs both pairs to stay consecutive: 3 gives 6 + 3 - 3 =
        // 6, 4 gives 7.
        ok = sounds->Play(kShoutSoundFirst + race->id - kShoutRaceFirst, once);
    } else if (std::find(std::begin(kVoiceFileRaces), std::end(kVoiceFileRaces), race->id) !=
               std::end(kVoiceFileRaces)) {
        // Names are kept by voice number alone, so one UnitVoices must serve a single race.
        auto it = names.find(voice);
        if (it == names.end()) {
            char name[32];
            // At most four characters of the race's code are used: "ABCDE" with voice 7 gives
            // "ABCDB_007".
            std::snprintf(name, sizeof name, "%.4sB_%03d", race->nameCode.c_str(), voice);
            it = names.emplace(voice, name).first;
        }
        ok = sounds->PlayNamedSound(voice, it->second.c_str(), once);
    }
    // Only a successful start is stamped, so a failed one neither opens a gap nor uses up a
    // once-a-battle voice.
    if (ok) {
        played[voice] = true;
        lastMs[voice] = lastAnyMs = now;
    }
    return ok;
}

// Due voices are judged by the state and race passed here, not those at the time of asking.
void UnitVoices::RunQueue(BattleSoundManager* sounds, int32_t state, const RaceRecord* race,
                          double dt) {
    for (Pending& p : queue) p.remaining -= dt;
    // Playing now never queues, so the list stays as it is while it is walked.
    for (const Pending& p : queue)
        if (p.remaining <= 0) Play(sounds, state, race, p.voice, nullptr);
    // Due entries leave even when Play refused them; there is no second try.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [](const Pending& p) { return p.remaining <= 0; }),
                queue.end());
}

// [SECTION] The player's voices, counters and portrait

bool PLAYERUNIT::PlayVoice(int32_t voice, const double* delay) {
    // Without a battle a delayed voice still queues, while an immediate one returns false.
    return voices.Play(battle ? battle->sounds.get() : nullptr, state, race, voice, delay);
}

PlayerData* PLAYERUNIT::Data() const {
    return dynamic_cast<PlayerData*>(params);
}

// Null once play is over: the setters below then still store their values but leave the display
// alone.
PlayerDisplay* PLAYERUNIT::Display() const {
    if (!battle || battle->IsPlayOver()) return nullptr;
    return battle->playerDisplay;
}

namespace {

// The value as unsigned, cut to the limit (negative values become the limit); whether it
// differs from the stored one, which then takes it.
bool StoreCounter(int32_t& stored, int32_t value, int32_t limit) {
    // Callers that subtract must stop at zero themselves: 0 - 1 would be compared as 4294967295
    // and store the full limit.
    const int32_t cut = static_cast<uint32_t>(value) > static_cast<uint32_t>(limit) ? limit : value;
    if (stored == cut) return false;
    stored = cut;
    return true;
}

}  // namespace

// True only when the stored count changed; an equal value leaves the display untouched.
bool PLAYERUNIT::SetLoadLevel(int32_t value, bool immediate) {
    PlayerData* data = Data();
    if (!data || !StoreCounter(data->bombs, value, kPlayerBombLimit)) return false;
    if (PlayerDisplay* d = Display()) {
        d->SetChargeRate(1);
        d->SetCharge(data->bombs, immediate);
    }
    return true;
}

bool PLAYERUNIT::SetShotLevel(int32_t value, bool immediate) {
    PlayerData* data = Data();
    if (!data || !StoreCounter(data->attackLevel, value, kPlayerAttackLevelLimit)) return false;
    if (PlayerDisplay* d = Display()) {
        d->SetLevelRate(1);
        // The display counts levels from one: stored level 0 is shown as 1.
        d->SetLevel(data->attackLevel + 1, immediate);
    }
    return true;
}

bool PLAYERUNIT::SetPoints(int32_t value, bool immediate) {
    PlayerData* data = Data();
    if (!data || !StoreCounter(data->points, value, kPlayerCounterLimit)) return false;
    if (PlayerDisplay* d = Display()) {
        // Larger jumps count faster.
        const double jump = std::llabs(static_cast<int64_t>(d->GetPoints()) - data->points);
        // A jump of 100 gives rate 1, and each further 600 adds 1: 700 gives 2, 1300 gives 3.
        d->SetPointsRate(static_cast<float>((jump - 100) * 0.0016666666666666666 + 1));
        d->SetPoints(data->points, immediate);
    }
    return true;
}

// A temporary face leaves baseFace alone, so StepVoicesAndFace can return to it when the hold time
// ends.
void PLAYERUNIT::SetFace(int32_t face, bool temporary) {
    constexpr int32_t kHurtFace = 2;  // shown at once, and the face of a dying player
    if (state >= kUnitDying) {
        // For a dying player only a running temporary face gets past here, once: it is replaced by
        // the hurt face, and the cleared timer blocks later calls.
        if (faceTimer <= 0) return;
        faceTimer = 0;
        baseFace = kHurtFace;
        face = kHurtFace;
    } else if (temporary) {
        // Any value above zero marks the timer as running; this one is too small to shorten the
        // hold noticeably.
        faceTimer = 2.220446e-16;  // running
    } else {
        baseFace = face;
        faceTimer = 0;
    }
    if (PlayerDisplay* d = Display()) {
        d->SetFaceRate(1);
        d->SetFace(face, face == kHurtFace);
    }
}

// While the units' step group is off, queued voices and the temporary face both stand still.
void PLAYERUNIT::StepVoicesAndFace(const BattleStepRecord* step) {
    if (!step || !step->groups[kStepGroupUnits]) return;
    voices.RunQueue(battle ? battle->sounds.get() : nullptr, state, race, step->step);
    if (faceTimer <= 0) return;
    // NaN means not read yet. The value must be loaded before the comparison below, which would
    // never be true against NaN.
    if (std::isnan(faceHoldTime)) faceHoldTime = GetBtConfig(13, 0.0f);
    faceTimer += step->step;
    // This call also clears the timer; if the player is dying by now, it shows the hurt face
    // instead of baseFace.
    if (faceTimer >= faceHoldTime) SetFace(baseFace, false);
}
