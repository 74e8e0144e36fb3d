// tonegen OUT.wav [options]: writes a generated 16-bit PCM tone.
//   --shape sine|square|saw|noise   --hz F or --hz F1:F2 (a sweep)   --ms N
//   --rate R   --channels 1|2   --amp 0..1   --fade MS   --seed N
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/sound/wave_writer.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tonegen OUT.wav [--shape sine|square|saw|noise] [--hz F[:F2]] [--ms N]\n"
                 "               [--rate R] [--channels 1|2] [--amp A] [--fade MS] [--seed N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    ToneSpec spec;
    // argv[1] is the output name, so the options start at 2. They come in pairs of name and value,
    // and what is not given keeps its default from ToneSpec.
    for (int i = 2; i < argc; ++i) {
        std::string opt = argv[i];
        // Each option takes a value, so a missing one can be caught here, before the name is
        // looked at.
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        if (opt == "--shape") {
            std::string s = value;
            if (s == "sine")
                spec.shape = ToneShape::Sine;
            else if (s == "square")
                spec.shape = ToneShape::Square;
            else if (s == "saw")
                spec.shape = ToneShape::Saw;
            else if (s == "noise")
                spec.shape = ToneShape::Noise;
            else
                return Usage();
        } else if (opt == "--hz") {
            char* end = nullptr;
            // strtod stops at the first character it cannot use: "440:880" sets both ends to 440,
            // stops at ':' and then sets end_hz to 880. A plain "440" leaves both equal, a steady
            // tone.
            spec.start_hz = spec.end_hz = std::strtod(value, &end);
            if (end && *end == ':') spec.end_hz = std::strtod(end + 1, nullptr);
        } else if (opt == "--ms") {
            spec.ms = std::strtod(value, nullptr);
        } else if (opt == "--rate") {
            spec.rate = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        } else if (opt == "--channels") {
            spec.channels = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
        } else if (opt == "--amp") {
            spec.amplitude = std::strtod(value, nullptr);
        } else if (opt == "--fade") {
            spec.fade_ms = std::strtod(value, nullptr);
        } else if (opt == "--seed") {
            spec.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        } else {
            return Usage();
        }
    }
    // Written as !(ms > 0) so that a NaN is refused too, as is text that strtod reads as 0. The
    // upper limits bound the file: 600000 ms at 200000 Hz in stereo is 480000000 sample bytes,
    // which fits the 32-bit chunk sizes.
    if (spec.rate < 100 || spec.rate > 200000 || (spec.channels != 1 && spec.channels != 2) ||
        !(spec.ms > 0) || spec.ms > 600000)
        return Usage();
    // The 16 given here must agree with SampleBytes, which writes two bytes for each sample.
    const std::string wave = BuildWave(platform::MakePcmFormat(spec.channels, spec.rate, 16),
                                       SampleBytes(MakeTone(spec)));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(wave.data(), static_cast<std::streamsize>(wave.size()));
    if (!out.good()) {
        std::fprintf(stderr, "tonegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
