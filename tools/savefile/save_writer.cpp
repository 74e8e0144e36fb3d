/*
 * Builds each save format by appending little-endian fields to a byte vector that is then
 * returned. A total that covers bytes still to come is first written as 0 and patched once the end
 * is known. An optional override replaces the number in its field and nothing else, so the data
 * behind it stays complete. Scrambling keeps the length, so sizes hold either way.
 */
#include "tools/savefile/save_writer.h"

#include <algorithm>

#include "foundation/file_image.h"

namespace savefile {

namespace {

void U8(Bytes& out, uint8_t v) {
    out.push_back(v);
}

void U32(Bytes& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Text(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A fixed-size text field: the text cut to size - 1 bytes and padded with zeros.
void Field(Bytes& out, const std::string& text, size_t size) {
    // At least one zero ends the field: a 70-byte title in 64 bytes keeps 63. The size must not be
    // 0, since size - 1 would wrap.
    const size_t n = std::min(text.size(), size - 1);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), size - n, 0);
}

}  // namespace

uint32_t NextKey(uint32_t key) {
    // The OR keeps the bits that are already set, and key 0 gives 0 again.
    const uint32_t mixed = (key << kSaveKeyShift) * kSaveKeyMultiplier;
    return mixed | key;
}

void Scramble(uint32_t key, Bytes& payload) {
    // The keys depend on the start key and not on the data, which is why a second run restores the
    // bytes. Of 10 bytes the last 2 stay as they are.
    for (size_t at = 0; at + 4 <= payload.size(); at += 4) {
        key = NextKey(key);
        PutU32(payload, at, GetU32(payload, at) ^ key);
    }
}

void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
    // Overwrites in place, so the four bytes at offset must already exist.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const Bytes& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[offset + i];
    return v;
}

Bytes WriteSnapshot(const Snapshot& s) {
    Bytes out;
    U32(out, 0);
    U32(out, s.magic.value_or(0x4D524353));  // "SCRM"
    U32(out, static_cast<uint32_t>(s.words.size()));
    for (int32_t w : s.words) U32(out, static_cast<uint32_t>(w));
    U32(out, s.globals);
    U32(out, static_cast<uint32_t>(s.stack.size()));
    for (const StackValue& v : s.stack) {
        U8(out, v.cls);
        U8(out, v.kind);
        U32(out, v.payload);
        Text(out, v.text);
    }
    U32(out, static_cast<uint32_t>(s.threads.size()));
    for (const Thread& t : s.threads) {
        Text(out, t.file);
        U32(out, t.pc);
    }
    U8(out, s.retry);
    // The size counts its own field too; an empty snapshot has 25 bytes.
    PutU32(out, 0, s.size_field.value_or(static_cast<uint32_t>(out.size())));
    return out;
}

Bytes AdventurePart(const Snapshot& snapshot, const std::vector<uint8_t>& modes) {
    Bytes out = WriteSnapshot(snapshot);
    // The snapshot's size was set before these bytes are added, so it leaves them out and a reader
    // can use it to find the count.
    U32(out, static_cast<uint32_t>(modes.size()));
    out.insert(out.end(), modes.begin(), modes.end());
    return out;
}

Bytes WriteSaveFile(const SaveFile& f) {
    Bytes payload = f.payload;
    if (f.key != 0) Scramble(f.key, payload);
    Bytes out;
    // 112 is the header: 4 + 4 + 64 + 32 + 4 + 4.
    U32(out, f.size_field.value_or(static_cast<uint32_t>(112 + payload.size())));
    U32(out, f.version);
    Field(out, f.title, 64);
    Field(out, f.label, 32);
    U32(out, f.key);
    U32(out, f.length_field.value_or(static_cast<uint32_t>(payload.size())));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void ScrambleBattleData(uint32_t seed, Bytes& bytes) {
    uint32_t key = seed;
    for (size_t at = 16, word = 0; at + 4 <= bytes.size(); at += 4, ++word) {
        // The key is inverted before the first word and again every 256 words, next at offset
        // 1040. The first 16 bytes stay plain, as the size and the seed are kept there.
        if (word % 256 == 0) key = ~key;
        key += kScrambleAddend;
        PutU32(bytes, at, GetU32(bytes, at) ^ key);
    }
}

namespace {

// Code, size, descriptor, version and header size: the head both battle files share.
Bytes BattleHead(const std::string& code, uint32_t version, uint32_t header_size) {
    Bytes out(code.begin(), code.end());
    // A code of another length is cut or filled to 4 bytes, because the later patches go to the
    // fixed offsets 4, 8 and 12.
    out.resize(4, 0);
    U32(out, 0);
    U32(out, 0);
    U32(out, 0);
    U32(out, version);
    U32(out, header_size);
    return out;
}

// Zeros up to a larger header size; a wild one (past kMaxPadding) is the field alone.
void PadToHeader(Bytes& out, uint32_t header_size) {
    constexpr uint32_t kMaxPadding = 4096;
    if (header_size <= kMaxPadding) out.resize(std::max<size_t>(out.size(), header_size), 0);
}

// Must run last, since the size counts the whole output. The patched fields lie below offset 16,
// where the scramble does not reach.
void FinishBattleData(Bytes& out, std::optional<uint32_t> size_field, bool scrambled,
                      uint32_t seed) {
    PutU32(out, 4, size_field.value_or(static_cast<uint32_t>(out.size())));
    if (!scrambled) return;
    ScrambleBattleData(seed, out);
    PutU32(out, 8, 2);
    PutU32(out, 12, seed);
}

}  // namespace

Bytes WritePlayerBlock(const PlayerBlock& b) {
    Bytes out = BattleHead(b.code, b.version, b.header_size);
    PadToHeader(out, b.header_size);
    for (size_t i = 0; i < 23; ++i)
        U32(out, static_cast<uint32_t>(i < b.values.size() ? b.values[i] : 0));
    FinishBattleData(out, b.size_field, b.scrambled, b.seed);
    return out;
}

Bytes WriteHiScoreFile(const HiScoreFile& f) {
    Bytes out = BattleHead(f.code, f.version, f.header_size);
    // The count belongs to the header, 24 + 4 = 28 bytes, so it goes in before the padding.
    U32(out, f.count_field.value_or(static_cast<uint32_t>(f.tables.size())));
    PadToHeader(out, f.header_size);
    for (const HiScoreTable& t : f.tables) {
        U32(out, static_cast<uint32_t>(t.difficulty));
        U32(out, static_cast<uint32_t>(t.stage));
        // Every table takes 8 + 11 * 12 = 140 bytes: missing entries become zeros and surplus ones
        // are dropped.
        for (size_t i = 0; i < 11; ++i)
            for (size_t k = 0; k < 3; ++k)
                U32(out, static_cast<uint32_t>(i < t.entries.size() && k < t.entries[i].size()
                                                   ? t.entries[i][k]
                                                   : 0));
    }
    FinishBattleData(out, f.size_field, f.scrambled, f.seed);
    return out;
}

Bytes WriteReadFlags(const std::vector<ReadFlags>& entries) {
    Bytes out;
    U32(out, static_cast<uint32_t>(entries.size()));
    for (const ReadFlags& e : entries) {
        Text(out, e.name);
        U32(out, static_cast<uint32_t>(e.bits.size()));
        out.insert(out.end(), e.bits.begin(), e.bits.end());
    }
    return out;
}

Bytes WriteChoiceHistory(const std::vector<Choices>& entries) {
    Bytes out;
    U32(out, static_cast<uint32_t>(entries.size()));
    for (const Choices& e : entries) {
        Text(out, e.name);
        U32(out, static_cast<uint32_t>(e.values.size()));
        for (const std::vector<int32_t>& list : e.values) {
            // An empty list still writes its count of 0, so later choices keep their ordinal.
            U32(out, static_cast<uint32_t>(list.size()));
            for (int32_t v : list) U32(out, static_cast<uint32_t>(v));
        }
    }
    return out;
}

}  // namespace savefile
