// The script machine: RunScripts and RunCode with the instruction set, the operators and
// casts, and the machine-wide operations (ClearScript, RestoreGlobals).
//
// Index of this file:
// [SECTION] Conversions
// [SECTION] Operators
// [SECTION] RunCode
// [SECTION] Machine state
//
// Invariant: a thread only runs from an instruction start (or at/after the end of its code,
// which ends it). The loader has checked every instruction of the module to lie inside the
// code, so decoding here reads operands without bounds checks; jump targets and entry
// positions are checked against the module's instruction starts before they are used.
#include "shell/script/script_machine.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "foundation/log.h"
#include "foundation/resource_paths.h"  // StaysInsideFolder
#include "platform/text/text.h"
#include "shell/script/script_code.h"
#include "shell/script/script_host.h"

namespace {

// ---------------------------------------------------------------------------------------
// [SECTION] Conversions

// Float to integer conversions defined for every input: NaN and values outside the range
// give the smallest integer of the width (what the x86 conversion instructions the scripts
// were written against produce), never undefined behaviour.
int32_t TruncToI32(double f) {
    if (!(f > -2147483649.0 && f < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(f);
}

int64_t TruncToI64(double f) {
    if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(f);
}

float BitsToFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// One operand of an operator, read by its class.
struct Operand {
    bool is_float;
    int32_t i;
    float f;
    double AsDouble() const { return is_float ? static_cast<double>(f) : static_cast<double>(i); }
    int32_t AsInt() const { return is_float ? TruncToI32(f) : i; }
};

// False for the none class (and any class the machine does not make).
inline bool ReadOperand(const ScrValue& v, GameVariables& vars, Operand* out) {
    switch (v.cls) {
        case kClassInt:
            *out = {false, static_cast<int32_t>(v.payload), 0.0f};
            return true;
        case kClassFloat:
            *out = {true, 0, BitsToFloat(v.payload)};
            return true;
        case kClassRef:
            *out = {false, vars.Get(v.payload), 0.0f};
            return true;
        default:
            return false;
    }
}

// The comparison operators 16-21.
template <typename T>
inline bool Compare(uint8_t op, T x, T y) {
    switch (op) {
        case kOpLess:
            return x < y;
        case kOpGreater:
            return x > y;
        case kOpLessEqual:
            return x <= y;
        case kOpGreaterEqual:
            return x >= y;
        case kOpEqual:
            return x == y;
        default:
            return x != y;
    }
}

// The operators 9-24 on two integer operands; the result goes to `r`, which may be either
// operand's slot. Arithmetic wraps around at 32 bits; shift counts are taken modulo 32.
// Division and remainder by zero give the none value; INT_MIN / -1 gives INT_MIN and
// INT_MIN % -1 gives 0, as the wrap-around implies.
inline void IntBinary(uint8_t op, int32_t x, int32_t y, ScrValue& r) {
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    uint32_t v;
    switch (op) {
        case kOpMul:
            v = ux * uy;
            break;
        case kOpAdd:
            v = ux + uy;
            break;
        case kOpSub:
            v = ux - uy;
            break;
        case kOpShl:
            v = ux << (y & 31);
            break;
        case kOpShr:
            v = static_cast<uint32_t>(x >> (y & 31));
            break;
        case kOpAnd:
            v = ux & uy;
            break;
        case kOpXor:
            v = ux ^ uy;
            break;
        case kOpOr:
            v = ux | uy;
            break;
        case kOpDiv:
        case kOpMod:
            if (y == 0) return r.SetNone();
            if (y == -1) {
                v = op == kOpDiv ? 0u - ux : 0u;
            } else {
                v = static_cast<uint32_t>(op == kOpDiv ? x / y : x % y);
            }
            break;
        default:
            return r.Set(kScrBool, Compare(op, x, y) ? 1u : 0u, kClassInt);
    }
    r.Set(kScrI32, v, kClassInt);
}

// The operators 9-24 on operands of any class but none. With a float operand, * / + - are
// done in double precision and rounded to a float; the integer operators truncate the float
// operand first and give their result as a float.
void Binary(uint8_t op, const Operand& a, const Operand& b, ScrValue& r) {
    if (!a.is_float && !b.is_float) return IntBinary(op, a.i, b.i, r);
    const double x = a.AsDouble(), y = b.AsDouble();
    switch (op) {
        case kOpMul:
            return r.SetFloat(static_cast<float>(x * y));
        case kOpDiv:
            return r.SetFloat(static_cast<float>(x / y));
        case kOpAdd:
            return r.SetFloat(static_cast<float>(x + y));
        case kOpSub:
            return r.SetFloat(static_cast<float>(x - y));
        case kOpMod:
        case kOpShl:
        case kOpShr:
        case kOpAnd:
        case kOpXor:
        case kOpOr:
            IntBinary(op, a.AsInt(), b.AsInt(), r);
            if (r.cls == kClassInt) r.SetFloat(static_cast<float>(static_cast<int32_t>(r.payload)));
            return;
        default:  // a NaN makes == false and != true
            return r.Set(kScrBool, Compare(op, x, y) ? 1u : 0u, kClassInt);
    }
}

// An integer as the kinds bool .. u32 hold it: cut to the kind's width and extended by its
// signedness. Also how a cast cuts an integer to its target kind.
inline int64_t CutToKind(uint32_t kind, int64_t value) {
    switch (kind) {
        case kScrBool:
        case kScrU8:
            return static_cast<uint8_t>(value);
        case kScrS8:
            return static_cast<int8_t>(value);
        case kScrS16:
            return static_cast<int16_t>(value);
        case kScrU16:
            return static_cast<uint16_t>(value);
        case kScrU32:
            return static_cast<uint32_t>(value);
        default:
            return static_cast<int32_t>(static_cast<uint32_t>(value));
    }
}

// The word an assignment stores for a value, by the value's kind; false for none.
inline bool StoredWord(const ScrValue& v, GameVariables& vars, int32_t* out) {
    switch (v.kind) {
        case kScrFloat:
            *out = TruncToI32(BitsToFloat(v.payload));
            return true;
        case kScrString:
            *out = static_cast<int32_t>(v.text.size());
            return true;
        case kScrRef:
            *out = vars.Get(v.payload);
            return true;
        default:
            if (v.kind < kScrBool || v.kind > kScrU32) return false;
            *out = static_cast<int32_t>(CutToKind(v.kind, v.payload));
            return true;
    }
}

// The operator of a compound assignment.
constexpr uint8_t CompoundOperator(uint8_t op) {
    switch (op) {
        case kOpMulAssign:
            return kOpMul;
        case kOpDivAssign:
            return kOpDiv;
        case kOpModAssign:
            return kOpMod;
        case kOpAddAssign:
            return kOpAdd;
        case kOpSubAssign:
            return kOpSub;
        case kOpShlAssign:
            return kOpShl;
        case kOpShrAssign:
            return kOpShr;
        case kOpAndAssign:
            return kOpAnd;
        case kOpOrAssign:
            return kOpOr;
        default:
            return kOpXor;
    }
}

// The cast operator; `v` is replaced by the result.
void Cast(ScrValue& v, uint8_t target, GameVariables& vars) {
    if (v.kind == kScrRef && target == kScrI32) return;  // stays assignable
    int64_t i = 0;
    float f = 0.0f;
    bool is_float = false;
    if (v.kind == kScrFloat) {
        f = BitsToFloat(v.payload);
        is_float = true;
    } else if (v.kind == kScrRef) {
        i = vars.Get(v.payload);
    } else if (v.kind >= kScrBool && v.kind <= kScrU32) {
        i = CutToKind(v.kind, v.payload);
    } else {
        return v.SetNone();  // none and strings
    }
    if (target == kScrBool)
        return v.Set(kScrBool, (is_float ? f != 0.0f : i != 0) ? 1u : 0u, kClassInt);
    if (target == kScrFloat) return v.SetFloat(is_float ? f : static_cast<float>(i));
    if (is_float) i = TruncToI64(f);
    v.SetInt(target, static_cast<int32_t>(CutToKind(target, i)));
}

inline bool IsTrue(const ScrValue& v, GameVariables& vars) {
    return (v.kind == kScrRef ? static_cast<uint32_t>(vars.Get(v.payload)) : v.payload) != 0;
}

inline size_t StrLen(const uint8_t* p) {
    return std::strlen(reinterpret_cast<const char*>(p));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Operators

// Runs operator `op` (cast target `cast`) of the instruction at `at`; false after an error,
// which is logged with the thread resuming after the instruction.
bool CScript::Operate(const ScrModule& module, uint32_t at, uint8_t op, uint8_t cast) {
    const uint32_t base = module.message_base;
    const char* file = module.file_name.c_str();
    const uint32_t depth = stack_.depth();
    if (depth == 0) {
        LogPrintf("%s:%s: RunCode: ope(1:%d) [%08X] \"%s\"", kScrTag, kScrError, kOpOperator,
                  at + base, file);
        return false;
    }
    if (op <= kOpCast) {
        ScrValue& v = stack_.Top();
        switch (op) {
            case kOpPostInc:
            case kOpPostDec:
            case kOpPreInc:
            case kOpPreDec: {
                if (v.cls != kClassRef) return v.SetNone(), true;
                const int32_t old = variables_.Get(v.payload);
                const uint32_t step = (op == kOpPostInc || op == kOpPreInc) ? 1u : ~0u;
                variables_.Store(v.payload,
                                 static_cast<int32_t>(static_cast<uint32_t>(old) + step));
                if (op == kOpPostInc || op == kOpPostDec) v.SetInt(kScrI32, old);
                return true;
            }
            case kOpCast:
                if (!IsValidCastTarget(cast)) {
                    LogPrintf("%s:%s: RunCode: ope(cast:%d) [%08X] \"%s\"", kScrTag, kScrError,
                              cast, at + 2 + base, file);
                    return false;
                }
                Cast(v, cast, variables_);
                return true;
            default:
                break;
        }
        Operand a;
        if (!ReadOperand(v, variables_, &a)) return v.SetNone(), true;
        switch (op) {
            case kOpPlus:
                if (a.is_float)
                    v.Set(kScrFloat, std::bit_cast<uint32_t>(a.f), kClassFloat);
                else
                    v.SetInt(kScrI32, a.i);
                break;
            case kOpNegate:
                if (a.is_float)
                    v.SetFloat(-a.f);
                else
                    v.Set(kScrI32, 0u - static_cast<uint32_t>(a.i), kClassInt);
                break;
            case kOpNot:
                v.Set(kScrBool, (a.is_float ? a.f == 0.0f : a.i == 0) ? 1u : 0u, kClassInt);
                break;
            default:  // complement
                if (a.is_float)
                    v.SetFloat(static_cast<float>(~TruncToI32(a.f)));
                else
                    v.SetInt(kScrI32, ~a.i);
                break;
        }
        return true;
    }
    if (depth < 2) {
        LogPrintf("%s:%s: RunCode: ope(2:%d) [%08X] \"%s\"", kScrTag, kScrError, op, at + 1 + base,
                  file);
        return false;
    }
    if (!IsValidOperator(op)) {
        LogPrintf("%s:%s: RunCode: ope(Y ?(%d) X) [%08X] \"%s\"", kScrTag, kScrError, op,
                  at + 1 + base, file);
        return false;
    }
    ScrValue& right = stack_.Top();
    ScrValue& left = stack_.Top(1);
    if (op < kOpAssign) {
        Operand a, b;
        if (!ReadOperand(left, variables_, &a) || !ReadOperand(right, variables_, &b))
            left.SetNone();
        else
            Binary(op, a, b, left);
        stack_.Pop();
        return true;
    }
    // Assignments: the reference on top, the value below; the reference replaces the value.
    if (right.cls != kClassRef) {
        left.SetNone();
        stack_.Pop();
        return true;
    }
    const uint32_t index = right.payload;
    ScrValue result;
    const ScrValue* stored = &left;
    if (op != kOpAssign) {
        Operand a, b;
        if (!ReadOperand(right, variables_, &a) || !ReadOperand(left, variables_, &b))
            result.SetNone();
        else
            Binary(CompoundOperator(op), a, b, result);
        stored = &result;
    }
    int32_t word;
    if (StoredWord(*stored, variables_, &word)) {
        variables_.Store(index, word);
        left.Set(kScrRef, index, kClassRef);
    } else {
        left.SetNone();
    }
    stack_.Pop();
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] RunCode

bool CScript::IsAlive(uint64_t serial) const {
    return std::any_of(threads_.begin(), threads_.end(),
                       [&](const auto& t) { return t->serial == serial; });
}

bool CScript::EndThread(ScrThread* thread) {
    const std::string name = thread->module->file_name;
    DeleteScrThread(thread);
    return GetScriptHost().EndScriptThread(name.c_str(), false);
}

// The path of a jump-file or call-file: the module's own file for an empty name or one that
// begins with "*", else the name in place of the module's base name, keeping its folder and
// extension. Empty when the name would leave the folder.
std::string CScript::SiblingPath(const std::string& own, const char* name) const {
    if (!name[0] || name[0] == '*') return own;
    // The name may reach into sub-folders of the caller's folder (sub\p), never out of it.
    const std::string relative = NormalizePathSlashes(name);
    if (!StaysInsideFolder(relative)) return std::string();
    size_t folder_end = 0;  // just past the last separator
    for (size_t i = 0; i < own.size(); i += platform::CharLength(own, i)) {
        if (own[i] == '\\' || own[i] == '/' || own[i] == ':') folder_end = i + 1;
    }
    size_t dot = own.find_last_of('.');
    std::string extension = (dot != std::string::npos && dot >= folder_end) ? own.substr(dot) : "";
    return own.substr(0, folder_end) + relative + extension;
}

bool CScript::RunCode(ScrModule* module, ScrThread* thread, double time_step) {
    const ScrModule& m = *module;
    const uint32_t base = m.message_base;
    const char* file = m.file_name.c_str();
    if (thread->pc == kNoPosition || !m.IsRunnablePosition(thread->pc)) {
        LogPrintf("%s:%s: RunCode: invalid position. \"%s\"", kScrTag, kScrError, file);
        EndThread(thread);
        return false;
    }
    const uint8_t* code = m.code.data();
    const uint32_t size = static_cast<uint32_t>(m.code.size());
    const uint32_t table_size = static_cast<uint32_t>(m.jump_table.size());
    uint32_t pc = thread->pc;

    // Target of jump-table entry `index`, or false when the jump cannot be taken.
    auto target = [&](uint32_t index, uint32_t* out) {
        if (index >= table_size) return false;
        *out = m.jump_table[index];
        return m.IsRunnablePosition(*out);
    };
    // After an error the thread resumes after the whole instruction, and the frame yields.
    auto fail_at = [&](uint32_t resume) {
        thread->pc = resume;
        return false;
    };

    for (;;) {
        if (pc >= size) break;
        if (budget_ == 0) {
            thread->pc = pc;
            return false;
        }
        --budget_;
        const uint32_t at = pc;
        const uint8_t opcode = code[pc++];
        switch (opcode) {
            case kOpPush: {
                const uint8_t sub = code[pc];
                switch (sub) {
                    case kPushInt:
                        stack_.PushSlot().Set(kScrInt, ReadU32(code + pc + 1), kClassInt);
                        pc += 5;
                        continue;
                    case kPushFloat:
                        stack_.PushSlot().Set(kScrFloat, ReadU32(code + pc + 1), kClassFloat);
                        pc += 5;
                        continue;
                    case kPushGlobal:
                        stack_.PushSlot().Set(kScrRef, ReadU32(code + pc + 1), kClassRef);
                        pc += 5;
                        continue;
                    case kPushLocal:
                        stack_.PushSlot().Set(kScrRef, thread->local_base + ReadU32(code + pc + 1),
                                              kClassRef);
                        pc += 5;
                        continue;
                    case kPushString: {
                        const char* text = reinterpret_cast<const char*>(code + pc + 1);
                        const size_t length = StrLen(code + pc + 1);
                        ScrValue& v = stack_.PushSlot();
                        v.Set(kScrString, kNonePayload, kClassInt);
                        v.text.assign(text, length);
                        pc += 1 + static_cast<uint32_t>(length) + 1;
                        continue;
                    }
                    default:
                        // The operand's length is unknown: nothing after it can be decoded.
                        LogPrintf("%s:%s: RunCode: push(%d) [%08X] \"%s\"", kScrTag, kScrError, sub,
                                  at + 1 + base, file);
                        EndThread(thread);
                        return false;
                }
            }
            case kOpPop:
                if (stack_.depth() == 0) {
                    LogPrintf("%s:%s: RunCode: pop [%08X] \"%s\"", kScrTag, kScrError, pc + base,
                              file);
                    return fail_at(pc);
                }
                stack_.Pop();
                continue;
            case kOpOperator: {
                const uint8_t op = code[pc];
                if (op >= kOpMul && op <= kOpOr && stack_.depth() >= 2) {
                    ScrValue& left = stack_.Top(1);
                    const ScrValue& right = stack_.Top();
                    if (left.cls == kClassInt && right.cls == kClassInt) {
                        IntBinary(op, static_cast<int32_t>(left.payload),
                                  static_cast<int32_t>(right.payload), left);
                        stack_.Pop();
                        ++pc;
                        continue;
                    }
                }
                const uint8_t cast = op == kOpCast ? code[pc + 1] : 0;
                pc += op == kOpCast ? 2 : 1;
                if (!Operate(m, at, op, cast)) return fail_at(pc);
                continue;
            }
            case kOpEnd: {
                const std::string name = m.file_name;
                DeleteScrThread(thread);
                return GetScriptHost().EndScriptThread(name.c_str(), true);
            }
            case kOpJump: {
                const uint32_t index = ReadU32(code + pc);
                uint32_t to;
                if (!target(index, &to)) {
                    LogPrintf("%s:%s: RunCode: jump(%d) [%08X] \"%s\"", kScrTag, kScrError,
                              static_cast<int>(index), pc + base, file);
                    return fail_at(pc + 4);
                }
                pc = to;
                continue;
            }
            case kOpFJump:
            case kOpTJump: {
                const bool on_true = opcode == kOpTJump;
                const char* name = on_true ? "tjump" : "fjump";
                if (stack_.depth() == 0) {
                    LogPrintf("%s:%s: RunCode: %s [%08X] \"%s\"", kScrTag, kScrError, name,
                              at + base, file);
                    return fail_at(pc + 4);
                }
                ScrValue& top = stack_.Top();
                if (IsTrue(top, variables_) != on_true) {
                    stack_.Pop();
                    pc += 4;
                    continue;
                }
                const uint32_t index = ReadU32(code + pc);
                uint32_t to;
                if (!target(index, &to)) {
                    LogPrintf("%s:%s: RunCode: %s(%d) [%08X] \"%s\"", kScrTag, kScrError, name,
                              static_cast<int>(index), pc + base, file);
                    return fail_at(pc + 4);
                }
                top.Set(kScrBool, on_true ? 1u : 0u, kClassInt);
                pc = to;
                continue;
            }
            case kOpEJump: {
                if (stack_.depth() < 2) {
                    LogPrintf("%s:%s: RunCode: ejump [%08X] \"%s\"", kScrTag, kScrError, at + base,
                              file);
                    return fail_at(pc + 4);
                }
                Operand a, b;
                bool equal = true;  // a none result counts as equal
                if (ReadOperand(stack_.Top(1), variables_, &a) &&
                    ReadOperand(stack_.Top(), variables_, &b)) {
                    ScrValue result;
                    Binary(kOpEqual, a, b, result);
                    equal = result.payload != 0;
                }
                if (!equal) {
                    stack_.Pop();
                    pc += 4;
                    continue;
                }
                const uint32_t index = ReadU32(code + pc);
                uint32_t to;
                if (!target(index, &to)) {
                    LogPrintf("%s:%s: RunCode: ejump(%d) [%08X] \"%s\"", kScrTag, kScrError,
                              static_cast<int>(index), pc + base, file);
                    return fail_at(pc + 4);
                }
                stack_.Pop(2);
                pc = to;
                continue;
            }
            case kOpLabelJump: {
                const char* label = reinterpret_cast<const char*>(code + pc);
                // A missing label gives all ones, which ends the thread below.
                pc = static_cast<uint32_t>(FindLabel(m, label));
                continue;
            }
            case kOpJumpFile:
            case kOpCallFile: {
                const char* name = reinterpret_cast<const char*>(code + pc);
                pc += static_cast<uint32_t>(StrLen(code + pc)) + 1;
                const char* label = reinterpret_cast<const char*>(code + pc);
                pc += static_cast<uint32_t>(StrLen(code + pc)) + 1;
                thread->pc = pc;
                const uint64_t serial = thread->serial;
                const std::string own = m.file_name;
                const std::string target_name(name), target_label(label);
                if (opcode == kOpJumpFile) {
                    GetScriptHost().EndScriptThread(own.c_str(), false);
                    if (!IsAlive(serial)) return true;
                }
                const std::string path = SiblingPath(own, target_name.c_str());
                if (path.empty()) {
                    LogPrintf("%s:%s: RunCode: invalid file name. (%s) [%08X] \"%s\"", kScrTag,
                              kScrError, target_name.c_str(), at + base, own.c_str());
                    return true;
                }
                if (Load(path.c_str(), target_label.c_str()) && opcode == kOpJumpFile &&
                    IsAlive(serial))
                    DeleteScrThread(thread);
                return true;
            }
            case kOpText: {
                const char* text = reinterpret_cast<const char*>(code + pc);
                thread->pc = pc + static_cast<uint32_t>(StrLen(code + pc)) + 1;
                return GetScriptHost().ShowText(text);
            }
            case kOpCommand: {
                const uint32_t number = ReadU32(code + pc);
                const uint32_t count = code[pc + 4];
                pc += 5;
                const uint32_t depth = stack_.depth();
                if (depth < count) {
                    LogPrintf("%s:%s: RunCode: arg(%d) stack(%d) [%08X] \"%s\"", kScrTag, kScrError,
                              static_cast<int>(count), static_cast<int>(depth), pc + base, file);
                    return fail_at(pc);
                }
                args_.clear();
                for (uint32_t i = depth - count; i < depth; ++i) args_.push_back(&stack_.Slot(i));
                retry_ = false;
                thread->pc = pc;
                const uint64_t serial = thread->serial;
                const bool result = GetScriptHost().CallCommand(number, args_, time_step);
                // The command may have cleared the machine or started other scripts.
                if (!IsAlive(serial)) return result;
                if (retry_) {
                    thread->pc = at;
                    return result;
                }
                stack_.Pop(count);
                stack_.PushSlot().SetNone();
                return result;
            }
            default:
                LogPrintf("%s:%s: RunCode: code(%d) [%08X] \"%s\"", kScrTag, kScrError, opcode,
                          at + base, file);
                EndThread(thread);
                return false;
        }
    }

    // End of code.
    thread->pc = pc;
    if (stack_.depth() != 0) {
        LogPrintf("%s:%s: RunCode: invalid finish. stack(%d) [%08X] \"%s\"", kScrTag, kScrError,
                  static_cast<int>(stack_.depth()), pc + base, file);
        EndThread(thread);
        return false;
    }
    return EndThread(thread);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Machine state

CScript& CScript::Instance() {
    static CScript machine;
    return machine;
}

bool CScript::RunScripts(double time_step) {
    while (!threads_.empty()) {
        ScrThread* thread = threads_.back().get();
        if (!RunCode(thread->module.get(), thread, time_step)) break;
    }
    return false;
}

void CScript::RestoreGlobals() {
    std::vector<int32_t>& words = variables_.words();
    const size_t n = std::min(global_data_image_.size(), words.size());
    std::copy_n(global_data_image_.begin(), n, words.begin());
}

void CScript::ClearScript() {
    RestoreGlobals();
    while (!threads_.empty()) DeleteScrThread(threads_.back().get());
    stack_.Clear();
    retry_ = false;
}

void CScript::Reset() {
    ClearScript();
    variables_.words().clear();
    global_data_image_.clear();
    budget_ = UINT64_MAX;
}

bool RunScripts(double time_step) {
    return CScript::Instance().RunScripts(time_step);
}
void ClearScript() {
    CScript::Instance().ClearScript();
}
int32_t JumpToLabel(const char* name) {
    return CScript::Instance().JumpToLabel(name);
}
const char* GetCurrentScriptName() {
    return CScript::Instance().GetCurrentScriptName();
}
