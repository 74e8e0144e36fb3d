// A skin for the unit tests that remembers what its unit asked of it.
#pragma once

#include <sstream>

#include "battle/units/skin.h"

// A skin that remembers what the unit asked of it.
class RecordingSkin : public SKIN {
  public:
    explicit RecordingSkin(SkinListener* listener) : SKIN(nullptr, listener, nullptr, errors_) {}
    bool IsStatic() override { return false; }
    bool UsesFieldPosition() override { return false; }
    void SetPosition(float, float, float) override {}
    float GetSize() override { return size; }
    void SetSize(float s) override { size = s; }
    float GetScale() override { return 1; }
    void SetScale(float) override {}
    void SetColor(uint32_t c) override { colour = c; }
    void SetAlpha(int32_t a) override { alpha = a; }
    void SetRenderNumber(int32_t n) override { renderNumber = n; }
    void SetOption(bool) override {}
    double GetMotionLength() override { return motionLength; }
    bool StartFrame(const SkinFrame*, bool) override { return true; }
    double GetTime() override { return 0; }
    void SetTime(double) override {}
    void ApplyVisibility() override {}
    void ApplyPlaying(bool, bool) override {}

    float size = 1;
    uint32_t colour = 0;
    int32_t alpha = -1;
    int32_t renderNumber = -1;
    double motionLength = 0;

  private:
    std::ostringstream errors_;
};
