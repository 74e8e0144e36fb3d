// Fuzz target of the stored bindings: the input is read as "KeyCustom", as a pad's binding
// and as "PadGUID", as the set-up program reads them back from the settings store (at most
// the bytes a value may hold). Every slot read must lie in range, the refused slots must
// keep their defaults, and a binding must read back from its own bytes unchanged. Built with
// libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on
// its command line.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/replay_main.h"
#include "gripmap/bindings.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "bindings_fuzz: %s\n", what);
        std::abort();
    }
}

template <typename Binding, typename Read>
void CheckBinding(std::span<const uint8_t> bytes, const Binding& defaults, int32_t low,
                  int32_t high, Read read) {
    Binding binding = defaults;
    const int refused = read(bytes, &binding);
    Check(refused >= 0 && refused <= kBindingSlotCount, "refused count");
    int kept = 0;
    for (size_t i = 0; i < binding.size(); ++i) {
        Check(binding[i] >= low && binding[i] <= high, "slot in range");
        kept += binding[i] == defaults[i];
    }
    Check(kept >= refused, "refused slots keep their defaults");
    const BindingBytes again = EncodeBinding(binding);
    Binding round = defaults;
    Check(read(std::span<const uint8_t>(again), &round) == 0 && round == binding, "round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::span<const uint8_t> value = bytes.first(std::min<size_t>(size, kBindingValueSize));
    CheckBinding(value, kDefaultKeyboardBinding, kNoKey, kMaxKeyCode, ReadKeyboardBinding);
    CheckBinding(value, kDefaultPadBinding, kNoButton, kMaxButton, ReadPadBinding);
    const auto guid = ReadPadGuid(bytes.first(std::min<size_t>(size, kPadGuidSize)));
    Check(guid.has_value() == (size >= kPadGuidSize), "a GUID of 16 bytes");
    if (guid) Check(IsSameGuid(*guid, *guid), "a GUID is itself");
    return 0;
}
