// Fuzz target of the controller programs: the input is loaded as "BtEnemy.dat", the first
// functions are scanned into their jump tables and each runs under a controller for a few
// steps, over a stand-in unit whose answers come from the input's last byte. Built with
// libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on
// its command line.
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "battle/units/controller.h"
#include "foundation/log.h"
#include "fuzz/replay_main.h"
#include "platform/system/fs.h"

namespace {

class FuzzHost : public ControllerHost {
  public:
    explicit FuzzHost(uint8_t bits) : bits_(bits) {}
    bool IsInViewArea() override { return bits_ & 1; }
    bool IsOutsideStageArea() override { return bits_ & 2; }
    int32_t UnitState() override { return 2; }
    bool VisibleDepth(float* z0, float* z1) override {
        *z0 = -10;
        *z1 = 10;
        return bits_ & 4;
    }
    bool IsBusy() override { return bits_ & 8; }
    bool SkinOption() override { return bits_ & 16; }
    ControllerSkinState SkinState() override {
        ControllerSkinState skin;
        skin.present = bits_ & 32;
        skin.playing = true;
        skin.events = {{0.25, 1}};
        return skin;
    }
    int32_t Group() override { return bits_ >> 6; }
    int32_t Difficulty() override { return 1; }
    bool BossPhase() override { return bits_ & 64; }
    bool PlayerPosition(float p[3]) override {
        p[0] = p[1] = p[2] = 0;
        return true;
    }
    bool HeldEffectUnits() override { return bits_ & 128; }
    bool ItemDrop(bool*, float*) override { return false; }
    const void* Identity() override { return this; }
    // The bounce box of wandering motions; the spawns and the other unit commands keep the
    // host's answers of a unit without a battle.
    bool VisibleArea(float box[4]) override {
        box[0] = box[1] = -1;
        box[2] = box[3] = 1;
        return bits_ & 4;
    }

  private:
    uint8_t bits_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    static const std::string path = FuzzScratchPath("controller-fuzz", ".dat");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const uint8_t bits = size ? data[size - 1] : 0;
    {
        CONTROLLERMANAGER manager(nullptr,
                                  new FileImage(platform::ToInternal(path).c_str(), false));
        std::vector<std::unique_ptr<CONTROLLER>> controllers;
        for (uint32_t f = 0; f < 4; ++f) {
            ControllerFrame* frame = manager.CreateByName(manager.FunctionName(f));
            if (!frame) continue;
            const std::vector<ScriptValue> arguments = {ScriptValue(int32_t(f)), ScriptValue("a")};
            controllers.push_back(
                std::make_unique<CONTROLLER>(&manager, std::make_unique<FuzzHost>(bits),
                                             static_cast<int32_t>(f), frame, &arguments));
        }
        float position[3] = {0, 0, 0};
        for (int step = 0; step < 8; ++step)
            for (auto& controller : controllers) controller->Run(1.0 / 60, true, position);
    }
    ::unlink(path.c_str());
    return 0;
}
