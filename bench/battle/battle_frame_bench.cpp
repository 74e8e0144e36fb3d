// A whole battle frame at 800 x 600 on the headless device (llvmpipe): one battle step and
// the battle's draw (its field, 50 walking texture-skinned units, 2 000 particles over the
// effect passes, the head-up display with its status column), against a minimal program
// straight on OpenGL replaying the same draw calls (recorded from the device) in the same
// run, frames alternating, each waited for and timed apart; the 95th percentile of 600
// frames of each, with llvmpipe's default threads and single-threaded (this program runs
// both). The goal: within 1.5x of the straight program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "battle/flow/battle_front_end.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/units/unit.h"
#include "battle/units/unit_create_params.h"
#include "bench/battle/bench_stage.h"
#include "bench/support/bench_device.h"
#include "bench/support/raw_gl_comparison.h"
#include "effects/effect_layer.h"
#include "effects/particle.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/gfx/gfx_reference.h"
#include "platform/math/math.h"
#include "platform/system/fs.h"
#include "shell/modes/game_mode.h"
#include "tools/picture/picture_writer.h"

namespace {

using namespace platform;

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr int kUnits = 50;
constexpr int kParticles = 2000;
constexpr int kFrames = 600;
constexpr int32_t kPassOrder[] = {4, 0, 1, 3, 2, 5};
constexpr float kHalf = 4.0f / 280;

void WritePicture(const std::string& internal, const Picture& picture) {
    const std::vector<uint8_t> bytes = WritePng(picture);
    WriteBenchFile(internal, bytes.data(), bytes.size());
}

// Walks in a straight line over the board's play area and turns back at its edges.
class Walker : public CharacterUnit {
  public:
    Walker(BATTLESYSTEM* b, const UnitCreateParams& p, const UnitParameters& initial,
           std::ostream& errors, float vx, float vz)
        : CharacterUnit(b, p, initial, errors), vx_(vx), vz_(vz) {}

    bool PreUpdate(BattleStepRecord*, UnitMove* move) override {
        if (move->from.x < 20 || move->from.x > 540) vx_ = move->from.x < 20 ? kSpeed : -kSpeed;
        if (move->from.z < 20 || move->from.z > 580) vz_ = move->from.z < 20 ? kSpeed : -kSpeed;
        move->velocity.SetX(vx_);
        move->velocity.SetZ(vz_);
        return true;
    }

    static constexpr float kSpeed = 90;

  private:
    float vx_, vz_;
};

RaceRecord UnitRace() {
    RaceRecord r;
    r.id = 7;
    r.kind = 7;
    r.maxLife = 1000;
    r.bodyShape = kShapeCircle;
    r.bodyRadius = 8;
    r.defaultScale = 1;
    r.skinType = 3;  // a board texture: "BTBOARD1"
    r.skinParameter = 1;
    r.skinWidth = 24;
    r.skinDepth = 24;
    return r;
}

struct Battle {
    BATTLESYSTEM* battle = nullptr;
    BattleStepRecord step;
    ReferenceFrame recorded;

    Battle() {
        SetLogEnabled(std::getenv("BATTLE_BENCH_LOG") ? 1 : 0);
        if (!MakeBenchDevice(kWidth, kHeight, true)) std::abort();
        WriteBenchStage();
        // The status column's pictures (the unit kind 1 figure among them), the units' board
        // texture and the particles' picture.
        for (const auto& [name, w, h] : {std::tuple{"status_01", 256u, 256u},
                                         {"status_02", 512u, 600u},
                                         {"status_03", 512u, 512u}})
            WritePicture(GetFileName(PathKind::EffectImage, name), GradientPicture(w, h));
        WritePicture(GetFileName(PathKind::Image, "BTBOARD1.png"), GradientPicture(64, 64));
        WritePicture(GetFileName(PathKind::EffectImage, "bench_spark"), GradientPicture(16, 16));
        GameMode = kGameModeAdventure;
        if (!BeginBattle(0, 0, true)) std::abort();
        battle = BattleInstance(kInstanceGet, 0, 0, false);
        battle->state = kBattlePlaying;
        battle->boardView.view = MatrixLookAtLH({0, 100, 0}, {0, 0, 0}, {0, 0, 1});
        battle->boardView.projection = MatrixOrthoOffCenterLH(0, 560, 0, 600, 1, 1000);

        static const RaceRecord race = UnitRace();
        for (int i = 0; i < kUnits; ++i) {
            UnitCreateParams p;
            p.race = &race;
            p.groundPoint = {static_cast<float>(20 + (i * 97) % 520), 0,
                             static_cast<float>(20 + (i * 61) % 560)};
            UnitParameters initial;
            initial.life = race.maxLife;
            std::ostringstream errors;
            const float vx = i % 2 ? Walker::kSpeed : -Walker::kSpeed;
            const float vz = i % 3 ? Walker::kSpeed : -Walker::kSpeed;
            auto* unit = new Walker(battle, p, initial, errors, vx, vz);
            unit->Activate();  // held by itself and the battle's list, freed with the battle
        }
        // The particles in board units (the effect camera is the board's view), drifting
        // sideways and fading in; their size goes through the camera's size scale (about 280
        // pixels a unit for this board), 8 x 8 pixels each.
        const float uv[4] = {0, 0, 1, 1};
        for (int i = 0; i < kParticles; ++i) {
            const float x = static_cast<float>(10 + (i * 37) % 540);
            const float z = static_cast<float>(10 + (i * 91) % 580);
            auto* particle =
                new EffectParticle(MakeParticleRecord({x, 5, z}, kHalf, kHalf, 0, 0xFFFFFFFF, uv),
                                   1e9, kPassOrder[i % 6]);
            particle->depthTest = false;
            const float speed = static_cast<float>(i % 7 - 3) * 10;
            particle->position = {ChannelFunction::kRate, nullptr, {speed, 0, 0}, {}};
            particle->alpha = {ChannelFunction::kFade, nullptr, {0}, {0.9f}};
            if (!AddParticleWithTexture("bench_spark", particle, false)) std::abort();
        }
        step.step = 1.0 / 60;
        for (uint8_t& g : step.groups) g = 1;
        battle->drawState = 1;
        Frame();  // the shaders, the effect camera and the sprite lists are made here
        recorded.Capture(D3DApp()->device.get(), [this] { Draw(); });
    }

    // One frame as the game runs it: a step, then the draw.
    void Frame() {
        battle->RunStep(&step);
        Draw();
    }
    void Draw() {
        GfxDevice* d = D3DApp()->device;
        d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1, 0);
        d->BeginScene();
        battle->Draw(nullptr, false, false);
        d->EndScene();
    }
};

vorn_bench::FrameComparison g_frame;

void BM_BattleFrameAgainstRawGl(benchmark::State& state) {
    static Battle b;
    static ReferenceSceneDrawer drawer(kWidth, kHeight);
    if (vorn_bench::CompareWithReplay(
            state, drawer, b.recorded, [] { b.Frame(); }, &g_frame, 0.95)) {
        state.counters["units"] = static_cast<double>(b.battle->units.size());
        state.counters["world_draws"] = static_cast<double>(b.recorded.world_draw_count());
        state.counters["skipped"] = static_cast<double>(b.recorded.skipped());
        state.counters["pixels"] = static_cast<double>(b.recorded.pixels());
        // What the straight program drew, to look at: BATTLE_BENCH_PICTURE=<file.png>.
        if (const char* path = std::getenv("BATTLE_BENCH_PICTURE")) {
            const std::vector<uint32_t> argb = drawer.ReadPicture();
            const std::vector<uint8_t> png = WritePng(Picture{kWidth, kHeight, argb});
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()),
                       static_cast<std::streamsize>(png.size()));
        }
    }
}
BENCHMARK(BM_BattleFrameAgainstRawGl)
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    UseHeadlessDrivers();
    return vorn_bench::RunWithDefaultAndOneThread(argc, argv, [] {
        vorn_bench::PrintComparison("the battle frame, 95th percentile of 600", g_frame);
        ShutdownBattle();
    });
}
