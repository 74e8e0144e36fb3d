// Index: [SECTION] Quakes, [SECTION] Director, [SECTION] Scroll, [SECTION] Brightness and
// fades, [SECTION] Overlay
#include "battle/stage/view_director.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_system.h"
#include "foundation/d3d_application.h"
#include "foundation/time_random.h"

using platform::Vec3;

// [SECTION] Quakes

CameraQuake::CameraQuake(double length, float amp, float freq, const Vec3& dir, float a, float b)
    : duration(length), amplitude(amp), frequency(freq) {
    const float l = platform::Length(dir);
    // A NaN component or a zero length falls back to straight up. Otherwise the vector is
    // normalised, so its length does not scale the amplitude: (0, 3, 4) becomes (0, 0.6, 0.8).
    direction = std::isnan(dir.x) || std::isnan(dir.y) || std::isnan(dir.z) || !(l > 0)
                    ? Vec3{0, 1, 0}
                    : dir * (1.0f / l);
    // `a` scales the duration and `b` the amplitude: with duration 2, amplitude 10, a 0.5 and b
    // 0.3 the middle pair is 1 and 3.
    envelope.Set(0, amplitude, a * duration, b * amplitude, duration, 0, 100);
}

// [SECTION] Director

bool ViewDirector::autoScroll = true;

ViewDirector::ViewDirector(BATTLESYSTEM* owner, const StageData* stage_data, BattleCamera* cam)
    : BattleTask(owner), stage(stage_data), camera(cam) {
    SetPhaseEnable(kPhaseUpdate, true);
    // The two screen phases get their priority now but stay off until Fades enables the one its
    // mode needs. The high number puts the overlay after tasks of lower priority.
    for (int32_t phase : {kPhaseUpdate, kPhaseScreen, kPhaseScreenFront})
        SetPhasePriority(phase, 90000);
}

void ViewDirector::StartScroll(bool on) {
    if (on == scrollActive) return;
    if (stage && !stage->zones.empty()) scrollActive = on;
}

bool ViewDirector::MoveCameraTo(const Vec3& point, float move_speed, double time) {
    // While the scroll is active OnUpdate steers the same look-at point, so a second mover is
    // refused.
    if (scrollActive || !camera) return false;
    const Vec3 now = camera->GetLookAt();
    // A NaN coordinate keeps the camera's present one.
    const Vec3 goal{std::isnan(point.x) ? now.x : point.x, std::isnan(point.y) ? now.y : point.y,
                    std::isnan(point.z) ? now.z : point.z};
    // Written as negations so that NaN also counts as not given; with neither a speed nor a time
    // the camera jumps.
    if (!(move_speed > 0) && !(time > 0)) {
        camera->SetLookAt(goal);
        return true;
    }
    // A NaN time gets here only with a positive speed, so the division is defined: a distance of
    // 600 at speed 2 takes 600 / 200 = 3.
    const double duration =
        std::isnan(time) ? platform::Length(goal - now) / (move_speed * 100.0) : time;
    camera->MoveLookAtTo(goal, duration);
    return true;
}

bool ViewDirector::AddQuake(double duration, float amplitude, float frequency, const Vec3& dir,
                            float a, float b) {
    if (!(amplitude > 0) || !(duration > 0) || !(frequency > 0)) return false;
    if (!(dir == Vec3{0, 0, 0})) {
        quakes.emplace_back(duration, amplitude, frequency, dir, a, b);
        return true;
    }
    // A zero direction means a shake on all axes: three quakes, each leaning towards one axis with
    // small random parts of the other two. The constructor normalises them, so only the ratios
    // matter.
    const auto big = [] { return RandomBetween(0.7f, 1.3f); };
    const auto small = [] { return RandomBetween(0.0f, 0.3f); };
    const Vec3 x{big(), small(), small()};
    const Vec3 y{small(), big(), small()};
    const Vec3 z{small(), small(), big()};
    for (const Vec3& d : {x, y, z}) quakes.emplace_back(duration, amplitude, frequency, d, a, b);
    return true;
}

void ViewDirector::SetFade(int32_t id, float to, int32_t fade_mode) {
    FadeChannel& c = channels[id];
    // NaN is replaced before the clamp, which would let it through. Current and target are set
    // together, leaving Fades nothing to move.
    c.current = c.target = std::clamp(std::isnan(to) ? 1.0f : to, 0.0f, 1.0f);
    c.mode = fade_mode;
}

void ViewDirector::FadeTo(int32_t id, float to, int32_t fade_mode) {
    FadeChannel& c = channels[id];
    // Only the target moves; Fades brings `current` to it step by step, while the new mode counts
    // from the next Fades.
    c.target = std::clamp(std::isnan(to) ? 1.0f : to, 0.0f, 1.0f);
    c.mode = fade_mode;
}

void ViewDirector::ChordToggle() {
    if (scrollChord.Update()) autoScroll = !autoScroll;
}

bool ViewDirector::OnUpdate(BattleStepRecord* step) {
    const double dt = step ? step->step : 0;
    // Starts from the look-at goal, not the present view, so the scroll advances from where the
    // last glide was heading.
    Vec3 p = camera ? camera->GetLookAtGoal() : Vec3{0, 0, 0};
    if (step && camera && (step->groups[1] || step->groups[2])) {
        camera->azimuthGoal = camera->GetAzimuthGoal();
        camera->elevationGoal = camera->GetElevationGoal();
        camera->distanceGoal = camera->GetDistanceGoal();
        if (BattleDebugSwitch) ChordToggle();
        float z = p.z;
        // The order of the tests matters: Scroll changes the scroll state, so it must run only
        // when scrolling is on and step group 1 is set. Group 2 alone still moves the quakes and
        // the sideways offset.
        const bool moved =
            autoScroll && scrollActive && step->groups[1] && Scroll(&z, dt) && z != p.z;
        // Rebuilt from zero each time, so quake offsets never pile up and a finished quake leaves
        // no shift behind.
        Vec3 base{0, 0, 0};
        // Scales a board x of 400 to 225; 200 gives 112.5.
        if (playerBoardX) base.x = playerBoardX() / (800.0f / 2) * 225;
        for (CameraQuake& q : quakes) {
            q.elapsed += dt;
            if (q.elapsed < q.duration)
                base = base + q.direction * static_cast<float>(q.envelope.Evaluate(q.elapsed) *
                                                               std::sin(6.283185307179586 *
                                                                        q.frequency * q.elapsed));
        }
        std::erase_if(quakes, [](const CameraQuake& q) { return q.elapsed >= q.duration; });
        camera->SetTargetBase(base);
        if (moved) {
            // The glide is issued again on each step that scrolls, and the angles and distance get
            // the same duration so that they move along with the look-at point.
            camera->MoveLookAtTo({p.x, p.y, z}, 1.0);
            camera->MoveAzimuthTo(camera->azimuthGoal, 1.0);
            camera->MoveElevationTo(camera->elevationGoal, 1.0);
            camera->MoveDistanceTo(camera->distanceGoal, 1.0);
        }
        // Lets Brightness see the position reached in this step.
        p.z = z;
    }
    Brightness(p.z, dt);
    Fades(step);
    return true;
}

// [SECTION] Scroll

namespace {

bool Contains(const ScrollZone& zone, float z) {
    // Half-open, so adjoining zones never both hold a point. Unset (NaN) bounds contain nothing,
    // which keeps a stage without a boss area out of the boss branch.
    return zone.start <= z && z < zone.end;
}

}  // namespace

// Eases `speed` towards the zone's speed and moves `z`. Normally `z` adds speed times step: from
// speed 0 with k 5, direction 1 and dt 0.1, speed becomes 0.5 and z gains 0.05. While holding, `z`
// is read off from how far the speed has come towards the zone's, so it nears the zone's end
// without scrolling past it.
void ViewDirector::MoveIn(const ScrollZone& zone, bool holding, float* z, double dt) {
    const float step = static_cast<float>(dt);
    if (holding) {
        // A speed of 0 is kept here, whereas the normal branch below turns it into 5.
        const float k = zone.speed >= 0 ? zone.speed : 5.0f;  // NaN and negative: 5
        speed += (k * direction - speed) * step * 0.3f;
        // The hold speeds are finite (the zone's unset speed is stored as the one used), and
        // equal ones give the zone's end, never a division by zero.
        const float to =
            LerpClamp(speed, holdStartSpeed, holdZoneSpeed, holdStartPosition, holdZoneEnd);
        if (std::isfinite(to)) *z = to;
        return;
    }
    const float k = zone.speed > 0 ? zone.speed : 5.0f;
    speed += (k * direction - speed) * step;
    *z += speed * step;
}

// Picks the stretch to scroll in this order: the boss area, a zone held by a living unit, a linked
// stretch, then the next zone containing `z`. False means that no zone is left, or no stage.
bool ViewDirector::Scroll(float* z, double dt) {
    if (!stage) return false;
    const std::vector<ScrollZone>& zones = stage->zones;
    // Latched: Scroll never clears it, so the ordinary zones are not used again.
    if (!inBossArea && Contains(stage->bossArea, *z)) inBossArea = true;
    if (inBossArea) {
        const ScrollZone& boss = stage->bossArea;
        if (Contains(boss, *z)) {
            MoveIn(boss, false, z, dt);
        } else {
            // Outside the area the direction points back to it, and inside the last direction
            // stays, so the view sweeps to and fro. The speed is eased, so it passes through zero
            // before turning.
            direction = *z < boss.start ? 1.0f : -1.0f;
            const float k = boss.speed > 0 ? boss.speed : 5.0f;
            speed += (k * direction - speed) * static_cast<float>(dt);
            *z += speed * static_cast<float>(dt);
        }
        return true;
    }
    const ScrollZone* used = nullptr;
    bool holding = false;
    if (holdUnit) {
        if (unitLives && unitLives(holdUnit) && zoneIndex < zones.size()) {
            used = &zones[zoneIndex];
            holding = true;
        } else {
            // Read before `zoneIndex` moves on. A next zone with the opposite tag, such as -7
            // after 7, is linked: it is scrolled from the present `z`, even if its own start still
            // lies ahead.
            const int32_t held = zoneIndex < zones.size() ? zones[zoneIndex].holdTag : 0;
            holdUnit = nullptr;
            ++zoneIndex;
            if (zoneIndex < zones.size() && zones[zoneIndex].holdTag + held == 0) {
                linked = {*z, zones[zoneIndex].end, zones[zoneIndex].speed, 0};
                linkedActive = true;
                used = &linked;
            }
        }
    } else if (linkedActive) {
        if (Contains(linked, *z))
            used = &linked;
        else
            linkedActive = false;
    }
    if (!used) {
        while (zoneIndex < zones.size() && !Contains(zones[zoneIndex], *z)) ++zoneIndex;
        // The index only moves forward, so skipped zones are not revisited; a `z` outside all that
        // remain ends the scroll.
        if (zoneIndex >= zones.size()) {
            scrollActive = false;
            return false;
        }
        used = &zones[zoneIndex];
        linkedActive = false;
        // Looked up on every step that the zone is not held, so a guard that appears later can
        // still start the hold.
        UNIT* guard =
            used->holdTag > 0 && firstUnitOfRace ? firstUnitOfRace(used->holdTag) : nullptr;
        if (guard && unitLives && unitLives(guard)) {
            holdUnit = guard;
            holding = true;
            // MoveIn needs the speed and position at the moment the hold began, so they are stored
            // once and not refreshed while it lasts.
            holdStartSpeed = speed;
            holdZoneSpeed = used->speed >= 0 ? used->speed : 5.0f;
            holdStartPosition = *z;
            holdZoneEnd = used->end;
        }
    }
    MoveIn(*used, holding, z, dt);
    return true;
}

// [SECTION] Brightness and fades

void ViewDirector::Brightness(float z, double dt) {
    if (!stage) return;
    const std::vector<BrightnessRange>& ranges = stage->brightness;
    while (rangeIndex < ranges.size()) {
        const BrightnessRange& r = ranges[rangeIndex];
        if (r.low <= z && z < r.high) {
            insideRange = true;
            countdown -= dt;
            if (countdown <= 0) {
                // Refreshes the level every 0.1 of step time; adding instead of resetting carries
                // the remainder over.
                countdown += 0.1;
                // Blends from the previous level to the range's: from 1.0 towards 0.4 in a range
                // from 100 to 200, z 150 gives 0.7.
                const float t = std::clamp((z - r.low) / (r.high - r.low), 0.0f, 1.0f);
                SetFade(kFadeStage, baseLevel + (r.level - baseLevel) * t, 0);
            }
            return;
        }
        if (insideRange) {
            insideRange = false;
            // The level of the range just left becomes the start of the next blend, and the zero
            // countdown makes that blend begin at once.
            baseLevel = r.level;
            countdown = 0;
            SetFade(kFadeStage, r.level, 0);
        }
        if (z < r.high) return;
        ++rangeIndex;
    }
}

void ViewDirector::Fades(const BattleStepRecord* step) {
    const double dt = step ? step->step : 0;
    bool changed = fadeChanged;
    fadeChanged = false;
    // A full fade from 0 to 1 takes half a unit of step time.
    const float reach = static_cast<float>(2 * dt);
    int32_t new_mode = 0;
    float new_level = 1.0f;
    for (auto& [id, c] : channels) {
        if (c.current < c.target)
            c.current = std::min(c.target, c.current + reach);
        else if (c.current > c.target)
            c.current = std::max(c.target, c.current - reach);
        // The highest mode among the darkened channels wins, while the level is the lowest of all:
        // 0.9 in mode 1 and 0.5 in mode 2 give mode 2 at 0.5.
        if (c.current < 0.95f) new_mode = std::max(new_mode, c.mode);
        new_level = std::min(new_level, c.current);
    }
    if (new_mode != mode) {
        mode = new_mode;
        SetPhaseEnable(kPhaseScreen, mode == 1);
        SetPhaseEnable(kPhaseScreenFront, mode == 2);
        // With an overlay active the camera goes back to full brightness, or the picture would be
        // darkened twice.
        if (camera) camera->SetBrightness(mode != 0 ? 1.0f : level);
        if (mode == 0) changed = true;
    }
    // A new level is taken only on a step with index 0; on other steps the channels move on but
    // the shown level waits.
    if ((changed || new_level != level) && step && step->stepIndex == 0) {
        level = new_level;
        if (mode == 0 && camera) camera->SetBrightness(level);
    }
}

// [SECTION] Overlay

bool ViewDirector::DrawOverlay(int32_t drawn_mode) {
    if (mode != drawn_mode || !camera) return true;
    if (mode != modeDrawn || level != levelDrawn) {
        const float* r = mode == 1 ? camera->playRect : camera->boardRect;
        const int32_t shade = std::clamp(static_cast<int32_t>(level * 255), 0, 255);
        // Black whose alpha grows as the level falls: level 0.25 gives shade 63 and alpha 192.
        WriteQuadVertices(overlay, r[0], r[1], r[2], r[3], static_cast<uint32_t>(255 - shade) << 24,
                          0, 1.0f);
        modeDrawn = mode;
        levelDrawn = level;
    }
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return true;
    platform::GfxDevice* device = app->device.get();
    uint32_t fvf = 0;
    device->GetFVF(&fvf);
    platform::GfxBaseTexture* texture = nullptr;
    // GetTexture adds a reference, which the Release at the end gives back after the texture is
    // bound again.
    device->GetTexture(0, &texture);
    device->SetTexture(0, nullptr);
    device->SetFVF(platform::kFvfXyzRhw | platform::kFvfDiffuse);
    device->DrawPrimitiveUP(platform::kPrimTriangleList, 2, overlay, sizeof(ScreenVertex));
    device->SetTexture(0, texture);
    device->SetFVF(fvf);
    if (texture) texture->Release();
    return true;
}
