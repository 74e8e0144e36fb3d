/*
 * Builds record images byte by byte in vectors of the record size and checks what the decoders and
 * text helpers make of them. Put32 and PutF place values at plain byte offsets, so the offsets
 * written here pin the record layout without leaning on the decoders. Around the ordinary fields
 * sit edge values: text that fills its field, kinds outside 0 to 31 and colours beyond a byte.
 */
#include "battle/stage/battle_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Stores the lowest byte first whatever the host's byte order: 501 (0x1F5) becomes F5 01 00 00.
// The vector must already reach at + 4, since operator[] neither grows nor checks it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void PutF(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, at, v);
}

TEST(BattleRecordsTest, SubstituteIntPutsInOneNumber) {
    // One number is put in once: the second %d of "%d-%d" stays as text. A width counts the sign,
    // so -42 in "%05d" gives "-0042", and conversions other than %d and %i are copied unchanged.
    struct Case {
        const char* pattern;
        int32_t value;
        const char* text;
    } cases[] = {
        {"BOARD%d", 7, "BOARD7"},
        {"b%03d", 4, "b004"},
        {"b%3d", 4, "b  4"},
        {"%d-%d", 1, "1-%d"},
        {"100%%", 3, "100%"},
        {"%s%n%x", 5, "%s%n%x"},
        {"%05d", -42, "-0042"},
        {"%i", INT32_MIN, "-2147483648"},
        {"%", 1, "%"},
        {"plain", 9, "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteInt(c.pattern, c.value, 255), c.text) << c.pattern;
    // "abcdef12" has eight characters, so a limit of 7 cuts inside the number.
    EXPECT_EQ(SubstituteInt("abcdef%d", 12, 7), "abcdef1");
}

TEST(BattleRecordsTest, TextFieldsStopAtTheirWidth) {
    const uint8_t full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FieldText(full, 4), "abcd");
    const uint8_t short_text[4] = {'a', 0, 'c', 'd'};
    EXPECT_EQ(FieldText(short_text, 4), "a");
    std::vector<uint8_t> text(kTextRecordSize, 'x');
    EXPECT_EQ(DecodeTextRecord(text.data()).size(), kTextRecordSize) << "a full field, no overrun";
}

TEST(BattleRecordsTest, RaceRecordFields) {
    std::vector<uint8_t> b(kRaceRecordSize, 0);
    Put32(b, 0, 26);
    b[4] = kRaceBoss | kRaceNoShadow;
    Put32(b, 36, 501);
    Put32(b, 40, 502);
    Put32(b, 44, 503);
    std::memcpy(&b[48], "ATTACK", 6);
    Put32(b, 156, 12);
    Put32(b, 160, 0xF0);
    Put32(b, 176, 1000);
    PutF(b, 180, 0.25f);
    std::memcpy(&b[208], "SYUE", 4);  // fills its 4 bytes: read as 4 characters
    std::memcpy(&b[212], "*", 1);
    const RaceRecord r = DecodeRaceRecord(b.data());
    EXPECT_EQ(r.id, 26);
    EXPECT_EQ(r.flags, kRaceBoss | kRaceNoShadow);
    EXPECT_EQ(r.slashRace, 501);
    EXPECT_EQ(r.hitMarkEffect, 502);
    EXPECT_EQ(r.bombEffect, 503);
    EXPECT_EQ(r.attackMotion, "ATTACK");
    EXPECT_EQ(r.kind, 12);
    EXPECT_EQ(r.collisionMask, 0xF0u);
    EXPECT_EQ(r.firstAttackEffect, 1000);
    EXPECT_FLOAT_EQ(r.slashInterval, 0.25f);
    EXPECT_EQ(r.nameCode, "SYUE");
    EXPECT_EQ(r.deathSound1, "*");
    EXPECT_EQ(r.KindBit(), 1u << 12);
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined in C++, so such
    // kinds must give no bit.
    for (int32_t kind : {-1, 32, 1000, INT32_MIN}) {
        RaceRecord odd;
        odd.kind = kind;
        EXPECT_EQ(odd.KindBit(), 0u) << kind;
    }
}

TEST(BattleRecordsTest, EffectRecordFields) {
    std::vector<uint8_t> b(kEffectRecordSize, 0);
    Put32(b, 0, 9202);
    Put32(b, 8, 3);
    b[12] = 0x20 | 0x09;  // owner link, levels 0 and 3
    Put32(b, 16, static_cast<uint32_t>(-1));
    // The ids share bytes with the fields written next: offset 36 is id 4 and offsets 48 to 60 are
    // ids 7 to 10. Ids 0 and 12 stay intact and are the ones checked.
    for (int i = 0; i < kEffectGroupSize; ++i) Put32(b, 20 + 4 * static_cast<size_t>(i), 100 + i);
    PutF(b, 36, 0.125f);
    Put32(b, 48, 300);
    Put32(b, 52, static_cast<uint32_t>(-5));
    Put32(b, 56, 128);
    Put32(b, 60, 255);
    const EffectRecord r = DecodeEffectRecord(b.data());
    EXPECT_EQ(r.id, 9202);
    EXPECT_EQ(r.limit, 3u);
    EXPECT_TRUE(r.IsGroup());
    EXPECT_EQ(r.groupIds[0], 100);
    EXPECT_EQ(r.groupIds[12], 112) << "13 ids from offset 20 to 71";
    EXPECT_EQ(r.LevelMask(), 0x09u);
    EXPECT_TRUE(r.ownerLink());
    EXPECT_EQ(r.DeathEffect(), 1);
    // Offsets 48 to 60 hold alpha, red, green and blue: 300, -5, 128 and 255 become FF, 00, 80 and
    // FF.
    EXPECT_EQ(r.PackedColour(), 0xFF0080FFu) << "alpha 300 and red -5 clamped";
    EXPECT_FLOAT_EQ(r.key, 0.125f);
    EffectRecord plain;
    plain.unitKind = 37;
    EXPECT_EQ(plain.DrawMask(), 1u << 5) << "the kind taken modulo 32";
    EXPECT_EQ(plain.DeathEffect(), 0);
}

}  // namespace
