// The script state snapshot "SCRM": the state of the script machine as one block of bytes
// inside a saved game. Little-endian, no padding:
//
//   0       u32 total size of the snapshot in bytes, this field included
//   4       "SCRM"
//   8       N, then N words: the whole variable store (globals first, then the locals of
//           every thread)
//           G: the number of global words
//           V, then V value records, the bottom of the operand stack first:
//              class (u8), kind (u8), payload (u32), the text with its NUL (a single 0 byte
//              for an empty text)
//           T, then T thread records, the top thread last: the module's file name as loaded
//              (internal form, "\" separators) with its NUL, then the pc (u32)
//           retry flag (u8)
//
// A load restores the variables and starts the top thread's file again from its beginning;
// the stack, the pcs and the other threads are stored but not read back. Every count is
// checked against the snapshot's size before anything is read or allocated, and a snapshot
// whose fields do not end exactly at its total size is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kScrmMagic = 0x4D524353;  // "SCRM" read as a little-endian word
// Size, magic, the four counts and the retry byte: nothing smaller can hold the fields.
inline constexpr uint32_t kScrmMinSize = 25;

// A snapshot whose fields were all found inside its bytes.
struct ScrmView {
    uint32_t total_size = 0;
    uint32_t word_count = 0;         // N
    uint32_t global_count = 0;       // G, at most N
    uint32_t stack_depth = 0;        // V
    uint32_t thread_count = 0;       // T
    std::span<const uint8_t> words;  // 4 x N bytes
    std::string_view top_file;       // the last thread's file name; empty when T is 0
    uint8_t retry = 0;

    int32_t Word(uint32_t i) const;
    // Words first .. first + count - 1 (which must lie inside the N words) into `out`.
    void CopyWords(uint32_t first, uint32_t count, int32_t* out) const;
};

// Checks the snapshot at the start of `bytes` (which may go on past it). On a refusal `why`
// says which field is wrong.
bool ParseScrm(std::span<const uint8_t> bytes, ScrmView* out, std::string* why);

// Appends a snapshot of the script machine to `out` and stores the length of the whole
// vector in its first field (the save path hands it an empty vector). False only when the
// snapshot would not fit its 32-bit size field.
bool WriteScrm(std::vector<uint8_t>& out);

// The snapshot's N words; false (and `words` empty) when N is 0 or the snapshot is refused.
bool ReadScrmWords(std::span<const uint8_t> bytes, std::vector<int32_t>* words);

// Restores the machine from a snapshot at the start of `bytes`: the machine is cleared, the
// global words that both sides have are copied, the top thread's script is started again at
// offset 0 from the script folder by its base name, the saved local words go over its own,
// and the retry flag is restored. False (with the machine cleared) when the snapshot is
// refused or its script cannot be started.
bool SetData(std::span<const uint8_t> bytes);
