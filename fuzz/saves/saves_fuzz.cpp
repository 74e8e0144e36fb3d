// Fuzz target of the save readers: the input is read as a slot file (header, descrambled
// payload, the adventure part's snapshot and modes), as a bare snapshot restored into the
// script machine, and as the read-text flags and the choice history. Built with libFuzzer
// (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on its command
// line. The corpus is written by `build/tools/savelist --examples corpus`.
#include <span>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "fuzz/replay_main.h"
#include "shell/adventure/adv_save_data.h"
#include "shell/backlog/read_records.h"
#include "shell/saves/save_file.h"
#include "shell/script/script_machine.h"
#include "shell/script/script_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    const std::span<const uint8_t> bytes(data, size);
    std::string why;

    SaveData save;
    if (ParseSaveFile(bytes, &save, &why)) {
        if (save.header.key != 0) ScramblePayload(save.header.key, save.payload);
        (void)CheckAdvData(save.payload, &why);
        std::vector<int32_t> words;
        ReadScrmWords(save.payload, &words);
    }
    ScrmView view;
    if (ParseScrm(bytes, &view, &why)) {
        for (uint32_t i = 0; i < view.word_count; ++i) (void)view.Word(i);
    }
    // The restore itself: it clears the machine and looks for the saved script, which is not
    // there.
    CScript::Instance().Reset();
    SetData(bytes);
    CScript::Instance().Reset();

    std::vector<ReadFlagEntry> flags;
    ReadFlagTable::Parse(bytes, &flags, &why);
    std::vector<ChoiceHistoryEntry> choices;
    ChoiceHistory::Parse(bytes, &choices, &why);
    return 0;
}
