// The player's voices: thirteen numbered lines, each with a gap after any voice of the unit
// and a gap after its own last playing (voices 1-3 play once a battle). A voice asked for
// with a delay waits in a queue that the player's step runs down. Races 1 and 2 speak voice
// files named after the race ("<stem>B_<nnn>", the speaker's switch decides), races 3 and 4
// shout one of the fixed battle sounds; other races are silent.
//
// The player's counters and portrait on the head-up display are PLAYERUNIT's (unit.h); their
// bodies live beside the voices in unit_voices.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BattleSoundManager;
struct RaceRecord;

inline constexpr int32_t kVoiceCount = 13;
// A gap that never passes: the voice plays once a battle.
inline constexpr uint32_t kVoiceOnce = 0xFFFFFFFFu;

struct VoiceRow {
    uint32_t sinceAnyMs;   // after any voice of the unit
    uint32_t sinceThisMs;  // after this voice
    uint8_t everyState;    // also while not active (dying)
    uint8_t soundFlag;     // handed to the sound manager: play once, outside the pools
};
// By voice number; row 0 is unused.
extern const VoiceRow kVoiceRows[kVoiceCount + 1];

class UnitVoices {
  public:
    struct Pending {
        int32_t voice;
        double remaining;  // seconds
    };

    // Voice 1-13 of a unit in `state` of `race`. A positive *delay queues it (true); a null
    // delay or any other plays it now when the switches, the state and the gaps allow. The
    // sound manager's answer; false when nothing could play.
    bool Play(BattleSoundManager* sounds, int32_t state, const RaceRecord* race, int32_t voice,
              const double* delay);
    // Counts the queue down by dt: entries due play in queue order, then leave it.
    void RunQueue(BattleSoundManager* sounds, int32_t state, const RaceRecord* race, double dt);

    bool played[kVoiceCount + 1] = {};
    uint32_t lastMs[kVoiceCount + 1] = {};
    uint32_t lastAnyMs = 0;
    std::map<int32_t, std::string> names;  // voice file names made so far
    std::vector<Pending> queue;
};
