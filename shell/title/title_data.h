// TitleData: the program-wide store of the title screen's tables and of what the player has
// already seen. The tables come from the data folder: "tiName.dat" (gallery picture names
// and scenario names of "+"-joined script parts, 64-byte records), "tiPage.dat" (the page
// counts of the page groups, 32-bit words) and the optional "tiBaloon.dat" (balloon help
// texts, 64-byte records). The title flags, one byte a name, remember which gallery pictures
// were shown (bit 0) and which parts of a scenario were played (bit k for part k); they are
// kept in save slot 99 as the list of names in the order they were flagged, scrambled.
//
// Flag file (slot 99), little-endian: u32 mode (2 when written), u32 seed, then the flag data
// scrambled with the file images' key stream and kTitleFlagScrambleAddend
// (foundation/file_image.h): NUL-terminated records, each a name that was flagged, or a
// record "*HH<name>" (HH two hex digits) that sets the whole flag byte of that name, written
// by SetFlagByte. A name never begins with "*", so a reader that knows only names ignores
// those records. The file is written only when the flag data is not empty.
//
// Every parser takes a byte span and checks before it reads; a table it refuses is logged
// and the title runs without it. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr char kTitleNameFile[] = "tiName.dat";
inline constexpr char kTitlePageFile[] = "tiPage.dat";
inline constexpr char kTitleBalloonFile[] = "tiBaloon.dat";
inline constexpr int kTitleFlagSlot = 99;
inline constexpr size_t kTitleTextRecord = 64;
// The scenario parts a name may join with "+": one flag bit each.
inline constexpr int kTitleMaxParts = 8;
inline constexpr uint32_t kTitleFlagMode = 2;
inline constexpr size_t kTitleFlagHeader = 8;

struct TitleData {
    std::string flagPath;               // the flag file, kept for writing
    std::vector<uint8_t> flagData;      // NUL-terminated records in the order they were set
    std::vector<uint8_t> flagBytes;     // one a name
    std::vector<std::string> names;     // "tiName.dat"
    std::vector<std::string> balloons;  // "tiBaloon.dat"
    int32_t pageCursor = -1;            // the selected page group
    std::vector<int32_t> currentPages;  // grown on demand with 0
    std::vector<int32_t> pageCounts;    // "tiPage.dat", grown on demand with 0
    int32_t currentNameIndex = -1;      // set by the part menu
    uint8_t extraArchive = 0;           // archive 4 exists and holds more than 4 bytes
};

TitleData& GetTitleData();
// Back to the state of a new run (tests).
void ResetTitleData();

// At start-up: the extra-archive flag, then LoadName, LoadPage, LoadBaloon and LoadFlag of
// their files; each failure logs "Title: LoadName error." and its kin. True only when all
// four succeeded.
bool LoadTitleData();

// The loaders of one file each; false (and the table left empty) on failure.
// LoadName: at least one whole 64-byte record, each with its NUL; trailing bytes ignored.
bool LoadName(const char* path);
// LoadBaloon: as LoadName, but a missing file is success (no balloon texts).
bool LoadBaloon(const char* path);
// LoadPage: at least one 32-bit page count. A failure leaves the names alone.
bool LoadPage(const char* path);
// LoadFlag: keeps the path, clears every flag (one zero byte a name) and restores them from
// the file, which it then writes again with a new seed. False without names, for a missing
// file and for one that cannot be descrambled; a file of up to 9 bytes restores nothing.
bool LoadFlag(const char* path);

// The same on bytes (tests and fuzzing); the file loaders log what they refuse.
bool ParseTextRecords(std::span<const uint8_t> file, std::vector<std::string>* records,
                      std::string* why);
bool ParsePageCounts(std::span<const uint8_t> file, std::vector<int32_t>* counts);
// Restores the flags from the bytes of a flag file (as LoadFlag, without the file).
bool RestoreTitleFlags(std::span<const uint8_t> file);

// The running-XOR scrambler of the flag data: modes 0 (plain), 1 and 2; the same call
// scrambles and descrambles. On success the header's mode becomes 0.
struct TitleFlagHeader {
    uint32_t mode = 0;
    uint32_t seed = 0;
};
bool DescrambleTitleData(TitleFlagHeader& header, uint32_t size, uint8_t* data);

// System command 0 sub 7: flags the part of every scenario name that names this script
// (case ignored). True when a part matched (already flagged or flagged now); the flags are
// written when `save` is set and a bit was new.
bool SetMeFlag(const char* script, bool save);
// Native command 3: bit 0 of the first name equal to the picture name (case ignored).
bool SetPictureFlag(const char* picture, bool save);
uint8_t GetFlagByte(int32_t index);
// Sets the whole byte and writes the flags (recorded as a "*HH<name>" record, so the value
// outlives the run); false for an index without a flag byte.
bool SetFlagByte(int32_t index, uint8_t value);
// Writes the flag file with a new seed; false when the flag data is empty or the write fails.
bool SaveTitleFlags();
// The flag file's bytes for the flag data as it stands, scrambled with `seed`.
std::vector<uint8_t> BuildTitleFlagFile(uint32_t seed);

// "*" when there are no balloon texts or the index is out of range.
std::string GetBalloonText(int32_t index);

// Page groups (title sub-command 15).
void SelectPageGroup(int32_t group);
void SetPageCount(int32_t count);
void SetCurrentPage(int32_t page);
// Steps the selected group's current page with wrap-around: at or below 0 gives the last
// page, beyond the last the first; nothing without a group or with a page count of -1.
void StepCurrentPage(int32_t delta);
int32_t SelectedPageGroup();
// The selected group's current page, -1 when none is selected.
int32_t CurrentPage();

// The "+"-separated pieces of a name, cut to 64 bytes as the flag scan reads it.
std::vector<std::string> SplitTitleName(const std::string& name);
// ASCII letters compared without case, other bytes as they are.
bool SameTitleName(const std::string& a, const std::string& b);
