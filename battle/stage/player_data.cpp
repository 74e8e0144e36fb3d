// Index
// [SECTION] Records
// [SECTION] Player-data block
// [SECTION] Hi-score file
// [SECTION] Player data of the manager
// [SECTION] Hi-scores of the manager
#include "battle/stage/player_data.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "battle/stage/battle_tables.h"
#include "foundation/byte_order.h"
#include "foundation/file_image.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/time_random.h"
#include "platform/system/fs.h"
#include "shell/script/game_variables.h"

namespace {

// Turns the player's values and the hi-score tables into bytes and back, and keeps the live copy
// of both in one manager. Player values travel as a flat array of words: difficulty records and
// saved blocks enter through Load, leave through Save, and Apply then brings the fields into
// range. Both formats keep code, size and descriptor readable, so a reader checks the size,
// descrambles a private copy and only then looks at the fields behind byte 16. Hi-score lookups
// and insertions go through GetHighScoreTable, which loads the file on first use, while
// write_blocked_ holds back saves once the file on disk could be neither read nor kept aside.
constexpr char kUnknownDifficulty[] = "Warning! Unknown difficulty.";
constexpr char kNoDifficultyData[] = "Error! Can't load difficulty data.";
constexpr char kInvalidParam[] = "Error! Invalid param.";
constexpr char kUnknownFourCC[] = "Error! Unknown fourCC.";
constexpr char kCantDecode[] = "Error! Can't decode scramble.";
constexpr char kCantSaveHiScore[] = "Error Can't save hiscore file.";
constexpr char kCantLoadHiScore[] = "Error! Cant load hiscore file.";
constexpr char kCantReadHiScore[] = "Error! Cant read hiscore file.";
constexpr char kUnknownVersion[] = "Error! Unknown version.";

// Taken as unsigned, so that a negative value is cut to the limit too.
int32_t CutUnsigned(int32_t value, int32_t limit) {
    // With limit 5, 3 stays 3 and 9 becomes 5; -1 compares as 4294967295 and so becomes 5 as well,
    // where ClampCounter would give 0.
    return static_cast<uint32_t>(value) > static_cast<uint32_t>(limit) ? limit : value;
}

int32_t ClampCounter(int32_t value) {
    return std::clamp(value, 0, kPlayerCounterLimit);
}

// The result is false in every case, so that a reader can set its error text and leave in one
// return statement. A null error drops the text.
bool Refuse(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// The difficulty record of word 13, else that of difficulty 0 (noted); null when neither
// exists (noted too).
const DifficultyRecord* DifficultyFor(std::string* note) {
    // The note must not be null. It stays empty when the first lookup succeeds, which is how
    // callers tell whether there is anything to log.
    const DifficultyRecord* record = FindDifficulty(GetVar(13));
    if (record) return record;
    *note = kUnknownDifficulty;
    record = FindDifficulty(0);
    if (!record) *note += std::string(" ") + kNoDifficultyData;
    return record;
}

// Goes through WriteLE32 word by word, so the bytes do not depend on the byte order of the
// machine. The destination must already have room for 4 * count bytes.
void WriteWords(uint8_t* at, const int32_t* words, int32_t count) {
    for (int32_t i = 0; i < count; ++i) WriteLE32(at + 4 * i, static_cast<uint32_t>(words[i]));
}

// Bytes 16 to the end of a block or file that begins with the code, size and descriptor.
bool ScrambleTail(std::vector<uint8_t>& bytes, size_t start, uint32_t seed) {
    ScrambleDescriptor descriptor{kScrambleBitwiseNot, seed};
    // Counted from the start of this block, not of the vector, because a save payload may hold
    // other data in front. A player block gives 116 - 16 = 100 bytes.
    const uint32_t size = static_cast<uint32_t>(bytes.size() - start - kPlayerDataScrambleStart);
    uint8_t* tail = bytes.data() + start + kPlayerDataScrambleStart;
    // On failure the callers do not use these bytes: one cuts the block off, the other builds the
    // file again in plain form.
    if (!ScrambleForSave(descriptor, size, tail, nullptr)) return false;
    // The descriptor lies before the scrambled range, so it can be read back while the rest is
    // still unreadable. It is stored only after the scramble succeeded.
    WriteScrambleDescriptor(bytes.data() + start + kScrambleDescriptorOffset, descriptor);
    return true;
}

bool DescrambleTail(std::vector<uint8_t>& bytes) {
    ScrambleDescriptor descriptor =
        ReadScrambleDescriptor(bytes.data() + kScrambleDescriptorOffset);
    // The vector must hold at least 16 bytes or this subtraction wraps around. Both readers make
    // sure of that with their header size checks before they call.
    const uint32_t size = static_cast<uint32_t>(bytes.size() - kPlayerDataScrambleStart);
    return DescrambleLoaded(descriptor, size, bytes.data() + kPlayerDataScrambleStart, nullptr);
}

}  // namespace

// [SECTION] Records

void UnitParameters::Apply(bool check_life) {
    if (check_life) ClampLife();
}

int32_t UnitParameters::ClampLife() {
    // A plain unit has no maximum here, so only the lower end is held; PlayerData overrides this
    // with an upper bound too.
    life = std::max(life, 0);
    return life;
}

// The flag is ignored, since life is the one value this class takes from a record.
void UnitParameters::Load(const int32_t record[kPlayerValueCount], bool) {
    life = record[kPlayerLife];
}

void UnitParameters::Save(int32_t out[kPlayerValueCount]) const {
    // The record has room for many more values than this class owns. Zeroing them first means a
    // reader of the array finds no leftover stack contents.
    std::fill(out, out + kPlayerValueCount, 0);
    out[kPlayerLife] = life;
}

// Copies through the record form, so each side's own Save and Load decide which values cross. From
// one PlayerData to another that is the full record. No limits are applied on the way; that takes
// a separate Apply.
void UnitParameters::CopyFrom(const UnitParameters& other) {
    int32_t record[kPlayerValueCount];
    other.Save(record);
    Load(record, true);
}

void PlayerData::Apply(bool check_life) {
    // Comes before ClampLife at the end, which uses maxLife as its upper bound: a stored maximum
    // of 0 is first raised to 1, so a life of 3 then ends as 1 and not 0.
    maxLife = std::max(maxLife, 1);
    bombs = CutUnsigned(bombs, kPlayerBombLimit);
    attackLevel = CutUnsigned(attackLevel, kPlayerAttackLevelLimit);
    points = CutUnsigned(points, kPlayerCounterLimit);
    continues = ClampCounter(continues);
    scoreTotal = ClampCounter(scoreTotal);
    for (int32_t& score : stageScores) score = ClampCounter(score);
    // Without the check, life may stay above maxLife or below 0. New runs, continues and battle
    // starts pass false; only a restored save passes true.
    if (check_life) ClampLife();
}

int32_t PlayerData::ClampLife() {
    // With maxLife 5, a life of 7 becomes 5 and -2 becomes 0.
    life = std::min(maxLife, std::max(life, 0));
    return life;
}

void PlayerData::Load(const int32_t record[kPlayerValueCount], bool all) {
    life = record[kPlayerLife];
    maxLife = record[kPlayerMaxLife];
    bombs = record[kPlayerBombs];
    attackLevel = record[kPlayerAttackLevel];
    // The first four values are what a continue takes anew from the difficulty record. Stopping
    // here keeps the points, the continue counter and the scores, which Continue then changes one
    // by one.
    if (!all) return;
    points = record[kPlayerPoints];
    continues = record[kPlayerContinues];
    scoreTotal = record[kPlayerScoreTotal];
    std::copy_n(record + kPlayerStageScores, kStageScoreCount, stageScores);
}

void PlayerData::Save(int32_t out[kPlayerValueCount]) const {
    out[kPlayerLife] = life;
    out[kPlayerMaxLife] = maxLife;
    out[kPlayerBombs] = bombs;
    out[kPlayerAttackLevel] = attackLevel;
    out[kPlayerPoints] = points;
    out[kPlayerContinues] = continues;
    out[kPlayerScoreTotal] = scoreTotal;
    std::copy_n(stageScores, kStageScoreCount, out + kPlayerStageScores);
}

// Builds the whole record for one value, so the numbering stays defined by Save alone. Index 22 is
// 7 + 15, the score of the last stage.
int32_t PlayerData::Value(int32_t index) const {
    if (index < 0 || index >= kPlayerValueCount) return 0;
    int32_t record[kPlayerValueCount];
    Save(record);
    return record[index];
}

// [SECTION] Player-data block

bool AppendPlayerDataBlock(std::vector<uint8_t>& out, const int32_t record[kPlayerValueCount],
                           bool scramble, uint32_t seed) {
    // The block goes behind whatever the payload already holds. The start is kept as an offset
    // because the resize may move the storage.
    const size_t start = out.size();
    out.resize(start + kPlayerDataBlockSize, 0);
    uint8_t* block = out.data() + start;
    std::memcpy(block, kPlayerDataCode, 4);
    WriteLE32(block + 4, kPlayerDataBlockSize);
    // Version and header size sit at 16 and 20, inside the scrambled range, so they must be
    // written before the scramble and read after the descramble.
    WriteLE32(block + 16, kPlayerDataVersion);
    WriteLE32(block + 20, kPlayerDataHeaderSize);
    WriteWords(block + kPlayerDataHeaderSize, record, kPlayerValueCount);
    if (scramble && !ScrambleTail(out, start, seed)) {
        // Cutting back to the old length leaves the payload as it was, which lets SavePlayerData
        // append a plain block in its place.
        out.resize(start);
        return false;
    }
    return true;
}

// The output record is written only after the last check has passed, so a refusal leaves the
// caller's array untouched.
bool ReadPlayerDataBlock(std::span<const uint8_t> block, int32_t record[kPlayerValueCount],
                         std::string* error) {
    if (block.empty()) return Refuse(error, kInvalidParam);
    // The length test comes first so that the comparison does not read past a block shorter than
    // four bytes.
    if (block.size() < 4 || std::memcmp(block.data(), kPlayerDataCode, 4) != 0)
        return Refuse(error, kUnknownFourCC);
    // The block is the last thing in a save: its size is the rest of the payload.
    if (block.size() < kPlayerDataHeaderSize || ReadLE32(block.data() + 4) != block.size())
        return Refuse(error, "Error! Wrong block size.");
    // The input is read-only and descrambling works in place, so it needs a copy.
    std::vector<uint8_t> copy(block.begin(), block.end());
    if (!DescrambleTail(copy)) return Refuse(error, kCantDecode);
    // The version is not checked: every version so far has the record at the header size.
    const uint32_t header = ReadLE32(copy.data() + 20);
    // The size is tested before it is used in the subtraction, which would wrap for a shorter
    // block. For 116 bytes the upper bound is 116 - 92 = 24, so 24 is the one header size
    // accepted; a longer block may carry a longer header.
    if (header < kPlayerDataHeaderSize || copy.size() < kPlayerRecordSize ||
        header > copy.size() - kPlayerRecordSize)
        return Refuse(error, "Error! Wrong header size.");
    for (int32_t i = 0; i < kPlayerValueCount; ++i)
        record[i] = static_cast<int32_t>(ReadLE32(copy.data() + header + 4 * i));
    return true;
}

// [SECTION] Hi-score file

std::vector<uint8_t> WriteHiScoreFile(const HiScoreTables& tables, bool scramble, uint32_t seed) {
    // The header is reserved as zeros and filled in after the loop, because file size and entry
    // count are known only then.
    std::vector<uint8_t> out(kHiScoreHeaderSize, 0);
    uint32_t count = 0;
    for (const auto& [outer, inners] : tables) {
        for (const auto& [inner, table] : inners) {
            const HiScoreEntry& first = table.entries[0];
            // Lookups create all-zero tables for keys that have no scores. Skipping them keeps
            // such tables out of the file; the next lookup makes them again.
            if (first.score == 0 && first.item == 0) continue;
            // Kept as an offset and combined with out.data() at each write, since the resize may
            // move the buffer. Two tables written give 28 + 2 * 140 = 308 bytes.
            const size_t at = out.size();
            out.resize(at + kHiScoreFileEntrySize);
            WriteLE32(out.data() + at, static_cast<uint32_t>(outer));
            WriteLE32(out.data() + at + 4, static_cast<uint32_t>(inner));
            for (int32_t i = 0; i < kHiScoreEntries; ++i) {
                const HiScoreEntry& e = table.entries[i];
                const int32_t words[3] = {e.race, e.score, e.item};
                WriteWords(out.data() + at + 8 + 12 * i, words, 3);
            }
            ++count;
        }
    }
    std::memcpy(out.data(), kHiScoreCode, 4);
    WriteLE32(out.data() + 4, static_cast<uint32_t>(out.size()));
    WriteLE32(out.data() + 16, kHiScoreVersion);
    WriteLE32(out.data() + 20, kHiScoreHeaderSize);
    WriteLE32(out.data() + 24, count);
    // Falls back to a plain file when the scramble fails. The second call passes false, so it
    // cannot come back here.
    if (scramble && !ScrambleTail(out, 0, seed)) return WriteHiScoreFile(tables, false, 0);
    return out;
}

// All checks come before the first table is stored, which is why a refusal leaves the map empty
// and not half filled.
bool ReadHiScoreFile(std::span<const uint8_t> file, HiScoreTables* tables, std::string* error) {
    tables->clear();
    if (file.size() < kHiScoreHeaderSize) return Refuse(error, kCantReadHiScore);
    if (std::memcmp(file.data(), kHiScoreCode, 4) != 0) return Refuse(error, kUnknownFourCC);
    // Catches files that were cut short or have bytes added, before anything is descrambled.
    if (ReadLE32(file.data() + 4) != file.size()) return Refuse(error, "Error! Wrong file size.");
    std::vector<uint8_t> copy(file.begin(), file.end());
    if (!DescrambleTail(copy)) return Refuse(error, kCantDecode);
    const uint32_t version = ReadLE32(copy.data() + 16);
    if (version == 0) return true;  // a file of no entries
    if (version != kHiScoreVersion) return Refuse(error, kUnknownVersion);
    const uint32_t header = ReadLE32(copy.data() + 20);
    const uint32_t count = ReadLE32(copy.data() + 24);
    if (header < kHiScoreHeaderSize || header > copy.size())
        return Refuse(error, "Error! Wrong header size.");
    // Dividing the space that is left avoids multiplying an unchecked count, which could overflow.
    // With 300 bytes behind the header, 300 / 140 allows 2 entries, and the spare 20 bytes are
    // tolerated.
    if (count > (copy.size() - header) / kHiScoreFileEntrySize)
        return Refuse(error, "Error! Wrong entry count.");
    for (uint32_t n = 0; n < count; ++n) {
        const uint8_t* at = copy.data() + header + static_cast<size_t>(n) * kHiScoreFileEntrySize;
        // A key pair that occurs twice in the file lands in the same table, and the later entry
        // replaces the earlier one.
        HiScoreTable& table =
            (*tables)[static_cast<int32_t>(ReadLE32(at))][static_cast<int32_t>(ReadLE32(at + 4))];
        for (int32_t i = 0; i < kHiScoreEntries; ++i) {
            const uint8_t* e = at + 8 + 12 * i;
            table.entries[i] = {static_cast<int32_t>(ReadLE32(e)),
                                static_cast<int32_t>(ReadLE32(e + 4)),
                                static_cast<int32_t>(ReadLE32(e + 8))};
        }
        // All 11 entries are sorted, so the spare one can move up into the ranking.
        // InsertHighScore depends on this order when it compares with the tenth entry and searches
        // from the top.
        std::stable_sort(
            std::begin(table.entries), std::end(table.entries),
            [](const HiScoreEntry& a, const HiScoreEntry& b) { return a.score > b.score; });
    }
    return true;
}

std::string HiScoreFilePath() {
    char path[kPathMax];
    CreateFileNameForWrite(path, kPathMax, PathKind::Save, kHiScoreSlot);
    return path;
}

// [SECTION] Player data of the manager

bool PlayerDataManager::Initialize(PlayerData* target, bool inherit) {
    // Passing the manager's own record by address counts the same as passing null. Only that
    // record has an initialized mark, so for another target inherit has no effect and the values
    // are loaded anew.
    const bool own = !target || target == &data_;
    PlayerData& d = own ? data_ : *target;
    if (inherit && own && initialized_) {
        d.Apply(false);
        return true;
    }
    std::string note;
    const DifficultyRecord* record = DifficultyFor(&note);
    if (record) {
        // Loads all values, so points, the continue counter and scores of an earlier run are
        // replaced too.
        d.Load(record->values, true);
    } else {
        int32_t fallback[kPlayerValueCount] = {};
        fallback[kPlayerLife] = 1;
        fallback[kPlayerMaxLife] = 5;
        d.Load(fallback, true);
    }
    d.Apply(false);
    if (own) initialized_ = true;
    if (!note.empty()) LogPrintf("Player data initialized. (%s) %s", "all clean", note.c_str());
    return record != nullptr;
}

// Example: a continue at stage 3 with the counter at 1 makes the counter 2, clears the scores of
// stages 3 to 15, then sets stage 3 and the total to 2. Stages 0 to 2 keep their scores but are
// not added to the total.
bool PlayerDataManager::Continue(int32_t stage, PlayerData* target, bool reset) {
    PlayerData& d = target ? *target : data_;
    const int32_t index = std::max(stage, 0);
    std::string note;
    const DifficultyRecord* record = DifficultyFor(&note);
    if (record) {
        d.Load(record->values, false);
    } else {
        d.maxLife = 5;
        d.life = 1;
        d.bombs = 0;
    }
    // The counter is capped one below the limit before the addition, so 99999999 stays 99999999
    // and the sum cannot overflow.
    d.continues = reset ? 0 : std::min(d.continues, kPlayerCounterLimit - 1) + 1;
    // Overrides the attack level that Load has just taken from the difficulty record, so this must
    // stay behind the load.
    d.attackLevel = 0;
    d.points = 0;
    if (index < kStageScoreCount) {
        std::fill(d.stageScores + index, d.stageScores + kStageScoreCount, 0);
        d.stageScores[index] = d.continues;
    }
    d.scoreTotal = d.continues;
    d.Apply(false);
    if (!note.empty()) LogPrintf("Player data continued. %s", note.c_str());
    return record != nullptr;
}

bool PlayerDataManager::Reapply(PlayerData* target) {
    PlayerData& d = target ? *target : data_;
    std::string note;
    const DifficultyRecord* record = DifficultyFor(&note);
    if (record) {
        // Values only go up: with 3 in the record, a life of 2 becomes 3 and a life of 4 stays 4.
        // Attack level, points and scores are carried into the battle unchanged, apart from the
        // limits of Apply.
        d.life = std::max(d.life, record->values[kPlayerLife]);
        d.bombs = std::max(d.bombs, record->values[kPlayerBombs]);
    } else if (d.life < 1) {
        d.life = 1;
    }
    d.Apply(false);
    return record != nullptr;
}

bool PlayerDataManager::SavePlayerData(std::vector<uint8_t>& payload, bool scramble) {
    if (!initialized_) {
        LogPrintf("Player data saved. %s", "Warning! not initialize.");
        return false;
    }
    int32_t record[kPlayerValueCount];
    data_.Save(record);
    const uint32_t seed = scramble ? static_cast<uint32_t>(RandomBelow(kScrambleSeedLimit)) : 0;
    // A failed scramble has already taken its bytes back, so the plain block takes the same place.
    // The save therefore goes through either way.
    if (!AppendPlayerDataBlock(payload, record, scramble, seed))
        AppendPlayerDataBlock(payload, record, false, 0);
    return true;
}

std::optional<size_t> PlayerDataManager::LoadPlayerData(std::span<const uint8_t> block) {
    // Sets the initialized mark as well, so SavePlayerData works after a load whether or not the
    // block was accepted.
    Initialize(nullptr, false);
    int32_t record[kPlayerValueCount];
    std::string error;
    if (!ReadPlayerDataBlock(block, record, &error)) {
        LogPrintf("Player data loaded. %s", error.c_str());
        Initialize(nullptr, false);
        return std::nullopt;
    }
    data_.Load(record, true);
    // Stored values are not trusted to be in range: here life is also held between 0 and maxLife,
    // unlike at a new run.
    data_.Apply(true);
    return block.size();
}

// [SECTION] Hi-scores of the manager

void PlayerDataManager::ClearTables() {
    tables_.clear();
    // The cached pointer leads into a map node that has just been destroyed, so the two must be
    // reset together.
    cached_ = nullptr;
}

PlayerDataManager& PlayerDataManager::EnsureHighScores() {
    // Each way out of LoadHighScores leaves loaded_ set, even when the defaults had to be used, so
    // a file that cannot be read is not tried again at every query.
    if (!loaded_) LoadHighScores();
    return *this;
}

// The reference stays valid until the tables are cleared or loaded again. The lookup adds a
// missing table, so even a query can grow the map.
HiScoreTable& PlayerDataManager::GetHighScoreTable(int32_t outer, int32_t inner) {
    EnsureHighScores();
    if (cached_ && cached_outer_ == outer && cached_inner_ == inner) return *cached_;
    cached_ = &tables_[outer][inner];  // map nodes stay put while others are added
    cached_outer_ = outer;
    cached_inner_ = inner;
    return *cached_;
}

const HiScoreEntry& PlayerDataManager::GetTenthEntry(int32_t outer, int32_t inner) {
    return GetHighScoreTable(outer, inner).entries[kHiScoreRanks - 1];
}

int32_t PlayerDataManager::InsertHighScore(const HiScoreEntry& entry, int32_t outer, int32_t inner,
                                           bool save) {
    // Unused ranks have score 0, so a score of 0 would tie with them and be listed. Stages that
    // were not played are dropped here.
    if (entry.score <= 0) return -1;
    HiScoreTable& table = GetHighScoreTable(outer, inner);
    HiScoreEntry* ranks = table.entries;
    // A tie with the tenth entry still gets in and pushes that entry out.
    if (entry.score < ranks[kHiScoreRanks - 1].score) return -1;
    // A new score goes ahead of equal older ones.
    HiScoreEntry* at = std::find_if(ranks, ranks + kHiScoreRanks,
                                    [&](const HiScoreEntry& e) { return e.score <= entry.score; });
    if (at == ranks + kHiScoreRanks) return -1;
    // Moves the entries from the new rank down by one; the tenth goes into the spare slot and what
    // was there is lost. It has to run from the back because the ranges overlap. With 90, 50, 40 a
    // new 50 takes rank 1 and the older 50 moves to rank 2.
    std::copy_backward(at, ranks + kHiScoreRanks, ranks + kHiScoreEntries);
    *at = entry;
    if (save && !SaveHighScores(true)) return -1;
    return static_cast<int32_t>(at - ranks);
}

int32_t PlayerDataManager::RecordRunScores(const HiScoreEntry& entry, int32_t difficulty,
                                           const PlayerData& data) {
    HiScoreEntry e = entry;
    e.score = data.scoreTotal;
    // Inserts without saving, so that up to 17 insertions cost a single file write at the end.
    const int32_t total = InsertHighScore(e, difficulty, kHiScoreTotalKey, false);
    bool any = total >= 0;
    for (int32_t stage = 0; stage < kStageScoreCount; ++stage) {
        e.score = data.stageScores[stage];
        if (InsertHighScore(e, difficulty, stage, false) >= 0) any = true;
    }
    // The save also happens when only a stage score ranked; the result is then still -1, because
    // it speaks for the total alone.
    if (any && !SaveHighScores(true)) return -1;
    return total;
}

void PlayerDataManager::SetDefaultTables() {
    ClearTables();
    // Must be set before the insertions below: they go through EnsureHighScores, which would
    // otherwise start LoadHighScores and come back here. It also holds when the score table fails
    // to load, leaving the ranking empty.
    loaded_ = true;
    BtScoreTable& scores = GetBtScoreTable();
    if (!scores.Load()) return;
    for (uint32_t i = 0; i < scores.count(); ++i) {
        const ScoreRecord* r = scores.At(i);
        // Records may come in any order, as each is ranked on insertion. Of two equal scores for
        // one difficulty, the later record ends up ahead.
        InsertHighScore({0, r->score, 0}, r->difficulty, kHiScoreTotalKey, false);
    }
}

bool PlayerDataManager::InitHighScores() {
    SetDefaultTables();
    return SaveHighScores(true);
}

bool PlayerDataManager::KeepAside(std::span<const uint8_t> bytes) {
    const std::string aside = HiScoreFilePath() + ".broken";
    // SaveWholeFile reports success with a nonzero value, here as in SaveHighScores.
    if (SaveWholeFile(aside.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) {
        LogPrintf("HiScore loaded. The damaged file is kept as %s; the defaults are used.",
                  aside.c_str());
        return true;
    }
    LogPrintf(
        "HiScore loaded. The damaged file could not be kept aside; it is not written "
        "over in this run.");
    return false;
}

bool PlayerDataManager::LoadHighScores() {
    cached_ = nullptr;
    const std::string path = HiScoreFilePath();
    if (!FileExists(path.c_str())) {
        LogPrintf("HiScore loaded. %s", kCantLoadHiScore);
        InitHighScores();  // nothing to lose: there is no file yet
        return false;
    }
    LocalBuffer file;
    file.data = LoadWholeFile(path.c_str(), &file.size);
    if (!file.data) {
        // The file is there but could not be read: it may be whole, so it is left alone.
        LogPrintf("HiScore loaded. %s", kCantLoadHiScore);
        // Nothing in the manager clears this mark except ResetForTests, so saves keep failing for
        // the rest of the run while new scores still rank in memory.
        write_blocked_ = true;
        SetDefaultTables();
        return false;
    }
    // An empty file holds no scores that could be lost, so it is replaced by the defaults at once
    // and counts as read.
    if (file.size == 0) {
        InitHighScores();
        return true;
    }
    const std::span<const uint8_t> bytes(file.data, file.size);
    // Parsed into a local map, so the manager's tables are replaced only by a file that was
    // accepted as a whole.
    HiScoreTables read;
    std::string error;
    if (!ReadHiScoreFile(bytes, &read, &error)) {
        LogPrintf("HiScore loaded. %s", error.c_str());
        // Once the copy exists, saving stays open: the defaults remain in memory until the next
        // save replaces the damaged file.
        if (!KeepAside(bytes)) write_blocked_ = true;
        SetDefaultTables();
        return false;
    }
    ClearTables();
    tables_ = std::move(read);
    loaded_ = true;
    return true;
}

// Writes tables_ as they stand and does not load first, so the tables must be loaded before the
// call. Insertions ensure that through GetHighScoreTable, and SetDefaultTables by setting loaded_
// itself.
bool PlayerDataManager::SaveHighScores(bool scramble) {
    if (!write_blocked_) {
        const uint32_t seed = scramble ? static_cast<uint32_t>(RandomBelow(kScrambleSeedLimit)) : 0;
        const std::vector<uint8_t> file = WriteHiScoreFile(tables_, scramble, seed);
        const std::string path = HiScoreFilePath();
        // Keeps the part up to and including the last backslash and creates that folder, so the
        // first save works before it exists. Without a backslash, npos + 1 is 0 and the folder is
        // empty.
        platform::CreateDirectories(path.substr(0, path.find_last_of('\\') + 1));
        if (SaveWholeFile(path.c_str(), file.data(), static_cast<uint32_t>(file.size())) != 0)
            return true;
    }
    LogPrintf("HiScore saved. %s", kCantSaveHiScore);
    return false;
}

void PlayerDataManager::ResetForTests() {
    *this = PlayerDataManager();
}

PlayerDataManager& GetPlayerDataManager() {
    // Made on the first call and shared by all later ones, so its tables and player values last
    // from battle to battle.
    static PlayerDataManager manager;
    return manager;
}
