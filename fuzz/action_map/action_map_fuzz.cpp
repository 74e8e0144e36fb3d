// Fuzz target of the action map's bindings. The input's first byte gives the length (0..39,
// so the sizes around 32 are met) of a "KeyCustom" value taken from the bytes after it; the
// next 32 bytes are bound as a pad's value; the rest is the payload of "BtKeyConfig.dat".
// Every binding the map keeps must name something of its device, a button must hold at most
// one binding of each device, and polling and reading every button must be safe. Built with
// libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on
// its command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "battle/stage/action_map.h"
#include "foundation/log.h"
#include "foundation/registry_settings.h"
#include "fuzz/replay_main.h"
#include "tools/qdb/qdb_writer.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "action_map_fuzz: %s\n", what);
        std::abort();
    }
}

bool Names(const InputBinding& b) {
    switch (b.device) {
        case kInputKeyboard:
            return b.code >= 0 && b.code <= kMaxBindingKey;
        case kInputPad:
            return (b.code >= 0 && b.code <= kMaxBindingButton) || IsPadAxisCode(b.code);
        default:
            return false;
    }
}

void CheckMap(ActionMap& map) {
    for (int32_t button = 0; button <= kVirtualButtonCount + 1; ++button) {
        const std::vector<InputBinding> bound = map.Bindings(button);
        for (const InputBinding& b : bound) Check(Names(b), "a binding names something");
        for (int32_t device : {kInputKeyboard, kInputPad})
            Check(
                std::count_if(bound.begin(), bound.end(),
                              [device](const InputBinding& b) { return b.device == device; }) <= 1,
                "one binding per device");
    }
    map.Poll();
    for (int32_t button = 0; button <= kVirtualButtonCount + 1; ++button) {
        Check(!map.IsOn(button), "nothing is on without an input device");
        map.Reset(button);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    const std::string& tree = FuzzGameTree("action-map-fuzz");
    std::span<const uint8_t> in(data, size);
    const size_t key_size = in.empty() ? 0 : std::min<size_t>(in[0] % 40, in.size() - 1);
    const std::span<const uint8_t> key = in.empty() ? in : in.subspan(1, key_size);
    std::span<const uint8_t> rest = in.subspan(in.empty() ? 0 : 1 + key_size);
    const std::span<const uint8_t> pad = rest.first(std::min<size_t>(rest.size(), 32));
    rest = rest.subspan(pad.size());

    RegWriteValue("custom", "KeyCustom", platform::kRegBinary, key.data(),
                  static_cast<uint32_t>(key.size()));
    QdbFile table;
    table.payload.assign(rest.begin(), rest.end());
    const std::vector<uint8_t> file = WriteQdb(table);
    WriteFuzzFile(tree, "data/BtKeyConfig.dat", file.data(), file.size());

    ActionMap map;
    CheckMap(map);
    Check(map.BindStoredValue(pad, kInputPad, "the pad value") == (pad.size() == 32),
          "only a value of 32 bytes binds");
    CheckMap(map);
    return 0;
}
