// The player data (ranges, new runs, continues, the block in save payloads) and the hi-score
// tables (insertion, defaults, the file in slot 80), read from files our writer makes and
// from damaged copies of them.
#include "battle/stage/player_data.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "battle/flow/battle_front_end.h"
#include "battle/stage/battle_tables.h"
#include "foundation/log.h"
#include "platform/system/fs.h"
#include "shell/script/game_variables.h"
#include "tests/support/test_env.h"
#include "tools/qdb/qdb_writer.h"
#include "tools/savefile/save_writer.h"

namespace {

using savefile::Bytes;

// Slashes differ on purpose of use only: reads go through GameFile with this path, while
// WriteHiScores names the same file with a backslash.
const char kHiScoreFile[] = "save/save80.dat";
// The copy that a refused hi-score file is expected to leave. Its absence counts too: a version 0
// file must not produce one.
const char kAsideFile[] = "save/save80.dat.broken";

// The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF. The value overwrites bytes in
// place, which is why callers give the buffer its full size first.
void Put32(Bytes& b, size_t at, int32_t v) {
    savefile::PutU32(b, at, static_cast<uint32_t>(v));
}

// Wraps the payload as a qdb file under data. The tables are kept in memory after their first use,
// so a test that writes a new one halfway also calls Forget() on it.
void WriteTable(const char* name, const Bytes& payload) {
    QdbFile file;
    file.payload = payload;
    const Bytes bytes = WriteQdb(file);
    vorn_test::WriteGameFile(std::string("data\\") + name, std::string(bytes.begin(), bytes.end()));
}

// Difficulty records: id, then the first values of the player record (the rest 0).
void WriteDifficulties(std::initializer_list<std::pair<int32_t, std::vector<int32_t>>> records) {
    Bytes payload;
    for (const auto& [id, values] : records) {
        Bytes r(kDifficultyRecordSize, 0);
        Put32(r, 0, id);
        // Value i lands at byte 4 + 4 * i, after the id: points, at index 4, start at byte 20. A
        // longer value list than the record holds would run past r.
        for (size_t i = 0; i < values.size(); ++i) Put32(r, 4 + 4 * i, values[i]);
        payload.insert(payload.end(), r.begin(), r.end());
    }
    WriteTable("BtDifficulty.dat", payload);
}

void WriteScores(std::initializer_list<std::pair<int32_t, int32_t>> difficulty_score) {
    // Eight bytes per row, difficulty then score. One difficulty may appear in several rows; each
    // row is one score of its default table.
    Bytes payload(8 * difficulty_score.size());
    size_t at = 0;
    for (auto [difficulty, score] : difficulty_score) {
        Put32(payload, at, difficulty);
        Put32(payload, at + 4, score);
        at += 8;
    }
    WriteTable("BtScore.dat", payload);
}

// SetVar takes the address of the value. In these tests word 13 is the one that matters: it
// selects the current difficulty.
void SetWord(uint32_t index, int32_t value) {
    SetVar(index, &value);
}

// Flattens the data into the order of the kPlayer... indexes, so that a test can address a value
// by index or compare two whole records at once.
std::vector<int32_t> Record(const PlayerData& d) {
    std::vector<int32_t> out(kPlayerValueCount);
    d.Save(out.data());
    return out;
}

std::string GameFile(const char* relative) {
    return vorn_test::ReadFile(vorn_test::GameDir() + relative);
}

bool GameFileExists(const char* relative) {
    return vorn_test::Exists(vorn_test::GameDir() + relative);
}

// Goes past the manager, so damaged bytes reach the disk exactly as given. A manager that has
// already loaded its tables must be reset before it sees them.
void WriteHiScores(const Bytes& bytes) {
    vorn_test::WriteGameFile("save\\save80.dat", std::string(bytes.begin(), bytes.end()));
}

// Returns all eleven scores of a table, the ten ranks and the spare behind them, so comparisons
// cover the spare as well.
std::vector<int32_t> Scores(const HiScoreTable& table) {
    std::vector<int32_t> out;
    for (const HiScoreEntry& e : table.entries) out.push_back(e.score);
    return out;
}

// The tests share one process-wide manager and two table caches. The fixture therefore clears the
// game directory and this state before a test and clears the state again after it.
class PlayerDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        Forget();
        // Difficulty 1 is current unless a test changes the word, so its record (life 4, bombs 3,
        // points 10) is what a new run is expected to show.
        SetWord(13, 1);
        // Difficulty 0 and 1: life, maximum life, bombs, attack level, points, continues,
        // total, stage 0 ...
        WriteDifficulties({{0, {3, 5, 2, 0, 0, 0, 0}}, {1, {4, 6, 3, 1, 10, 0, 7, 7}}});
        // The rows for difficulty 1 put 3000 and 1000 into its default total table, and 500 goes
        // to difficulty 2. The row with 0 checks that a zero score takes no rank.
        WriteScores({{1, 3000}, {1, 1000}, {1, 0}, {2, 500}});
    }
    // Runs even when an ASSERT ends a test early, so a simulated full disk cannot carry over into
    // the next test.
    void TearDown() override {
        platform::SetWriteFaultForTesting({});
        Forget();
    }
    // Without this, the next test would work with the run and the tables of the previous one
    // instead of its own files.
    static void Forget() {
        GetPlayerDataManager().ResetForTests();
        GetBtDifficultyTable().Forget();
        GetBtScoreTable().Forget();
    }
    PlayerDataManager& m = GetPlayerDataManager();
};

// [SECTION] Records

TEST_F(PlayerDataTest, ApplyKeepsEveryValueInItsRange) {
    // Each case changes a single value of a fresh record and sends it through Load and Apply. The
    // limits differ by field: -1 points end at the upper limit, as an unsigned comparison gives,
    // while -3 continues end at 0.
    struct Case {
        int32_t index, value, applied;
    };
    const Case cases[] = {
        {kPlayerMaxLife, 0, 1},
        {kPlayerBombs, -1, 5},  // taken as unsigned: negative values are "large"
        {kPlayerBombs, 6, 5},
        {kPlayerBombs, 4, 4},
        {kPlayerAttackLevel, 9, 4},
        {kPlayerAttackLevel, -2, 4},
        {kPlayerPoints, -1, kPlayerCounterLimit},
        {kPlayerContinues, -3, 0},
        {kPlayerContinues, 100000000, kPlayerCounterLimit},
        {kPlayerScoreTotal, -5, 0},
        {kPlayerStageScores + 15, 2000000000, kPlayerCounterLimit},
        {kPlayerLife, -4, -4},  // unchanged without the life check
    };
    for (const Case& c : cases) {
        PlayerData d;
        std::vector<int32_t> record = Record(d);
        record[c.index] = c.value;
        d.Load(record.data(), true);
        // False leaves life alone, which is what the last case relies on: -4 stays -4.
        d.Apply(false);
        EXPECT_EQ(d.Value(c.index), c.applied) << "value " << c.index << " = " << c.value;
    }
    PlayerData d;
    // With the life check, 9 is cut to the maximum of 3. The lower bound comes from ClampLife,
    // which turns -1 into 0.
    d.maxLife = 3;
    d.life = 9;
    d.Apply(true);
    EXPECT_EQ(d.life, 3);
    d.life = -1;
    EXPECT_EQ(d.ClampLife(), 0);

    // UnitParameters follows the same rule: Apply(false) keeps a negative life, and ClampLife
    // afterwards returns 0.
    UnitParameters plain;
    plain.life = -2;
    plain.Apply(false);
    EXPECT_EQ(plain.life, -2);
    EXPECT_EQ(plain.ClampLife(), 0);
}

// [SECTION] New runs, continues, battle starts

TEST_F(PlayerDataTest, InitializeTakesTheDifficultyRecordOrItsFallbacks) {
    // A null target means the manager's own data. Word 13 is 1, so the values expected below are
    // those of the second record in SetUp.
    EXPECT_TRUE(m.Initialize(nullptr, false));
    EXPECT_TRUE(m.initialized());
    EXPECT_EQ(Record(m.data())[0], 4);
    EXPECT_EQ(m.data().scoreTotal, 7);
    EXPECT_EQ(m.data().stageScores[0], 7);
    EXPECT_EQ(vorn_test::ReadLog().find("Player data initialized."), std::string::npos);

    // Inherit keeps the manager's own values once they were set.
    m.data().points = 55;
    EXPECT_TRUE(m.Initialize(nullptr, true));
    EXPECT_EQ(m.data().points, 55);
    // Without inherit the 55 is lost and the points are the record's 10 again.
    EXPECT_TRUE(m.Initialize(nullptr, false));
    EXPECT_EQ(m.data().points, 10);

    // Difficulty 7 has no record, so that of difficulty 0 is used, with life 3. This still counts
    // as success and leaves a warning in the log.
    SetWord(13, 7);
    EXPECT_TRUE(m.Initialize(nullptr, false));
    EXPECT_EQ(m.data().life, 3);
    EXPECT_NE(vorn_test::ReadLog().find(
                  "Player data initialized. (all clean) Warning! Unknown difficulty."),
              std::string::npos);

    // Now neither difficulty 7 nor the fallback 0 has a record. Built-in values remain: life 1,
    // maximum life 5, points 0, and the result is false.
    WriteDifficulties({{4, {9, 9}}});
    GetBtDifficultyTable().Forget();
    PlayerData other;
    other.points = 3;
    // A given target is filled in place of the manager's data; its earlier 3 points do not survive
    // the failure.
    EXPECT_FALSE(m.Initialize(&other, false));
    EXPECT_EQ(other.life, 1);
    EXPECT_EQ(other.maxLife, 5);
    EXPECT_EQ(other.points, 0);
    EXPECT_NE(vorn_test::ReadLog().find("Error! Can't load difficulty data."), std::string::npos);
}

// Continuing adds one to the continues, or sets them to 0 on a reset, and the total restarts at
// that count. The stage continued from gets the same count and later stages 0. From stage 3 with 2
// continues, {50, 50, 50, 50, 50} becomes {50, 50, 50, 3, 0}. Stage -1 acts as stage 0, and 16,
// past the last stage, leaves the stage scores as they are.
TEST_F(PlayerDataTest, ContinueRestartsTheScoresFromItsStage) {
    struct Case {
        int32_t stage;
        bool reset;
        int32_t continues;            // after it
        std::vector<int32_t> stages;  // stage scores 0-4 after it
    };
    const Case cases[] = {
        {3, false, 3, {50, 50, 50, 3, 0}},
        {3, true, 0, {50, 50, 50, 0, 0}},
        {-1, false, 3, {3, 0, 0, 0, 0}},
        {16, false, 3, {50, 50, 50, 50, 50}},
    };
    for (const Case& c : cases) {
        PlayerData d;
        d.continues = 2;
        d.points = 40;
        d.attackLevel = 3;
        d.life = 0;
        std::fill(std::begin(d.stageScores), std::end(d.stageScores), 50);
        EXPECT_TRUE(m.Continue(c.stage, &d, c.reset));
        EXPECT_EQ(d.continues, c.continues) << "stage " << c.stage;
        EXPECT_EQ(d.scoreTotal, c.continues);
        EXPECT_EQ(std::vector<int32_t>(d.stageScores, d.stageScores + 5), c.stages)
            << "stage " << c.stage;
        // Index 15 is the last stage. It shows that the clearing runs to the end of the array, not
        // just over the five scores compared above.
        EXPECT_EQ(d.stageScores[15], c.stage == 16 ? 50 : 0);
        // Points and attack level go to 0 even though the record has 10 and 1; life does come from
        // the record.
        EXPECT_EQ(d.points, 0);
        EXPECT_EQ(d.attackLevel, 0);
        EXPECT_EQ(d.life, 4);  // the record's
    }
}

// Reapply raises values and does not lower them: life 2 becomes the record's 4, while 5 bombs stay
// above the record's 3.
TEST_F(PlayerDataTest, ReapplyRaisesLifeAndBombsToTheRecord) {
    PlayerData d;
    d.maxLife = 9;
    d.life = 2;
    d.bombs = 5;
    EXPECT_TRUE(m.Reapply(&d));
    EXPECT_EQ(d.life, 4);
    EXPECT_EQ(d.bombs, 5);

    // With an empty table the call reports failure, yet a life of 0 is still raised to 1.
    WriteDifficulties({});
    GetBtDifficultyTable().Forget();
    d.life = 0;
    EXPECT_FALSE(m.Reapply(&d));
    EXPECT_EQ(d.life, 1);
}

// [SECTION] The player-data block

TEST_F(PlayerDataTest, TheBlockTravelsInASavePayload) {
    // The three leading bytes stand for other save content. They show that the block is appended
    // and that its fields are found at offsets from its own start, here 3.
    std::vector<uint8_t> payload = {1, 2, 3};
    EXPECT_FALSE(m.SavePlayerData(payload, true));  // nothing to save before a run began
    EXPECT_EQ(payload.size(), 3u);
    EXPECT_NE(vorn_test::ReadLog().find("Player data saved. Warning! not initialize."),
              std::string::npos);

    m.Initialize(nullptr, false);
    m.data().points = 1234;
    m.data().stageScores[15] = 99;
    const std::vector<int32_t> saved = Record(m.data());
    // Both forms must give back the same values; the loop also checks which header fields can be
    // read without descrambling.
    for (bool scramble : {false, true}) {
        payload.assign({1, 2, 3});
        ASSERT_TRUE(m.SavePlayerData(payload, scramble));
        ASSERT_EQ(payload.size(), 3u + kPlayerDataBlockSize);
        // The code is the four bytes in file order, the size the block's.
        EXPECT_EQ(std::string(payload.begin() + 3, payload.begin() + 7), "ZRPL");
        // Within the block the size is at byte 4, the scramble mode at 8 and the version at 16.
        // With the three bytes in front, that gives 7, 11 and 19.
        EXPECT_EQ(savefile::GetU32(payload, 7), kPlayerDataBlockSize);
        EXPECT_EQ(savefile::GetU32(payload, 11), scramble ? 2u : 0u);
        EXPECT_EQ(savefile::GetU32(payload, 3 + 16) == 1u, !scramble);  // version hidden

        // Clears the values in memory, so that the match below can come from the block alone.
        m.data() = PlayerData();
        // The span has to begin at the block's code. The result is the number of bytes used, here
        // the full block.
        const auto used = m.LoadPlayerData(std::span<const uint8_t>(payload).subspan(3));
        ASSERT_TRUE(used.has_value());
        EXPECT_EQ(*used, kPlayerDataBlockSize);
        EXPECT_EQ(Record(m.data()), saved) << "scrambled " << scramble;
    }
}

TEST_F(PlayerDataTest, BlocksOfOurWriterLoadWithTheLifeCheck) {
    savefile::PlayerBlock block;
    // The values follow the record order, with stage 0 at index 7. The 300 at index 9 is therefore
    // stage 2, and life 9 exceeds the maximum of 6.
    block.values = {9, 6, -1, 2, 77, 4, 500, 0, 0, 300};
    block.scrambled = true;
    block.seed = 0x12345678;
    // A header size of 40 moves the record 16 bytes back. A loader that assumed 24 would read the
    // wrong values.
    for (uint32_t header : {24u, 40u}) {  // the record sits where the header size says
        block.header_size = header;
        const Bytes bytes = savefile::WritePlayerBlock(block);
        ASSERT_TRUE(m.LoadPlayerData(bytes).has_value()) << header;
        const std::vector<int32_t> r = Record(m.data());
        EXPECT_EQ(r[kPlayerLife], 6);   // cut to the maximum
        EXPECT_EQ(r[kPlayerBombs], 5);  // -1 as unsigned
        EXPECT_EQ(r[kPlayerPoints], 77);
        EXPECT_EQ(r[kPlayerScoreTotal], 500);
        EXPECT_EQ(r[kPlayerStageScores + 2], 300);
    }
}

// A refused block must leave neither the old data nor part of the new. Whatever the damage, the
// manager ends with a fresh run of the current difficulty and logs the cause.
TEST_F(PlayerDataTest, ARefusedBlockLeavesANewRunInMemory) {
    savefile::PlayerBlock good;
    good.values = {2, 9, 1, 1, 5000, 3, 8000};
    good.scrambled = true;
    good.seed = 99;
    const Bytes whole = savefile::WritePlayerBlock(good);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "Error! Invalid param."});
    {
        savefile::PlayerBlock b = good;
        b.code = "ZRHS";
        cases.push_back({"another code", savefile::WritePlayerBlock(b), "Error! Unknown fourCC."});
    }
    // The size field still gives the full length, four bytes more than are left.
    cases.push_back({"cut", Bytes(whole.begin(), whole.end() - 4), "Error! Wrong block size."});
    {
        Bytes longer = whole;
        longer.resize(longer.size() + 8, 0);  // the size field no longer ends the payload
        cases.push_back({"bytes after the block", longer, "Error! Wrong block size."});
    }
    {
        savefile::PlayerBlock b = good;
        // Read as a signed number this would be -16, which a plain signed comparison with the
        // payload length would let through.
        b.size_field = 0xFFFFFFF0u;
        cases.push_back({"wild size", savefile::WritePlayerBlock(b), "Error! Wrong block size."});
    }
    // Twenty bytes end just before the header size field at byte 20. The size error shows that the
    // length is checked before that field matters.
    cases.push_back(
        {"head only", Bytes(whole.begin(), whole.begin() + 20), "Error! Wrong block size."});
    {
        Bytes header_only(whole.begin(), whole.begin() + 24);  // the size says so, too
        // Size and header size both become 24, so they agree with each other and with the data.
        // Mode 0 makes the later fields read as plain numbers. What remains to fail is the space
        // for the record, which is zero bytes.
        savefile::PutU32(header_only, 4, 24);
        savefile::PutU32(header_only, 8, 0);
        savefile::PutU32(header_only, 20, 24);
        cases.push_back({"no room for the record", header_only, "Error! Wrong header size."});
    }
    // 23 and 25 lie one to each side of the valid 24. The last value has the top bit set and would
    // be negative as a signed number.
    for (uint32_t header : {0u, 8u, 23u, 25u, 0x80000000u}) {
        savefile::PlayerBlock plain = good;
        plain.scrambled = false;  // so that the field is read as written here
        Bytes bytes = savefile::WritePlayerBlock(plain);
        savefile::PutU32(bytes, 20, header);
        cases.push_back({"header size", bytes, "Error! Wrong header size."});
    }
    {
        Bytes bad_mode = whole;
        // Blocks are saved with mode 0 or 2; 7 is neither, so the data cannot be descrambled.
        savefile::PutU32(bad_mode, 8, 7);
        cases.push_back({"unknown scramble", bad_mode, "Error! Can't decode scramble."});
    }
    for (const Case& c : cases) {
        // Clears the log, so that a message found below belongs to this case and not to an earlier
        // one.
        ResetLogState();
        // A marker for the old data. Afterwards the points must be 10, neither this 4242 nor the
        // 5000 of the block.
        m.data().points = 4242;
        EXPECT_FALSE(m.LoadPlayerData(c.bytes).has_value()) << c.what;
        EXPECT_EQ(m.data().points, 10) << c.what;  // difficulty 1's record
        EXPECT_EQ(m.data().life, 4) << c.what;
        EXPECT_TRUE(m.initialized());
        EXPECT_NE(vorn_test::ReadLog().find(std::string("Player data loaded. ") + c.error),
                  std::string::npos)
            << c.what;
    }
}

TEST_F(PlayerDataTest, TheFrontEndRestoresTheRestOfAPayload) {
    InitPlayerData(false);
    m.data().points = 321;
    std::vector<uint8_t> payload(10, 0xAB);
    ASSERT_TRUE(StorePlayerData(payload));
    // The block starts at 10 and its mode is 8 bytes in, hence 18.
    EXPECT_EQ(savefile::GetU32(payload, 18), 2u);  // saves scramble their block
    m.data().points = 0;
    EXPECT_TRUE(RestorePlayerData(std::span<const uint8_t>(payload).subspan(10)));
    EXPECT_EQ(m.data().points, 321);

    // A save written without player data starts a new run and loads.
    m.data().points = 5;
    // An empty span succeeds here, although LoadPlayerData itself refuses one. This difference is
    // what lets a save without player data load.
    EXPECT_TRUE(RestorePlayerData({}));
    EXPECT_EQ(m.data().points, 10);
    // The extra byte makes the remaining length larger than the block's size field, so the restore
    // fails and starts a new run.
    payload.push_back(0);  // no longer the payload's end
    EXPECT_FALSE(RestorePlayerData(std::span<const uint8_t>(payload).subspan(10)));

    // Functions 920-925 without a battle read the stored values.
    m.data().life = 3;
    m.data().attackLevel = 2;
    m.data().bombs = 4;
    m.data().continues = 6;
    m.data().scoreTotal = 700;
    // In order: life, attack level, bombs, points, continues, total. The points were not set
    // above; their 10 comes from the new run that the refused restore has just started.
    const int32_t expected[] = {3, 2, 4, 10, 6, 700};
    for (int32_t which = 0; which < 6; ++which) {
        int32_t value = -1;
        EXPECT_TRUE(GetPlayerValue(which, &value));
        EXPECT_EQ(value, expected[which]) << which;
    }
    int32_t value = 0;
    // Numbers 0 to 5 are known, and 6 is the first that is refused.
    EXPECT_FALSE(GetPlayerValue(6, &value));
}

// [SECTION] Hi-score tables

TEST_F(PlayerDataTest, InsertionRanksAheadOfEqualScores) {
    // Difficulty 5 has no rows in the score table, so its totals start out empty. The reference is
    // used across the insertions and has to stay valid through them.
    HiScoreTable& table = m.GetHighScoreTable(5, kHiScoreTotalKey);
    for (int32_t i = 0; i < kHiScoreRanks; ++i) table.entries[i] = {1, 1000 - 100 * i, i};
    struct Case {
        int32_t score;
        int32_t rank;
    };
    // Applied in order to the same table.
    const Case cases[] = {{0, -1}, {-5, -1}, {99, -1}, {100, 9}, {1000, 0}, {550, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(m.InsertHighScore({2, c.score, 7}, 5, kHiScoreTotalKey, false), c.rank)
            << c.score;
    EXPECT_EQ(Scores(table),
              (std::vector<int32_t>{1000, 1000, 900, 800, 700, 600, 550, 500, 400, 300, 200}));
    EXPECT_EQ(table.entries[0].race, 2);  // the newer of the equal scores leads
    EXPECT_EQ(table.entries[1].race, 1);
    EXPECT_EQ(m.GetTenthEntry(5, kHiScoreTotalKey).score, 300);
    // The tenth's equal ranks tenth and the old tenth becomes the spare.
    EXPECT_EQ(m.InsertHighScore({3, 300, 0}, 5, kHiScoreTotalKey, false), 9);
    EXPECT_EQ(table.entries[9].race, 3);
    EXPECT_EQ(table.entries[10].score, 300);
    EXPECT_EQ(table.entries[10].race, 1);
}

TEST_F(PlayerDataTest, MissingFileGetsTheDefaultTablesWritten) {
    // The first request for a table triggers loading. No file exists, so the defaults are built
    // from the score table and written at once.
    EXPECT_EQ(m.GetHighScoreTable(1, kHiScoreTotalKey).entries[0].score, 3000);
    EXPECT_EQ(Scores(m.GetHighScoreTable(1, kHiScoreTotalKey))[1], 1000);
    EXPECT_EQ(Scores(m.GetHighScoreTable(1, kHiScoreTotalKey))[2], 0);  // 0 is not inserted
    // The argument order is the reverse of GetHighScoreTable: stage first, then difficulty. Here
    // -1 selects the totals and INT32_MIN the current difficulty.
    EXPECT_EQ(GetHighScore(-1, INT32_MIN), 3000);                       // word 13 is 1
    EXPECT_EQ(GetHighScore(-1, 2), 500);
    EXPECT_EQ(GetHighScore(3, 2), 0);

    ASSERT_TRUE(GameFileExists(kHiScoreFile));
    const std::string file = GameFile(kHiScoreFile);
    EXPECT_EQ(file.substr(0, 4), "ZRHS");
    // Two tables with a score; the empty stage tables asked for above are not written.
    EXPECT_EQ(file.size(), kHiScoreHeaderSize + 2 * kHiScoreFileEntrySize);

    // A second manager starts with no tables in memory, so what it returns must come from the
    // file.
    PlayerDataManager read;
    EXPECT_TRUE(read.LoadHighScores());
    EXPECT_EQ(Scores(read.GetHighScoreTable(1, kHiScoreTotalKey)),
              Scores(m.GetHighScoreTable(1, kHiScoreTotalKey)));
    EXPECT_EQ(read.GetHighScoreTable(2, kHiScoreTotalKey).entries[0].score, 500);
}

TEST_F(PlayerDataTest, FilesOfOurWriterLoadRanked) {
    savefile::HiScoreFile f;
    f.scrambled = true;
    f.seed = 0x7FFFFFFE;
    // Each table is difficulty, stage and entries of race, score and item. The entries are out of
    // order on purpose: loading has to rank them.
    f.tables = {{1, 3, {{1, 10, 0}, {2, 70, 4}, {3, 70, 5}, {4, 40, 0}}}, {-2, -1, {{1, 5, 9}}}};
    WriteHiScores(savefile::WriteHiScoreFile(f));
    const HiScoreTable& stage = m.GetHighScoreTable(1, 3);
    EXPECT_EQ(Scores(stage), (std::vector<int32_t>{70, 70, 40, 10, 0, 0, 0, 0, 0, 0, 0}));
    // This is the opposite of InsertHighScore, which puts the newer of two equal scores first.
    // Loading by plain insertion would swap the two 70s.
    EXPECT_EQ(stage.entries[0].item, 4);  // equal scores keep the file's order
    EXPECT_EQ(stage.entries[1].item, 5);
    EXPECT_EQ(m.GetHighScoreTable(-2, -1).entries[0].item, 9);
    EXPECT_EQ(m.GetHighScoreTable(1, kHiScoreTotalKey).entries[0].score, 0);  // no defaults

    // Version 0 holds no tables and is no damage.
    m.ResetForTests();
    f.version = 0;
    WriteHiScores(savefile::WriteHiScoreFile(f));
    EXPECT_TRUE(m.LoadHighScores());
    EXPECT_EQ(m.GetHighScoreTable(1, 3).entries[0].score, 0);
    EXPECT_FALSE(GameFileExists(kAsideFile));
}

// Whatever the damage, loading fails, the defaults serve in memory and the bytes are copied aside.
// The damaged file itself stays until a score is really saved.
TEST_F(PlayerDataTest, ADamagedFileIsKeptAsideAndNeverWrittenOverWithDefaults) {
    savefile::HiScoreFile good;
    good.scrambled = true;
    good.seed = 4;
    good.tables = {{1, -1, {{1, 90000, 1}}}, {1, 0, {{1, 800, 1}}}};
    const Bytes whole = savefile::WriteHiScoreFile(good);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"short", Bytes(whole.begin(), whole.begin() + 27), "Error! Cant read hiscore file."});
    {
        savefile::HiScoreFile f = good;
        f.code = "ZRPL";
        cases.push_back({"another code", savefile::WriteHiScoreFile(f), "Error! Unknown fourCC."});
    }
    // An entry takes 140 bytes. The cut removes exactly one, so the rest looks well formed and the
    // recorded size gives it away.
    cases.push_back({"cut", Bytes(whole.begin(), whole.end() - 140), "Error! Wrong file size."});
    {
        Bytes bad_mode = whole;
        savefile::PutU32(bad_mode, 8, 3);
        cases.push_back({"unknown scramble", bad_mode, "Error! Can't decode scramble."});
    }
    {
        savefile::HiScoreFile f = good;
        f.version = 2;
        cases.push_back({"version 2", savefile::WriteHiScoreFile(f), "Error! Unknown version."});
    }
    // The file holds two tables, so 3 is one too many. The largest count, multiplied by 140 in 32
    // bits, would wrap to a different size.
    for (uint32_t count : {3u, 0x01000000u, 0xFFFFFFFFu}) {
        savefile::HiScoreFile f = good;
        f.count_field = count;
        cases.push_back({"count", savefile::WriteHiScoreFile(f), "Error! Wrong entry count."});
    }
    savefile::HiScoreFile plain = good;
    plain.scrambled = false;  // so that the fields are read as written here
    // 27 is one below the real header size; the last value points far beyond the end of the file.
    for (uint32_t header : {0u, 27u, 0x7FFFFFFFu}) {
        Bytes bytes = savefile::WriteHiScoreFile(plain);
        savefile::PutU32(bytes, 20, header);
        cases.push_back({"header size", bytes, "Error! Wrong header size."});
    }
    {
        Bytes bytes = savefile::WriteHiScoreFile(plain);
        // The file is 28 + 2 * 140 = 308 bytes. With the header at 168 the first entry ends at 308
        // exactly, and the second would need 448.
        savefile::PutU32(bytes, 20, 28 + 140);  // the second entry would run past the end
        cases.push_back({"entries past the end", bytes, "Error! Wrong entry count."});
    }
    for (const Case& c : cases) {
        m.ResetForTests();
        ResetLogState();
        // Removes the copy from the previous case, so that the one checked below was made by this
        // load.
        vorn_test::RemoveFile(vorn_test::GameDir() + kAsideFile);
        WriteHiScores(c.bytes);
        EXPECT_FALSE(m.LoadHighScores()) << c.what;
        EXPECT_NE(vorn_test::ReadLog().find(std::string("HiScore loaded. ") + c.error),
                  std::string::npos)
            << c.what;
        // Defaults in memory, the file untouched, its bytes beside it.
        EXPECT_EQ(m.GetHighScoreTable(1, kHiScoreTotalKey).entries[0].score, 3000) << c.what;
        EXPECT_EQ(GameFile(kHiScoreFile), std::string(c.bytes.begin(), c.bytes.end())) << c.what;
        EXPECT_EQ(GameFile(kAsideFile), std::string(c.bytes.begin(), c.bytes.end())) << c.what;
    }
    // The next save writes the file anew; the copy beside stays.
    EXPECT_EQ(m.InsertHighScore({1, 5000, 2}, 1, kHiScoreTotalKey, true), 0);
    PlayerDataManager read;
    EXPECT_TRUE(read.LoadHighScores());
    EXPECT_EQ(Scores(read.GetHighScoreTable(1, kHiScoreTotalKey))[0], 5000);
    EXPECT_TRUE(GameFileExists(kAsideFile));
}

TEST_F(PlayerDataTest, ARankIsReportedOnlyWhenItWasSaved) {
    m.Initialize(nullptr, false);
    PlayerData run;
    run.scoreTotal = 2000;
    run.stageScores[0] = 700;
    run.stageScores[4] = 300;
    // Makes the manager write its default file before the fault is set, so there is a whole file
    // to compare with.
    m.EnsureHighScores();
    const std::string before = GameFile(kHiScoreFile);

    platform::WriteFault full;
    full.kind = platform::WriteFault::kDiskFull;
    full.stage = platform::WriteFaultStage::kSync;
    platform::SetWriteFaultForTesting(full);
    // The 0 is a placeholder: the entry supplies race and item, the run supplies the scores. A
    // total of 2000 would rank second behind 3000, but the save fails and the result is -1.
    EXPECT_EQ(m.RecordRunScores({2, 0, 5}, 1, run), -1);
    EXPECT_EQ(m.InsertHighScore({2, 9000, 5}, 1, kHiScoreTotalKey, true), -1);
    EXPECT_NE(vorn_test::ReadLog().find("HiScore saved. Error Can't save hiscore file."),
              std::string::npos);
    EXPECT_EQ(GameFile(kHiScoreFile), before);  // the old file is whole
    // The scores stay in memory and go out with the next save that works.
    EXPECT_EQ(Scores(m.GetHighScoreTable(1, kHiScoreTotalKey))[0], 9000);

    platform::SetWriteFaultForTesting({});
    run.scoreTotal = 1500;
    EXPECT_EQ(m.RecordRunScores({2, 0, 5}, 1, run), 3);  // 9000, 3000, 2000, then 1500
    PlayerDataManager read;
    ASSERT_TRUE(read.LoadHighScores());
    EXPECT_EQ(Scores(read.GetHighScoreTable(1, kHiScoreTotalKey)),
              (std::vector<int32_t>{9000, 3000, 2000, 1500, 1000, 0, 0, 0, 0, 0, 0}));
    // Both calls carried 700 for stage 0, the failed one and the one that worked, so the score
    // appears twice.
    EXPECT_EQ(Scores(read.GetHighScoreTable(1, 0))[0], 700);
    EXPECT_EQ(Scores(read.GetHighScoreTable(1, 0))[1], 700);
    EXPECT_EQ(Scores(read.GetHighScoreTable(1, 4))[0], 300);
    EXPECT_EQ(read.GetHighScoreTable(1, 1).entries[0].score, 0);

    // A run whose total does not rank reports -1 even when a stage ranked and was saved.
    PlayerData small;
    small.scoreTotal = 0;
    small.stageScores[2] = 10;
    EXPECT_EQ(m.RecordRunScores({2, 0, 5}, 1, small), -1);
}

// Both a total and a stage score are saved first. The reset has to replace the 7777 with the
// default 3000 and drop the score of stage 9, which has no default.
TEST_F(PlayerDataTest, ResetWritesTheDefaultsBack) {
    EXPECT_EQ(m.InsertHighScore({1, 7777, 0}, 1, kHiScoreTotalKey, true), 0);
    EXPECT_EQ(m.InsertHighScore({1, 60, 0}, 1, 9, true), 0);
    ResetAllHighScores();
    // Reads the file with a separate manager, since the shared one would show only that memory was
    // reset.
    PlayerDataManager read;
    ASSERT_TRUE(read.LoadHighScores());
    EXPECT_EQ(read.GetHighScoreTable(1, kHiScoreTotalKey).entries[0].score, 3000);
    EXPECT_EQ(read.GetHighScoreTable(1, 9).entries[0].score, 0);
}

}  // namespace
