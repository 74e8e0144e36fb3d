// The animated pictures of the adventure scene, the stand pictures and the mascot, are
// adventure sprites of the sprite engine's animation files. The scene reaches them through
// this small interface, so tests and benchmarks can put sprites of their own in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

enum : uint32_t {
    kSpriteShown = 0x1,
    kSpriteRunning = 0x8,
    kSpriteLoop = 0x10,
};

class SceneSprite {
  public:
    virtual ~SceneSprite() = default;
    // Starts a label with the flags (shown, running, loop); false when there is no such label.
    virtual bool SetAnime(const char* label, uint32_t flags) = 0;
    virtual bool HasLabel(const char* label) const = 0;
    // The current label's name, empty when none.
    virtual const char* Label() const = 0;
    virtual uint32_t Flags() const = 0;
    virtual void SetFlags(uint32_t flags) = 0;
    virtual float X() const = 0;
    virtual float Y() const = 0;
    virtual void SetPosition(float x, float y) = 0;
    virtual void SetScale(float x, float y) = 0;
    // 1 point, 2 linear.
    virtual void SetFilter(uint32_t filter) = 0;
    // Called every advance with the elapsed milliseconds; 0 stops the sprite.
    virtual void SetUpdateCallback(std::function<int32_t(uint32_t ms)> callback) = 0;
    // Called when the label ends; 0 stops the sprite. An empty function removes it.
    virtual void SetEndCallback(std::function<int32_t()> callback) = 0;
    virtual void Draw() = 0;
};

using SceneSpriteFactory = std::function<std::unique_ptr<SceneSprite>(const char* name)>;
// An empty factory puts the adventure-sprite player back.
void SetSceneSpriteFactory(SceneSpriteFactory factory);
// A sprite loaded from the sprite file of the name; null when it cannot be made.
std::unique_ptr<SceneSprite> CreateSceneSprite(const char* name);
