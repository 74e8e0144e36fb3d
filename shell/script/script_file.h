// Compiled scenario scripts ("SCR " files), the code modules loaded from them and the threads
// that run in a module.
//
// File layout, little-endian; "size" fields count bytes:
//   0        "SCR "
//   4        reserved, not read
//   8        D, then D bytes of global data: initial values of GameVariables 0, 1, ...
//   12+D     F, then F bytes of local data: initial values of the file's local variables
//   16+D+F   C, then C bytes of code
//   20+D+F+C J, then J bytes of jump table: u32 code offsets
//   24+...   L, then L bytes of labels: NUL-terminated name, u32 code offset, repeated
// A global, local or jump-table section of 3 bytes or less counts as empty. Every size is
// checked against the file: a section, label or instruction that runs past its end makes
// the file refused, so nothing is ever read past the loaded bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
inline constexpr uint32_t kScrFileMinSize = 28;
inline constexpr uint32_t kScrMagic = 0x20524353;  // "SCR " read as a little-endian word

// Where the sections of a file lie, each one checked to end inside the file.
struct ScrFileLayout {
    uint32_t magic = 0;
    uint32_t reserved = 0;
    std::span<const uint8_t> global, local, code, table, labels;
    uint32_t message_base = 0;  // file offset of the code-size field
    size_t end = 0;             // offset just past the label section
    std::vector<std::pair<std::string, uint32_t>> label_entries;  // in file order
};

// Splits a file into its sections; false when it is shorter than the fixed fields or a
// section or label entry runs past its end, with what is wrong in `reason` when given. The
// magic is not checked.
bool ParseScrFile(std::span<const uint8_t> file, ScrFileLayout* out, std::string* reason = nullptr);

// One loaded file, shared by every thread that runs it (found by file name without regard
// to case) and freed with the last of them.
struct ScrModule {
    // File offset of the code-size field; diagnostics print code offsets plus this base.
    uint32_t message_base = 0;
    std::string file_name;  // as loaded; identifies the module
    std::vector<int32_t> local_data;
    std::vector<uint8_t> code;
    std::vector<uint32_t> jump_table;
    // Ordered by bytes, case-sensitive; of equal names the file's first entry stays.
    std::map<std::string, uint32_t> labels;
    // For each native-command number, the ascending offsets of the command-number operands
    // of the instructions that call it.
    std::map<uint32_t, std::vector<uint32_t>> call_sites;
    // 1 at each offset where an instruction begins (size of the code).
    std::vector<uint8_t> instruction_start;

    // True for the offsets the machine may run from: an instruction's first byte, or at or
    // past the end of the code (which ends the thread).
    bool IsRunnablePosition(uint32_t offset) const {
        return offset >= code.size() ||
               (offset < instruction_start.size() && instruction_start[offset]);
    }
};

// One running script.
struct ScrThread {
    uint32_t pc = kNoPosition;  // code offset of the next instruction; all ones: none
    std::shared_ptr<ScrModule> module;
    uint32_t local_base = kNoPosition;  // GameVariables index of the first local word
    uint64_t serial = 0;                // tells a thread from a later one at the same address
};

// Walks the code, checks every instruction and builds the call sites and the instruction
// starts. Logs the first fault and returns false when the code is ill-formed.
bool CreateFuncPos(ScrModule& module);

// Code offset of a label; 0 for a null or empty name; -1 when there is none. Names compare
// without regard to ASCII case, a double-byte character counting as one; the first match in
// map order wins. A hit notifies the variable viewer.
int32_t FindLabel(const ScrModule& module, const char* name);
// Whether a label of that name exists (same comparison, no notification).
bool HasLabel(const ScrModule& module, const char* name);
// The label with the greatest offset at or before the position (the later in map order on
// equal offsets); null when there is none.
const char* LabelAt(const ScrModule& module, uint32_t position);
// Index of the last call site of the command at or before the position; -1 when there is
// none.
int32_t CallSiteIndex(const ScrModule& module, uint32_t command, uint32_t position);

// The base name of a script path (the name the read-text flags, the choice history and a
// saved game know a script by): the part after the last "\" or "/" (double-byte
// characters stepped over whole), without its extension. Empty when nothing usable is left
// ("", ".", "..", or a name holding ":"), so a save can only name a script of the script
// folder.
std::string ScriptBaseName(std::string_view path);
