// Fuzz target of the scenario texts: the input as a text is prepared ("#n" words), laid out
// line by line with and without a face and with ruby on and off, and used as a script's
// format with a number, a float and a text. Every layout must end, and no line may pass the
// line's capacity by more than one hanging character.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "fuzz/replay_main.h"
#include "shell/adventure/message_layout.h"
#include "shell/adventure/native_commands_format.h"
#include "shell/script/game_variables.h"
#include "shell/script/scr_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    ScriptVariables().words().assign(16, 0);
    ScriptVariables().Store(9, -123456);
    std::string text(reinterpret_cast<const char*>(data), size);
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    const std::string prepared = GetGlobalWord(text.c_str());
    for (int variant = 0; variant < 4; ++variant) {
        MessageLineSetup setup;
        setup.face_shown = variant & 1;
        setup.use_ruby = variant & 2;
        const size_t cap = 2 * (setup.face_shown ? kMessageCharsBesideFace : kMessageCharsPerLine);
        for (const std::string& t : {text, prepared}) {
            MessageCursor cursor;
            size_t lines = 0;
            while (cursor.position < t.size()) {
                const size_t before = cursor.position;
                const MessageLine line = LayoutMessageLine(setup, t, &cursor, false);
                if (cursor.position <= before) std::abort();  // no progress
                if (line.text.size() > cap + 2 + 11) std::abort();
                if (++lines > t.size() + 1) std::abort();
                ++setup.line;
            }
            MessageCursor name;
            LayoutMessageLine(setup, t, &name, true);
        }
        EscapeFontMarkup(text);
    }
    ScrValue number, real, words;
    number.SetInt(kScrInt, 42);
    real.SetFloat(1.5f);
    words.Set(kScrString, kNonePayload, kClassNone);
    words.text = "abc";
    std::vector<ScrValue*> args{&number, &real, &words, &number};
    if (FormatScriptText(text.c_str(), ScrArgs(args.data(), args.size())).size() >=
        kScriptFormatMax)
        std::abort();
    return 0;
}
