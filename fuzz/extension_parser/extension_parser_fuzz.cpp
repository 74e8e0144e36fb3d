// Fuzz target of the description-text tokenizer: every token of the input is taken, some
// pushed back, and errors are reported at tokens and at the end. Built with libFuzzer
// (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on its command
// line.
#include <cstdint>
#include <cstring>

#include "foundation/extension_parser.h"
#include "foundation/log.h"
#include "fuzz/replay_main.h"

namespace {

class WalkingParser : public ExtensionParser {
  public:
    explicit WalkingParser(const char* delimiters)
        : ExtensionParser("FuzzExtend"), delimiters_(delimiters) {}
    ~WalkingParser() override = default;
    const char* Delimiters() const override { return delimiters_; }
    bool Parse(const char* token) override {
        size_t count = 0;
        for (; token; token = NextToken(), ++count) {
            if (std::strlen(token) > 1 << 20) __builtin_trap();
            if (count % 7 == 3) {
                UngetToken();
                if (NextToken() != token) __builtin_trap();
            }
            if (IsNumberStart(token) || IsKeyword(token)) Error("token %zu: %s", count, token);
        }
        return Error("%zu tokens", count);
    }

  private:
    const char* delimiters_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    for (const char* delimiters : {", \t\r\n", "|\\"}) {
        WalkingParser parser(delimiters);
        parser.ParseText(reinterpret_cast<const char*>(data), size);
    }
    return 0;
}
