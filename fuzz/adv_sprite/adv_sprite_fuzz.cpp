// Fuzz target of the adventure sprites through the sprite's own entry points: the file is
// read by AdvSprite::Load from the game tree (pictures are stand-in texture records without
// a device, sound cues find no sounds), then every label is played as the scene plays
// them: started, advanced by frame steps, drawn (without a device only the bounds are
// worked out), its markers answered, and restarted from its end callback the way the
// mascot settles (the callback cleared before the label starts again). Built with libFuzzer
// (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on its command
// line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "fuzz/replay_main.h"
#include "sprite/adv/adv_sprite.h"

namespace {

constexpr size_t kMaxLabels = 16;
// Frame steps in milliseconds as the frame driver gives them (at most 1/15 s).
constexpr uint32_t kSteps[] = {1, 16, 17, 66, 33, 66, 66, 2};

// The label names of a definition, walked as the player finds its entries.
std::vector<std::string> LabelNames(const AdvSpriteDef& def) {
    std::vector<std::string> names;
    for (size_t at = 0; at + 2 <= def.codes.size() && names.size() < kMaxLabels;) {
        const size_t length = def.Word(at);
        if (length < 4) __builtin_trap();  // the reader must never make such an entry
        const size_t end = std::min(at + length, def.codes.size());
        const char* name = reinterpret_cast<const char*>(def.codes.data() + at + 2);
        names.emplace_back(name, strnlen(name, end - (at + 2)));
        at += length;
    }
    return names;
}

int32_t Settle(AdvSprite* sprite, uint32_t, void* user) {
    const auto* label = static_cast<const std::string*>(user);
    sprite->SetEndCallback(nullptr, nullptr);
    sprite->SetAnime(label->c_str(), kAdvShown | kAdvRunning, 0);
    return 1;
}

int32_t Answer(AdvSprite*, uint32_t value, void*) {
    return value % 7 != 3;  // now and then a marker stops the sprite's advance
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    const std::string& tree = FuzzGameTree("adv-sprite-fuzz");
    WriteFuzzFile(tree, "sprite/fuzz.qma", data, size);
    AdvSpriteLoaders loaders;
    loaders.texture = [](const char*) {
        auto* t = new D3DTexture;
        t->imageWidth = t->imageHeight = 100;
        t->usedWidth = t->usedHeight = 50;
        return Ref<D3DTexture>::Adopt(t);
    };
    AdvSprite sprite;
    if (!sprite.Load("fuzz", loaders)) return 0;
    const std::vector<std::string> labels = LabelNames(*sprite.Def());
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& label = labels[i];
        const uint32_t flags = kAdvShown | kAdvRunning | (i % 2 ? kAdvLoop : 0u) |
                               (i % 3 == 1 ? kAdvMirrorX : 0u) | (i % 4 == 2 ? kAdvMirrorY : 0u);
        sprite.SetEventCallback(Answer, nullptr);
        sprite.SetEndCallback(Settle, const_cast<std::string*>(&labels[(i + 1) % labels.size()]));
        if (!sprite.SetAnime(label.c_str(), flags, kSteps[i % 8])) continue;
        for (uint32_t step : kSteps) {
            if (!sprite.Advance(step)) break;
            sprite.Draw();
        }
        sprite.HasLabel(label.c_str());
    }
    sprite.SetAnime("no such label", kAdvRunning, 1);
    return 0;
}
