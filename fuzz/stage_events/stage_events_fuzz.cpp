// Fuzz target of the stage event files: the battle's reader with its completion, and the
// text form of our tools, whose listing must build the same bytes again. Built with
// libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on
// its command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "battle/flow/stage_events.h"
#include "battle/stage/battle_records.h"
#include "foundation/log.h"
#include "fuzz/replay_main.h"
#include "tools/ved/ved_source.h"

namespace {

const RaceRecord* AnyRace(int32_t id) {
    static RaceRecord boss = [] {
        RaceRecord r;
        r.flags = kRaceBoss;
        return r;
    }();
    static RaceRecord plain;
    return id % 3 == 0 ? &boss : id % 3 == 1 ? &plain : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    StageData stage;
    std::string reason;
    ReadStageEvents(data, size, stage, &reason, AnyRace);
    IsPlainFileName(stage.fieldName);

    const std::vector<uint8_t> bytes(data, data + size);
    const std::string listing = ListVed(ReadVed(bytes));
    VedFile again;
    std::string errors;
    if (!ParseVedSource(listing, "listing", &again, &errors) || WriteVed(again) != bytes) {
        std::fprintf(stderr, "the listing does not build the same file:\n%s%s", listing.c_str(),
                     errors.c_str());
        std::abort();
    }
    return 0;
}
