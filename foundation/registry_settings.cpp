/*
 * Reads and writes single values in the platform's settings store, below a fixed base key with an
 * optional subkey. The general read and write build the key path, call the store, log a damaged
 * settings file once and turn the outcome into 1 or 0. The 32-bit variants are thin wrappers over
 * them.
 */
#include "foundation/registry_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/log.h"

namespace {

// A null or empty subkey gives the base key itself; "video" gives the base key followed by
// "\video".
std::string KeyPath(const char* subkey) {
    char path[512];
    std::snprintf(path, sizeof path, "Software\\%s\\%s", kMakerName, kShortName);
    std::string key(path);
    if (subkey && subkey[0]) key += std::string("\\") + subkey;
    return key;
}

// A garbled settings file reads as empty; say so once per run, not on every read.
void ReportState(platform::StoreState state) {
    static bool reported = false;
    if (state == platform::StoreState::Garbled && !reported) {
        reported = true;
        LogPrintf("Settings: the settings file %s/settings is damaged and was ignored.",
                  platform::SettingsDirectory().c_str());
    }
}

}  // namespace

int RegReadValue(const char* subkey, const char* name, void* destination, uint32_t capacity,
                 uint32_t* size) {
    if (size) *size = 0;
    platform::StoreState state;
    auto value = platform::RegistryRead(KeyPath(subkey), name ? name : "", &state);
    ReportState(state);
    // A value that does not fit is refused whole, never cut. An empty value needs no destination,
    // so it succeeds with size 0 even when destination is null.
    if (!value || value->data.size() > capacity || (!destination && !value->data.empty())) return 0;
    if (!value->data.empty()) std::memcpy(destination, value->data.data(), value->data.size());
    if (size) *size = static_cast<uint32_t>(value->data.size());
    return 1;
}

uint32_t RegReadDword(const char* subkey, const char* name) {
    // Starts at 0 so that a stored value shorter than 4 bytes leaves the remaining bytes 0.
    uint32_t value = 0;
    return RegReadValue(subkey, name, &value, sizeof value, nullptr) ? value : 0;
}

int RegWriteValue(const char* subkey, const char* name, uint32_t type, const void* data,
                  uint32_t size) {
    // A size given by the caller is passed on as it is. Otherwise the type decides, and text must
    // carry its terminator, as the scans below have no other limit.
    if (size == 0 && data) {
        const char* text = static_cast<const char*>(data);
        switch (type) {
            case platform::kRegSz:
                size = static_cast<uint32_t>(std::strlen(text) + 1);
                break;
            case platform::kRegDword:
                size = 4;
                break;
            case platform::kRegMultiSz: {
                // Stops at the first two zero bytes in a row: "a\0b\0\0" stops at n = 3, and size
                // 5 takes in both.
                size_t n = 0;
                while (text[n] || text[n + 1]) ++n;
                size = static_cast<uint32_t>(n + 2);
                break;
            }
            default:
                break;
        }
    }
    platform::StoreState state;
    bool ok = platform::RegistryWrite(KeyPath(subkey), name ? name : "", type, data, size, &state);
    ReportState(state);
    return ok ? 1 : 0;
}

int RegWriteDword(const char* subkey, const char* name, uint32_t value) {
    return RegWriteValue(subkey, name, platform::kRegDword, &value, sizeof value);
}
