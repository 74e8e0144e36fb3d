// Fuzz target of the number scanners: the input (up to its first zero byte) is scanned as
// integer and float text, strict and not, from an allocation that ends at its terminator;
// the results must agree with each other, and every float text the game writes must scan
// back as float text. Built with libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program
// that replays the files named on its command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/numeric_utils.h"
#include "fuzz/replay_main.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "number_text_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), data, length);
    text[length] = '\0';
    const char* begin = text.get();

    for (bool strict : {false, true}) {
        bool negative = false;
        int radix = 0;
        const char* digit = ScanInteger(begin, strict, &negative, &radix);
        bool error = false;
        ParseInteger(begin, strict, &error);
        Check(error == (digit == nullptr), "integer error flag");
        if (digit) {
            Check(digit >= begin && digit < begin + length, "integer digit inside the text");
            Check(radix == 2 || radix == 10 || radix == 16, "radix");
        }

        int special = -1;
        digit = ScanFloat(begin, strict, &negative, &special);
        const double value = ParseFloat(begin, strict, &error);
        Check(error == (digit == nullptr), "float error flag");
        if (digit) {
            Check(digit >= begin && digit < begin + length, "float digit inside the text");
            Check(special >= 0 && special <= kSpecialNumberCount, "special index");
            Check(IsFloatText(FormatGeneral(value).c_str(), true), "written text scans back");
        }
    }
    // Strict texts are texts.
    if (IsIntegerText(begin, true)) Check(IsIntegerText(begin, false), "strict integer");
    if (IsFloatText(begin, true)) Check(IsFloatText(begin, false), "strict float");
    return 0;
}
