/*
 * Checks, writes and reads back the script and mode part of a save. CheckAdvData changes nothing
 * and belongs before the running game is reset; SetData then applies the same bytes, which GetData
 * produced. Both readers use SkipModes and return the offset just past the modes, where the next
 * part of the payload begins. The saved modes are only stepped over, because SetData builds a
 * fixed mode stack itself.
 */
#include "shell/adventure/adv_save_data.h"

#include "foundation/byte_io.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/sound_effect.h"
#include "shell/adventure/adv_state.h"
#include "shell/modes/game_mode.h"
#include "shell/script/script_machine.h"
#include "shell/script/script_snapshot.h"
#include "shell/sound/music_player.h"

namespace {

// The saved modes after the snapshot: the position after them, or nothing.
std::optional<size_t> SkipModes(std::span<const uint8_t> payload, size_t snapshot_size,
                                std::string* why) {
    // subspan needs snapshot_size to lie inside the payload, so callers pass a size only from a
    // snapshot already accepted.
    ByteReader in(payload.subspan(snapshot_size));
    uint32_t count = 0;
    if (!in.U32(&count)) {
        if (why) *why = "the mode count is missing";
        return std::nullopt;
    }
    if (count == 0 || !in.Skip(count)) {
        if (why) *why = "mode count " + std::to_string(count) + " does not fit the payload";
        return std::nullopt;
    }
    // With a snapshot of 100 bytes and 2 modes the reader stands at 4 + 2 = 6, so the result is
    // 106.
    return snapshot_size + in.position();
}

}  // namespace

std::optional<size_t> CheckAdvData(std::span<const uint8_t> payload, std::string* why) {
    ScrmView view;
    if (!ParseScrm(payload, &view, why)) return std::nullopt;
    // A snapshot without a thread would leave nothing running after the reset.
    if (view.thread_count == 0) {
        if (why) *why = "no script thread was saved";
        return std::nullopt;
    }
    const std::string base = ScriptBaseName(view.top_file);
    if (base.empty() || !FileExists(GetFileName(PathKind::Script, base.c_str()))) {
        if (why)
            *why = "the script \"" + std::string(view.top_file) + "\" is not in the script folder";
        return std::nullopt;
    }
    return SkipModes(payload, view.total_size, why);
}

bool CScript::GetData(std::vector<uint8_t>& buffer) {
    // An empty stack would write a count of 0, which SkipModes refuses on loading, so no such save
    // is made.
    if (GameModeStack.empty()) return false;
    if (!WriteScrm(buffer)) {
        LogPrintf("%s:%s: error. CScript::GetData", "script", "GetScriptData");
        return false;
    }
    AppendU32(buffer, static_cast<uint32_t>(GameModeStack.size()));
    for (int mode : GameModeStack) buffer.push_back(static_cast<uint8_t>(mode));
    return true;
}

std::optional<size_t> CScript::SetData(std::span<const uint8_t> payload) {
    if (!::SetData(payload)) {
        LogPrintf("%s:%s: error. CScript::SetData", "script", "SetScriptData");
        return std::nullopt;
    }
    std::string why;
    // The snapshot begins with its own total size in little-endian order. The script state has
    // already been replaced by now, which is why CheckAdvData should have tested the mode count
    // beforehand.
    const std::optional<size_t> end = SkipModes(payload, ReadLE32(payload.data()), &why);
    if (!end) {
        LogPrintf("%s:%s: error. CScript::SetData (%s)", "script", "SetScriptData", why.c_str());
        return std::nullopt;
    }
    // Whatever modes were saved, a loaded game runs in the adventure mode over the idle one.
    GameModeStack.clear();
    // The one entry also lets the loaded game be saved again, since GetData refuses an empty
    // stack.
    GameModeStack.push_back(kGameModeIdle);
    GameMode = kGameModeAdventure;
    PlaySoundEffect("se001", 100);
    AdventureState& a = Adv();
    a.loadAllowed = a.saveAllowed = a.titleAllowed = true;
    StopMusic();
    ScriptVariables().Store(11, 0);
    return end;
}
