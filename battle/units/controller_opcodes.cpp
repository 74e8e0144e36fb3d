// Index of this file:
// [SECTION] Kinds and values
// [SECTION] Values and arithmetic
// [SECTION] Maths and polar conversions
// [SECTION] Branches, loops, labels and calls
// [SECTION] Timers and waits
// [SECTION] Dispatch
#include "battle/units/controller_opcodes.h"

#include <cmath>
#include <limits>

#include "battle/units/controller_unit_opcodes.h"
#include "battle/units/relative_point.h"
#include "foundation/log.h"
#include "foundation/numeric_utils.h"
#include "foundation/time_random.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// [SECTION] Kinds and values

// 1 integer, 2 float, 3 text, by the value's kind (none reads as the integer 0).
constexpr int8_t kKindOf[8] = {1, 1, 2, 3, 3, 1, 1, 1};
static_assert(kScriptValueNone == 0 && kScriptValueInt == 1 && kScriptValueFloat == 2 &&
                  kScriptValueString == 3 && kScriptValueReference == 4,
              "kKindOf is indexed by the value kinds");

int32_t KindOf(const ScriptValue& v) {
    return kKindOf[static_cast<uint32_t>(v.kind()) & 7];
}

bool IsConcrete(int32_t k) {
    return k >= 1 && k <= 3;
}

int32_t Own(int32_t k, const ScriptValue& v) {
    return IsConcrete(k) ? k : KindOf(v);
}

int32_t Num(int32_t k, const ScriptValue& v) {
    if (k == 1 || k == 2) return k;
    return KindOf(v) == 1 ? 1 : 2;
}

int32_t Widest(int32_t k, const ScriptValue& a, const ScriptValue& b) {
    if (IsConcrete(k)) return k;
    return std::max(KindOf(a), KindOf(b));
}

int32_t WidestNum(int32_t k, const ScriptValue& a, const ScriptValue& b) {
    if (k == 1 || k == 2) return k;
    return KindOf(a) == 1 && KindOf(b) == 1 ? 1 : 2;
}

ScriptValue Convert(const ScriptValue& v, int32_t k) {
    switch (k) {
        case 1:
            return ScriptValue(v.AsInt());
        case 2:
            return ScriptValue(v.AsFloat());
        case 3:
            return ScriptValue(v.ToText());
        default:
            return v;
    }
}

bool Truth(const ScriptValue& v, int32_t k) {
    switch (Own(k, v)) {
        case 2:
            return v.AsFloat() != 0;  // NaN is true
        case 3:
            return !v.ToText().empty();
        default:
            return v.AsInt() != 0;
    }
}

// Relation r: 0 ==, 1 !=, 2 <=, 3 >=, 4 <, 5 >.
template <typename T>
bool Relate(int32_t r, const T& a, const T& b) {
    switch (r) {
        case 0:
            return a == b;
        case 1:
            return !(a == b);
        case 2:
            return a <= b;
        case 3:
            return a >= b;
        case 4:
            return a < b;
        case 5:
            return a > b;
        default:
            return false;
    }
}

bool Relation(int32_t r, const ScriptValue& a, const ScriptValue& b, int32_t k) {
    switch (Widest(k, a, b)) {
        case 2:
            return Relate(r, a.AsFloat(), b.AsFloat());
        case 3:
            return Relate(r, a.ToText(), b.ToText());
        default:
            return Relate(r, a.AsInt(), b.AsInt());
    }
}

// Integer arithmetic that wraps like the machine's 32-bit words and never traps: division
// and remainder by zero give 0, INT_MIN / -1 gives INT_MIN.
int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int32_t IntArithmetic(int32_t op, int32_t a, int32_t b) {
    switch (op) {
        case 18:
            return Wrap(int64_t{a} + b);
        case 19:
            return Wrap(int64_t{a} - b);
        case 20:
            return Wrap(int64_t{a} * b);
        case 21:
            return b == 0 ? 0 : Wrap(int64_t{a} / b);
        default:
            return b == 0 ? 0 : static_cast<int32_t>(int64_t{a} % b);
    }
}

float FloatArithmetic(int32_t op, float a, float b) {
    switch (op) {
        case 18:
            return a + b;
        case 19:
            return a - b;
        case 20:
            return a * b;
        case 21:
            return a / b;
        default:
            return std::fmod(a, b);
    }
}

// Made before main, so reading them costs no guard.
const ScriptValue kZero(0);
const ScriptValue kEmpty("");
const ScriptValue kOne(1);

// The command's arguments with the tables' defaults. A reference reads the newest variable
// of its name (or its own text when there is none, reported at every run). Nothing declares
// or trims between the command's start and its reads, so the variable a read finds is the
// one the command started with; a body that writes a variable first (Var) keeps the old
// value for the references that read it.
class Args {
  public:
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    [[gnu::always_inline]] Args(ControllerFrame& f, const ControllerCommand& command)
        : frame(f),
          command_(command),
          arguments_(command.arguments.data()),
          count_(static_cast<int32_t>(command.argumentCount)),
          newest_(f.cursor.newestSlots()) {
        for (const ControllerCommand::Reference& reference : command.references)
            if (!Newest(reference.slot)) Missing(reference.argument);
    }

    int32_t count() const { return count_; }
    const ScriptValue& Value(int32_t i, const ScriptValue& fallback = Zero()) const {
        if (i >= count()) return fallback;
        const ScriptValue* value = Find(i);
        return value ? *value : Empty();
    }
    int32_t Int(int32_t i, int32_t fallback = 0) const {
        const ScriptValue* value = Find(i);
        return value ? value->AsInt() : fallback;
    }
    float Float(int32_t i, float fallback = 0) const {
        const ScriptValue* value = Find(i);
        return value ? value->AsFloat() : fallback;
    }
    bool Flag(int32_t i, bool fallback) const { return Int(i, fallback ? 1 : 0) != 0; }
    std::string Text(int32_t i) const {
        const ScriptValue* value = Find(i);
        return value ? value->ToText() : std::string();
    }
    // V(#i): the frame's variable named by argument i, or null. The caller may write it: a
    // reference of this command that reads it keeps reading the value it had until then.
    QccVariable* Var(int32_t i) const {
        QccVariable* found = Out(i);
        if (!found) return nullptr;
        const std::vector<ControllerCommand::Reference>& references = command_.references;
        for (size_t r = 0; r < references.size(); ++r) {
            if (IsHeld(r) || Newest(references[r].slot) != found) continue;
            if (!held_) {
                held_ = std::make_unique<Held>();
                held_->flags = std::make_unique<bool[]>(references.size());
                held_->values = std::make_unique<ScriptValue[]>(references.size());
            }
            held_->flags[r] = true;
            held_->values[r] = found->value;
        }
        return found;
    }
    // V(#i) for a body that reads no argument after it writes the variable: the references
    // keep no copy of the old value.
    QccVariable* Out(int32_t i) const {
        if (i < 0 || i >= count()) return nullptr;
        const ControllerArgument& argument = arguments_[i];
        // A reference names whatever its variable holds now; only a literal's name is fixed.
        if (argument.reference >= 0) return frame.cursor.FindVariable(Find(i)->ToText());
        if (argument.slot != QccNameIndex::kNoSlot) return Newest(argument.slot);
        return frame.cursor.FindVariable(argument.value.ToText());
    }

    static const ScriptValue& Zero() { return kZero; }
    static const ScriptValue& Empty() { return kEmpty; }

    ControllerFrame& frame;

  private:
    // A reference that found nothing reads its own text; reported at every run.
    [[gnu::cold]] void Missing(uint32_t argument) const {
        LogPrintf("QCC::Error. undeclared variable %s", arguments_[argument].value.text().c_str());
    }

    bool IsHeld(size_t reference) const { return held_ && held_->flags[reference]; }
    // The frame's variable of the slot (the body declares nothing before its last read).
    QccVariable* Newest(uint32_t slot) const {
        return slot < newest_.size() ? newest_[slot] : nullptr;
    }

    const ScriptValue* Find(int32_t i) const {
        if (i < 0 || i >= count()) return nullptr;
        const ControllerArgument& argument = arguments_[i];
        if (argument.reference < 0) return &argument.value;
        const auto r = static_cast<size_t>(argument.reference);
        if (IsHeld(r)) return &held_->values[r];
        const QccVariable* variable = Newest(argument.slot);
        return variable ? &variable->value : &argument.value;
    }

    const ControllerCommand& command_;
    const ControllerArgument* arguments_;
    const int32_t count_;
    const std::span<QccVariable* const> newest_;
    // The values kept for a write (Var), by reference; made only then.
    struct Held {
        std::unique_ptr<bool[]> flags;
        std::unique_ptr<ScriptValue[]> values;
    };
    mutable std::unique_ptr<Held> held_;
};

void Store(QccVariable* var, const ScriptValue& value, int32_t k) {
    if (!var) return;
    // Without a kind the value goes as it is: no converted copy to make and drop.
    if (IsConcrete(k)) {
        var->value = Convert(value, k);
    } else {
        var->value = value;
    }
}

// A computed number or text into the variable, converted as Store converts it.
template <typename T>
void Put(QccVariable* var, const T& result, int32_t k) {
    if (!var) return;
    var->value = result;
    if (IsConcrete(k) && KindOf(var->value) != k) var->value = Convert(var->value, k);
}

bool Test(int32_t op, int32_t base, const ScriptValue& v, int32_t k) {
    const bool truth = Truth(v, k);
    return op == base ? truth : !truth;
}

// [SECTION] Values and arithmetic

void Declare(const Args& a, int32_t index) {
    const int32_t k = a.Int(2);
    const ScriptValue& value = a.Value(1);
    a.frame.cursor.AddVariable(a.Text(0), index)->value = IsConcrete(k) ? Convert(value, k) : value;
}

void Round(int32_t op, const Args& a) {
    QccVariable* var = a.Out(0);
    if (!var) return;
    const ScriptValue& value = a.Value(1);
    const int32_t mode = a.Int(2);
    const int32_t k = a.Int(3) == 0 ? 1 : a.Int(3);
    if (value.kind() != kScriptValueFloat) {
        Store(var, value, k);
        return;
    }
    const float x = value.AsFloat();
    float r;
    if (op == 15) {
        r = mode == 1 ? Floor(x) : Trunc(x);
    } else {
        r = mode == 1 ? RoundHalfUp(x) : mode == 2 ? RoundHalfEven(x) : RoundHalfAway(x);
    }
    Put(var, r, k);
}

void Arithmetic(int32_t op, const Args& a) {
    QccVariable* var = a.Out(0);
    if (!var) return;
    const ScriptValue& x = a.Value(1);
    const ScriptValue& y = a.Value(2);
    const int32_t k = a.Int(3);
    const int32_t kind = op == 18 ? Widest(k, x, y) : WidestNum(k, x, y);
    // Each result is computed from x and y before the variable (maybe one of them) changes.
    if (kind == 3) {
        Put(var, x.ToText() + y.ToText(), k);
    } else if (kind == 2) {
        Put(var, FloatArithmetic(op, x.AsFloat(), y.AsFloat()), k);
    } else {
        Put(var, IntArithmetic(op, x.AsInt(), y.AsInt()), k);
    }
}

void Step(int32_t op, const Args& a) {
    QccVariable* var = a.Out(0);
    if (!var) return;
    const int32_t delta = op == 23 ? 1 : -1;
    if (Num(a.Int(1), var->value) == 1) {
        var->value = Wrap(int64_t{var->value.AsInt()} + delta);
    } else {
        var->value = var->value.AsFloat() + static_cast<float>(delta);
    }
}

void Swap(const Args& a) {
    QccVariable* first = a.Var(0);
    QccVariable* second = a.Var(1);
    if (!first || !second) return;
    ScriptValue keep = first->value;
    first->value = second->value;
    second->value = keep;
}

void Random(const Args& a) {
    QccVariable* var = a.Out(0);
    if (!var) return;
    const ScriptValue& n = a.Value(1);
    int32_t kind = a.Int(2);
    if (kind == 0) kind = KindOf(n) == 1 ? 1 : 2;
    if (kind == 1) {
        var->value = RandomInt(n.AsInt());
    } else {
        var->value = static_cast<float>(RandomReal(n.AsFloat()));
    }
}

void RandomRange(const Args& a) {
    QccVariable* var = a.Out(0);
    if (!var) return;
    const ScriptValue& x = a.Value(1);
    const ScriptValue& y = a.Value(2);
    const int32_t k = a.Int(3);
    if (k == 1 || (k == 0 && KindOf(x) == 1 && KindOf(y) == 1)) {
        var->value = RandomIntBetween(x.AsInt(), y.AsInt());
    } else {
        var->value = RandomBetween(x.AsFloat(), y.AsFloat());
    }
}

void Select(int32_t op, const Args& a) {
    QccVariable* var = a.Out(0);
    if (!var) return;
    if (op <= 30) {
        const bool c = Test(op, 29, a.Value(1), a.Int(4));
        Store(var, a.Value(c ? 2 : 3), a.Int(5));
    } else {
        const bool c = Relation(op - 31, a.Value(1), a.Value(2), a.Int(5));
        Store(var, a.Value(c ? 3 : 4), a.Int(6));
    }
}

void UnitValue(int32_t op, CONTROLLER& c, const Args& a) {
    ControllerHost& host = c.host();
    if (op == 147) {
        bool flag = false;
        float values[3] = {0, kTwoPi, 0.1f};
        if (!host.ItemDrop(&flag, values)) {
            values[0] = 0;
            values[1] = kTwoPi;
            values[2] = 0.1f;
        }
        for (int32_t i = 0; i < 3; ++i)
            if (QccVariable* var = a.Var(i)) var->value = values[i];
        return;
    }
    QccVariable* var = a.Var(0);
    if (!var) return;
    switch (op) {
        case 143:
            var->value = host.SkinOption() ? 1 : 0;
            break;
        case 144:
            var->value = 0;
            break;
        case 145:
            var->value = host.Difficulty();
            break;
        default: {
            bool flag = false;
            float values[3];
            var->value = host.ItemDrop(&flag, values) && flag ? 1 : 0;
            break;
        }
    }
}

// [SECTION] Maths and polar conversions

void MathOne(int32_t op, const Args& a) {
    QccVariable* var = a.Out(0);
    const ScriptValue& x = a.Value(1);
    const int32_t k = a.Int(2);
    const int32_t kind = Own(k, x);
    if (!var || kind == 3) return;
    double v = kind == 1 ? double(x.AsInt()) : double(x.AsFloat());
    double r;
    switch (op) {
        case 100:
            r = std::fabs(v);
            break;
        case 101:
            r = -std::fabs(v);
            break;
        case 102:
            r = v * 0.017453292f;
            break;
        case 103:
            r = v * 57.29578f;
            break;
        case 104:
            r = std::sin(v);
            break;
        case 105:
            r = std::cos(v);
            break;
        case 106:
            r = std::tan(v);
            break;
        case 107:
            r = std::asin(v);
            break;
        case 108:
            r = std::acos(v);
            break;
        default:
            r = std::atan(v);
            break;
    }
    if (k == 1) {
        var->value = TruncToInt32(r);
    } else {
        var->value = static_cast<float>(r);
    }
}

void MathTwo(int32_t op, const Args& a) {
    QccVariable* var = a.Out(0);
    const ScriptValue& x = a.Value(1);
    const ScriptValue& y = a.Value(2, kOne);
    const int32_t k = a.Int(3);
    const int32_t kind = Own(k, x);
    if (!var || kind == 3) return;
    const double xv = kind == 1 ? double(x.AsInt()) : double(x.AsFloat());
    const double yv = kind == 1 ? double(y.AsInt()) : double(y.AsFloat());
    double r;
    switch (op) {
        case 110:
            r = std::atan2(xv, yv);
            break;
        case 111:
            r = yv >= 0 ? std::fabs(xv) : -std::fabs(xv);
            break;
        default:
            r = std::fmod(xv, yv);
            break;
    }
    // Infinity and NaN truncate to the ends of the range and to 0.
    if (kind == 1) {
        Put(var, TruncToInt32(r), k);
    } else {
        Put(var, static_cast<float>(r), k);
    }
}

void Polar(int32_t op, const Args& a) {
    const int32_t k = a.Int(4);
    float first, second;  // 113: x, z; 114: angle, radius
    if (op == 113) {
        PolarToXZ(a.Float(2), a.Float(3), &first, &second);
    } else {
        XZToPolar(a.Float(2), a.Float(3), &first, &second);
    }
    // Both found before either is written: a name read through a reference reads it unchanged.
    QccVariable* first_var = a.Out(0);
    QccVariable* second_var = a.Out(1);
    Put(first_var, first, k);
    Put(second_var, second, k);
}

// [SECTION] Branches, loops, labels and calls

// The condition of an if-opener other than the channel tests 58 and 59.
bool IfCondition(int32_t op, CONTROLLER& c, const Args& a, double clock,
                 const std::map<int32_t, ControllerTimer>& timers) {
    ControllerHost& host = c.host();
    if (op <= 49) return Test(op, 48, a.Value(0), a.Int(1));
    if (op <= 55) return Relation(op - 50, a.Value(0), a.Value(1), a.Int(2));
    if (op == 60) return host.SkinOption();
    if (op == 61) return !host.SkinOption();
    if (op == 62 || op == 63) {
        const int32_t number = a.Int(0, -50);
        if (number < 0 || number >= kControllerTimerCount) return true;
        auto found = timers.find(number + kWaitTimerFirst);
        const double elapsed = clock - (found == timers.end() ? 0.0 : found->second.time);
        const double limit = a.Float(1);
        return op == 62 ? elapsed <= limit : elapsed > limit;
    }
    return Relation(op - 64, ScriptValue(host.Difficulty()), a.Value(0), a.Int(1));
}

void JumpTo(ControllerFrame& frame, const ControllerCommand& command) {
    if (command.target >= 0) frame.pc = command.target;
}

bool Counter(int32_t op, CONTROLLER& c, const Args& a) {
    QccVariable* var = a.Var(0);
    if (!var) return false;
    const int32_t k = a.Int(op == 96 ? 3 : 2);
    bool jump;
    if (Num(k, var->value) == 1) {
        const int32_t v = Wrap(int64_t{var->value.AsInt()} + (op == 96 ? 1 : -1));
        var->value = v;
        jump = op == 96 ? v < a.Value(1).AsInt() : v > 0;
    } else {
        const float v = var->value.AsFloat() + (op == 96 ? 1.0f : -1.0f);
        var->value = v;
        jump = op == 96 ? v < a.Value(1).AsFloat() : v > 0;
    }
    return jump && c.JumpToLabel(a.Text(op == 96 ? 2 : 1));
}

// [SECTION] Dispatch
//
// Each command's body is chosen once, when its function is scanned (HandlerFor), so a
// command costs one call of a small function rather than a walk over every opcode.

// The families whose bodies read and write values only.
template <void (*Body)(int32_t, const Args&)>
bool RunValues(CONTROLLER&, ControllerFrame& frame, int32_t, const ControllerCommand& command) {
    const Args a(frame, command);
    Body(command.opcode, a);
    return true;
}

void Set(int32_t, const Args& a) {
    Store(a.Out(0), a.Value(1), a.Int(2));
}

// Block ends, else, break and continue: the decoded jump. Their arguments are read only to
// report references that find nothing, as for every command.
bool RunJump(CONTROLLER&, ControllerFrame& frame, int32_t, const ControllerCommand& command) {
    const Args a(frame, command);
    JumpTo(frame, command);
    return true;
}

// Labels, end-if, do and loop openers, no-op: nothing but the report of missing references
// (commands without references get no body at all).
bool RunMarker(CONTROLLER&, ControllerFrame& frame, int32_t, const ControllerCommand& command) {
    const Args a(frame, command);
    return true;
}

bool RunIf(CONTROLLER& c, ControllerFrame& frame, int32_t, const ControllerCommand& command) {
    const Args a(frame, command);
    const int32_t op = command.opcode;
    const bool condition = op == 58   ? c.AnyChannelBlocking()
                           : op == 59 ? !c.AnyChannelBlocking()
                                      : IfCondition(op, c, a, c.clock(), c.timers());
    if (!condition) JumpTo(frame, command);
    return true;
}

// While openers (70-77, leave when false) and do tests (84-91, go back when true): two
// truth tests, then the six relations.
template <int32_t kFirst, bool kJumpWhen>
bool RunLoopTest(CONTROLLER&, ControllerFrame& frame, int32_t, const ControllerCommand& command) {
    const Args a(frame, command);
    const int32_t op = command.opcode;
    const bool condition = op <= kFirst + 1
                               ? Test(op, kFirst, a.Value(0), a.Int(1))
                               : Relation(op - kFirst - 2, a.Value(0), a.Value(1), a.Int(2));
    if (condition == kJumpWhen) JumpTo(frame, command);
    return true;
}

bool RunRelationJump(CONTROLLER& c, ControllerFrame& frame, int32_t,
                     const ControllerCommand& command) {
    const Args a(frame, command);
    if (Relation(command.opcode - 42, a.Value(0), a.Value(1), a.Int(3))) c.JumpToLabel(a.Text(2));
    return true;
}

// The opcodes on the unit and the battle read the cursor's argument list (already trimmed
// by the pass).
bool RunUnit(CONTROLLER& c, ControllerFrame& frame, int32_t index, const ControllerCommand&) {
    QccArgumentList* list = frame.cursor.GetArguments(index, true, true);
    return !list || ControllerUnitOpcodes::Execute(c, frame, index, *list);
}

bool RunUnsupported(CONTROLLER& c, ControllerFrame& frame, int32_t,
                    const ControllerCommand& command) {
    const Args a(frame, command);
    c.manager()->ReportUnsupported(command.opcode);
    return true;
}

bool Within(int32_t op, int32_t first, int32_t last) {
    return op >= first && op <= last;
}

}  // namespace

// The machine's own state, declarations, random numbers, labels and calls, counters,
// timers and waits.
bool ControllerOpcodes::RunMachine(CONTROLLER& c, ControllerFrame& frame, int32_t index,
                                   const ControllerCommand& command) {
    const int32_t op = command.opcode;
    const Args a(frame, command);
    switch (op) {
        // The machine's own state.
        case 2:
            frame.pc = frame.commandCount();
            c.finished_ = true;
            return false;
        case 3:
            c.end_condition_ = a.Int(0, 1);
            return true;
        case 5:
            c.host().SetTurnThreshold(5.0f);
            c.wait_limit_ = 0;
            c.end_condition_ = 1;
            c.once_per_pass_ = true;
            c.wait_kind_ = kWaitNone;
            c.timers_.clear();
            c.ClearChannels();
            c.FreeCallers();
            frame.pc = 0;
            return true;
        case 8:
            c.once_per_pass_ = a.Flag(0, true);
            return true;

        case 13:
            Declare(a, index);
            return true;
        case 14: {
            // Every name is read before the first declaration: a reference reads what it
            // found as the command started.
            std::vector<std::string> names;
            names.reserve(static_cast<size_t>(a.count()));
            for (int32_t i = 0; i < a.count(); ++i) names.push_back(a.Text(i));
            for (const std::string& name : names) frame.cursor.AddVariable(name, index)->value = 0;
            return true;
        }
        case 25:
            if (a.Int(2) != 0) Store(a.Out(0), a.Value(1), a.Int(2));
            return true;
        case 26:
            Swap(a);
            return true;
        case 27:
            Random(a);
            return true;
        case 28:
            RandomRange(a);
            return true;
        case 143:
        case 144:
        case 145:
        case 146:
        case 147:
            UnitValue(op, c, a);
            return true;

        case 38:
            c.JumpToLabel(a.Text(0));
            return true;
        case 39: {
            const int32_t which = a.Int(0, -1);
            if (which >= 0 && which < a.count() - 1) c.JumpToLabel(a.Text(which + 1));
            return true;
        }
        case 40:
        case 41:
            if (Test(op, 40, a.Value(0), a.Int(2))) c.JumpToLabel(a.Text(1));
            return true;
        case 96:
        case 97:
            Counter(op, c, a);
            return true;
        case 98: {
            if (c.frames_.size() >= static_cast<size_t>(kControllerMaxFrames)) {
                c.ReportGuard(&c.depth_reported_, "calls functions too deep");
                return true;
            }
            ControllerFrame* called = c.manager_->CreateByName(a.Text(0));
            if (!called) return true;
            for (int32_t i = 1; i < a.count(); ++i)
                called->cursor.AddVariable("arg" + IntToText(i), -1)->value = a.Value(i);
            c.frames_.push_back(called);
            return true;
        }

        // [SECTION] Timers and waits
        case 148:
            c.wait_kind_ = kWaitTime;
            c.StartTimer(kWaitTime);
            c.wait_limit_ = a.Float(0);
            return true;
        case 149:
            c.wait_kind_ = kWaitChannels;
            c.StartTimer(kWaitChannels);
            c.wait_limit_ = a.Float(0);
            return true;
        case 150:
            if (QccVariable* var = a.Var(0)) var->value = c.AnyChannelBlocking() ? 1 : 0;
            return true;
        case 151: {
            const int32_t number = a.Int(0, -50);
            if (number >= 0 && number < kControllerTimerCount)
                c.StartTimer(number + kWaitTimerFirst);
            return true;
        }
        case 152: {
            const int32_t number = a.Int(0);
            if (number >= 0 && number < kControllerTimerCount) {
                c.wait_kind_ = number + kWaitTimerFirst;
                c.wait_limit_ = a.Float(1);
            }
            return true;
        }
        case 153:
        case 154:
        case 157:
            c.wait_kind_ = op == 153 ? kWaitBossPhase : op == 154 ? kWaitNotBusy : kWaitRendezvous;
            c.StartTimer(c.wait_kind_);
            c.wait_limit_ = 0;
            return true;
        case 155: {
            const ControllerSkinState skin = c.host().SkinState();
            c.wait_kind_ = kWaitMotion;
            c.StartTimer(kWaitMotion);
            c.timers_[kWaitMotion].animation = skin.present ? skin.animation : -1;
            c.wait_limit_ = 0;
            return true;
        }
        case 156: {
            const ControllerSkinState skin = c.host().SkinState();
            ControllerTimer& timer = c.timers_[kWaitMotionEvent];
            timer.time = skin.present ? skin.EventTime(a.Int(0, 1)) : 0;
            timer.animation = skin.present ? skin.animation : -1;
            c.wait_kind_ = kWaitMotionEvent;
            c.wait_limit_ = 0;
            return true;
        }
        case 158:
            c.wait_kind_ = kWaitHeldEffects;
            c.StartTimer(kWaitHeldEffects);
            c.wait_limit_ = a.Float(0);
            return true;
        default:
            break;
    }
    // HandlerFor sends only the opcodes above here.
    c.manager_->ReportUnsupported(op);
    return true;
}

ControllerHandler ControllerOpcodes::HandlerFor(int32_t op, bool has_references) {
    if (ControllerUnitOpcodes::Handles(op)) return RunUnit;
    switch (op) {
        case 15:
        case 16:
            return RunValues<Round>;
        case 17:
            return RunValues<Set>;
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
            return RunValues<Arithmetic>;
        case 23:
        case 24:
            return RunValues<Step>;
        case 113:
        case 114:
            return RunValues<Polar>;
        case 56:
        case 78:
        case 79:
        case 80:
        case 82:
        case 83:
        case 93:
        case 94:
        case 95:
            return RunJump;
        case 37:
        case 57:
        case 81:
        case 92:
        case 99:
            return has_references ? RunMarker : nullptr;
        case 2:
        case 3:
        case 5:
        case 8:
        case 13:
        case 14:
        case 25:
        case 26:
        case 27:
        case 28:
        case 38:
        case 39:
        case 40:
        case 41:
        case 96:
        case 97:
        case 98:
        case 143:
        case 144:
        case 145:
        case 146:
        case 147:
            return RunMachine;
        default:
            break;
    }
    if (Within(op, 148, 158)) return RunMachine;
    if (Within(op, 29, 36)) return RunValues<Select>;
    if (Within(op, 42, 47)) return RunRelationJump;
    if (Within(op, 48, 55) || Within(op, 58, 69)) return RunIf;
    if (Within(op, 70, 77)) return RunLoopTest<70, false>;
    if (Within(op, 84, 91)) return RunLoopTest<84, true>;
    if (Within(op, 100, 109)) return RunValues<MathOne>;
    if (Within(op, 110, 112)) return RunValues<MathTwo>;
    return RunUnsupported;
}
