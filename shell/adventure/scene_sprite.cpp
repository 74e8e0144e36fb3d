#include "shell/adventure/scene_sprite.h"

#include <utility>

#include "sprite/adv/adv_sprite.h"

namespace {

static_assert(uint32_t{kSpriteShown} == uint32_t{kAdvShown} &&
              uint32_t{kSpriteRunning} == uint32_t{kAdvRunning} &&
              uint32_t{kSpriteLoop} == uint32_t{kAdvLoop});

// A scene sprite played by the adventure-sprite player. The sprite sits in the player's list,
// so the frame driver advances it; the scene draws it where its layer order says.
class AdvSceneSprite : public SceneSprite {
  public:
    bool Load(const char* name) { return sprite_.Load(name); }

    bool SetAnime(const char* label, uint32_t flags) override {
        return sprite_.SetAnime(label, flags, 0);
    }
    bool HasLabel(const char* label) const override { return sprite_.HasLabel(label); }
    const char* Label() const override { return sprite_.label; }
    uint32_t Flags() const override { return sprite_.flags; }
    void SetFlags(uint32_t flags) override { sprite_.flags = flags; }
    float X() const override { return sprite_.x; }
    float Y() const override { return sprite_.y; }
    void SetPosition(float x, float y) override {
        sprite_.x = x;
        sprite_.y = y;
    }
    void SetScale(float x, float y) override {
        sprite_.scaleX = x;
        sprite_.scaleY = y;
    }
    void SetFilter(uint32_t filter) override { sprite_.filter = filter; }
    void SetUpdateCallback(std::function<int32_t(uint32_t)> callback) override {
        update_ = std::move(callback);
        sprite_.SetUpdateCallback(update_ ? OnUpdate : nullptr, this);
    }
    void SetEndCallback(std::function<int32_t()> callback) override {
        end_ = std::move(callback);
        sprite_.SetEndCallback(end_ ? OnEnd : nullptr, this);
    }
    void Draw() override { sprite_.Draw(); }

  private:
    // The callbacks may replace themselves (a label's end starts the next label and sets
    // its own end callback), so each runs from a copy.
    static int32_t OnUpdate(AdvSprite*, uint32_t ms, void* user) {
        auto callback = static_cast<AdvSceneSprite*>(user)->update_;
        return callback ? callback(ms) : 1;
    }
    static int32_t OnEnd(AdvSprite*, uint32_t, void* user) {
        auto callback = static_cast<AdvSceneSprite*>(user)->end_;
        return callback ? callback() : 1;
    }

    AdvSprite sprite_;
    std::function<int32_t(uint32_t)> update_;
    std::function<int32_t()> end_;
};

std::unique_ptr<SceneSprite> LoadAdvSceneSprite(const char* name) {
    auto sprite = std::make_unique<AdvSceneSprite>();
    if (!sprite->Load(name)) return nullptr;
    return sprite;
}

SceneSpriteFactory g_factory = LoadAdvSceneSprite;

}  // namespace

void SetSceneSpriteFactory(SceneSpriteFactory factory) {
    g_factory = factory ? std::move(factory) : LoadAdvSceneSprite;
}

std::unique_ptr<SceneSprite> CreateSceneSprite(const char* name) {
    return name ? g_factory(name) : nullptr;
}
