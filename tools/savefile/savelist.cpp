// savelist [--slot|--flags|--choices] FILE...: prints save files as the game reads them: a
// slot's header, its snapshot (words, stack depth, threads) and saved modes, or the entries
// of the read-text flags and the choice history. Without an option the kind goes by the
// name (save90.dat flags, save91.dat choices, else a slot). A file the game would refuse is
// reported with the reason.
//
// savelist --examples DIR: writes one good and a few damaged files of each kind into DIR
// (the seed corpus of fuzz/saves).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "shell/backlog/read_records.h"
#include "shell/saves/save_file.h"
#include "shell/script/script_snapshot.h"
#include "tools/savefile/save_writer.h"

namespace {

std::string Shown(std::string_view cp936) {
    return platform::Cp936ToUtf8(cp936);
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
    const size_t after = view.total_size;
    if (data.payload.size() >= after + 4) {
        const uint32_t modes = static_cast<uint32_t>(data.payload[after]) |
                               static_cast<uint32_t>(data.payload[after + 1]) << 8 |
                               static_cast<uint32_t>(data.payload[after + 2]) << 16 |
                               static_cast<uint32_t>(data.payload[after + 3]) << 24;
        std::printf("  %u saved modes, %zu bytes after them\n", modes,
                    data.payload.size() - std::min(data.payload.size(), after + 4 + size_t{modes}));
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
            std::printf("    choice %zu:", b);
            for (int32_t v : e.choices[b]) std::printf(" %d", v);
            std::printf("\n");
        }
    }
    return 0;
}

bool Write(const std::string& path, const savefile::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int WriteExamples(const std::string& dir) {
    savefile::Snapshot snapshot;
    snapshot.words = {1, 2, 3, 0, 0, 0, 0, 0, 0, 3, 0, 1, 7};
    snapshot.globals = 12;
    snapshot.stack = {{7, 6, 5, ""}, {7, 10, 0xFFFFFFFF, "ab"}};
    snapshot.threads = {{"script\\start.scr", 40}, {"script\\chapter1.scr", 120}};
    savefile::SaveFile slot{"T", "market", 0, 1, savefile::AdventurePart(snapshot), {}, {}};
    savefile::SaveFile keyed = slot;
    keyed.key = 0x1234567;
    savefile::Bytes cut = savefile::WriteSaveFile(slot);
    cut.resize(cut.size() - 9);
    savefile::Snapshot wild = snapshot;
    wild.size_field = 0xFFFFFF00;
    savefile::SaveFile wild_slot = slot;
    wild_slot.payload = savefile::AdventurePart(wild);
    savefile::Bytes flags = savefile::WriteReadFlags({{"chapter1", {0xFF, 0x02}}, {"start", {}}});
    savefile::Bytes flags_wild = flags;
    savefile::PutU32(flags_wild, 0, 0x7FFFFFFF);
    savefile::Bytes choices = savefile::WriteChoiceHistory({{"chapter1", {{}, {}, {0, 1}}}});
    savefile::Bytes choices_wild = choices;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--examples") == 0) return WriteExamples(argv[2]);
    int first = 1;
    std::string kind;
    if (argc > 1 && (std::strcmp(argv[1], "--slot") == 0 || std::strcmp(argv[1], "--flags") == 0 ||
                     std::strcmp(argv[1], "--choices") == 0)) {
        kind = argv[1] + 2;
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(
            stderr,
            "usage: savelist [--slot|--flags|--choices] FILE... | savelist --examples DIR\n");
        return 2;
    }
    int result = 0;
    for (int i = first; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "savelist: cannot read %s\n", argv[i]);
            result = 1;
            continue;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        std::printf("%s:\n", argv[i]);
        const std::string name(argv[i]);
        const bool flags =
            kind == "flags" || (kind.empty() && name.find("save90") != std::string::npos);
        const bool choices =
            kind == "choices" || (kind.empty() && name.find("save91") != std::string::npos);
        result |= flags ? ListFlags(bytes) : choices ? ListChoices(bytes) : ListSlot(bytes);
    }
    return result;
}
