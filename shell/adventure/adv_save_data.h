// The adventure's part of a save payload: the script state snapshot "SCRM" followed by the
// game-mode stack (u32 count n, then n bytes, the low byte of each mode, the bottom of the
// stack first). The battle's player data follow it in the payload.
//
// CScript::GetData and CScript::SetData (declared with the machine) are defined here: they
// touch the game modes, the menu permissions and the music, which the scene owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Checks an adventure part without changing anything: the snapshot with every count inside
// it, a top thread whose script exists in the script folder, and at least one saved mode
// inside the payload. The position right after the saved modes, or nothing with the reason
// in `why`. A load runs this before it resets the running game.
std::optional<size_t> CheckAdvData(std::span<const uint8_t> payload, std::string* why);
