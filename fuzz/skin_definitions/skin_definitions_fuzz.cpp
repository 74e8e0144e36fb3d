// Fuzz target of skin definition files: the input is read as a "QDB2" table of skin
// definition records, and every record is played as a motion by a skin whose animations
// end when told: its frames are started, run through by time and by ends, leaned and
// replaced. Built with libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program that replays
// the files named on its command line.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "battle/units/skin.h"
#include "foundation/log.h"
#include "fuzz/replay_main.h"

namespace {

// A skin without pictures: every frame starts unless its name is empty after the lean index
// went in, so both outcomes are exercised.
class FuzzSkin : public SKIN {
  public:
    explicit FuzzSkin(std::ostream& errors) : SKIN(nullptr, nullptr, "fuzz-no-such-skin", errors) {}
    bool IsStatic() override { return false; }
    bool UsesFieldPosition() override { return false; }
    void SetPosition(float, float, float) override {}
    float GetSize() override { return 1; }
    void SetSize(float) override {}
    float GetScale() override { return 1; }
    void SetScale(float) override {}
    void SetColor(uint32_t) override {}
    void SetAlpha(int32_t) override {}
    void SetRenderNumber(int32_t) override {}
    void SetOption(bool) override {}
    double GetMotionLength() override { return 0.5; }
    bool StartFrame(const SkinFrame* frame, bool) override {
        time_ = 0;
        return !frame->leanRange || !LeanFrameName(frame->name, leanFrame()).empty();
    }
    double GetTime() override { return time_; }
    void SetTime(double seconds) override { time_ = seconds; }
    void ApplyVisibility() override {}
    void ApplyPlaying(bool, bool) override {}

  private:
    double time_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    std::vector<SkinDefinition> records;
    std::string reason;
    if (!ReadSkinDefinitions(data, size, &records, &reason)) return 0;
    std::ostringstream errors;
    FuzzSkin skin(errors);
    const SkinMotionParams params[] = {kDefaultMotionParams, kPlayOnceMotionParams, {0.05, 2}};
    size_t n = 0;
    for (const SkinDefinition& record : records) {
        if (++n > 64) break;
        for (const SkinMotionParams& p : params) {
            skin.ApplyDefinition(record, &p);
            BattleStepRecord step;
            step.step = 0.02;
            step.groups[3] = 1;
            for (int i = 0; i < 40; ++i) {
                skin.OnUpdate(&step);
                if (i % 3 == 0) skin.OnAnimationEnd();
                if (i % 7 == 0) skin.SetLean(static_cast<float>(i % 5) / 2.0f - 1.0f);
            }
        }
    }
    return 0;
}
