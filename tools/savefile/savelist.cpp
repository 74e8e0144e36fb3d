// savelist [--slot|--flags|--choices|--hiscores] FILE...: prints save files as the game reads
// them: a slot's header, its snapshot (words, stack depth, threads), saved modes and player
// data, the entries of the read-text flags and the choice history, or the hi-score tables.
// Without an option the kind goes by the name (save80.dat hi-scores, save90.dat flags,
// save91.dat choices, else a slot). A file the game would refuse is reported with the reason.
//
// savelist --examples DIR: writes one good and a few damaged files of each kind into DIR
// (the seed corpus of fuzz/saves); --battle-examples DIR the same of the player-data block
// and the hi-score file (fuzz/player_data).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "battle/stage/player_data.h"  // the player-data block and hi-score file readers
#include "platform/text/text.h"
#include "shell/backlog/read_records.h"
#include "shell/saves/save_file.h"
#include "shell/script/script_snapshot.h"
#include "tools/savefile/save_writer.h"

namespace {

// The result is a temporary; c_str() on it holds until the printf it is passed to returns.
std::string Shown(std::string_view cp936) {
    return platform::Cp936ToUtf8(cp936);
}

// Returns 0 or 1, which ListSlot passes on as its own result, so a refused block fails the slot
// although its header and snapshot were printed.
int ListPlayerBlock(std::span<const uint8_t> block) {
    int32_t record[kPlayerValueCount];
    std::string error;
    if (!ReadPlayerDataBlock(block, record, &error)) {
        std::printf("  player data refused: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "  player data: life %d of %d, bombs %d, attack level %d, points %d, "
        "continues %d, score %d\n  stage scores:",
        record[0], record[1], record[2], record[3], record[4], record[5], record[6]);
    for (int32_t i = 0; i < kStageScoreCount; ++i)
        std::printf(" %d", record[kPlayerStageScores + i]);
    std::printf("\n");
    return 0;
}

int ListHiScores(const std::vector<uint8_t>& bytes) {
    HiScoreTables tables;
    std::string error;
    // An empty file skips the reader and counts as a list without tables: nothing is printed and
    // the result is 0. ListFlags and ListChoices do the same.
    if (!bytes.empty() && !ReadHiScoreFile(bytes, &tables, &error)) {
        std::printf("  refused: %s\n", error.c_str());
        return 1;
    }
    for (const auto& [difficulty, inners] : tables) {
        for (const auto& [stage, table] : inners) {
            if (stage == kHiScoreTotalKey)
                std::printf("  difficulty %d, totals:\n", difficulty);
            else
                std::printf("  difficulty %d, stage %d:\n", difficulty, stage);
            for (int32_t rank = 0; rank < kHiScoreEntries; ++rank) {
                const HiScoreEntry& e = table.entries[rank];
                // An entry of three zeros is an unused place. It is skipped without renumbering,
                // so a later entry keeps the rank of its position.
                if (e.race == 0 && e.score == 0 && e.item == 0) continue;
                std::printf("    %5s %8d  race %d, chosen %d\n",
                            rank < kHiScoreRanks ? std::to_string(rank + 1).c_str() : "spare",
                            e.score, e.race, e.item);
            }
        }
    }
    return 0;
}

int ListSlot(const std::vector<uint8_t>& bytes) {
    SaveData data;
    std::string why;
    if (!ParseSaveFile(bytes, &data, &why)) {
        std::printf("  refused: %s\n", why.c_str());
        return 1;
    }
    std::printf("  title \"%s\", label \"%s\", key %08x, payload %zu bytes\n",
                Shown(data.header.Title()).c_str(), Shown(data.header.Label()).c_str(),
                data.header.key, data.payload.size());
    // Unscrambles the payload in place, which has to happen before ParseScrm because the later
    // steps read plain bytes. Key 0 means it was stored plainly.
    if (data.header.key != 0) ScramblePayload(data.header.key, data.payload);
    ScrmView view;
    if (!ParseScrm(data.payload, &view, &why)) {
        std::printf("  snapshot refused: %s\n", why.c_str());
        return 1;
    }
    std::printf("  snapshot %u bytes: %u words (%u global), stack %u, %u threads, retry %u\n",
                view.total_size, view.word_count, view.global_count, view.stack_depth,
                view.thread_count, view.retry);
    std::printf("  top thread \"%s\"\n  words:", Shown(view.top_file).c_str());
    for (uint32_t i = 0; i < view.word_count && i < 32; ++i) std::printf(" %d", view.Word(i));
    std::printf(view.word_count > 32 ? " ...\n" : "\n");
    // The snapshot's size leaves out the part that wraps it, so the mode count starts right
    // behind. With fewer than four bytes left, the slot is accepted without modes or player data.
    const size_t after = view.total_size;
    if (data.payload.size() >= after + 4) {
        // The bytes are widened before the shift: as an int, a top byte of 0x80 or more moved up
        // by 24 would reach the sign bit.
        const uint32_t modes = static_cast<uint32_t>(data.payload[after]) |
                               static_cast<uint32_t>(data.payload[after + 1]) << 8 |
                               static_cast<uint32_t>(data.payload[after + 2]) << 16 |
                               static_cast<uint32_t>(data.payload[after + 3]) << 24;
        // The count comes from the file and may exceed the payload. The sum is made in size_t, so
        // with 64 bits it cannot wrap back to a small offset.
        const size_t rest = after + 4 + size_t{modes};
        // The min keeps the unsigned subtraction from wrapping: with 100 bytes and rest at 5000 it
        // prints 0.
        std::printf("  %u saved modes, %zu bytes after them\n", modes,
                    data.payload.size() - std::min(data.payload.size(), rest));
        // Bytes behind the modes are taken as the player block. The test also keeps subspan from
        // starting past the end.
        if (rest < data.payload.size())
            return ListPlayerBlock(std::span<const uint8_t>(data.payload).subspan(rest));
    }
    return 0;
}

int ListFlags(const std::vector<uint8_t>& bytes) {
    std::vector<ReadFlagEntry> entries;
    std::string why;
    if (!bytes.empty() && !ReadFlagTable::Parse(bytes, &entries, &why)) {
        std::printf("  refused: %s\n", why.c_str());
        return 1;
    }
    for (const ReadFlagEntry& e : entries) {
        std::printf("  %s: pages read", Shown(e.name).c_str());
        // Page k is bit k & 7 of byte k >> 3, lowest bit first, so the bytes FF 02 list pages 0 to
        // 7 and 9.
        for (size_t k = 0; k < e.bits.size() * 8; ++k)
            if (e.bits[k >> 3] & (1u << (k & 7))) std::printf(" %zu", k);
        std::printf("\n");
    }
    return 0;
}

int ListChoices(const std::vector<uint8_t>& bytes) {
    std::vector<ChoiceHistoryEntry> entries;
    std::string why;
    if (!bytes.empty() && !ChoiceHistory::Parse(bytes, &entries, &why)) {
        std::printf("  refused: %s\n", why.c_str());
        return 1;
    }
    for (const ChoiceHistoryEntry& e : entries) {
        std::printf("  %s:\n", Shown(e.name).c_str());
        for (size_t b = 0; b < e.choices.size(); ++b) {
            // The position in the list is the ordinal, so a choice with no values still gets its
            // line.
            std::printf("    choice %zu:", b);
            for (int32_t v : e.choices[b]) std::printf(" %d", v);
            std::printf("\n");
        }
    }
    return 0;
}

bool Write(const std::string& path, const savefile::Bytes& bytes) {
    // Binary mode keeps a 0x0A byte from becoming two on Windows. If the open fails, for example
    // because the directory does not exist, the write does nothing and the stream tests false.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int WriteExamples(const std::string& dir) {
    savefile::Snapshot snapshot;
    snapshot.words = {1, 2, 3, 0, 0, 0, 0, 0, 0, 3, 0, 1, 7};
    // Thirteen words with 12 globals leave one local, the 7.
    snapshot.globals = 12;
    snapshot.stack = {{7, 6, 5, ""}, {7, 10, 0xFFFFFFFF, "ab"}};
    snapshot.threads = {{"script\\start.scr", 40}, {"script\\chapter1.scr", 120}};
    // The two empty braces are the size and length overrides, so both fields get their true
    // values.
    savefile::SaveFile slot{"T", "market", 0, 1, savefile::AdventurePart(snapshot), {}, {}};
    savefile::SaveFile keyed = slot;
    keyed.key = 0x1234567;
    savefile::Bytes cut = savefile::WriteSaveFile(slot);
    // Cuts the mode byte, the mode count, the retry byte and three bytes of the last pc, while the
    // header still states the full size and length.
    cut.resize(cut.size() - 9);
    savefile::Snapshot wild = snapshot;
    // Only the number changes; the snapshot's data and the modes behind it are as in the good
    // slot.
    wild.size_field = 0xFFFFFF00;
    savefile::SaveFile wild_slot = slot;
    wild_slot.payload = savefile::AdventurePart(wild);
    savefile::Bytes flags = savefile::WriteReadFlags({{"chapter1", {0xFF, 0x02}}, {"start", {}}});
    savefile::Bytes flags_wild = flags;
    // Offset 0 holds the entry count, so the table claims far more than its two entries.
    savefile::PutU32(flags_wild, 0, 0x7FFFFFFF);
    savefile::Bytes choices = savefile::WriteChoiceHistory({{"chapter1", {{}, {}, {0, 1}}}});
    savefile::Bytes choices_wild = choices;
    // The 4 passes over the entry count and the 9 over "chapter1" with its zero; a name of another
    // length needs another offset.
    savefile::PutU32(choices_wild, 4 + 9, 0x40000000);  // the first entry's ordinal count
    const std::pair<const char*, savefile::Bytes> files[] = {
        {"slot.dat", savefile::WriteSaveFile(slot)},
        {"slot-keyed.dat", savefile::WriteSaveFile(keyed)},
        {"slot-cut.dat", cut},
        {"slot-wild-snapshot.dat", savefile::WriteSaveFile(wild_slot)},
        {"flags.dat", flags},
        {"flags-wild.dat", flags_wild},
        {"choices.dat", choices},
        {"choices-wild.dat", choices_wild},
    };
    for (const auto& [name, bytes] : files) {
        if (!Write(dir + "/" + name, bytes)) {
            std::fprintf(stderr, "savelist: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}

int WriteBattleExamples(const std::string& dir) {
    savefile::PlayerBlock block;
    block.values = {3, 5, 2, 1, 1200, 1, 45000, 9000, 12000, 0, 0, 0,
                    0, 0, 0, 0, 0,    0, 0,     0,    0,     0, 77};
    savefile::PlayerBlock scrambled = block;
    scrambled.scrambled = true;
    scrambled.seed = 0x2468ACE;
    savefile::PlayerBlock wild = block;
    // Past the writer's limit of 4096, so this sets the field and adds no zeros: the block is as
    // long as the good one.
    wild.header_size = 0xFFFFFF00;
    savefile::HiScoreFile scores;
    // The entries include a tie at 50000 and a table with the lower score first; the writer keeps
    // them in this order.
    scores.tables = {{0, -1, {{1, 90000, 2}, {2, 50000, 0}, {1, 50000, 1}}},
                     {0, 3, {{2, 700, 0}, {1, 9000, 3}}},
                     {-1, -1, {{1, 5, 0}}}};
    savefile::HiScoreFile scores_scrambled = scores;
    scores_scrambled.scrambled = true;
    scores_scrambled.seed = 0x7FFFFFFE;
    savefile::HiScoreFile scores_wild = scores;
    // Claims 0x0FFFFFFF tables where three follow.
    scores_wild.count_field = 0x0FFFFFFF;
    savefile::HiScoreFile version0 = scores;
    version0.version = 0;
    const std::pair<const char*, savefile::Bytes> files[] = {
        {"block.dat", savefile::WritePlayerBlock(block)},
        {"block-scrambled.dat", savefile::WritePlayerBlock(scrambled)},
        {"block-wild-header.dat", savefile::WritePlayerBlock(wild)},
        {"hiscores.dat", savefile::WriteHiScoreFile(scores)},
        {"hiscores-scrambled.dat", savefile::WriteHiScoreFile(scores_scrambled)},
        {"hiscores-wild-count.dat", savefile::WriteHiScoreFile(scores_wild)},
        {"hiscores-version0.dat", savefile::WriteHiScoreFile(version0)},
    };
    for (const auto& [name, bytes] : files) {
        if (!Write(dir + "/" + name, bytes)) {
            std::fprintf(stderr, "savelist: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--examples") == 0) return WriteExamples(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--battle-examples") == 0)
        return WriteBattleExamples(argv[2]);
    int first = 1;
    std::string kind;
    if (argc > 1 &&
        (std::strcmp(argv[1], "--slot") == 0 || std::strcmp(argv[1], "--flags") == 0 ||
         std::strcmp(argv[1], "--choices") == 0 || std::strcmp(argv[1], "--hiscores") == 0)) {
        // Skips the two dashes, leaving the word that is compared below.
        kind = argv[1] + 2;
        first = 2;
    }
    // Also catches an option with no file behind it, as first and argc are then both 2.
    if (argc <= first) {
        std::fprintf(stderr,
                     "usage: savelist [--slot|--flags|--choices|--hiscores] FILE... | savelist "
                     "--examples DIR | savelist --battle-examples DIR\n");
        return 2;
    }
    // Becomes 1 at the first failure and stays so, while the remaining files are still listed.
    int result = 0;
    for (int i = first; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "savelist: cannot read %s\n", argv[i]);
            result = 1;
            continue;
        }
        // The extra parentheses make this a variable; without them it would declare a function.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        std::printf("%s:\n", argv[i]);
        const std::string name(argv[i]);
        // The name counts only without an option, and it is searched as a whole, so save90.dat.bak
        // is also read as flags. With --slot all three tests fail, and even save80.dat is listed
        // as a slot.
        const bool flags =
            kind == "flags" || (kind.empty() && name.find("save90") != std::string::npos);
        const bool choices =
            kind == "choices" || (kind.empty() && name.find("save91") != std::string::npos);
        const bool hiscores =
            kind == "hiscores" || (kind.empty() && name.find("save80") != std::string::npos);
        result |= flags      ? ListFlags(bytes)
                  : choices  ? ListChoices(bytes)
                  : hiscores ? ListHiScores(bytes)
                             : ListSlot(bytes);
    }
    return result;
}
