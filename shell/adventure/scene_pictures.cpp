/*
 * Hands out the scene pictures through Scene(), which falls back to a shared null object, so
 * callers can use the result without a null test. SetScenePictures swaps one raw pointer and
 * returns the old one. The pointer is not owned, so the installer must take it out before
 * destroying the object. EaseTransition is independent of all this and keeps no state.
 */
#include "shell/adventure/scene_pictures.h"

#include <cmath>
#include <numbers>

#include "foundation/log.h"

namespace {

// Until the drawing code installs its pictures: nothing can be shown.
class NoPictures : public ScenePictures {
  public:
    bool SetBackground(const char*) override { return Unavailable(); }
    bool HasBackground() const override { return false; }
    void ReleaseBackground() override {}
    bool LoadIntoBackground(const char*, int32_t, int32_t) override { return Unavailable(); }
    void FillBackground(uint32_t) override {}
    void SetBackgroundColour(uint32_t) override {}
    BasePlacement GetBasePlacement() const override { return {}; }
    void SetBasePivot(float, float) override {}
    void SetBaseLinearFilter() override {}
    void ApplyBaseTransition() override {}
    bool SetStandPicture(int32_t, const char* name) override {
        // Removing a picture counts as done because there is none; only a real name is a failed
        // load.
        return !name || !*name ? true : Unavailable();
    }
    bool HasStand(const char*) const override { return false; }
    bool HasStands() const override { return false; }
    void ClearStandPictures() override {}
    void PlayStandAnimation(const char*) override {}
    void SetFace(const char*) override {}
    bool HasFace() const override { return false; }
    std::string FaceName() const override { return {}; }
    void ComposeAdvScene(int32_t) override {}
    void StartSceneFade(uint32_t) override {}
    void WhitenFade() override {}
    bool FlattenScene() override { return Unavailable(); }
    bool BackupScene() override { return false; }
    bool RestoreScene() override { return false; }
    bool HasSceneBackup() const override { return false; }
    void Release() override {}

  private:
    bool Unavailable() {
        // Failing commands may repeat, so the message is logged for the first failure only.
        if (!said_) LogPrintf("Adventure: the scene pictures are not available.");
        said_ = true;
        return false;
    }
    bool said_ = false;
};

NoPictures g_none;
ScenePictures* g_scene = nullptr;

}  // namespace

ScenePictures& Scene() {
    return g_scene ? *g_scene : g_none;
}

ScenePictures* SetScenePictures(ScenePictures* scene) {
    ScenePictures* previous = g_scene;
    g_scene = scene;
    return previous;
}

// The curves all keep 0 at 0 and 1 at 1, so a kind alters only the pace between. At c = 0.5, kind
// 1 gives about 0.707, kind 2 about 0.293, kind 3 and linear 0.5. c is not clamped.
double EaseTransition(int32_t kind, double c) {
    constexpr double pi = std::numbers::pi;
    switch (kind) {
        case 1:
            return std::sin(c * pi / 2);
        case 2:
            return 1 - std::cos(c * pi / 2);
        case 3:
            return (1 - std::cos(c * pi)) / 2;
        default:
            return c;
    }
}
