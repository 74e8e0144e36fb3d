// StageData: everything a battle knows of its stage, from the stage event file (".ved") and
// the construction: where the player starts, the units to create with their controllers,
// the scroll zones the view director walks, the boss area and trigger, and the brightness
// along the stage. Positions along the stage are z values of the field; an unset float is
// NaN.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/script_value.h"

struct RaceRecord;

inline constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

// The request for one computer-controlled unit: the stage's unit entries and the controller
// commands that spawn units make it, the unit factories consume it.
struct UnitSpawnRequest {
    int32_t raceId = 0;
    const RaceRecord* race = nullptr;              // null: the factory looks the race up by its id
    float position[3] = {kUnset, kUnset, kUnset};  // a NaN y stands the unit on the ground
    float scale = kUnset;                          // NaN: the race's default scale
    float startValue = kUnset;
    bool startFlag = false;
    int32_t startCounter = 0;
    int32_t controllerNumber = 0;  // 0: none
    int32_t dropKind = 0;          // 1..4: item race 180..183 at death
    std::vector<ScriptValue> controllerArguments;

    UnitSpawnRequest() = default;
    // The full form, for the stage's entries (an empty argument list).
    UnitSpawnRequest(int32_t race_id, const float* xyz, float unit_scale, float start_value,
                     bool start_flag, int32_t start_counter, int32_t controller, int32_t drop)
        : raceId(race_id),
          position{xyz[0], xyz[1], xyz[2]},
          scale(unit_scale),
          startValue(start_value),
          startFlag(start_flag),
          startCounter(start_counter),
          controllerNumber(controller),
          dropKind(drop) {}
};

struct BrightnessRange {
    float low;
    float high;
    float level;  // 1.0 is the field's own brightness
};

// A stretch of the stage that the view scrolls through at its speed; a positive hold tag
// holds the view inside the zone while the first unit of that race lives.
struct ScrollZone {
    float start;
    float end;
    float speed;
    int32_t holdTag;
};

struct StageData {
    // The battle's start: stage (negative as 0), begin mode and the player's race (word 12).
    void Initialize(int32_t stage_number, int32_t begin, int32_t unit_kind_word);

    int32_t unitKind = 1;  // the player's race id, 1-4
    float playerStart[3] = {kUnset, kUnset, kUnset};
    float playerScale = kUnset;
    int32_t stage = 0;
    int32_t beginMode = 0;
    std::vector<UnitSpawnRequest> spawns;  // in file order
    std::string baseName;                  // "test01" or "vesk_map%d"
    std::string eventFilePath;
    std::string fieldName;  // the mesh path once the field is loaded
    std::string collisionPath;
    std::vector<BrightnessRange> brightness;            // by ascending low
    std::vector<ScrollZone> zones;                      // by ascending start, then completed
    ScrollZone bossArea = {kUnset, kUnset, kUnset, 0};  // start inclusive, end exclusive
    float bossTrigger = kUnset;
};
