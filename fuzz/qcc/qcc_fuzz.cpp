// Fuzz target of the command-script file: the input is checked as a script, then every
// function is looked up by name and every command's arguments are built, bound against a
// few variables and read as numbers and texts. Built with libFuzzer (-DVORN_FUZZ=ON, clang)
// or as a plain program that replays the files named on its command line.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/qcc.h"
#include "fuzz/replay_main.h"
#include "platform/system/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    static const std::string path = FuzzScratchPath("qcc-fuzz", ".dat");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    QCC script(new FileImage(platform::ToInternal(path).c_str(), false));
    if (script.load()) {
        std::vector<std::string> names;
        const QccImageView& view = script.view();
        for (uint32_t f = 0; f < view.functionCount() && names.size() < 64; ++f)
            names.push_back(view.Text(view.Function(f).nameOffset));
        names.push_back("no such function");
        size_t commands = 0;
        for (const std::string& name : names) {
            QccFunction function = script.FindFunction(name.c_str());
            function.AddVariable("x", -1)->value = 5;
            function.AddVariable("arg1", 0)->value = "text";
            for (uint32_t i = 0; i < function.commandCount() && commands < 4096; ++i, ++commands) {
                QccArgumentList* list =
                    function.GetArguments(static_cast<int32_t>(i), i % 3 == 0, true);
                if (!list) __builtin_trap();  // every command of a checked file has its list
                for (int32_t k = -1; k <= list->count(); ++k) {
                    list->GetInt(k, 0);
                    list->GetFloat(k, 0);
                    list->GetStdString(k, nullptr);
                }
            }
            QccFunction copy(function);
            copy.GetArguments(0, true, true);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
