/*
 * Builds scene sprites through one replaceable factory; without a factory or a name the result is
 * null.
 */
#include "shell/scene_sprite.h"

namespace {

SceneSpriteFactory g_factory;

}  // namespace

void SetSceneSpriteFactory(SceneSpriteFactory factory) {
    g_factory = std::move(factory);
}

std::unique_ptr<SceneSprite> CreateSceneSprite(const char* name) {
    return g_factory && name ? g_factory(name) : nullptr;
}
