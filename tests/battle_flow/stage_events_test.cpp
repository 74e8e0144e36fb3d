// Stage event files from fixtures of our writer: every record type, the completion of what
// the file leaves unset, and every error text.
#include "battle/flow/stage_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "battle/stage/battle_records.h"
#include "tools/ved/ved_source.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A source that fails to parse is reported with its messages but does not stop the test.
// Deliberately broken files must therefore still be valid source text, with the damage done by
// directives such as .cut or .count.
std::vector<uint8_t> Build(const std::string& source) {
    VedFile file;
    std::string errors;
    EXPECT_TRUE(ParseVedSource(source, "stage", &file, &errors)) << errors;
    return WriteVed(file);
}

// Races 26 (a boss) and 10 are known.
const RaceRecord* FindTestRace(int32_t id) {
    // Static, because the spawns keep this pointer and the tests follow it after Read has
    // returned.
    static RaceRecord boss = [] {
        RaceRecord r;
        r.id = 26;
        r.flags = kRaceBoss;
        return r;
    }();
    static RaceRecord plain = [] {
        RaceRecord r;
        r.id = 10;
        return r;
    }();
    return id == 26 ? &boss : id == 10 ? &plain : nullptr;
}

// The stage is returned even when reading fails, so a test can check what was kept from the
// records before the error.
StageData Read(const std::string& source, bool expect_ok = true, std::string* reason = nullptr) {
    const std::vector<uint8_t> bytes = Build(source);
    StageData stage;
    std::string why;
    EXPECT_EQ(ReadStageEvents(bytes.data(), bytes.size(), stage, &why, FindTestRace), expect_ok)
        << why;
    if (reason) *reason = why;
    return stage;
}

struct Zone {
    float start, end, speed;
    int32_t tag;
};

void ExpectZones(const StageData& s, const std::vector<Zone>& zones) {
    // Fatal, since the loop indexes both lists by the expected size. It leaves only this helper,
    // and the calling test goes on.
    ASSERT_EQ(s.zones.size(), zones.size());
    for (size_t i = 0; i < zones.size(); ++i) {
        SCOPED_TRACE(i);
        // NaN compares unequal to itself, so an unset speed needs its own test. Infinite ends
        // compare equal with the plain ==.
        const auto same = [](float a, float b) {
            return (std::isnan(a) && std::isnan(b)) || a == b;
        };
        EXPECT_TRUE(same(s.zones[i].start, zones[i].start)) << s.zones[i].start;
        EXPECT_TRUE(same(s.zones[i].end, zones[i].end)) << s.zones[i].end;
        EXPECT_TRUE(same(s.zones[i].speed, zones[i].speed)) << s.zones[i].speed;
        EXPECT_EQ(s.zones[i].holdTag, zones[i].tag);
    }
}

TEST(StageEventsTest, AFieldNameAndNoRecords) {
    const StageData s = Read(".field \"river\"\n");
    EXPECT_EQ(s.fieldName, "river");
    EXPECT_EQ(s.playerStart[0], 0);
    EXPECT_EQ(s.playerStart[1], 0);
    EXPECT_EQ(s.playerStart[2], 0);
    // With no records there is still one zone, at 0, with its speed unset.
    ExpectZones(s, {{0, 0, NAN, 0}});
    EXPECT_EQ(s.bossArea.start, 0);
    EXPECT_EQ(s.bossArea.end, 0);
    EXPECT_TRUE(std::isnan(s.bossArea.speed)) << "never completed";
    EXPECT_EQ(s.bossTrigger, 0);
}

TEST(StageEventsTest, ZonesAreSortedAndCompleted) {
    const StageData s = Read(".field \"\"\nzone z=100 speed=3\nzone z=20 speed=5\n");
    // Each zone ends where the next one starts, and the last of several runs to infinity. Without
    // boss records the boss area and trigger fall on the last zone's start, 100, and without a
    // player record the player starts at the first zone, 20.
    ExpectZones(s, {{20, 100, 5, 0}, {100, kInf, 3, 0}});
    EXPECT_EQ(s.bossArea.start, 100);
    EXPECT_EQ(s.bossArea.end, 100);
    EXPECT_EQ(s.bossTrigger, 100);
    EXPECT_EQ(s.playerStart[2], 20);
}

TEST(StageEventsTest, HoldZonesBossAreaAndBrightness) {
    const StageData s = Read(
        ".field \"\"\n"
        "zone z=0 speed=8\n"
        "hold z=50 half=10 speed=2 tag=7\n"
        "boss_end z=30\n"
        "boss_start z=80 speed=6\n"
        "boss_trigger z=75\n"
        "bright z=40 half=5 level=50\n"
        "bright z=10 half=2 level=1\n");
    // A hold becomes two zones: at 50 - 10 = 40 with speed 0 and tag 7, and at 50 + 10 = 60 with
    // the record's speed and tag -7. The earlier zone is cut at 40.
    ExpectZones(s, {{0, 40, 8, 0}, {40, 60, 0, 7}, {60, kInf, 2, -7}});
    EXPECT_EQ(s.bossArea.start, 30) << "start beyond end: swapped";
    EXPECT_EQ(s.bossArea.end, 80);
    EXPECT_EQ(s.bossArea.speed, 6);
    EXPECT_EQ(s.bossTrigger, 75);
    ASSERT_EQ(s.brightness.size(), 2u);
    // Brightness ranges are sorted too: 10 - 2 = 8 comes before 40 - 5 = 35, although the file
    // lists them the other way round.
    EXPECT_EQ(s.brightness[0].low, 8);
    EXPECT_EQ(s.brightness[0].level, 1 * 0.01f);
    EXPECT_EQ(s.brightness[0].level, 0.0099999998f);
    EXPECT_EQ(s.brightness[1].low, 35);
    EXPECT_EQ(s.brightness[1].high, 45);
    // 50 * 0.01f lies just under 0.5 and rounds to exactly 0.5f, so an exact comparison holds.
    EXPECT_EQ(s.brightness[1].level, 0.5f);
}

TEST(StageEventsTest, EqualStartsKeepFileOrderAndNaNSortsLast) {
    // NaN is neither less nor greater than a number, so a plain < would not give the sort a valid
    // order. The reader has to place it explicitly.
    const StageData s = Read(
        ".field \"\"\nzone z=nan speed=9\nzone z=5 speed=1\nzone z=5 speed=2\nzone z=-1 speed=3\n");
    ASSERT_EQ(s.zones.size(), 4u);
    EXPECT_EQ(s.zones[0].start, -1);
    EXPECT_EQ(s.zones[1].speed, 1) << "stable: the first of the equal starts first";
    EXPECT_EQ(s.zones[2].speed, 2);
    EXPECT_TRUE(std::isnan(s.zones[3].start));
}

TEST(StageEventsTest, TheNegatedHoldTagIsDefined) {
    const StageData s = Read(".field \"\"\nhold z=10 half=1 tag=-2147483648\n");
    ASSERT_EQ(s.zones.size(), 2u);
    EXPECT_EQ(s.zones[0].holdTag, INT32_MIN);
    // -INT32_MIN does not fit in an int32_t, and negating it directly would be undefined
    // behaviour. The expected result is the nearest value, INT32_MAX.
    EXPECT_EQ(s.zones[1].holdTag, INT32_MAX);
}

TEST(StageEventsTest, PlayerStartAndTheZonesItMakes) {
    struct Case {
        const char* source;
        std::vector<Zone> zones;
        float player_z;
    } cases[] = {
        // A player start and no zone: a zone at the player's z.
        {"player x=1 z=30\n", {{30, 30, NAN, 0}}, 30},
        // One zone and a boss start, then a boss end: two more zones.
        {"zone z=0\nboss_start z=50\n", {{0, 50, 0, 0}, {50, kInf, NAN, 0}}, 0},
        {"zone z=0\nboss_end z=70\n", {{0, 70, 0, 0}, {70, kInf, NAN, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const StageData s = Read(std::string(".field \"\"\n") + c.source);
        // A zone written without a speed gets 0, while one made from a boss record gets NaN. A
        // lone zone ends at its own start, as in the first case.
        ExpectZones(s, c.zones);
        EXPECT_EQ(s.playerStart[2], c.player_z);
    }
}

TEST(StageEventsTest, RecordsOfEveryType) {
    const StageData s = Read(
        ".field \"\"\n"
        "player x=1 y=2 z=3 scale=1.5\n"
        "unit 1 race=10 x=4 z=5 value=-3 controller=100 counter=2 drop=4 start=1\n"
        "unit 9 race=26 x=6 y=7 z=8 scale=2\n"
        "unit 5 race=10\n"
        "inert\n"
        "record 13 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
        "record 11 0 0 0 1 0 0 0 9 0 0 0 0 0 0 0\n"
        "record 12 0 0 0 1 0 0 0 2 0 0 0 0 0 0 0\n");
    EXPECT_EQ(s.playerStart[0], 1);
    EXPECT_EQ(s.playerStart[1], 2);
    EXPECT_EQ(s.playerStart[2], 3);
    EXPECT_EQ(s.playerScale, 1.5f);
    ASSERT_EQ(s.spawns.size(), 3u);
    const UnitSpawnRequest& a = s.spawns[0];
    EXPECT_EQ(a.raceId, 10);
    EXPECT_NE(a.race, nullptr);
    EXPECT_EQ(a.position[0], 4);
    // The record leaves y out, which arrives as NaN rather than 0, so it stays distinct from a
    // given height of 0.
    EXPECT_TRUE(std::isnan(a.position[1]));
    EXPECT_EQ(a.startValue, -3.0f);
    EXPECT_TRUE(a.startFlag);
    EXPECT_EQ(a.controllerNumber, 100);
    EXPECT_EQ(a.startCounter, 2);
    EXPECT_EQ(a.dropKind, 4);
    EXPECT_TRUE(a.controllerArguments.empty());
    EXPECT_EQ(s.spawns[1].race->id, 26) << "the boss is looked up";
    EXPECT_EQ(s.spawns[1].scale, 2);
    EXPECT_EQ(s.spawns[2].race, nullptr) << "after the first boss the factory looks up";
    EXPECT_TRUE(s.brightness.empty()) << "subtype 2 of type 12 is ignored";
    // The only zone comes from the player's z of 3, so the inert and numbered records added none.
    ExpectZones(s, {{3, 3, NAN, 0}});
}

TEST(StageEventsTest, ErrorTexts) {
    struct Case {
        const char* source;
        const char* reason;
        // Units read before the failure stay in the stage. With a count of 3 and two records, the
        // error names index 2, counted from 0, and both spawns remain.
        size_t spawns_kept;
    } cases[] = {
        {".raw x\"56454420\"\n", "Invalid event file size. (h) ", 0},
        {".field \"\"\n.cut 8\n", "Invalid event file size. (n) ", 0},
        {".magic \"VEX \"\n.field \"\"\n", "Unknown four CC. ", 0},
        {".version 0x101\n.field \"\"\n", "Unknown version. ", 0},
        {".field \"ab\"\n.cut 13\n", "Invalid event file size. (c) ", 0},
        {".field \"\"\n.count 3\nunit 1 race=10\nunit 2 race=10\n",
         "Invalid event file size. (e:2) ", 2},
        {".field \"\"\n.count 4294967295\n", "Invalid event file size. (e:0) ", 0},
        {".field \"\"\nunit 1 race=10\n.cut 60\n", "Invalid event file size. (e:0) ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string reason;
        const StageData s = Read(c.source, false, &reason);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(s.spawns.size(), c.spawns_kept);
    }
    StageData s;
    std::string reason;
    // Null data of size 0 must fail on the header size before a byte is read.
    EXPECT_FALSE(ReadStageEvents(nullptr, 0, s, &reason, nullptr));
    EXPECT_EQ(reason, "Invalid event file size. (h) ");
}

TEST(StageEventsTest, BytesAfterTheCountedRecordsAreIgnored) {
    const StageData s = Read(".field \"\"\n.count 1\nzone z=5\nzone z=9\n.bytes x\"FFFF\"\n");
    // Had the second zone been read, the first would end at 9 instead of at its own start.
    ExpectZones(s, {{5, 5, 0, 0}});
}

TEST(StageEventsTest, PlainFileNamesAndExtensions) {
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {{"test01", true},  {"river.x", true}, {"", false},
                 {"..", false},     {"a..b", false},   {"..\\x", false},
                 {"mesh/x", false}, {"c:x", false},    {"a\\b", false}};
    for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
    EXPECT_EQ(RenameExtension("C:\\game\\data\\test01", ".ved"), "C:\\game\\data\\test01.ved");
    EXPECT_EQ(RenameExtension("data\\a.b\\stage.txt", ".ved"), "data\\a.b\\stage.ved");
    // The dot in the folder name is not an extension, so the new one is appended after the last
    // separator's name.
    EXPECT_EQ(RenameExtension("data\\a.b\\stage", ".ved"), "data\\a.b\\stage.ved");
}

}  // namespace
