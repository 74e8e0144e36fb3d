// The read-text flags and the choice history. Sections: files, the read-text flags, the
// choice history, installation.
#include "shell/backlog/read_records.h"

#include <algorithm>
#include <memory>

#include "foundation/byte_io.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/system/fs.h"
#include "platform/text/text.h"
#include "shell/adventure/adv_links.h"
#include "shell/script/script_file.h"  // ScriptBaseName

namespace {

// --- Files --------------------------------------------------------------------------------

// Smallest entry: an empty name's NUL and one count.
constexpr size_t kMinEntry = 5;
// Pages and choices are numbered by their call sites in a script; an ordinal beyond this is
// no page of a real script, and would only make the tables huge.
constexpr int32_t kMaxOrdinal = 1 << 20;

// Gives the block back through the file layer's own call, on every way out of ReadRecordFile.
struct BlockDeleter {
    void operator()(uint8_t* block) const { FreeFileBlock(block); }
};

// Missing and failed are kept apart because a missing file is a valid empty table. A file that
// exists but cannot be read must not count as empty, or the next save would replace records nobody
// has seen.
enum class FileRead { kRead, kMissing, kFailed };

// The file's bytes; an empty file reads as no bytes.
FileRead ReadRecordFile(const char* path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (!path || !*path || !FileExists(path)) return FileRead::kMissing;
    uint32_t size = 0;
    std::unique_ptr<uint8_t, BlockDeleter> block(LoadWholeFile(path, &size));
    if (!block) return FileRead::kFailed;
    bytes->assign(block.get(), block.get() + size);
    return FileRead::kRead;
}

bool WriteRecordFile(const char* path, const std::vector<uint8_t>& bytes) {
    const std::string p(path);
    // The folder is the path up to and including its last backslash: "save\a.dat" gives "save\".
    // Without a backslash npos + 1 wraps to 0 and the folder is empty. The result is not checked
    // here; a folder that is still missing shows up as a failed save.
    platform::CreateDirectories(p.substr(0, p.find_last_of('\\') + 1));
    return SaveWholeFile(path, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
}

// Loads one table: an empty file is the empty table; a damaged one is logged and gives the
// empty table too. False only when the file exists but cannot be read.
template <typename Entry, typename ParseFn>
bool LoadTable(const char* owner, const char* path, std::vector<Entry>* entries, ParseFn parse) {
    std::vector<uint8_t> bytes;
    const FileRead r = ReadRecordFile(path, &bytes);
    // Returns before the clear below, so the caller's entries stay as they were.
    if (r == FileRead::kFailed) return false;
    entries->clear();
    std::string why;
    // Missing and empty files both arrive here with no bytes. The parser would refuse them for
    // lacking a count, so it is not called.
    if (!bytes.empty() && !parse(bytes, entries, &why)) {
        LogPrintf("%s::Load: the file is damaged (%s) and is not used. %s", owner, why.c_str(),
                  path);
        // The parser may have added entries before it met the damage; a partial table is not kept.
        entries->clear();
    }
    return true;
}

// Names match without regard to case. The pointer is valid only until the vector grows, so a
// caller that adds an entry takes its address from back() afterwards.
template <typename Entry>
Entry* FindEntry(std::vector<Entry>& entries, const std::string& name) {
    for (Entry& e : entries)
        if (platform::CompareNoCase(std::string_view(e.name), std::string_view(name)) == 0)
            return &e;
    return nullptr;
}

// Lets a parser store its reason and fail in one return statement. `why` may be null.
bool Refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

// The table count: every entry needs at least kMinEntry bytes, so a count beyond that is
// damage, never an allocation.
bool ReadCount(ByteReader& in, size_t min_size, uint32_t* count, std::string* why,
               const char* what) {
    if (!in.U32(count)) return Refuse(why, std::string("the ") + what + " is missing");
    // Dividing avoids the overflow that multiplying a damaged count could cause. With 20 bytes
    // left and a minimum of 5, a count of 4 passes and 5 is refused.
    if (*count > in.remaining() / min_size)
        return Refuse(why, std::string(what) + " " + std::to_string(*count) + " runs past the end");
    return true;
}

bool EntryPastEnd(std::string* why, uint32_t i) {
    return Refuse(why, "entry " + std::to_string(i) + " runs past the end");
}

// The frame both tables share: the entry count, then per entry its name with NUL and the
// body `read_body(in, i, &entry)` takes (false with `why` set on damage); nothing may follow
// the last entry.
template <typename Entry, typename ReadBody>
bool ParseEntries(std::span<const uint8_t> file, std::vector<Entry>* out, std::string* why,
                  ReadBody read_body) {
    out->clear();
    ByteReader in(file);
    uint32_t count = 0;
    if (!ReadCount(in, kMinEntry, &count, why, "entry count")) return false;
    // ReadCount has already limited the count by the file's size, so this cannot reserve for an
    // absurd number.
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        std::string_view name;
        if (!in.CString(&name)) return EntryPastEnd(why, i);
        // The entry needs its own copy, as the view does not own its characters.
        entry.name = std::string(name);
        // The body reader has set `why` already.
        if (!read_body(in, i, &entry)) return false;
        out->push_back(std::move(entry));
    }
    if (!in.at_end())
        return Refuse(why, std::to_string(in.remaining()) + " bytes after the last entry");
    return true;
}

// Writes the frame that ParseEntries reads. The two must change together, or tables already on
// disk would be taken for damaged.
template <typename Entry, typename WriteBody>
std::vector<uint8_t> SerializeEntries(const std::vector<Entry>& entries, WriteBody write_body) {
    std::vector<uint8_t> out;
    AppendU32(out, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        AppendCString(out, e.name);
        write_body(out, e);
    }
    return out;
}

}  // namespace

// Loads and saves of a table both get their path here, from the same slot number.
std::string RecordSlotPath(int slot) {
    char path[kPathMax];
    CreateFileNameForWrite(path, kPathMax, PathKind::Save, slot);
    return path;
}

// --- The read-text flags ------------------------------------------------------------------

bool ReadFlagTable::Parse(std::span<const uint8_t> file, std::vector<ReadFlagEntry>* out,
                          std::string* why) {
    return ParseEntries(file, out, why, [why](ByteReader& in, uint32_t i, ReadFlagEntry* e) {
        uint32_t n = 0;
        std::span<const uint8_t> bits;
        // Bytes is reached only when the length was read. An entry may have a length of 0 and then
        // holds no read pages.
        if (!in.U32(&n) || !in.Bytes(n, &bits)) return EntryPastEnd(why, i);
        e->bits.assign(bits.begin(), bits.end());
        return true;
    });
}

// A table with one entry named "a" and one byte of flags takes 4 + 2 + 4 + 1 = 11 bytes: entry
// count, name with NUL, length, flags.
std::vector<uint8_t> ReadFlagTable::Serialize(const std::vector<ReadFlagEntry>& entries) {
    return SerializeEntries(entries, [](std::vector<uint8_t>& out, const ReadFlagEntry& e) {
        AppendU32(out, static_cast<uint32_t>(e.bits.size()));
        AppendBytes(out, e.bits.data(), e.bits.size());
    });
}

// Does not set `loaded_`; Mark does that after its own load. Entries loaded by a direct call
// before the first Mark are therefore replaced by those of the slot's file.
bool ReadFlagTable::Load(const char* path) {
    return LoadTable("ReadFlagTable", path, &entries_, Parse);
}

bool ReadFlagTable::Save(const char* path) const {
    return WriteRecordFile(path, Serialize(entries_));
}

// Returns true only when the page was not marked before. Pages are bits, eight to a byte, lowest
// bit first: page 10 is byte 1, mask 4. The result is also kept in `new_bit_` for callers that ask
// later.
bool ReadFlagTable::Mark(const char* file, int32_t page) {
    // Cleared before the checks, so a refused call does not leave the previous page's answer
    // standing.
    new_bit_ = false;
    if (page < 0 || page >= kMaxOrdinal) return false;
    if (!loaded_) {
        entries_.clear();
        // `loaded_` stays false after a failed read: nothing is marked, and the next call tries
        // the file again.
        if (!Load(RecordSlotPath(kReadFlagsSlot).c_str())) return false;
        loaded_ = true;
    }
    const std::string name = ScriptBaseName(file ? file : "");
    if (name.empty()) return false;
    const size_t byte = static_cast<size_t>(page) >> 3;
    ReadFlagEntry* entry = FindEntry(entries_, name);
    if (!entry) {
        entries_.push_back(ReadFlagEntry{name, {}});
        entry = &entries_.back();
    }
    // Grows only as far as this page needs, and the zero fill leaves skipped pages unread. Page 20
    // in a new entry makes three bytes. The vector never shrinks here, so higher pages keep their
    // marks.
    if (entry->bits.size() < byte + 1) entry->bits.resize(byte + 1, 0);
    const uint8_t mask = static_cast<uint8_t>(1u << (page & 7));
    const bool fresh = (entry->bits[byte] & mask) == 0;
    entry->bits[byte] |= mask;
    new_bit_ = fresh;
    // Keeps an earlier unsaved page pending when this one was already marked.
    unsaved_ = unsaved_ || fresh;
    return fresh;
}

void ReadFlagTable::SaveIfChanged() {
    if (!unsaved_) return;
    // A failed write is not retried every frame: the whole table goes out again with the
    // next new page.
    Save(RecordSlotPath(kReadFlagsSlot).c_str());
    unsaved_ = false;
}

// The next Mark reads the file again. Marks made since the last SaveIfChanged are dropped with the
// entries.
void ReadFlagTable::Reset() {
    entries_.clear();
    loaded_ = new_bit_ = unsaved_ = false;
}

// --- The choice history -------------------------------------------------------------------

bool ChoiceHistory::Parse(std::span<const uint8_t> file, std::vector<ChoiceHistoryEntry>* out,
                          std::string* why) {
    return ParseEntries(file, out, why, [why](ByteReader& in, uint32_t, ChoiceHistoryEntry* e) {
        uint32_t lists = 0;
        // The minimum is 4 because even an empty list stores its own value count. This also bounds
        // the resize that follows.
        if (!ReadCount(in, 4, &lists, why, "choice count")) return false;
        e->choices.resize(lists);
        for (std::vector<int32_t>& values : e->choices) {
            uint32_t n = 0;
            if (!ReadCount(in, 4, &n, why, "value count")) return false;
            values.resize(n);
            // ReadCount has shown that n values of 4 bytes each are present, so the single reads
            // are not checked.
            for (int32_t& v : values) in.I32(&v);
        }
        return true;
    });
}

std::vector<uint8_t> ChoiceHistory::Serialize(const std::vector<ChoiceHistoryEntry>& entries) {
    return SerializeEntries(entries, [](std::vector<uint8_t>& out, const ChoiceHistoryEntry& e) {
        AppendU32(out, static_cast<uint32_t>(e.choices.size()));
        for (const std::vector<int32_t>& values : e.choices) {
            AppendU32(out, static_cast<uint32_t>(values.size()));
            // The cast keeps the bits of a negative value: -1 goes out as 0xFFFFFFFF.
            for (int32_t v : values) AppendU32(out, static_cast<uint32_t>(v));
        }
    });
}

bool ChoiceHistory::Load(const char* path) {
    return LoadTable("ChoiceHistory", path, &entries_, Parse);
}

bool ChoiceHistory::Save(const char* path) const {
    return WriteRecordFile(path, Serialize(entries_));
}

// Returns true only when the value was recorded before this call. False covers a value just added,
// one merely tested and a refused call. Two calls for choice 2 and value 5 with `add` set give
// false, then true. With `add` false the history gains nothing, though the first call still loads
// the file.
bool ChoiceHistory::TestAndAdd(const char* file, int32_t choice, int32_t value, bool add) {
    if (choice < 0 || choice >= kMaxOrdinal) return false;
    if (!loaded_) {
        entries_.clear();
        if (!Load(RecordSlotPath(kChoiceHistorySlot).c_str())) return false;
        loaded_ = true;
    }
    const std::string name = ScriptBaseName(file ? file : "");
    if (name.empty()) return false;
    const size_t index = static_cast<size_t>(choice);
    ChoiceHistoryEntry* entry = FindEntry(entries_, name);
    if (entry && index < entry->choices.size()) {
        const std::vector<int32_t>& values = entry->choices[index];
        if (std::find(values.begin(), values.end(), value) != values.end()) return true;
    }
    if (!add) return false;
    if (!entry) {
        entries_.push_back(ChoiceHistoryEntry{name, {}});
        entry = &entries_.back();
    }
    // The choice number is the list's index. Choice 2 in a new entry makes three lists, and the
    // first two stay empty.
    if (entry->choices.size() < index + 1) entry->choices.resize(index + 1);
    entry->choices[index].push_back(value);
    // Only a new value gets this far, so repeated choices cost no write. If the write fails the
    // value stays in memory and goes out with the next new one.
    Save(RecordSlotPath(kChoiceHistorySlot).c_str());
    return false;
}

// Additions are written as they happen, so no unsaved flag needs resetting. The next TestAndAdd
// loads the file again.
void ChoiceHistory::Reset() {
    entries_.clear();
    loaded_ = false;
}

// Built on first use and shared by the installed links, so a mark and the later question whether
// it was new meet in the same table.
ReadFlagTable& GetReadFlagTable() {
    static ReadFlagTable table;
    return table;
}

ChoiceHistory& GetChoiceHistory() {
    static ChoiceHistory history;
    return history;
}

// --- Installation -------------------------------------------------------------------------

void InstallReadRecords() {
    // The links look their table up when called, so installing reads no file; the first mark or
    // choice test does.
    AdvLinks& l = Links();
    l.markRead = [](const char* file, int32_t page) { return GetReadFlagTable().Mark(file, page); };
    l.lastMarkNew = [] { return GetReadFlagTable().new_bit(); };
    l.saveReadFlags = [] { GetReadFlagTable().SaveIfChanged(); };
    l.clearReadNewBit = [] { GetReadFlagTable().ClearNewBit(); };
    l.choiceTestAndAdd = [](const char* file, int32_t choice, int32_t value, bool add) {
        return GetChoiceHistory().TestAndAdd(file, choice, value, add);
    };
}
