// The stage event file (".ved"): where the player starts, which units appear where with
// which controller, how the view scrolls along the stage, the boss area and trigger, and
// the brightness along the way. ReadStageEvents reads one file's bytes into StageData and
// completes what the file leaves unset.
//
// File layout (little-endian, no alignment):
//   0       "VED "
//   4       uint32 version 0x100
//   8       field name: n bytes and a NUL (empty: the stage's base name)
//   9 + n   uint32 record count c
//   13 + n  c records of 64 bytes, 16 words w0..w15 (w0 the type)
// Bytes after the last counted record are ignored. tools/ved/README.md gives the record
// types and the text form the sample's stages are written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "battle/stage/stage_data.h"

inline constexpr char kStageEventMagic[4] = {'V', 'E', 'D', ' '};
inline constexpr uint32_t kStageEventVersion = 0x100;
inline constexpr size_t kStageEventRecordSize = 64;

// Record types and the subtypes of type 11 (w8).
enum : uint32_t {
    kEventPlayerStart = 0,
    kEventSpawnFirst = 1,
    kEventSpawnLast = 9,
    kEventInert = 10,
    kEventScroll = 11,
    kEventBrightness = 12,
};
enum : int32_t {
    kScrollZoneStart = 1,
    kScrollBossStart = 2,
    kScrollBossEnd = 3,
    kScrollBossTrigger = 4,
    kScrollHold = 5,
    kBrightnessRange = 1,
};

// The race lookup of the spawn entries (null when the race is unknown).
using StageRaceLookup = const RaceRecord* (*)(int32_t id);

// Resets the file's part of `stage`, reads the records and, when the file reads whole,
// sorts and completes it. False with the error text in `reason` (for example
// "Invalid event file size. (e:2) "); the records read before the error stay.
bool ReadStageEvents(const uint8_t* data, size_t size, StageData& stage, std::string* reason,
                     StageRaceLookup find_race);

// Sorting (stable; NaN starts last) and completion of zones, player start and boss area.
void CompleteStageEvents(StageData& stage);

// True for one plain name component: no separators, no "..", no drive prefix, not empty.
bool IsPlainFileName(const std::string& name);

// The path with the extension of its last component replaced by (or given) `extension`.
std::string RenameExtension(const std::string& path, const char* extension);
