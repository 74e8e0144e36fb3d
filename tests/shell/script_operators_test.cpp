// Operators, casts and assignments of the script machine, one table each. Every case runs a
// small script that leaves its result as the argument of probe command 99.
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "tests/shell/script_fixture.h"

namespace {

// Payloads are compared as raw 32-bit words, so a float result must match to the last bit; F(3.5f)
// is 0x40600000. A plain float comparison could not tell -0.0 from 0.0.
uint32_t F(float f) {
    return std::bit_cast<uint32_t>(f);
}
// The conversion is modulo 2^32, so I(-3) becomes 0xFFFFFFFD, the word the machine holds for -3.
uint32_t I(int32_t i) {
    return static_cast<uint32_t>(i);
}

// This word alone does not mean "none", since it is also the integer -1. Only kind 0 with class 0
// marks a none result; the string under `plus` expects the same payload with kind 7.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// In the rows below, kinds 1 to 8 have class 7, while kinds 0, 9 and 11 have their own number as
// class. The class therefore cannot tell a u8 from an int; the kind column does.
struct Case {
    const char* code;
    uint32_t kind;
    uint32_t payload;
    uint32_t cls;
};

class ScriptOperatorTest : public ScriptTest {
  protected:
    // Runs `code` in a file whose global words 0 and 1 are 42 and 10 and returns the value
    // it leaves for the probe.
    Recorded Probe(const std::string& code) {
        // Resetting first undoes what the previous case stored in the globals, and clearing the
        // commands lets the count below be exactly one. The machine is not reset at the end, so a
        // caller can still read the variables the script left.
        machine().Reset();
        host_.commands.clear();
        const std::string source = ".global 42, 10\n" + code + "\ncmd 99, 1\npop\nend\n";
        EXPECT_TRUE(Start("probe", source)) << code;
        machine().RunScripts(0.0);
        EXPECT_EQ(host_.commands.size(), 1u) << code;
        // The expectation above does not stop the function, so this guard keeps a failed script
        // from indexing an empty vector. The default value returned then goes into the caller's
        // own comparison.
        if (host_.commands.empty() || host_.commands[0].args.size() != 1) return {};
        return host_.commands[0].args[0];
    }
    void RunTable(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // The text is expected to be empty in every row, including those that start from a
            // string.
            Recorded expected{c.kind, c.payload, c.cls, ""};
            EXPECT_EQ(Probe(c.code), expected) << c.code;
        }
    }
};

// The left operand is pushed first. One float operand makes the result a float, but mod, shifts
// and bit operators still work on truncated integers: 1.5 shl 2 is 1 << 2, giving 4.0. Integers
// wrap at 32 bits, so 65536 * 65536 gives 0, and a shift count uses its low five bits, so 33
// shifts by 1. Dividing by integer zero gives none, while 1.0 / 0.0 gives infinity.
TEST_F(ScriptOperatorTest, ArithmeticTakesOperandsByClass) {
    RunTable({
        {"push 7\npush 2\ndiv", 7, 3, 7},
        {"push -7\npush 2\ndiv", 7, I(-3), 7},
        {"push -7\npush 2\nmod", 7, I(-1), 7},
        {"push 7\npush 2.0\ndiv", 9, F(3.5f), 9},
        {"push 7\npush 2.0\nmod", 9, F(1.0f), 9},
        {"push 1.5\npush 2\nshl", 9, F(4.0f), 9},
        {"push 1.5\npush 2.25\nadd", 9, F(3.75f), 9},
        {"push 1\npush 0.25\nsub", 9, F(0.75f), 9},
        {"push 3\npush 0.5\nmul", 9, F(1.5f), 9},
        {"push 1.0\npush 0.0\ndiv", 9, F(HUGE_VALF), 9},
        {"push 2147483647\npush 1\nadd", 7, I(INT_MIN), 7},
        {"push 65536\npush 65536\nmul", 7, 0, 7},
        {"push -2147483648\npush 1\nsub", 7, I(INT_MAX), 7},
        {"push 1\npush 33\nshl", 7, 2, 7},
        {"push -8\npush 1\nshr", 7, I(-4), 7},
        {"push 1\npush 31\nshl", 7, I(INT_MIN), 7},
        {"push 6\npush 3\nand", 7, 2, 7},
        {"push 6\npush 3\nxor", 7, 5, 7},
        {"push 6\npush 3\nor", 7, 7, 7},
        {"push g[0]\npush 8\nsub", 7, 34, 7},
        {"push \"abc\"\npush 1\nadd", 7, 0, 7},  // a string is the integer -1
        // Defined results where the machine would otherwise fault.
        {"push 7\npush 0\ndiv", 0, kNone, 0},
        {"push 7\npush 0\nmod", 0, kNone, 0},
        {"push 7\npush 0.5\nmod", 0, kNone, 0},  // 0.5 truncates to 0
        {"push -2147483648\npush -1\ndiv", 7, I(INT_MIN), 7},
        {"push -2147483648\npush -1\nmod", 7, 0, 7},
        {"push float 0x7FC00000\npush 1\nor", 9, F(static_cast<float>(INT_MIN | 1)), 9},
        {"push 1e20\npush 0\nor", 9, F(static_cast<float>(INT_MIN)), 9},
        // A none operand makes the result none.
        {"push 7\npush 0\ndiv\npush 1\nadd", 0, kNone, 0},
        {"push 1\npush 7\npush 0\ndiv\nlt", 0, kNone, 0},
    });
}

// A result is kind 1 with payload 0 or 1. References are read first, so g[1] equals 10. Two
// different strings compare equal because each counts as -1. Floats compare by value and not by
// bits: NaN differs from itself, and -0.0 equals 0.
TEST_F(ScriptOperatorTest, ComparisonsGiveBooleans) {
    RunTable({
        {"push -1\npush 1\nlt", 1, 1, 7},
        {"push -1\npush 1\ngt", 1, 0, 7},
        {"push 2\npush 2\nle", 1, 1, 7},
        {"push 2\npush 3\nge", 1, 0, 7},
        {"push 2\npush 2.0\neq", 1, 1, 7},
        {"push 1.5\npush 1\ngt", 1, 1, 7},
        {"push g[1]\npush 10\neq", 1, 1, 7},
        {"push \"a\"\npush \"b\"\neq", 1, 1, 7},
        {"push float 0x7FC00000\npush float 0x7FC00000\neq", 1, 0, 7},
        {"push float 0x7FC00000\npush float 0x7FC00000\nne", 1, 1, 7},
        {"push -0.0\npush 0\neq", 1, 1, 7},
    });
}

// `plus` reads through a reference and yields the plain value. `bitnot` on a float goes through an
// integer: 2.7 is cut to 2, ~2 is -3, and the result is -3.0. Increments need a reference, so on a
// plain 5 they give none.
TEST_F(ScriptOperatorTest, UnaryOperators) {
    RunTable({
        {"push 5\nneg", 7, I(-5), 7},
        {"push -2147483648\nneg", 7, I(INT_MIN), 7},
        {"push 2.5\nneg", 9, F(-2.5f), 9},
        {"push g[0]\nneg", 7, I(-42), 7},
        {"push 5\nplus", 7, 5, 7},
        {"push 2.5\nplus", 9, F(2.5f), 9},
        {"push g[1]\nplus", 7, 10, 7},
        {"push \"abc\"\nplus", 7, kNone, 7},
        {"push 0\nnot", 1, 1, 7},
        {"push 5\nnot", 1, 0, 7},
        {"push -0.0\nnot", 1, 1, 7},
        {"push 0.5\nnot", 1, 0, 7},
        {"push 5\nbitnot", 7, I(~5), 7},
        {"push 2.7\nbitnot", 9, F(-3.0f), 9},
        {"push 5\npostinc", 0, kNone, 0},
        {"push 5\npreinc", 0, kNone, 0},
        {"push 7\npush 0\ndiv\nneg", 0, kNone, 0},
        {"push 7\npush 0\ndiv\nnot", 0, kNone, 0},
    });
}

// Narrow kinds keep the low bits and then extend by their own sign: 300 - 256 is 44 as u8, 200 -
// 256 is -56 as s8. A cast to bool tests for nonzero without truncating, so 0.5 gives 1. The
// source kind matters too: -1 cast to u32 becomes a large positive float.
TEST_F(ScriptOperatorTest, CastsCutAndExtendByTheTargetKind) {
    RunTable({
        {"push 300\ncast u8", 3, 44, 7},
        {"push 200\ncast s8", 2, I(-56), 7},
        {"push -1\ncast u16", 5, 65535, 7},
        {"push 40000\ncast s16", 4, I(-25536), 7},
        {"push 255\ncast u8\ncast s8", 2, I(-1), 7},
        {"push -1\ncast s8\ncast u32", 8, kNone, 7},
        {"push 2.9\ncast int", 7, 2, 7},
        {"push -2.9\ncast s32", 6, I(-2), 7},
        {"push 5000000000.0\ncast u32", 8, 705032704u, 7},  // through a 64-bit integer
        {"push 300.7\ncast u8", 3, 44, 7},
        {"push float 0x7FC00000\ncast int", 7, 0, 7},  // NaN and out-of-range floats give 0 here
        {"push 1e30\ncast int", 7, 0, 7},
        {"push 0.5\ncast bool", 1, 1, 7},
        {"push 0.0\ncast bool", 1, 0, 7},
        {"push -7\ncast bool", 1, 1, 7},
        {"push 3\ncast float", 9, F(3.0f), 9},
        {"push -1\ncast u32\ncast float", 9, F(4294967295.0f), 9},
        {"push g[0]\ncast float", 9, F(42.0f), 9},
        {"push g[0]\ncast s32", 6, 42, 7},
        {"push g[0]\ncast int", 11, 0, 11},  // a reference cast to kind 7 stays a reference
        {"push \"x\"\ncast int", 0, kNone, 0},
        {"push 7\npush 0\ndiv\ncast int", 0, kNone, 0},
    });
}

// The value is pushed before the target, and a compound form uses the stored word as its left
// operand: set.sub with 3 computes 10 - 3. A failed assignment gives none and leaves the word at
// 10. Storing "abc" writes 3, not the -1 that arithmetic sees. `postinc` leaves the old value,
// `preinc` the reference.
TEST_F(ScriptOperatorTest, AssignmentsStoreByKindAndLeaveTheReference) {
    struct Assign {
        const char* code;
        Recorded result;
        int32_t stored;  // word 1 afterwards (10 when nothing was stored)
    };
    // The payload of a reference is the index of its word, here 1 for g[1].
    const Recorded ref1{11, 1, 11, ""};
    const Recorded none{0, kNone, 0, ""};
    const Assign cases[] = {
        {"push 5\npush g[1]\nset", ref1, 5},
        {"push \"abc\"\npush g[1]\nset", ref1, 3},
        {"push -2.7\npush g[1]\nset", ref1, -2},
        {"push float 0x7FC00000\npush g[1]\nset", ref1, INT_MIN},
        {"push 300\ncast u8\npush g[1]\nset", ref1, 44},
        {"push 200\ncast s8\npush g[1]\nset", ref1, -56},
        {"push g[0]\npush g[1]\nset", ref1, 42},
        {"push 5\npush 6\nset", none, 10},
        {"push 7\npush 0\ndiv\npush g[1]\nset", none, 10},
        {"push 3\npush g[1]\nset.sub", ref1, 7},
        {"push 3\npush g[1]\nset.add", ref1, 13},
        {"push 2.5\npush g[1]\nset.mul", ref1, 25},
        {"push 4\npush g[1]\nset.div", ref1, 2},
        {"push 0\npush g[1]\nset.div", none, 10},
        {"push 3\npush g[1]\nset.mod", ref1, 1},
        {"push 1\npush g[1]\nset.shl", ref1, 20},
        {"push 1\npush g[1]\nset.shr", ref1, 5},
        {"push 6\npush g[1]\nset.and", ref1, 2},
        {"push 6\npush g[1]\nset.or", ref1, 14},
        {"push 6\npush g[1]\nset.xor", ref1, 12},
        {"push 0.3\npush g[1]\nset.add", ref1, 10},  // 10.3 truncated when stored
        {"push g[1]\npostinc", {7, 10, 7, ""}, 11},
        {"push g[1]\npostdec", {7, 10, 7, ""}, 9},
        {"push g[1]\npreinc", ref1, 11},
        {"push g[1]\npredec", ref1, 9},
        {"push 4\npush g[1]\ncast int\nset", ref1, 4},
        {"push 4\npush g[1]\ncast s32\nset", none, 10},
    };
    for (const Assign& c : cases) {
        EXPECT_EQ(Probe(c.code), c.result) << c.code;
        // This has to follow Probe directly, because the next Probe resets the machine and its
        // variables.
        EXPECT_EQ(GetVar(1), c.stored) << c.code;
    }
}

// The two globals take words 0 and 1, so the locals start at word 2 and l[1] is word 3. The inner
// pop drops the reference that `set` left, so that only the value read by `plus` reaches the
// probe.
TEST_F(ScriptOperatorTest, LocalReferencesStartAtTheThreadsLocalBase) {
    EXPECT_EQ(Probe(".local 5, 6\npush 9\npush l[1]\nset\npop\npush l[1]\nplus"),
              (Recorded{7, 9, 7, ""}));
    EXPECT_EQ(machine().variables().size(), 4u);
    EXPECT_EQ(GetVar(3), 9);
}

TEST_F(ScriptOperatorTest, AssignmentOfFiveKeepsTheReferenceOnTheStack) {
    ASSERT_TRUE(Start("assign", ".global 0, 0\npush 5\npush g[1]\nset\nend"));
    machine().RunScripts(0.0);
    EXPECT_EQ(GetVar(1), 5);
    // This script has no pop after `set`, so the reference is still on the stack once the thread
    // has ended.
    ASSERT_EQ(machine().stack().depth(), 1u);
    EXPECT_EQ(Record(machine().stack().Slot(0)), (Recorded{11, 1, 11, ""}));
}

}  // namespace
