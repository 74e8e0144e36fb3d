// The record formats of the battle tables (Bt*.dat): unit races, effect records, difficulty
// levels, default hi-scores, tuning values, texts and default key bindings. Each record is
// decoded field by field from its little-endian bytes; texts are read up to their first NUL
// and never past their field. tools/battletables/README.md lists the column layouts the
// sample's tables are written with, the offsets chosen for fields the game reads but no
// layout described, and what each reader makes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint32_t kConfigRecordSize = 4;
inline constexpr uint32_t kTextRecordSize = 64;
inline constexpr uint32_t kScoreRecordSize = 8;
inline constexpr uint32_t kDifficultyRecordSize = 116;
inline constexpr uint32_t kRaceRecordSize = 244;
inline constexpr uint32_t kEffectRecordSize = 132;
inline constexpr uint32_t kKeyConfigRecordSize = 12;

// Bits of the race flags byte (offset 4).
enum : uint8_t {
    kRaceBoss = 0x01,      // boss-class unit, HUD gauge, the battle's boss trigger
    kRaceLeader = 0x02,    // leader class
    kRaceNoShadow = 0x04,  // no blob shadow
};

struct RaceRecord {
    int32_t id = 0;
    uint8_t flags = 0;
    int32_t maxLife = 0;  // below 1 counts as 1
    int32_t attackPower = 0;
    float deathFadeTime = 0;
    int32_t deathMode = 0;      // 1 shrink, 2 the death motion's length
    int32_t deathEffect = 0;    // effect id; attack races: attack kind
    int32_t score = 0;          // attack races: delay in ms
    int32_t dropCount = 0;      // attack races: active time in ms
    int32_t slashRace = 0;      // offset 36: the race of the player's close attack
    int32_t hitMarkEffect = 0;  // offset 40
    int32_t bombEffect = 0;     // offset 44: the special move's effect
    std::string attackMotion;   // 48, 32 bytes
    std::string attackSound;    // 80, 32 bytes
    int32_t bodyShape = 0;      // 1 circle, 2 rotated box
    float bodyRadius = 0;       // or box width
    float bodyDepth = 0;
    float bodyAngle = 0;
    float bodyOffsetX = 0, bodyOffsetZ = 0;
    float skinWidth = 0, skinDepth = 0;  // also shadow size and probe height
    float scatter = 0;
    float defaultScale = 0;
    float hitMarkScale = 0;
    int32_t kind = 0;
    uint32_t collisionMask = 0;
    int32_t skinType = 0;  // 1 board, 2 status texture, 3 board texture
    int32_t skinParameter = 0;
    int32_t skinV = 0;
    int32_t firstAttackEffect = 0;  // offset 176: first id of the player's attack table
    float slashInterval = 0;        // offset 180: close-attack cooldown of a slash race
    std::string nameCode;           // 208, 4 bytes; also the voice stem
    std::string deathSound1;        // 212, 16 bytes ("" or "*" = none)
    std::string deathSound2;        // 228, 16 bytes

    // 1 << kind for kinds 0-31, else 0 (shifts by any other kind are defined).
    uint32_t KindBit() const { return kind >= 0 && kind < 32 ? 1u << kind : 0u; }
};

// Bits of the effect flag bytes 12, 13 and 14.
enum : uint8_t {
    kEffectLevelMask = 0x1F,   // byte 12 bits 0-4: the attack levels it serves (0: all)
    kEffectOwnerLink = 0x20,   // byte 12 bit 5: see EffectRecord::ownerLink
    kEffectPersistent = 0x40,  // byte 12 bit 6
    kEffectSnap = 0x80,        // byte 12 bit 7
};

inline constexpr int32_t kEffectGroupSize = 13;

struct EffectRecord {
    int32_t id = 0;
    float deathFadeTime = 0;
    uint32_t limit = 0;       // offset 8: units of this id that may live at once (0: no limit)
    uint8_t flags = 0;        // byte 12
    uint8_t motionFlags = 0;  // byte 13
    uint8_t holdFlags = 0;    // byte 14
    int32_t life = 0;         // negative: a group record
    int32_t groupIds[kEffectGroupSize] = {};  // 20..71, a group's sub-effects (0 empty)
    int32_t attackPower = 0;                  // 20 (not a group)
    int32_t unitKind = 0;                     // 24
    uint32_t collisionMask = 0;               // 28
    int32_t controller = 0;                   // 32
    float key = 0;                            // 36: the shot interval of an attack effect
    int32_t typeId = 0;                       // 40
    int32_t curve = 0;                        // 44
    int32_t colour[4] = {};                   // 48: alpha, red, green, blue
    int32_t trailRate = 0;
    int32_t values[2] = {};
    float offset[3] = {};
    float direction[3] = {};
    float speed = 0;
    float homing = 0;
    float spin = 0;  // degrees
    float sizes[3] = {};
    float extraTime = 0;
    float hitMarkScale = 0;

    bool IsGroup() const { return life < 0; }
    uint32_t LevelMask() const { return flags & kEffectLevelMask; }
    // One bit, two readers: an effect unit with it holds a counted reference to its owner,
    // and its race-like record explodes with effect 1 at its death.
    bool ownerLink() const { return (flags & kEffectOwnerLink) != 0; }
    int32_t DeathEffect() const { return ownerLink() ? 1 : 0; }
    // 1 << (kind & 31), the effect's draw mask.
    uint32_t DrawMask() const { return 1u << (static_cast<uint32_t>(unitKind) & 31u); }
    // The four colour values clamped to 0..255 and packed as ARGB.
    uint32_t PackedColour() const;
};

// The first 92 bytes of the 112 are the player data (life, maximum life, bombs, attack level,
// points, continues, score total, 16 stage scores); the last 20 bytes are not read.
inline constexpr int32_t kPlayerValueCount = 23;
struct DifficultyRecord {
    int32_t id = 0;
    int32_t values[kPlayerValueCount] = {};
};

struct ScoreRecord {
    int32_t difficulty = 0;
    int32_t score = 0;
};

struct KeyConfigRecord {
    int32_t button = 0;  // 1..8
    int32_t device = 0;  // 0 keyboard, 1 game pad
    int32_t code = 0;
};

// Decoders of one record from at least the record size of bytes.
float DecodeConfigValue(const uint8_t* bytes);
std::string DecodeTextRecord(const uint8_t* bytes);
ScoreRecord DecodeScoreRecord(const uint8_t* bytes);
DifficultyRecord DecodeDifficultyRecord(const uint8_t* bytes);
RaceRecord DecodeRaceRecord(const uint8_t* bytes);
EffectRecord DecodeEffectRecord(const uint8_t* bytes);
KeyConfigRecord DecodeKeyConfigRecord(const uint8_t* bytes);

// A table or code text with one integer put in by our own code, never by printf: "%%" is a
// percent sign; the first "%d" or "%i" (with an optional 0 flag and a width up to 99, as in
// "%03d") takes the value; every other "%" stays as it is. At most `max_length` bytes.
std::string SubstituteInt(const std::string& pattern, int32_t value, size_t max_length);

// A text field of `width` bytes: up to its first NUL, never past the field.
std::string FieldText(const uint8_t* bytes, size_t width);
