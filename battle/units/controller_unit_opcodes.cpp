// Index of this file:
// [SECTION] Arguments and results
// [SECTION] Unit and battle state
// [SECTION] Positions
// [SECTION] Effect spawns
// [SECTION] Units, attacks and motions
// [SECTION] Dispatch
#include "battle/units/controller_unit_opcodes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "battle/stage/battle_records.h"
#include "battle/units/relative_point.h"
#include "battle/units/unit.h"
#include "foundation/log.h"
#include "foundation/numeric_utils.h"
#include "foundation/time_random.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Stands for "no value" here: Direct hands it out as the heading when the direction is kept, and
// absent arguments of opcodes 4 and 171 are passed on as NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kSummonedKinds = 0xF00;  // race kinds 8-11

// Bits of an effect record's motion flags (byte 13).
enum : uint8_t {
    kSpawnAnyDepth = 0x01,
    kKeepPosition = 0x04,
    kKeepDirection = 0x08,
    kScaleToSpeed = 0x40,
    kWorldPosition = 0x80,
};

// [SECTION] Arguments and results

// The command's arguments as these opcodes read them.
struct Args {
    CONTROLLER& c;
    ControllerFrame& frame;
    const QccArgumentList& list;

    // Negative indices count as absent, which lets a SpawnLayout use -1 for an argument the opcode
    // does not take.
    bool Has(int32_t i) const { return i >= 0 && i < list.count(); }
    int32_t Int(int32_t i, int32_t fallback = 0) const { return list.GetInt(i, fallback); }
    float Float(int32_t i, float fallback = 0) const { return list.GetFloat(i, fallback); }
    bool Flag(int32_t i, bool fallback) const { return Int(i, fallback ? 1 : 0) != 0; }
    // The argument's text is a variable name, looked up through the frame's cursor. An absent
    // argument gives null, so callers test the pointer before they store.
    QccVariable* Var(int32_t i) const {
        return Has(i) ? frame.cursor.FindVariable(list.GetString(i, "")) : nullptr;
    }
    // Takes three arguments in a row: x, z and the kind. A layout that holds a point must
    // therefore leave i, i + 1 and i + 2 to it.
    RelativePoint Point(int32_t i, int32_t kind_fallback = kPointWorld) const {
        return RelativePoint(Float(i), Float(i + 1), Int(i + 2, kind_fallback));
    }
    // The values from argument `first` on.
    std::vector<ScriptValue> ValuesFrom(int32_t first) const {
        std::vector<ScriptValue> values;
        for (int32_t i = first; i < list.count(); ++i) values.push_back(list.GetValue(i));
        return values;
    }
};

// A number stored with kind k: 1 its int form, 3 its text, else the float.
void StoreNumber(QccVariable* var, float value, int32_t k) {
    if (!var) return;
    if (k == 1) {
        var->value = ScriptValue(value).AsInt();
    } else if (k == 3) {
        var->value = ScriptValue(value).ToText();
    } else {
        var->value = value;
    }
}

// A race's controller: the given number, or race id x 10 for 0.
int32_t ControllerNumber(int32_t given, int32_t race_id) {
    if (given != 0) return given;
    // Race id 123 gives controller 1230. The product is taken unsigned, so a huge id wraps instead
    // of overflowing a signed integer.
    return static_cast<int32_t>(static_cast<uint32_t>(race_id) * 10u);
}

void LogReport(const std::ostringstream& errors) {
    const std::string report = errors.str();
    if (report.empty()) return;
    LogLines(report.c_str());
    LogPrintf("%s", "");
}

int32_t Difficulty(const Args& a) {
    return a.c.host().Difficulty();
}

// The min z of the camera's visible area; false without a camera (no depth gate then).
bool MinZ(const Args& a, float* min_z) {
    // min_z is written only on success, so callers must test the result before reading it; both
    // spawn gates do so by short-circuit order.
    float box[4];
    if (!a.c.host().VisibleArea(box)) return false;
    *min_z = box[1];
    return true;
}

bool SpecialsRunning(const Args& a) {
    return a.c.host().RunningSpecials() > 0;
}

// [SECTION] Unit and battle state

void LifeRatio(const Args& a) {
    QccVariable* var = a.Var(0);
    if (!var) return;
    const int32_t life = a.c.host().Life(), maximum = a.c.host().MaxLife();
    // A maximum of 0 or less reads as full for a living unit, never a division by zero.
    float ratio;
    if (maximum <= 0) {
        ratio = life > 0 ? 1.0f : 0.0f;
    } else {
        // Both sides are cast first, as integer division would drop the fraction: life 30 of 120
        // stores 0.25.
        ratio = static_cast<float>(life) / static_cast<float>(maximum);
    }
    var->value = ratio;
}

// [SECTION] Positions

// The unit's and the player's positions (the player at 0, 0, 0 without one).
struct Frames {
    float unit[3] = {0, 0, 0};
    float player[3] = {0, 0, 0};
};

Frames FramesOf(CONTROLLER& c, const float unit[3]) {
    Frames f;
    std::copy(unit, unit + 3, f.unit);
    // A failed query may have left anything in the array, so the player is set back to the origin.
    if (!c.host().PlayerPosition(f.player)) std::fill(f.player, f.player + 3, 0.0f);
    return f;
}

// Shared last step of most position opcodes: converts to the kind in argument 2, then stores x in
// the variable named by argument 0 and z in the one named by argument 1. The point comes by value,
// so the caller's copy keeps its kind. Either variable may be missing.
void StorePoint(const Args& a, const Frames& f, RelativePoint point) {
    point.Convert(f.unit, f.player, a.Int(2));
    if (QccVariable* var = a.Var(0)) var->value = point.x;
    if (QccVariable* var = a.Var(1)) var->value = point.z;
}

// The cases follow the order of the opcodes in each block of five: set, add, subtract, multiply,
// divide. Position gets op as the offset within the block.
float Apply(int32_t op, float x, float v) {
    switch (op) {
        case 0:
            return v;
        case 1:
            return x + v;
        case 2:
            return x - v;
        case 3:
            return x * v;
        default:
            return x / v;
    }
}

// Handles 115 to 142. The tests depend on their order: 141 and 142 are taken with 119 and 120
// before the range checks, so the last branch sees only 131 to 140.
void Position(int32_t op, const Args& a, const float unit[3]) {
    const Frames f = FramesOf(a.c, unit);
    if (op == 115) {
        // A polar point at distance 0 is its centre itself, so this yields the place of the unit,
        // or of the player when argument 3 is 0, in the requested frame.
        StorePoint(a, f,
                   RelativePoint(0, 0, a.Flag(3, true) ? kPointPolarUnit : kPointPolarPlayer));
        return;
    }
    // These two store plain coordinates with no change of frame; argument 3 chooses the stored
    // type instead. A position that cannot be had is stored as 0, 0.
    if (op == 116 || op == 117) {
        float p[3] = {0, 0, 0};
        if (op == 116) {
            if (a.Flag(2, true)) {
                std::copy(unit, unit + 3, p);
            } else if (!a.c.host().PlayerPosition(p)) {
                std::fill(p, p + 3, 0.0f);
            }
        } else if (!a.c.host().OwnerPosition(a.Flag(2, true), p)) {
            std::fill(p, p + 3, 0.0f);
        }
        StoreNumber(a.Var(0), p[0], a.Int(3));
        StoreNumber(a.Var(1), p[2], a.Int(3));
        return;
    }
    RelativePoint point = a.Point(3);
    if (op == 118) {
        StorePoint(a, f, point);
    } else if (op == 119 || op == 120 || op == 141 || op == 142) {
        RelativePoint other = a.Point(6);
        point.Convert(f.unit, f.player, kPointWorld);
        other.Convert(f.unit, f.player, kPointWorld);
        // 119 and 142 add, 120 and 141 subtract. Both points are in world coordinates by now, so
        // their parts can be combined: (3, 4) and (1, 2) give (4, 6) or (2, 2).
        const float sign = op == 119 || op == 142 ? 1.0f : -1.0f;
        StorePoint(a, f, RelativePoint(point.x + sign * other.x, point.z + sign * other.z, 0));
    } else if (op <= 130) {
        point.Convert(f.unit, f.player, kPointWorld);
        // 121 to 125 change x and 126 to 130 change z. Opcode 128 gives (128 - 121) % 5 = 2, so
        // argument 6 is subtracted from z.
        float& field = op <= 125 ? point.x : point.z;
        field = Apply((op - 121) % 5, field, a.Float(6));
        StorePoint(a, f, point);
    } else {
        // In its own frame; offsets count as polar about their centre.
        if (point.kind == kPointFromUnit || point.kind == kPointFromPlayer)
            point.Convert(f.unit, f.player, point.kind + 2);
        if (point.kind >= kPointPolarUnit) {
            // In a polar kind x is the angle and z the distance, so 131 to 135 turn the point
            // about its centre and 136 to 140 move it nearer or farther.
            float& field = op <= 135 ? point.x : point.z;
            field = Apply((op - 131) % 5, field, a.Float(6));
        } else {
            // A kind below the polar ones has no centre to work about; the result is the world
            // origin and argument 6 has no effect.
            point = RelativePoint(0, 0, kPointWorld);
        }
        StorePoint(a, f, point);
    }
}

// [SECTION] Effect spawns

// Which arguments an effect spawn reads: heading, spread, value, position point and
// controller number (-1 none).
struct SpawnLayout {
    int32_t spread, value, point, controller;
};

SpawnLayout LayoutOf(int32_t op) {
    switch (op) {
        case 163:
        case 164:
            return {3, 4, -1, 5};
        case 165:
            // The heading of 165 is a point that fills arguments 2 to 4, which moves the later
            // ones two places on from where 163 has them.
            return {5, 6, -1, 7};
        case 166:
        case 167:
            return {3, 4, 5, -1};
        case 168:
            return {-1, -1, -1, 2};
        default:
            // Only 169 gets here: its point fills arguments 2 to 4, and the controller follows at
            // 5.
            return {-1, -1, 2, 5};
    }
}

// Returns radians. Pi is the base heading: 164 and 166 add their argument to it, and 168 and 169
// use it as it is.
float Heading(int32_t op, const Args& a, const Frames& f) {
    switch (op) {
        case 163:
            return a.Float(2);
        case 164:
        case 166:
            return a.Float(2) + kPi;
        case 165:
            return a.Point(2).Convert(f.unit, f.player, kPointPolarUnit).x;
        case 167:
            // Only the converted angle is kept; the distance of 10 is dropped again.
            return RelativePoint(a.Float(2), 10.0f, kPointPolarUnitTowardPlayer)
                .Convert(f.unit, f.player, kPointPolarUnit)
                .x;
        default:
            return kPi;
    }
}

void Direct(EffectRecord& record, float h, float spread, bool has_spread, float* heading) {
    // The NaN heading also makes Place return at once, so a record that keeps its direction keeps
    // its offset too.
    if (record.motionFlags & kKeepDirection) {
        *heading = kNaN;
        return;
    }
    float* d = record.direction;
    // Read before the lines below overwrite d[0]; with kScaleToSpeed it becomes the final length
    // of the direction.
    const float speed = d[0];
    // An absent, NaN or zero spread leaves the heading exact and draws no random number.
    if (has_spread && !std::isnan(spread) && spread != 0) h += RandomBetween(-spread, spread);
    // A NaN in d[1] marks d[0] as an angle in degrees rather than a vector part: 90 becomes the
    // direction (1, 0, 0).
    if (std::isnan(d[1])) {
        const float t = d[0] * 0.017453292f;
        d[0] = std::sin(t);
        d[1] = 0;
        d[2] = std::cos(t);
    }
    // Adding pi or a spread can push the heading out of one turn, so it is wrapped first: argument
    // 4 under opcode 164 makes 7.1416, which becomes 0.8584.
    RotateXZ(d, AngleXZ(d[0], d[2]), WrapRange(h, 0, kTwoPi));
    if (record.motionFlags & kScaleToSpeed) {
        record.motionFlags &= static_cast<uint8_t>(~kScaleToSpeed);
        const double length =
            std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
        // A direction of (3, 0, 4) has length 5 and speed 3, so each part is multiplied by 0.6 and
        // the length becomes 3. A zero length would divide by zero, and a NaN speed would spoil
        // all three parts.
        if (!std::isnan(speed) && length > 0)
            for (int k = 0; k < 3; ++k) d[k] = static_cast<float>(d[k] * (speed / length));
    }
    *heading = AngleXZ(d[0], d[2]);
}

void Place(EffectRecord& record, const Args& a, const Frames& f, int32_t at, float heading) {
    float* offset = record.offset;
    if (record.motionFlags & kKeepPosition || std::isnan(offset[0]) || std::isnan(heading)) return;
    // With the kind left out the point is taken as 9, so its angle counts from the effect's
    // heading: angle 0.5 with heading 3.14 lies at 3.64 about the unit.
    RelativePoint point = a.Point(at, 9);
    // Kind 9: polar about the unit, turned by the heading.
    if (point.kind == 9) point = RelativePoint(point.x + heading, point.z, kPointPolarUnit);
    // A world position replaces the record's own offset, while otherwise the point is added to it.
    // The height in offset[1] stays as it was.
    if (record.motionFlags & kWorldPosition) {
        point.Convert(f.unit, f.player, kPointWorld);
        offset[0] = point.x;
        offset[2] = point.z;
    } else {
        point.Convert(f.unit, f.player, kPointFromUnit);
        offset[0] += point.x;
        offset[2] += point.z;
    }
}

void SpawnEffect(int32_t op, const Args& a, const float unit[3]) {
    // Argument 1 is the lowest difficulty that spawns the effect; left out it reads as -1, which
    // lets difficulty 0 and up through.
    if (Difficulty(a) < a.Int(1, -1) || SpecialsRunning(a)) return;
    ControllerHost& host = a.c.host();
    std::ostringstream errors;
    const EffectRecord* found = host.FindEffect(a.Int(0), errors);
    float min_z;
    // Units too deep in the stage spawn nothing: with a min z of -20 the limit is -14. min_z is
    // read only after MinZ succeeded.
    if (found &&
        (found->motionFlags & kSpawnAnyDepth || !MinZ(a, &min_z) || !(unit[2] < 0.7f * min_z))) {
        // Changes are made on a copy, so the shared record stays as loaded for later spawns.
        EffectRecord record = *found;
        const Frames f = FramesOf(a.c, unit);
        const SpawnLayout layout = LayoutOf(op);
        // The layouts of 168 and 169 have no value argument, so nothing below replaces this zero
        // speed.
        if (op == 168 || op == 169) record.speed = 0;
        float heading;
        // Must come before Place, which needs the final heading, random spread included.
        Direct(record, Heading(op, a, f), a.Float(layout.spread), a.Has(layout.spread), &heading);
        if (a.Has(layout.value) && !std::isnan(a.Float(layout.value)))
            record.speed = a.Float(layout.value);
        if (a.Has(layout.point)) Place(record, a, f, layout.point, heading);
        std::vector<ScriptValue> arguments;
        if (layout.controller >= 0 && a.Has(layout.controller)) {
            // Without this argument the record keeps its own controller. A number of 0 or less
            // means none, and then the values after it are not passed on either.
            record.controller = std::max(a.Int(layout.controller), 0);
            if (record.controller > 0) arguments = a.ValuesFrom(layout.controller + 1);
        }
        host.SpawnEffect(record, arguments.empty() ? nullptr : &arguments, errors);
    }
    LogReport(errors);
}

// [SECTION] Units, attacks and motions

void SpawnAttack(const Args& a, const float unit[3]) {
    float min_z;
    // The depth limit is looser than for effects, 0.9 of min z. The negated comparison also turns
    // away a NaN depth, which the test in SpawnEffect lets pass.
    if (SpecialsRunning(a) || (MinZ(a, &min_z) && !(unit[2] >= 0.9f * min_z)) ||
        Difficulty(a) < a.Int(1, -1))
        return;
    std::ostringstream errors;
    a.c.host().SpawnAttack(a.Int(0), errors);
    LogReport(errors);
}

// Arguments are the race, lowest difficulty, point (2 to 4), controller number (5) and then the
// controller's own values. Unlike effects and attacks, units are not held back by running specials
// or by depth.
void SpawnUnit(const Args& a, const float unit[3]) {
    if (Difficulty(a) < a.Int(1, -1)) return;
    const Frames f = FramesOf(a.c, unit);
    RelativePoint point = a.Point(2);
    point.Convert(f.unit, f.player, kPointWorld);
    UnitSpawnRequest request;
    request.raceId = a.Int(0);
    request.position[0] = point.x;
    request.position[1] = kUnset;  // stood on the ground
    request.position[2] = point.z;
    request.controllerNumber = ControllerNumber(a.Int(5), request.raceId);
    request.controllerArguments = a.ValuesFrom(6);
    std::ostringstream errors;
    a.c.host().SpawnUnit(request, errors);
    LogReport(errors);
}

void SpecialAction(const Args& a) {
    ScriptValue values[4];
    // The host gets four values whatever the command gave; NaN marks the ones left out.
    for (int32_t i = 0; i < 4; ++i) values[i] = a.Has(i) ? a.list.GetValue(i) : ScriptValue(kNaN);
    a.c.host().SpecialAction(values);
}

// Channel and timer arguments of the motion commands.
int32_t ChannelArgument(int32_t op) {
    // 174, 175 and 176 carry one, two and three groups of three arguments before the channel, at
    // 4, 7 and 10. 177 to 179 have it at 4.
    return op <= 176 ? 1 + 3 * (op - 173) : 4;
}

}  // namespace

// [SECTION] Dispatch

bool ControllerUnitOpcodes::Handles(int32_t op) {
    // Must stay in step with Execute, whose default case treats whatever reaches it as a motion
    // command of 174 to 179. Opcodes 5 and 8 are left out for that reason.
    return (op >= 4 && op <= 12 && op != 5 && op != 8) || (op >= 115 && op <= 142) ||
           (op >= 159 && op <= 180);
}

bool ControllerUnitOpcodes::Execute(CONTROLLER& c, ControllerFrame& frame, int32_t,
                                    QccArgumentList& list) {
    const int32_t op = list.opcode();
    const Args a{c, frame, list};
    ControllerHost& host = c.host();
    const float* unit = c.unit_position_;
    if (op >= 115 && op <= 142) {
        Position(op, a, unit);
        return true;
    }
    if (op >= 163 && op <= 169) {
        SpawnEffect(op, a, unit);
        return true;
    }
    switch (op) {
        case 4:
            host.SetTurnThreshold(a.Float(0, kNaN));
            break;
        case 6:
            if (host.Group() != 0) host.ActivateGroup(host.Group());
            break;
        case 7:
            // The host takes these two flags in the reverse order of the script's arguments.
            host.SetInvulnerable(a.Flag(1, true), a.Flag(0, true));
            break;
        case 9:
            host.SetGroup(a.Int(0));
            break;
        case 10:
            LifeRatio(a);
            break;
        case 11:
            host.RemoveUnitsOfKinds(kSummonedKinds);
            break;
        case 12:
            host.SetPlayerAttacks(a.Flag(0, true));
            break;
        case 159:
            // Only exactly 1 sets this flag, unlike Flag, where any nonzero number counts.
            host.QueueMotion(list.GetStdString(0, ""), a.Int(1) == 1);
            break;
        case 160:
            host.StandMotion();
            break;
        case 161:
            if (Difficulty(a) >= a.Int(1, -1)) host.PlayUnitSound(list.GetStdString(0, ""));
            break;
        case 162:
            if (Difficulty(a) >= a.Int(1, -1)) host.PlaySound(a.Int(0));
            break;
        case 170:
            SpawnAttack(a, unit);
            break;
        case 171:
            SpecialAction(a);
            break;
        case 172:
            SpawnUnit(a, unit);
            break;
        case 173:
            c.ClearChannels();
            c.StartNumberedTimer(a.Int(0));
            break;
        case 180: {
            // Only a living, active enemy can be replaced; for others the command does nothing and
            // the script goes on.
            if (!host.IsEnemy() || host.Life() <= 0 || host.UnitState() != kUnitActive) break;
            UnitSpawnRequest request;
            request.raceId = a.Int(0);
            request.position[0] = unit[0];
            request.position[1] = kUnset;
            request.position[2] = unit[2];
            request.controllerNumber = ControllerNumber(a.Int(1), request.raceId);
            request.controllerArguments = a.ValuesFrom(2);
            const int32_t maximum = host.MaxLife();
            // The share of life left goes along to the new unit: 30 of 120 passes 0.25. A maximum
            // of 0 or less passes 1.
            const float factor =
                maximum > 0 ? static_cast<float>(host.Life()) / static_cast<float>(maximum) : 1.0f;
            std::ostringstream errors;
            const bool replaced = host.ReplaceWith(request, factor, errors);
            LogReport(errors);
            if (!replaced) break;
            // The unit has been replaced, so its script must not go on: the counter is put past
            // the last command and the controller marked as finished. A failed replacement leaves
            // both alone.
            frame.pc = frame.commandCount();
            c.finished_ = true;
            return false;
        }
        default: {
            // 174-179: queued with their values, and their timer started.
            const int32_t channel = ChannelArgument(op);
            c.QueueMotion(a.Int(channel), MotionCommandArgs::Copy(list));
            // The timer number sits two places after the channel for 174 to 176, at 6, 9 and 12,
            // and right after it, at 5, for 177 to 179.
            c.StartNumberedTimer(a.Int(op <= 176 ? channel + 2 : channel + 1, 0));
            break;
        }
    }
    return true;
}
