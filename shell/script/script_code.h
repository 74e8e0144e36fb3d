// The instruction stream of compiled scenario scripts: opcodes, operators, push sub-kinds and
// one decoder that the loader's check, the machine's tests and the disassembler share.
//
// Encoding: one opcode byte, then its operands; multi-byte operands are little-endian and
// unaligned, strings are NUL-terminated in the stream, "index" operands name an entry of the
// module's jump table.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

enum ScrOpcode : uint8_t {
    kOpPush = 0,       // sub-kind byte, operand
    kOpPop = 1,        //
    kOpOperator = 2,   // operator byte; the cast adds a target-kind byte
    kOpEnd = 3,        // end the thread
    kOpJump = 4,       // u32 index
    kOpFJump = 5,      // u32 index: jump when the top value is false
    kOpTJump = 6,      // u32 index: jump when the top value is true
    kOpEJump = 7,      // u32 index: jump when the two top values are equal
    kOpLabelJump = 8,  // label name
    kOpJumpFile = 9,   // file name, label name
    kOpCallFile = 10,  // file name, label name
    kOpText = 11,      // text
    kOpCommand = 12,   // u32 command number, u8 argument count
    kOpcodeCount = 13,
};

// Push sub-kinds.
enum ScrPushKind : uint8_t {
    kPushInt = 6,      // i32
    kPushFloat = 9,    // f32 bits
    kPushString = 10,  // NUL-terminated text
    kPushGlobal = 11,  // u32 index of a variable
    kPushLocal = 12,   // u32 index from the thread's local base
};

enum ScrOperator : uint8_t {
    kOpPostInc = 0,
    kOpPostDec = 1,
    kOpPreInc = 2,
    kOpPreDec = 3,
    kOpPlus = 4,
    kOpNegate = 5,
    kOpNot = 6,
    kOpComplement = 7,
    kOpCast = 8,
    kOpMul = 9,
    kOpDiv = 10,
    kOpMod = 11,
    kOpAdd = 12,
    kOpSub = 13,
    kOpShl = 14,
    kOpShr = 15,
    kOpLess = 16,
    kOpGreater = 17,
    kOpLessEqual = 18,
    kOpGreaterEqual = 19,
    kOpEqual = 20,
    kOpNotEqual = 21,
    kOpAnd = 22,
    kOpXor = 23,
    kOpOr = 24,
    // 25-27 are not operators.
    kOpAssign = 28,
    kOpMulAssign = 29,
    kOpDivAssign = 30,
    kOpModAssign = 31,
    kOpAddAssign = 32,
    kOpSubAssign = 33,
    kOpShlAssign = 34,
    kOpShrAssign = 35,
    kOpAndAssign = 36,
    kOpOrAssign = 37,  // note: | before ^ here, unlike 23/24
    kOpXorAssign = 38,
    kOperatorLast = 38,
};

constexpr bool IsValidOperator(uint8_t op) {
    return op <= kOpOr || (op >= kOpAssign && op <= kOperatorLast);
}
// Cast targets are the value kinds bool .. float.
constexpr bool IsValidCastTarget(uint8_t kind) {
    return kind >= 1 && kind <= 9;
}

inline uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

enum class ScrDecodeError {
    kNone,
    kPushKind,    // value = the sub-kind, at = its offset
    kCastTarget,  // value = the target kind, at = its offset
    kOperator,    // value = the operator, at = its offset
    kOpcode,      // value = the opcode, at = its offset
    kTruncated,   // operands or a string run past the end; value = the opcode, at = its offset
};

// One decoded instruction. Strings point into the code and are NUL-terminated there.
struct ScrInstruction {
    uint8_t opcode = 0;
    uint32_t length = 0;          // bytes, opcode included; 0 when unknown (see error)
    uint8_t sub = 0;              // push sub-kind, operator, or argument count of a command
    uint8_t cast = 0;             // cast target kind
    uint32_t value = 0;           // push operand, jump index, command number
    const char* text = nullptr;   // push string, label, file name, text
    const char* label = nullptr;  // label of the jump-file and call-file
    ScrDecodeError error = ScrDecodeError::kNone;
    uint32_t bad_value = 0;
    uint32_t bad_at = 0;
};

// Decodes the instruction at `offset` (which must lie inside the code) without reading past
// the end. A push sub-kind or opcode that is unknown leaves the length 0; an invalid operator
// or cast target still has its length.
ScrInstruction DecodeInstruction(std::span<const uint8_t> code, uint32_t offset);
