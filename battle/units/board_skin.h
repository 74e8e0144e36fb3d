// BOARDSKIN: a unit shown as an animated sprite of the sprite engine, loaded from the sprite
// file "unit/<name>" and drawn by the engine with the other sprites of its render number at
// the unit's field position. The SKIN sequencer chooses its animations; the sprite tells
// the skin when one has played through.
#pragma once

#include <ostream>
#include <string>

#include "battle/units/skin.h"

class Billboard;

class BOARDSKIN : public SKIN {
  public:
    // The skin, or null after writing the report into `errors` (a null name, a sprite file
    // that cannot be loaded: "BOARDSKIN::Create error. Can't load billboard. (<name>) ").
    static BOARDSKIN* Create(BATTLESYSTEM* battle, SkinListener* listener, const char* name,
                             std::ostream& errors);

    BOARDSKIN(BATTLESYSTEM* battle, SkinListener* listener, const char* name, std::ostream& errors);
    ~BOARDSKIN() noexcept(false) override;

    bool SetGroupB(bool on) override;

    bool IsStatic() override { return false; }
    bool UsesFieldPosition() override { return true; }
    // The sprite stands the height of the shadow above the point (config 0 plus the field's
    // shadow height).
    void SetPosition(float x, float y, float z) override;
    float GetSize() override { return size_; }
    void SetSize(float size) override;
    float GetScale() override { return scale_; }
    void SetScale(float scale) override;
    void SetColor(uint32_t rgb) override;
    void SetAlpha(int32_t alpha) override;
    void SetRenderNumber(int32_t number) override;
    // Mirrored left to right.
    void SetOption(bool on) override;
    double GetMotionLength() override;
    bool StartFrame(const SkinFrame* frame, bool apply_lean) override;
    double GetTime() override;
    // NaN leaves the time as it is.
    void SetTime(double seconds) override;
    void ApplyVisibility() override;
    void ApplyPlaying(bool flag, bool playing) override;

    const std::string& spriteFile() const { return sprite_file_; }
    Billboard* sprite() const { return sprite_; }

  private:
    void BindCallbacks();
    void UnbindCallbacks();

    std::string sprite_file_;
    Billboard* sprite_ = nullptr;  // owned
    float size_ = 1.0f;
    float scale_ = 1.0f;
    float height_ = 0;  // config 0, read when the skin is made
};
