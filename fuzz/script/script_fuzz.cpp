// Fuzz target of the script loader and machine through the program's own entry points: the
// input is loaded as the global script (LoadGlobal) and then started as a scenario script
// (StartScript) with the real adventure host, so that texts reach the message window and
// native commands see their fuzzed arguments; frames of the adventure update then run it
// with a reader who presses Enter now and then and holds Ctrl for a while, and the menus
// see the same keys. The scene has no pictures and no device, the parts that others build
// answer as not available, and the settings and saves go to a scratch game tree. The
// look-ups are asked about the loaded module as well. Built with libFuzzer (-DVORN_FUZZ=ON,
// clang) or as a plain program that replays the files named on its command line. The corpus
// is made with the script assembler from seeds/*.sa (see README.md there).
#include <cstring>
#include <string>

#include "foundation/di_application.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "fuzz/replay_main.h"
#include "platform/input/input_keys.h"
#include "shell/adventure/adv_mode.h"
#include "shell/adventure/adv_scene.h"
#include "shell/input/adv_input.h"
#include "shell/menu/menu_window.h"
#include "shell/script/script_host.h"
#include "shell/script/script_machine.h"

namespace {

constexpr uint64_t kInstructionsPerInput = 20000;
constexpr int kFramesPerInput = 240;
constexpr double kFrameStep = 1.0 / 60.0;

// The keys of one frame: Enter pressed every fifth frame, Down every seventh, Ctrl held
// from frame 100 to 160.
void PressKeys(DIApplication& di, int frame) {
    std::memcpy(di.previousKeys, di.keys, sizeof di.keys);
    std::memset(di.keys, 0, sizeof di.keys);
    if (frame % 5 == 4) di.keys[platform::kKeyReturn] = 0x80;
    if (frame % 7 == 6) di.keys[platform::kKeyDown] = 0x80;
    if (frame >= 100 && frame < 160) di.keys[platform::kKeyLControl] = 0x80;
}

void AskTheLookUps(const ScrModule& module) {
    for (const auto& [name, offset] : module.labels) {
        FindLabel(module, name.c_str());
        HasLabel(module, name.c_str());
        LabelAt(module, offset);
    }
    for (uint32_t position = 0; position <= module.code.size() && position < 4096; position += 7) {
        CallSiteIndex(module, 2, position);
        CallSiteIndex(module, 20, position);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    const std::string& tree = FuzzGameTree("script-fuzz");
    WriteFuzzFile(tree, "script/fuzz.scr", data, size);
    static AdvSceneHost host;
    SetScriptHost(&host);
    CScript& machine = CScript::Instance();
    machine.Reset();
    ResetAdv();
    machine.SetInstructionBudget(kInstructionsPerInput);

    const std::string path = GetFileName(PathKind::Script, "fuzz");
    machine.LoadGlobal(path.c_str());
    if (StartScript(path.c_str(), nullptr)) {
        if (const ScrThread* top = machine.top_thread()) AskTheLookUps(*top->module);
        DIApplication di;
        for (int frame = 0;
             frame < kFramesPerInput && !machine.threads().empty() && machine.instruction_budget();
             ++frame) {
            PressKeys(di, frame);
            UpdateAdvWith(kFrameStep, ReadAdvInput(&di));
            UpdateMenuWindowsWith(kFrameStep, &di);
        }
    }
    ResetAdv();
    machine.Reset();
    SetScriptHost(nullptr);
    return 0;
}
