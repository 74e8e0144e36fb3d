// Index of this file:
// [SECTION] Store
// [SECTION] Table parsers and loaders
// [SECTION] Flag file
// [SECTION] Flags
// [SECTION] Balloons and page groups
#include "shell/title/title_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/file_image.h"  // the key stream and its addend for the flag file
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/time_random.h"

// ---------------------------------------------------------------------------------------
// [SECTION] Store

namespace {

// The one store behind all functions here. names and flagBytes run in parallel: flagBytes[i] holds
// the bits of names[i], and a loader that changes the names must be followed by LoadFlag to size
// the bytes again. flagData is the ordered list of NUL-terminated records that gets saved; the
// bytes are rebuilt from it on load, so whoever changes a byte must also add a record.
TitleData g_title;

// A loaded file, freed with the object.
class FileBytes {
  public:
    // A null or empty path loads nothing, and loaded() then answers false.
    explicit FileBytes(const char* path) {
        if (path && *path) data_ = LoadWholeFile(path, &size_);
    }
    ~FileBytes() { FreeFileBlock(data_); }
    // A copy would free the same block a second time.
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    bool loaded() const { return data_ != nullptr; }
    // The span points into the block and must not outlive this object. It is empty when nothing
    // was loaded.
    std::span<const uint8_t> bytes() const { return {data_, data_ ? size_ : 0}; }

  private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// Folds only the letters A to Z, whatever the locale; all other bytes pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sign is tested before the cast, since a negative index would turn into a huge size_t.
bool HasFlagByte(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < g_title.flagBytes.size();
}

// Names that begin with "*" are placeholders: never flagged, never shown in the gallery.
bool IsPlaceholder(const char* name) {
    return !name || !*name || *name == '*';
}

// The closing NUL is what FlagRecords splits at, so records are added only through here.
void AppendRecord(const std::string& text) {
    g_title.flagData.insert(g_title.flagData.end(), text.begin(), text.end());
    g_title.flagData.push_back(0);
}

// The NUL-terminated records of flag data (a last one without its NUL ends at the data's end).
std::vector<std::string> FlagRecords(std::span<const uint8_t> data) {
    std::vector<std::string> records;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = start;
        while (end < data.size() && data[end] != 0) ++end;
        // Empty records are skipped: the bytes of "ev01", two NULs and "ev02" give two records,
        // not three.
        if (end > start)
            records.emplace_back(reinterpret_cast<const char*>(data.data() + start), end - start);
        start = end + 1;
    }
    return records;
}

std::string ByteRecord(uint8_t value, const std::string& name) {
    // Room for two digits and the NUL. The digits are always two, so the name starts at the fourth
    // character: value 5 with the name "op" gives "*05op".
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", value);
    return std::string("*") + hex + name;
}

// "*HH<name>": the value and the name; false for any other record.
bool ParseByteRecord(const std::string& record, uint8_t* value, std::string* name) {
    // The star is enough to tell the two kinds of record apart, because SetMeFlag and
    // SetPictureFlag refuse names that begin with one. Three characters are the minimum, so an
    // empty name passes.
    if (record.size() < 3 || record[0] != '*') return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // "*1Fop" gives 1 and 15, so the value is 1 * 16 + 15 = 31 and the name "op". The outputs are
    // written only once both digits are valid.
    const int high = digit(record[1]), low = digit(record[2]);
    if (high < 0 || low < 0) return false;
    *value = static_cast<uint8_t>(high * 16 + low);
    *name = record.substr(3);
    return true;
}

}  // namespace

TitleData& GetTitleData() {
    return g_title;
}

// This also forgets the flag path, so SaveTitleFlags writes nothing until LoadFlag has run again.
void ResetTitleData() {
    g_title = TitleData{};
}

// The position of a piece matters: SetMeFlag uses it as the bit number. "a+b" gives "a" and "b",
// "a+" gives "a" and an empty piece, and a name without a plus gives itself, so the result is
// never empty. Text past the record length is cut off before the split.
std::vector<std::string> SplitTitleName(const std::string& name) {
    const std::string copy = name.substr(0, kTitleTextRecord);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t plus = copy.find('+', start);
        // Without a further plus the count is npos, which makes substr take the rest of the text.
        pieces.push_back(copy.substr(start, plus == std::string::npos ? plus : plus - start));
        if (plus == std::string::npos) return pieces;
        start = plus + 1;
    }
}

// Ignores the case of A to Z, so names from scripts and from the flag file need not match the
// table's spelling.
bool SameTitleName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Table parsers and loaders

bool ParseTextRecords(std::span<const uint8_t> file, std::vector<std::string>* records,
                      std::string* why) {
    // Emptied first and filled only at the very end: after a failure the caller has an empty
    // table, never the records read before the bad one.
    records->clear();
    if (file.size() < kTitleTextRecord) {
        if (why) *why = "shorter than one record";
        return false;
    }
    // The division drops a trailing part shorter than one record without an error.
    const size_t count = file.size() / kTitleTextRecord;
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* field = file.data() + i * kTitleTextRecord;
        // The search stays inside this record, so it cannot run past the end of the file's data.
        // Bytes after the NUL are ignored.
        const void* nul = std::memchr(field, 0, kTitleTextRecord);
        if (!nul) {
            // Checked here: a text would otherwise run on into the next record.
            if (why) *why = "record " + std::to_string(i) + " has no terminating NUL";
            return false;
        }
        out.emplace_back(reinterpret_cast<const char*>(field),
                         static_cast<const uint8_t*>(nul) - field);
    }
    *records = std::move(out);
    return true;
}

bool ParsePageCounts(std::span<const uint8_t> file, std::vector<int32_t>* counts) {
    counts->clear();
    if (file.size() < 4) return false;
    // Only whole groups of four bytes count: a file of 10 bytes gives two counts, and the last two
    // bytes are ignored. The values are signed, so four FF bytes give -1, which StepCurrentPage
    // takes as "do not step".
    for (size_t i = 0; i + 4 <= file.size(); i += 4)
        counts->push_back(static_cast<int32_t>(ReadLE32(file.data() + i)));
    return true;
}

namespace {

bool LoadTextTable(const char* path, bool optional, std::vector<std::string>* table) {
    table->clear();
    FileBytes file(path);
    // optional excuses only a file that cannot be loaded. One that is there but malformed is
    // refused in either case, and the table stays empty.
    if (!file.loaded()) return optional;
    std::string why;
    if (!ParseTextRecords(file.bytes(), table, &why)) {
        LogPrintf("Title: %s is refused: %s.", FileNamePart(path), why.c_str());
        return false;
    }
    return true;
}

bool ArchiveFourHoldsData() {
    const char* path = GetFileName(PathKind::Archive, 4);
    if (!path || !*path) return false;
    uint32_t size = 0;
    // The limit of 5 keeps a large archive from being read whole: a fifth byte is enough to make
    // the test below true.
    uint8_t* head = LoadWholeFile(path, &size, 5);  // only whether there are more than 4
    if (!head) return false;
    FreeFileBlock(head);
    return size > 4;
}

}  // namespace

bool LoadName(const char* path) {
    return LoadTextTable(path, false, &g_title.names);
}

bool LoadBaloon(const char* path) {
    return LoadTextTable(path, true, &g_title.balloons);
}

bool LoadPage(const char* path) {
    // When the file does not load, the old page counts stay as they were, because the parser that
    // clears them is never called.
    FileBytes file(path);
    // A failure keeps the names: the gallery and the part menus need them, not the pages.
    return file.loaded() && ParsePageCounts(file.bytes(), &g_title.pageCounts);
}

// Each failure is logged and the loading goes on, so one missing table does not cost the others.
// The names must come before the flags: LoadFlag sizes the flag bytes by them and gives up when
// there are none.
bool LoadTitleData() {
    g_title.extraArchive = ArchiveFourHoldsData() ? 1 : 0;
    bool ok = true;
    if (!LoadName(GetFileName(PathKind::Data, kTitleNameFile))) {
        LogPrintf("Title: LoadName error.");
        ok = false;
    }
    if (!LoadPage(GetFileName(PathKind::Data, kTitlePageFile))) {
        LogPrintf("Title: LoadPage error.");
        ok = false;
    }
    if (!LoadBaloon(GetFileName(PathKind::Data, kTitleBalloonFile))) {
        LogPrintf("Title: LoadBaloon error.");
        ok = false;
    }
    char flags[kPathMax];
    CreateFileNameForWrite(flags, sizeof flags, PathKind::Save, kTitleFlagSlot);
    // Without a flag file, as before the first save, this fails and the whole result is false, yet
    // the tables stay loaded and the path is remembered for saving.
    if (!LoadFlag(flags)) {
        LogPrintf("Title: LoadFlag error.");
        ok = false;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Flag file

bool DescrambleTitleData(TitleFlagHeader& header, uint32_t size, uint8_t* data) {
    // Data may be null only in mode 0.
    if (header.mode != 0 && !data) return false;
    if (!ApplyScramble({header.mode, header.seed}, size, data, nullptr, kTitleFlagScrambleAddend))
        return false;
    // Marks the data as plain in the caller's header, so that it is not run through the scramble
    // again.
    header.mode = 0;
    return true;
}

// Builds the file from flagData alone: mode and seed, four little-endian bytes each, then the
// records. It scrambles with the same call that RestoreTitleFlags uses to undo it, so both
// directions depend on that operation being its own inverse.
std::vector<uint8_t> BuildTitleFlagFile(uint32_t seed) {
    std::vector<uint8_t> file(kTitleFlagHeader + g_title.flagData.size());
    WriteLE32(file.data(), kTitleFlagMode);
    WriteLE32(file.data() + 4, seed);
    std::copy(g_title.flagData.begin(), g_title.flagData.end(), file.begin() + kTitleFlagHeader);
    // A separate header for the call, which sets its mode to 0; the mode already written into the
    // file stays as it is.
    TitleFlagHeader header{kTitleFlagMode, seed};
    DescrambleTitleData(header, static_cast<uint32_t>(g_title.flagData.size()),
                        file.data() + kTitleFlagHeader);
    return file;
}

bool SaveTitleFlags() {
    // With no records nothing is written, so an existing file is not replaced by an empty one.
    // Each save draws a new seed.
    if (g_title.flagData.empty() || g_title.flagPath.empty()) return false;
    const std::vector<uint8_t> file = BuildTitleFlagFile(RandomUInt32());
    return SaveWholeFile(g_title.flagPath.c_str(), file.data(), static_cast<uint32_t>(file.size()));
}

// Rebuilds flagBytes and flagData together by replaying the records in order. Records whose name
// is no longer in the table are not added again and so drop out at the next save.
bool RestoreTitleFlags(std::span<const uint8_t> file) {
    g_title.flagData.clear();
    if (g_title.names.empty()) {
        g_title.flagBytes.clear();
        return false;
    }
    g_title.flagBytes.assign(g_title.names.size(), 0);
    // Up to 9 bytes: a header and at most one byte of data, nothing to restore.
    if (file.size() < kTitleFlagHeader + 2) return true;
    TitleFlagHeader header{ReadLE32(file.data()), ReadLE32(file.data() + 4)};
    std::vector<uint8_t> data(file.begin() + kTitleFlagHeader, file.end());
    if (!DescrambleTitleData(header, static_cast<uint32_t>(data.size()), data.data())) return false;
    // The order counts, since a byte record replaces the whole byte while a plain one adds a bit.
    // For a table name "op", "*02op" followed by "op" ends at 3, but "op" followed by "*02op" ends
    // at 2.
    for (const std::string& record : FlagRecords(data)) {
        uint8_t value = 0;
        std::string name;
        if (ParseByteRecord(record, &value, &name)) {
            for (size_t i = 0; i < g_title.names.size(); ++i) {
                if (!SameTitleName(g_title.names[i], name)) continue;
                g_title.flagBytes[i] = value;
                AppendRecord(record);
                break;
            }
        } else {
            // No saving here: a write in the middle of the loop would store only the records
            // replayed so far.
            SetMeFlag(record.c_str(), false);
        }
    }
    return true;
}

bool LoadFlag(const char* path) {
    // Remembered before any check, so that a later flag can create the file even when it does not
    // exist yet.
    g_title.flagPath = path ? path : "";
    g_title.flagData.clear();
    if (g_title.names.empty()) {
        g_title.flagBytes.clear();
        return false;
    }
    g_title.flagBytes.assign(g_title.names.size(), 0);
    if (!path || !*path || !FileExists(path)) return false;
    FileBytes file(path);
    if (!file.loaded()) return false;
    if (!RestoreTitleFlags(file.bytes())) return false;
    // Writes the rebuilt records back. A file too short to hold a record is left untouched.
    if (file.bytes().size() >= kTitleFlagHeader + 2) SaveTitleFlags();
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Flags

bool SetMeFlag(const char* script, bool save) {
    // True means that the script belongs to some name, even if its bit was already set; false
    // means that nothing matched. Only the first match is flagged.
    if (g_title.names.empty() || IsPlaceholder(script)) return false;
    const std::string wanted = script;
    for (size_t i = 0; i < g_title.names.size() && i < g_title.flagBytes.size(); ++i) {
        const std::vector<std::string> pieces = SplitTitleName(g_title.names[i]);
        for (size_t k = 0; k < pieces.size(); ++k) {
            // The pieces past kTitleMaxParts have no bit. The break leaves only this name, and the
            // search goes on with the next one.
            if (k == kTitleMaxParts) {
                LogPrintf("Title: SetMeFlag error: item(\"%s\") fname(\"%s\")",
                          g_title.names[i].c_str(), script);
                break;
            }
            if (!SameTitleName(pieces[k], wanted)) continue;
            // The third piece, for example, has k = 2 and gets bit 4.
            const uint8_t bit = static_cast<uint8_t>(1u << k);
            // Leaving here keeps a script that runs often from adding a record and writing the
            // file each time.
            if (g_title.flagBytes[i] & bit) return true;
            g_title.flagBytes[i] |= bit;
            AppendRecord(wanted);
            if (save) SaveTitleFlags();
            return true;
        }
    }
    return false;
}

bool SetPictureFlag(const char* picture, bool save) {
    if (g_title.names.empty() || g_title.flagBytes.empty() || IsPlaceholder(picture)) return false;
    const std::string wanted = picture;
    for (size_t i = 0; i < g_title.names.size() && i < g_title.flagBytes.size(); ++i) {
        // A picture is compared with the whole name, not with its pieces, and uses only bit 0.
        if (!SameTitleName(g_title.names[i], wanted)) continue;
        if (g_title.flagBytes[i] & 1) return true;
        g_title.flagBytes[i] |= 1;
        AppendRecord(wanted);
        if (save) SaveTitleFlags();
        return true;
    }
    return false;
}

uint8_t GetFlagByte(int32_t index) {
    return HasFlagByte(index) ? g_title.flagBytes[static_cast<size_t>(index)] : 0;
}

// Replaces the byte, so it can also clear bits, which the two functions above cannot. The result
// is false only for an index outside the table; a failed save does not change it.
bool SetFlagByte(int32_t index, uint8_t value) {
    if (!HasFlagByte(index)) return false;
    const std::string& name = g_title.names[static_cast<size_t>(index)];
    g_title.flagBytes[static_cast<size_t>(index)] = value;
    // The new byte replaces every earlier byte record of the name.
    std::vector<std::string> records = FlagRecords(g_title.flagData);
    // The records were copied out just before, so the data can be cleared and filled again without
    // the old byte records.
    g_title.flagData.clear();
    for (const std::string& record : records) {
        uint8_t old = 0;
        std::string of;
        if (ParseByteRecord(record, &old, &of) && SameTitleName(of, name)) continue;
        AppendRecord(record);
    }
    // It has to be last. The plain records of the name are kept, and a reload must overwrite their
    // bits: "a", "b" and "*00a+b" replay for the name "a+b" as 1, 3 and 0.
    AppendRecord(ByteRecord(value, name));
    SaveTitleFlags();
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Balloons and page groups

std::string GetBalloonText(int32_t index) {
    // The answer outside the table is the placeholder mark, so a missing balloon file gives "*"
    // for every index.
    if (index < 0 || static_cast<size_t>(index) >= g_title.balloons.size()) return "*";
    return g_title.balloons[static_cast<size_t>(index)];
}

namespace {

// The slot of the selected group in a per-group table, grown with 0; null without a group.
int32_t* GroupSlot(std::vector<int32_t>& table) {
    const int32_t g = g_title.pageCursor;
    // A group number comes from the script: a negative one selects nothing, a huge one is
    // not grown into.
    if (g < 0 || g > 0xFFFF) return nullptr;
    // Group 3 in a table of one entry grows it to four, the new ones 0. Growing may move the
    // table, so the returned pointer holds only until the next growth.
    if (table.size() <= static_cast<size_t>(g)) table.resize(static_cast<size_t>(g) + 1, 0);
    return &table[static_cast<size_t>(g)];
}

}  // namespace

void SelectPageGroup(int32_t group) {
    // Any number is accepted here; GroupSlot and CurrentPage check it when it is used.
    g_title.pageCursor = group;
}

void SetPageCount(int32_t count) {
    if (int32_t* slot = GroupSlot(g_title.pageCounts)) *slot = count;
}

void SetCurrentPage(int32_t page) {
    if (int32_t* slot = GroupSlot(g_title.currentPages)) *slot = page;
}

void StepCurrentPage(int32_t delta) {
    int32_t* count = GroupSlot(g_title.pageCounts);
    // A count of -1 locks the group's page. A group beyond the table gets a count of 0 from
    // GroupSlot and is not locked.
    if (!count || *count == -1) return;
    const int32_t m = *count;
    // Summed in 64 bits so that a large delta cannot overflow. Pages run from 1 to the count and
    // wrap to the opposite end, not by the remainder: with 5 pages, 5 + 1 gives 1, 1 - 1 gives 5,
    // and 2 + 7 also gives 1. A group without a current page starts from -1, so a first step of +1
    // makes 0 and lands on the last page.
    int64_t v = int64_t{CurrentPage()} + delta;
    if (v <= 0)
        v = m;
    else if (v > m)
        v = 1;
    *GroupSlot(g_title.currentPages) = static_cast<int32_t>(v);
}

int32_t SelectedPageGroup() {
    return g_title.pageCursor;
}

// Only reads: unlike GroupSlot it does not grow the table, and it answers -1 for a group that has
// no entry yet.
int32_t CurrentPage() {
    const int32_t g = g_title.pageCursor;
    if (g < 0 || static_cast<size_t>(g) >= g_title.currentPages.size()) return -1;
    return g_title.currentPages[static_cast<size_t>(g)];
}
