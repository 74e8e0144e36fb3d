// The settings store that stands in for the registry of the current user: one text file
// shared by vorn and gripmap, $XDG_CONFIG_HOME/Quillmoor/vorn/settings (else ~/.config/...).
// Keys are full key paths ("Software\Quillmoor\vorn\main"); key and value names compare
// without regard to ASCII case, as in the registry.
//
// File layout (text, one record a line, LF):
//   VORNREG 1
//   key <escaped key path>
//   value <escaped name> <type number> <escaped bytes>
//   end
// "Escaped" keeps printable ASCII except '%' and space and writes every other byte as %XX.
// A file that does not parse whole (torn, garbled, no "end") reads as holding no values.
// Reads and writes keep the parsed file until it changes (a stat tells); a write syncs the
// folder after its rename and first removes temporary files that writers killed mid-write
// left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Registry value types, with the numbers stored files and callers use.
enum RegistryType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
};

struct RegistryValue {
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
};

enum class StoreState { Ok, Missing, Garbled, IoError };

// The folder of the settings file (native path).
std::string SettingsDirectory();

// Reads one value. `state` tells whether the file was readable; a garbled file gives
// StoreState::Garbled and no value.
std::optional<RegistryValue> RegistryRead(std::string_view key, std::string_view name,
                                          StoreState* state);
bool RegistryKeyExists(std::string_view key, StoreState* state);

// Creates the key (and its parents) and writes the value: a locked read-modify-write that
// replaces the file atomically. A garbled file is kept beside as "settings.broken".
bool RegistryWrite(std::string_view key, std::string_view name, uint32_t type, const void* data,
                   size_t size, StoreState* state);

// Creates the key and its parents without a value.
bool RegistryCreateKey(std::string_view key, StoreState* state);

// ---------------------------------------------------------------------------------------
// Tests

// How many times the file was read and parsed in this process.
uint64_t RegistryFileReads();

}  // namespace platform
