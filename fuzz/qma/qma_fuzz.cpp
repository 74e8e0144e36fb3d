// Fuzz target of the one reader of sprite-animation files (every level, QMA and QMX), with
// what the program does with a file it accepts: every label script compiled and its "@CLOTH"
// directives read. An accepted file must also list in the text form, and when the text form
// takes the listing, build into a file the reader accepts again. Built with libFuzzer
// (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on its command
// line.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "fuzz/replay_main.h"
#include "sprite/qma/qma_file.h"
#include "sprite/script/anime_script.h"
#include "tools/qma/qma_listing.h"
#include "tools/qma/qma_source.h"
#include "tools/qma/qma_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    QmaFile file;
    std::string error;
    if (!ReadQmaFile({data, size}, &file, &error)) return 0;
    for (const QmaLabel& label : file.labels) {
        AnimeScript script;
        script.text = label.script;
        for (const AnimeStep& step : CompileAnimeScript(script, "fuzz"))
            if (step.end < step.start) __builtin_trap();
        ParseAnimeDirectives(script);
    }
    QmaFile built;
    std::string errors;
    if (!ParseQmaSource(ListQma(file), "listing", &built, &errors)) return 0;
    std::vector<uint8_t> bytes;
    if (!WriteQma(built, &bytes, &error)) return 0;
    QmaFile again;
    if (!ReadQmaFile(bytes, &again, &error)) __builtin_trap();
    return 0;
}
