// Fuzz target of the script loader and machine: loads the input as a compiled script, asks
// the look-ups about it, and runs it for a bounded number of instructions and frames with a
// host that does nothing. Built with libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program
// that replays the files named on its command line. The corpus is made with the script
// assembler from seeds/*.sa (see README.md there).
#include <unistd.h>

#include <fstream>
#include <string>

#include "foundation/log.h"
#include "fuzz/replay_main.h"
#include "platform/system/fs.h"
#include "shell/script/script_host.h"
#include "shell/script/script_machine.h"

namespace {

constexpr uint64_t kInstructionsPerInput = 20000;
constexpr int kFramesPerInput = 64;

// Reads every argument as the commands would, lets the frame go on or end by the command
// number, and keeps each thread end going when the end was explicit.
class QuietHost : public ScriptHost {
  public:
    bool ShowText(const char*) override { return true; }
    void EnterAdvMode(const char*, const char*) override {}
    bool EndScriptThread(const char*, bool explicit_end) override { return explicit_end; }
    bool CallCommand(uint32_t number, ScrArgs args, double) override {
        uint32_t sum = 0;
        for (ScrValue* v : args) {
            sum += v->AsU32() + v->RawPayload();
            if (const char* text = v->Text()) sum += static_cast<uint32_t>(text[0]);
        }
        if (number == 28 && (sum & 1)) CScript::Instance().set_retry(true);
        if (number == 23 && !args.empty()) JumpToLabel(args[0]->Text());
        return (number & 1) != 0;
    }
    bool RefreshVariableViewer(const char*, int32_t position) override { return position != -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    static QuietHost host;
    SetScriptHost(&host);
    // Jump-files and call-files name siblings of this file, which do not exist.
    static const std::string path = FuzzScratchPath("script-fuzz", ".scr");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string internal = platform::ToInternal(path);
    CScript& machine = CScript::Instance();
    machine.Reset();
    if (machine.Load(internal.c_str(), nullptr)) {
        const ScrModule& module = *machine.top_thread()->module;
        for (const auto& [name, offset] : module.labels) {
            FindLabel(module, name.c_str());
            HasLabel(module, name.c_str());
            LabelAt(module, offset);
        }
        for (uint32_t position = 0; position <= module.code.size() && position < 4096;
             position += 7) {
            CallSiteIndex(module, 2, position);
            CallSiteIndex(module, 20, position);
        }
        machine.SetInstructionBudget(kInstructionsPerInput);
        for (int frame = 0;
             frame < kFramesPerInput && !machine.threads().empty() && machine.instruction_budget();
             ++frame)
            machine.RunScripts(1.0 / 60.0);
    }
    machine.Reset();
    SetScriptHost(nullptr);
    ::unlink(path.c_str());
    return 0;
}
