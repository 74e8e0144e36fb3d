/*
 * Keeps the throw values for the item's program and turns the item's death into a gift. DeathStage
 * first decides whether the player took the item, then raises one player value by 1 according to
 * the race id. Whether that setter reports a change decides if score is paid instead. Every path
 * ends in the base death stage.
 */
#include "battle/units/item_unit.h"

#include "battle/stage/battle_records.h"
#include "battle/stage/battle_sound.h"
#include "battle/stage/battle_system.h"
#include "battle/units/player_unit.h"
#include "battle/units/unit_create_params.h"

ITEMUNIT::ITEMUNIT(BATTLESYSTEM* owner, const UnitCreateParams& p, const UnitParameters& initial,
                   const UnitSpawnRequest& spawn, std::ostream& errors)
    : ArtificialUnitBase(owner, p, initial, spawn, errors),
      // The item factory's throw; the unit factory leaves the parameters' defaults (none).
      scatter(p.itemScatter),
      angle(p.itemAngle),
      spread(p.itemSpread),
      strength(p.itemSpeed) {
    if (spawn.controllerNumber == 0 && race) PushController(race->id * 10);
}

bool ITEMUNIT::DeathStage(UNIT* attacker, bool forced) {
    PLAYERUNIT* player = battle ? battle->player : nullptr;
    // A forced death with no attacker also counts as taken, but in both cases the player must be
    // active.
    const bool taken = player && (attacker == player || (!attacker && forced)) &&
                       player->GetState() == kUnitActive;
    if (rewardPending && taken && race) {
        // Cleared before anything is given, so a repeated death stage cannot give twice.
        rewardPending = false;
        bool changed = false;
        int32_t voice = 0;
        switch (race->id) {
            case kLife:
                player->SetLife(player->GetLife() + 1, nullptr, &changed);
                voice = 12;
                break;
            case kSpecial:
                changed = player->SetLoadLevel(player->PlayerValue(2) + 1, false);
                voice = 13;
                break;
            case kShotLevel:
                changed = player->SetShotLevel(player->PlayerValue(3) + 1, false);
                voice = 11;
                break;
            case kPoint:
                changed = player->SetPoints(player->PlayerValue(4) + 1, false);
                if (battle->sounds) battle->sounds->Play(2, false);
                break;
            default:
                // Other races give nothing, not even the score.
                return UNIT::DeathStage(attacker, forced);
        }
        if (voice != 0) {
            player->SetFace(1, true);
            player->PlayVoice(voice, nullptr);
        }
        // With the value at its limit the setter leaves this false, and the scaled race score is
        // added to the total.
        if (!changed && race->score != 0)
            if (auto* payee = dynamic_cast<PlayerUnit*>(player))
                payee->SetScore(payee->data.scoreTotal + battle->ScaleScore(race->score), false);
    }
    return UNIT::DeathStage(attacker, forced);
}
