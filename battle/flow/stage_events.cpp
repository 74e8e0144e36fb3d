/*
 * Turns the bytes of a stage event file into StageData in two passes. The first resets the data,
 * checks the header and decodes one record at a time, storing or appending what it holds and
 * leaving absent values at kUnset. The second sorts the zones and brightness ranges, then fills
 * the gaps from one another. It runs only after every counted record was read, so a failed read
 * leaves unsorted, incomplete data behind.
 */
#include "battle/flow/stage_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "battle/stage/battle_records.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters. The
// casts come before the shifts because a top byte of 0x80 or more would overflow a signed int.
uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Holds the words raw, since the record type decides which are integers and which are floats.
// memcpy reinterprets the bits without breaking the aliasing rules. The index must be 0 to 15 and
// is not checked.
struct EventRecord {
    uint32_t w[16];
    int32_t Int(int i) const { return static_cast<int32_t>(w[i]); }
    float Float(int i) const {
        float f;
        std::memcpy(&f, &w[i], sizeof f);
        return f;
    }
};

// NaN last; equal keys keep their file order (the sort is stable).
bool StartsBefore(float a, float b) {
    // Testing a first makes two NaNs count as equal. A plain a < b with NaNs would not give the
    // consistent order that the sort requires.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// -v without overflow: -INT_MIN is taken as INT_MAX.
int32_t Negate(int32_t v) {
    return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v;
}

// Positions get kUnset rather than 0 because 0 is a valid place on the stage; CompleteStageEvents
// finds the gaps with isnan.
void Reset(StageData& s) {
    s.fieldName.clear();
    std::fill(std::begin(s.playerStart), std::end(s.playerStart), kUnset);
    s.playerScale = kUnset;
    s.spawns.clear();
    s.brightness.clear();
    s.zones.clear();
    s.bossArea = {kUnset, kUnset, kUnset, 0};
    s.bossTrigger = kUnset;
}

// A repeated player start or boss record overwrites the earlier one, while spawns, zones and
// brightness ranges add up. Types and subtypes without a branch here are skipped without an error.
void ReadRecord(const EventRecord& r, StageData& s, bool* boss_found, StageRaceLookup find_race) {
    const uint32_t type = r.w[0];
    if (type == kEventPlayerStart) {
        s.playerStart[0] = r.Float(2);
        s.playerStart[1] = r.Float(3);
        s.playerStart[2] = r.Float(4);
        s.playerScale = r.Float(5);
    } else if (type >= kEventSpawnFirst && type <= kEventSpawnLast) {
        const float xyz[3] = {r.Float(2), r.Float(3), r.Float(4)};
        UnitSpawnRequest request(r.Int(8), xyz, r.Float(5), static_cast<float>(r.Int(9)),
                                 (r.w[7] & 0x4) != 0, r.Int(11), r.Int(10), r.Int(13));
        // Races are looked up until the first boss of the file; the factory looks up the
        // rest itself.
        if (!*boss_found && find_race) {
            request.race = find_race(request.raceId);
            if (request.race && (request.race->flags & kRaceBoss)) *boss_found = true;
        }
        s.spawns.push_back(std::move(request));
    } else if (type == kEventScroll) {
        const float at = r.Float(4);
        switch (r.Int(8)) {
            case kScrollZoneStart:
                // The end stays open here, because the next zone is known only after sorting.
                s.zones.push_back({at, kUnset, static_cast<float>(r.Int(9)), 0});
                break;
            case kScrollBossStart:
                s.bossArea.start = at;
                s.bossArea.speed = static_cast<float>(r.Int(9));
                break;
            case kScrollBossEnd:
                s.bossArea.end = at;
                break;
            case kScrollBossTrigger:
                s.bossTrigger = at;
                break;
            // A hold becomes two zones: one standing still around the centre, and one that moves
            // on from its far edge. With centre 100, half 10, w9 = 5 and w10 = 2, they are 90 to
            // 110 at speed 0 with value 2, and from 110 at speed 5 with value -2.
            case kScrollHold: {
                const float half = r.Float(6);
                s.zones.push_back({at - half, at + half, 0.0f, r.Int(10)});
                s.zones.push_back(
                    {at + half, kUnset, static_cast<float>(r.Int(9)), Negate(r.Int(10))});
                break;
            }
            default:
                break;
        }
    } else if (type == kEventBrightness && r.Int(8) == kBrightnessRange) {
        // w9 is a percentage: centre 50, half 20 and w9 = 80 give 30 to 70 at brightness 0.8.
        const float centre = r.Float(4), half = r.Float(6);
        s.brightness.push_back(
            {centre - half, centre + half, static_cast<float>(r.Int(9)) * 0.01f});
    }
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("\\/:") != std::string::npos) return false;
    // Also refuses names such as "a..b", where the dots stand inside the name.
    return name.find("..") == std::string::npos;
}

std::string RenameExtension(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of("\\/");
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts only within the last component: "a.b/stage" gains the extension, while
    // "a.b/stage.txt" has ".txt" replaced. The extension must bring its own dot.
    const size_t dot = path.find_last_of('.');
    std::string out = dot != std::string::npos && dot >= name ? path.substr(0, dot) : path;
    return out + extension;
}

bool ReadStageEvents(const uint8_t* data, size_t size, StageData& s, std::string* reason,
                     StageRaceLookup find_race) {
    Reset(s);
    const auto fail = [reason](const std::string& text) {
        if (reason) *reason = text;
        return false;
    };
    // Eight bytes cover the magic and the version, so the two reads below stay inside the data.
    if (!data || size < 8) return fail("Invalid event file size. (h) ");
    if (std::memcmp(data, kStageEventMagic, 4) != 0) return fail("Unknown four CC. ");
    if (Word(data + 4) != kStageEventVersion) return fail("Unknown version. ");
    // The NUL must lie within the file's own bytes (the loader's NUL after the end is not
    // part of the file).
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data + 8, 0, size - 8));
    if (!nul) return fail("Invalid event file size. (n) ");
    s.fieldName.assign(reinterpret_cast<const char*>(data + 8),
                       static_cast<size_t>(nul - data - 8));
    // With the name "ab" the NUL is at 10, the count at 11 and the first record at 15.
    const uint64_t count_at = static_cast<uint64_t>(nul - data) + 1;
    if (count_at + 4 > size) return fail("Invalid event file size. (c) ");
    const uint32_t count = Word(data + count_at);
    const uint64_t first = count_at + 4;
    bool boss_found = false;
    for (uint64_t i = 0; i < count; ++i) {
        // 64-bit offsets: a huge count cannot wrap past the end of the file.
        const uint64_t at = first + i * kStageEventRecordSize;
        // Checked before each record is read, so a count that is too large ends at the first
        // record that does not fit.
        if (at + kStageEventRecordSize > size)
            return fail("Invalid event file size. (e:" + std::to_string(i) + ") ");
        EventRecord r;
        for (int k = 0; k < 16; ++k) r.w[k] = Word(data + at + 4 * static_cast<uint64_t>(k));
        ReadRecord(r, s, &boss_found, find_race);
    }
    CompleteStageEvents(s);
    return true;
}

// The order of the steps matters, as each fallback uses values settled by the ones before. With no
// records at all, a zone at 0 is made first, and the player start, boss area and trigger then all
// take 0 from it.
void CompleteStageEvents(StageData& s) {
    std::stable_sort(s.zones.begin(), s.zones.end(), [](const ScrollZone& a, const ScrollZone& b) {
        return StartsBefore(a.start, b.start);
    });
    std::stable_sort(s.brightness.begin(), s.brightness.end(),
                     [](const BrightnessRange& a, const BrightnessRange& b) {
                         return StartsBefore(a.low, b.low);
                     });
    auto& z = s.zones;
    float* start = s.playerStart;
    ScrollZone& boss = s.bossArea;
    const auto start_at_first_zone = [&] {
        start[0] = 0;
        start[1] = 0;
        start[2] = z.front().start;
    };
    if (std::isnan(start[0]) && !z.empty()) start_at_first_zone();
    if (!std::isnan(start[0]) && z.empty()) z.push_back({start[2], kUnset, kUnset, 0});
    if (z.empty()) z.push_back({0, kUnset, kUnset, 0});
    // A lone zone gets a second one at the boss area, so it has somewhere to end: a zone at 0 with
    // a boss start of 500 becomes 0 to 500 and 500 onwards. When the boss start has added it, the
    // boss end adds none.
    if (!std::isnan(boss.start) && z.size() == 1) z.push_back({boss.start, kUnset, kUnset, 0});
    if (!std::isnan(boss.end) && z.size() == 1) z.push_back({boss.end, kUnset, kUnset, 0});
    if (std::isnan(start[0])) start_at_first_zone();
    if (std::isnan(boss.start)) boss.start = z.back().start;
    if (std::isnan(boss.end)) boss.end = boss.start;
    if (boss.start > boss.end) std::swap(boss.start, boss.end);
    // Must follow the swap, so that the trigger falls on the lower edge: a boss area given as 700
    // to 600 becomes 600 to 700 with its trigger at 600.
    if (std::isnan(s.bossTrigger)) s.bossTrigger = boss.start;
    if (z.size() == 1) {
        // A single zone has zero length, so it gives no distance to scroll.
        z[0].end = z[0].start;
    } else {
        // Only open ends are filled, which keeps the end of a hold. The last zone has no follower
        // and runs to infinity.
        for (size_t i = 0; i + 1 < z.size(); ++i)
            if (std::isnan(z[i].end)) z[i].end = z[i + 1].start;
        z.back().end = kInfinity;
    }
}
