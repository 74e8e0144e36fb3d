// The battle tables read from table files written by our writer (or from text sources with
// the layouts of tools/battletables): defaults, counts, sorting, lookups and their reports,
// unloading, and damaged files.
#include "battle/stage/battle_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "tests/support/test_env.h"
#include "tools/qdb/qdb_source.h"

namespace {

// Writes a little-endian 32-bit value; b must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Replaces the file on disk only. A table that is already loaded keeps its old rows until it is
// unloaded.
void WriteTable(const char* name, const std::vector<uint8_t>& payload,
                ScrambleDescriptor scramble = {}) {
    QdbFile file;
    file.payload = payload;
    file.scramble = scramble;
    const std::vector<uint8_t> bytes = WriteQdb(file);
    vorn_test::WriteGameFile(std::string("data\\") + name, std::string(bytes.begin(), bytes.end()));
}

// A table built from a text source with the layout of its kind.
void WriteSource(const char* name, const char* layout, const std::string& rows) {
    QdbSource source;
    std::string errors;
    const std::string text =
        std::string(".include \"") + VORN_TABLE_LAYOUTS + "/" + layout + "\"\n" + rows;
    // ASSERT in a helper returns from the helper alone. The failure is recorded, but the calling
    // test runs on without the new table.
    ASSERT_TRUE(ParseQdbSource(text, "table.txt", &source, &errors)) << errors;
    WriteTable(name, source.file.payload, source.file.scramble);
}

// Records follow in the order given, unsorted, with the id at offset 0, the life at offset 8 and
// zeros elsewhere.
std::vector<uint8_t> Races(std::initializer_list<std::pair<int32_t, int32_t>> id_life) {
    std::vector<uint8_t> payload;
    for (auto [id, life] : id_life) {
        std::vector<uint8_t> r(kRaceRecordSize, 0);
        Put32(r, 0, static_cast<uint32_t>(id));
        Put32(r, 8, static_cast<uint32_t>(life));
        payload.insert(payload.end(), r.begin(), r.end());
    }
    return payload;
}

// The tables are shared by the whole process, so one loaded by an earlier test would answer in the
// next. Each test therefore unloads them before and after, and starts with a fresh game folder and
// log.
class BattleTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        Forget();
    }
    void TearDown() override { Forget(); }
    static void Forget() {
        // For the config and text tables the index 0xFFFFFFFF asks for unloading; the returned
        // value means nothing here. The record tables have Forget for this.
        GetBtConfig(0xFFFFFFFFu, 0);
        GetBtText(0xFFFFFFFFu);
        GetBtRaceTable().Forget();
        GetBtEffectTable().Forget();
        GetBtDifficultyTable().Forget();
        GetBtScoreTable().Forget();
    }
};

TEST_F(BattleTablesTest, MissingTablesAnswerTheirDefaults) {
    // Without a config table the scale is 1.5 for each step up and 0.5 for each step down: 1.5 *
    // 1.5 = 2.25, and step 0 gives 1.
    EXPECT_FLOAT_EQ(GetDifficultyScale(2), 2.25f);
    EXPECT_FLOAT_EQ(GetDifficultyScale(-1), 0.5f);
    EXPECT_FLOAT_EQ(GetDifficultyScale(0), 1.0f);
    EXPECT_EQ(GetBtText(4), "");
    EXPECT_EQ(FindRace(1), nullptr);
    EXPECT_EQ(FindEffect(1), nullptr);
    EXPECT_EQ(FindDifficulty(0), nullptr);
    EXPECT_NE(vorn_test::ReadLog().find("QDB::load:Error \"BtConfig.dat\" has not been loaded."),
              std::string::npos);
}

TEST_F(BattleTablesTest, ConfigValuesAndTheDifficultyScale) {
    WriteSource("BtConfig.dat", "config.layout.txt", "row 0\nrow 0.25\n");
    EXPECT_FLOAT_EQ(GetBtConfig(1, 9), 0.25f);
    EXPECT_FLOAT_EQ(GetBtConfig(2, 9), 9) << "beyond the count: the default";
    EXPECT_FLOAT_EQ(GetDifficultyScale(3), 1.5f * 1.5f * 1.5f) << "index 28 missing: 1.5";
    std::string rows;
    // Fills indices 0 to 27, so that the two rows added next land on 28, the factor for a step up,
    // and 29, the factor for a step down.
    for (int i = 0; i < 28; ++i) rows += "row 0\n";
    rows += "row 2\nrow 0.25\n";
    WriteSource("BtConfig.dat", "config.layout.txt", rows);
    // In the new file row 1 is 0, so 0.25 can only come from the table loaded before.
    EXPECT_FLOAT_EQ(GetBtConfig(1, 9), 0.25f) << "the table stays loaded";
    GetBtConfig(0xFFFFFFFFu, 0);  // unloads: the next call reads the new file
    // Row 28 is 2, so three steps up give 2 * 2 * 2 = 8. Row 29 is 0.25, so two steps down give
    // 0.0625.
    EXPECT_FLOAT_EQ(GetDifficultyScale(3), 8.0f);
    EXPECT_FLOAT_EQ(GetDifficultyScale(-2), 0.0625f);
    // INT32_MIN has no positive counterpart in 32 bits, and two thousand million multiplications
    // would take far too long. Powers of 0.25 fall to 0 in a float after about 75 steps.
    EXPECT_FLOAT_EQ(GetDifficultyScale(INT32_MIN), 0.0f) << "ends once the power is 0";
    // Powers of 2 leave the float range at 2 to the 128th and stay infinite from there on.
    EXPECT_TRUE(std::isinf(GetDifficultyScale(INT32_MAX)));
}

TEST_F(BattleTablesTest, TextsStopAtTheirCount) {
    // Two layers of escapes: C++ turns the four backslashes into two, and the table source reads
    // those as one.
    WriteSource("BtText.dat", "text.layout.txt", "row \"\"\nrow \"unit\\\\board%02d\"\n");
    EXPECT_EQ(GetBtText(1), "unit\\board%02d");
    EXPECT_EQ(GetBtText(2), "") << "not a neighbour's text";
    // One below the unloading index, so this is an ordinary index beyond the count.
    EXPECT_EQ(GetBtText(0xFFFFFFFEu), "");
}

TEST_F(BattleTablesTest, RecordCountsSortingAndLookups) {
    std::vector<uint8_t> payload = Races({{30, 1}, {10, 1}, {20, 1}, {10, 2}});
    // The filler is 0xEE, not zero: read as a record it would have a negative id and sort to the
    // front, where the check of At(0) would catch it.
    payload.resize(payload.size() + 100, 0xEE);  // a trailing partial record is ignored
    WriteTable("BtRace.dat", payload);
    BtRaceTable& table = GetBtRaceTable();
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(table.count(), 4u);
    // Loading sorts by id, giving 10, 10, 20, 30. Equal ids keep their file order, so the 10 with
    // life 1 stays ahead of the one with life 2.
    EXPECT_EQ(table.At(0)->id, 10);
    EXPECT_EQ(table.At(3)->id, 30);
    ASSERT_NE(FindRace(10), nullptr);
    EXPECT_EQ(FindRace(10)->maxLife, 1) << "of equal ids the file's first";
    EXPECT_EQ(FindRace(20)->id, 20);
    // The three misses lie between two ids, above the last and below the first.
    EXPECT_EQ(FindRace(15), nullptr);
    EXPECT_EQ(FindRace(31), nullptr);
    EXPECT_EQ(FindRace(-5), nullptr);
}

TEST_F(BattleTablesTest, TwoWholeRecordsOfASizeThatLeavesBytes) {
    std::vector<uint8_t> payload = Races({{1, 5}, {2, 6}});
    payload.resize(2 * kRaceRecordSize + 100);
    WriteTable("BtRace.dat", payload);
    EXPECT_EQ(GetBtRaceTable().Load(), true);
    EXPECT_EQ(GetBtRaceTable().count(), 2u);
}

TEST_F(BattleTablesTest, ScrambledAndDamagedFiles) {
    // Reading back life 70 shows that loading undoes the scrambling before the records are
    // decoded.
    WriteTable("BtRace.dat", Races({{7, 70}}), {kScrambleBitwiseNot, 0x5EED0001});
    ASSERT_NE(FindRace(7), nullptr);
    EXPECT_EQ(FindRace(7)->maxLife, 70);
    struct Case {
        // Built with explicit lengths, because a zero byte would end a plain C string. The last
        // two cases carry a whole record of zeros after their 16-byte header, so FindRace(0) would
        // succeed if the header were accepted.
        std::string bytes;
        const char* name;
    } cases[] = {
        {"QDB", "short"},
        {std::string("QDBX") + std::string(12, '\0') + std::string(kRaceRecordSize, '\0'), "magic"},
        {std::string("QDB2\0\0\0\0\x07\0\0\0\0\0\0\0", 16) + std::string(kRaceRecordSize, '\0'),
         "mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the table of the round before, so that the lookup has to open the new file.
        GetBtRaceTable().Forget();
        ResetLogState();
        vorn_test::WriteGameFile("data\\BtRace.dat", c.bytes);
        EXPECT_EQ(FindRace(0), nullptr);
        EXPECT_FALSE(GetBtRaceTable().IsLoaded());
        EXPECT_NE(vorn_test::ReadLog().find("QDB::load:Error \"BtRace.dat\" has not been loaded."),
                  std::string::npos);
    }
}

TEST_F(BattleTablesTest, CheckedLookupsReportWhatIsMissing) {
    WriteSource("BtEffect.dat", "effect.layout.txt", "row id=9001 limit=3 flags=owner life=1\n");
    struct Case {
        int32_t id;
        const char* kind;
        const char* detail;
        bool found;
        // Id 0 stands for no effect and gives null without a report. For other missing ids the
        // kind and detail are put into the text, and null ones are simply left out.
        std::string report;
    } cases[] = {
        {9001, "PLAYERUNIT", "Hitmark", true, ""},
        {0, "PLAYERUNIT", "Bomb", false, ""},
        {42, "PLAYERUNIT", "Bomb", false,
         "PLAYERUNIT::Create error. Bomb The effect information not existing was required. "
         "(Effect:42) \n"},
        {43, nullptr, nullptr, false,
         "::Create error. The effect information not existing was required. (Effect:43) \n"},
    };
    for (const Case& c : cases) {
        std::ostringstream errors;
        const EffectRecord* r = FindEffectChecked({c.id, errors, c.kind, c.detail});
        EXPECT_EQ(r != nullptr, c.found) << c.id;
        EXPECT_EQ(errors.str(), c.report);
    }
    EXPECT_EQ(FindEffect(9001)->limit, 3u);
    EXPECT_TRUE(FindEffect(9001)->ownerLink());
    std::ostringstream errors;
    // No race file was written in this test, so a table that is missing altogether gives the same
    // report as a missing id.
    EXPECT_EQ(FindRaceChecked({501, errors, "PLAYERUNIT", "Slash"}), nullptr);
    EXPECT_EQ(errors.str(),
              "PLAYERUNIT::Create error. Slash The race information not existing was required. "
              "(Race:501) \n");
}

TEST_F(BattleTablesTest, TheSampleLayoutsReadTheirColumns) {
    WriteSource("BtRace.dat", "race.layout.txt",
                "row id=1 flags=boss|noshadow life=100 slash_race=501 hitmark_effect=9001 "
                "bomb_effect=9100 first_attack=1000 slash_interval=0.35 kind=1 hits=0x0FE0 "
                "attack_motion=\"ATTACK\" name=\"Sy\" death_sound2=\"se_pop\"\n");
    const RaceRecord* r = FindRace(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, kRaceBoss | kRaceNoShadow);
    EXPECT_EQ(r->slashRace, 501);
    EXPECT_EQ(r->hitMarkEffect, 9001);
    EXPECT_EQ(r->bombEffect, 9100);
    EXPECT_EQ(r->firstAttackEffect, 1000);
    EXPECT_FLOAT_EQ(r->slashInterval, 0.35f);
    EXPECT_EQ(r->collisionMask, 0x0FE0u);
    EXPECT_EQ(r->attackMotion, "ATTACK");
    EXPECT_EQ(r->nameCode, "Sy");
    EXPECT_EQ(r->deathSound2, "se_pop");
    WriteSource("BtDifficulty.dat", "difficulty.layout.txt", "row id=2 life=3 bombs=1 stage15=9\n");
    ASSERT_NE(FindDifficulty(2), nullptr);
    // The values array follows the layout's columns: life is at index 0, bombs at 2 and stage15 at
    // 22.
    EXPECT_EQ(FindDifficulty(2)->values[0], 3);
    EXPECT_EQ(FindDifficulty(2)->values[2], 1);
    EXPECT_EQ(FindDifficulty(2)->values[22], 9);
    WriteSource("BtKeyConfig.dat", "keyconfig.layout.txt", "row 8, 0, 0x01\n");
    // This table is a new object owned by the caller, unlike the shared ones, so Forget in the
    // fixture does not reach it.
    std::unique_ptr<BtKeyConfigTable> keys(NewBtKeyConfigTable());
    ASSERT_TRUE(keys->Load());
    EXPECT_EQ(keys->At(0)->code, 1);
    WriteSource("BtScore.dat", "score.layout.txt", "row 1, 5000\n");
    ASSERT_TRUE(GetBtScoreTable().Load());
    EXPECT_EQ(GetBtScoreTable().At(0)->score, 5000);
    // No enemy file was written in this test, so a result that is not null does not mean that data
    // was loaded.
    std::unique_ptr<DataFileImage> enemy(OpenBtEnemyFile());
    EXPECT_NE(enemy, nullptr);
}

}  // namespace
