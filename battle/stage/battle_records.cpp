/*
 * Turns fixed-layout little-endian byte records into the structs the battle uses, and fills
 * numbers into text patterns. The decoders read fields at fixed byte offsets through a few small
 * readers, so they depend on neither the host's byte order nor the alignment of the buffer. They
 * receive no length: the caller must pass a buffer that covers the whole record. Values are copied
 * out as stored, without range checks, and nothing is shared between calls.
 */
#include "battle/stage/battle_records.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t I32(const uint8_t* b, size_t offset) {
    const uint8_t* p = b + offset;
    // The bytes are widened to unsigned before shifting, because shifting a high byte of 128 or
    // more by 24 would overflow a signed int.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

uint32_t U32(const uint8_t* b, size_t offset) {
    return static_cast<uint32_t>(I32(b, offset));
}

float F32(const uint8_t* b, size_t offset) {
    const uint32_t bits = U32(b, offset);
    float value;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules that a
    // pointer cast would violate.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void F32s(const uint8_t* b, size_t offset, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = F32(b, offset + 4 * static_cast<size_t>(i));
}

}  // namespace

// Replaces the first %d or %i, with an optional 0 flag and a width of up to two digits, and turns
// %% into %. "a%03d" with 7 gives "a007". The pattern is never handed to printf, so other
// specifiers remain plain text.
std::string SubstituteInt(const std::string& pattern, int32_t value, size_t max_length) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zero = j < pattern.size() && pattern[j] == '0';
        if (zero) ++j;
        int width = 0;
        const size_t digits = j;
        while (j < pattern.size() && j - digits < 2 && pattern[j] >= '0' && pattern[j] <= '9')
            width = width * 10 + (pattern[j++] - '0');
        // Only the percent sign is copied and scanning resumes right after it, so a second
        // specifier survives as text: "%d_%d" with 3 gives "3_%d".
        if (used || j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i')) {
            out += c;
            continue;
        }
        // Widened to 64 bits because the smallest int32 has no positive counterpart in 32 bits.
        const int64_t wide = value;
        std::string number = std::to_string(wide < 0 ? -wide : wide);
        const size_t sign = value < 0 ? 1 : 0;
        // Zeros go in before the sign and spaces after it: -5 becomes "-05" for %03d and "  -5"
        // for %4d.
        if (zero)
            while (number.size() + sign < static_cast<size_t>(width)) number.insert(0, 1, '0');
        if (sign) number.insert(0, 1, '-');
        while (number.size() < static_cast<size_t>(width)) number.insert(0, 1, ' ');
        out += number;
        used = true;
        i = j;
    }
    if (out.size() > max_length) out.resize(max_length);
    return out;
}

// A field that fills its whole width has no terminator, so the search stops at width and all its
// bytes are taken.
std::string FieldText(const uint8_t* bytes, size_t width) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, width));
    return std::string(reinterpret_cast<const char*>(bytes),
                       end ? static_cast<size_t>(end - bytes) : width);
}

float DecodeConfigValue(const uint8_t* bytes) {
    return F32(bytes, 0);
}

std::string DecodeTextRecord(const uint8_t* bytes) {
    return FieldText(bytes, kTextRecordSize);
}

// Filled by position, so the member order of ScoreRecord must match the stored order.
ScoreRecord DecodeScoreRecord(const uint8_t* bytes) {
    return {I32(bytes, 0), I32(bytes, 4)};
}

DifficultyRecord DecodeDifficultyRecord(const uint8_t* bytes) {
    DifficultyRecord r;
    r.id = I32(bytes, 0);
    for (int i = 0; i < kPlayerValueCount; ++i)
        r.values[i] = I32(bytes, 4 + 4 * static_cast<size_t>(i));
    return r;
}

// Reads up to byte 244. Bytes 5 to 7 after the flags and bytes 184 to 207 are skipped, so offsets
// cannot be derived by adding up the field sizes.
RaceRecord DecodeRaceRecord(const uint8_t* b) {
    RaceRecord r;
    r.id = I32(b, 0);
    r.flags = b[4];
    r.maxLife = I32(b, 8);
    r.attackPower = I32(b, 12);
    r.deathFadeTime = F32(b, 16);
    r.deathMode = I32(b, 20);
    r.deathEffect = I32(b, 24);
    r.score = I32(b, 28);
    r.dropCount = I32(b, 32);
    r.slashRace = I32(b, 36);
    r.hitMarkEffect = I32(b, 40);
    r.bombEffect = I32(b, 44);
    r.attackMotion = FieldText(b + 48, 32);
    r.attackSound = FieldText(b + 80, 32);
    r.bodyShape = I32(b, 112);
    r.bodyRadius = F32(b, 116);
    r.bodyDepth = F32(b, 120);
    r.bodyAngle = F32(b, 124);
    r.bodyOffsetX = F32(b, 128);
    r.bodyOffsetZ = F32(b, 132);
    r.skinWidth = F32(b, 136);
    r.skinDepth = F32(b, 140);
    r.scatter = F32(b, 144);
    r.defaultScale = F32(b, 148);
    r.hitMarkScale = F32(b, 152);
    r.kind = I32(b, 156);
    r.collisionMask = U32(b, 160);
    r.skinType = I32(b, 164);
    r.skinParameter = I32(b, 168);
    r.skinV = I32(b, 172);
    r.firstAttackEffect = I32(b, 176);
    r.slashInterval = F32(b, 180);
    r.nameCode = FieldText(b + 208, 4);
    r.deathSound1 = FieldText(b + 212, 16);
    r.deathSound2 = FieldText(b + 228, 16);
    return r;
}

EffectRecord DecodeEffectRecord(const uint8_t* b) {
    EffectRecord r;
    r.id = I32(b, 0);
    r.deathFadeTime = F32(b, 4);
    r.limit = U32(b, 8);
    r.flags = b[12];
    r.motionFlags = b[13];
    r.holdFlags = b[14];
    r.life = I32(b, 16);
    // The group ids overlay the fields that follow: groupIds[0] and attackPower both come from
    // offset 20. Both readings are stored, and the user of the record must pick the one that
    // applies.
    for (int i = 0; i < kEffectGroupSize; ++i)
        r.groupIds[i] = I32(b, 20 + 4 * static_cast<size_t>(i));
    r.attackPower = I32(b, 20);
    r.unitKind = I32(b, 24);
    r.collisionMask = U32(b, 28);
    r.controller = I32(b, 32);
    r.key = F32(b, 36);
    r.typeId = I32(b, 40);
    r.curve = I32(b, 44);
    for (int i = 0; i < 4; ++i) r.colour[i] = I32(b, 48 + 4 * static_cast<size_t>(i));
    r.trailRate = I32(b, 64);
    r.values[0] = I32(b, 68);
    r.values[1] = I32(b, 72);
    F32s(b, 76, r.offset, 3);
    F32s(b, 88, r.direction, 3);
    r.speed = F32(b, 100);
    r.homing = F32(b, 104);
    r.spin = F32(b, 108);
    F32s(b, 112, r.sizes, 3);
    r.extraTime = F32(b, 124);
    r.hitMarkScale = F32(b, 128);
    return r;
}

// Puts colour[0] in the top byte. Clamping stops a component from spilling into its neighbours:
// 255, 128, 0, 300 gives 0xFF8000FF.
uint32_t EffectRecord::PackedColour() const {
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i)
        packed = packed << 8 | static_cast<uint32_t>(std::clamp(colour[i], 0, 255));
    return packed;
}

KeyConfigRecord DecodeKeyConfigRecord(const uint8_t* bytes) {
    return {I32(bytes, 0), I32(bytes, 4), I32(bytes, 8)};
}
