/*
 * Turns the bytes at one offset into an instruction record, without executing anything. The opcode
 * picks the operand layout; each operand is tested against the end of the code before it is read,
 * and strings are measured by searching for their terminator. Text results point into the caller's
 * bytes, so they last only as long as that buffer. A caller walks the stream by adding each length
 * to the offset, and must check for length 0 first or it would stay in place.
 */
#include "shell/script/script_code.h"

namespace {

// Length of the NUL-terminated string at `at`, terminator included; 0 when it has none.
uint32_t StringSpan(std::span<const uint8_t> code, uint32_t at) {
    // A string operand may start exactly at the end of the code. Returning here also keeps the
    // unsigned subtraction below from wrapping.
    if (at >= code.size()) return 0;
    const void* nul = std::memchr(code.data() + at, 0, code.size() - at);
    if (!nul) return 0;
    // Counting the terminator makes an empty string 1, so 0 can only mean that no terminator was
    // found.
    return static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (code.data() + at)) + 1;
}

}  // namespace

ScrInstruction DecodeInstruction(std::span<const uint8_t> code, uint32_t offset) {
    ScrInstruction in;
    const uint64_t size = code.size();
    in.opcode = code[offset];
    auto truncated = [&] {
        // Fields decoded before the cut keep their values; the zero length and the error mark the
        // record as incomplete.
        in.length = 0;
        in.error = ScrDecodeError::kTruncated;
        in.bad_value = in.opcode;
        in.bad_at = offset;
        return in;
    };
    // The count starts at the opcode, so has(6) at offset 10 needs 16 bytes of code. The sum is
    // 64-bit and cannot wrap for a large offset.
    auto has = [&](uint64_t count) { return offset + count <= size; };
    auto text_at = [&](uint32_t at) { return reinterpret_cast<const char*>(code.data() + at); };

    switch (in.opcode) {
        case kOpPush: {
            if (!has(2)) return truncated();
            in.sub = code[offset + 1];
            switch (in.sub) {
                case kPushInt:
                case kPushFloat:
                case kPushGlobal:
                case kPushLocal:
                    if (!has(6)) return truncated();
                    in.value = ReadU32(&code[offset + 2]);
                    in.length = 6;
                    return in;
                case kPushString: {
                    uint32_t n = StringSpan(code, offset + 2);
                    if (!n) return truncated();
                    in.text = text_at(offset + 2);
                    // Opcode and sub-kind take 2 bytes: pushing "ab" has n = 3 and length 5.
                    in.length = 2 + n;
                    return in;
                }
                default:
                    // The sub-kind decides the operand's size, so with an unknown one the length
                    // has to stay 0.
                    in.error = ScrDecodeError::kPushKind;
                    in.bad_value = in.sub;
                    in.bad_at = offset + 1;
                    return in;
            }
        }
        case kOpPop:
        case kOpEnd:
            in.length = 1;
            return in;
        case kOpOperator:
            if (!has(2)) return truncated();
            in.sub = code[offset + 1];
            if (in.sub == kOpCast) {
                if (!has(3)) return truncated();
                in.cast = code[offset + 2];
                // Set before the target is checked, so a bad target can be reported and the walk
                // can still continue behind it.
                in.length = 3;
                if (!IsValidCastTarget(in.cast)) {
                    in.error = ScrDecodeError::kCastTarget;
                    in.bad_value = in.cast;
                    in.bad_at = offset + 2;
                }
                return in;
            }
            in.length = 2;
            if (!IsValidOperator(in.sub)) {
                in.error = ScrDecodeError::kOperator;
                in.bad_value = in.sub;
                in.bad_at = offset + 1;
            }
            return in;
        case kOpJump:
        case kOpFJump:
        case kOpTJump:
        case kOpEJump:
            if (!has(5)) return truncated();
            // The index is handed on unchecked, because the jump table it refers to is not an
            // input here.
            in.value = ReadU32(&code[offset + 1]);
            in.length = 5;
            return in;
        case kOpLabelJump:
        case kOpText: {
            uint32_t n = StringSpan(code, offset + 1);
            if (!n) return truncated();
            in.text = text_at(offset + 1);
            in.length = 1 + n;
            return in;
        }
        case kOpJumpFile:
        case kOpCallFile: {
            uint32_t n = StringSpan(code, offset + 1);
            if (!n) return truncated();
            // The label starts right behind the file name's terminator: "a" and "bc" give n = 2, m
            // = 3 and length 6.
            uint32_t m = StringSpan(code, offset + 1 + n);
            if (!m) return truncated();
            in.text = text_at(offset + 1);
            in.label = text_at(offset + 1 + n);
            in.length = 1 + n + m;
            return in;
        }
        case kOpCommand:
            if (!has(6)) return truncated();
            in.value = ReadU32(&code[offset + 1]);
            in.sub = code[offset + 5];
            in.length = 6;
            return in;
        default:
            in.error = ScrDecodeError::kOpcode;
            in.bad_value = in.opcode;
            in.bad_at = offset;
            return in;
    }
}
