/*
 * Translates between the numeric codes of operators and cast kinds and the words that stand for
 * them in script text. Both directions read the same tables, so a word produced from a code leads
 * back to that code. Unknown input gives an empty view or nullopt, and the caller decides whether
 * that is an error.
 */
#include "tools/scrasm/scr_syntax.h"

#include "shell/script/script_code.h"

namespace {

struct Name {
    uint8_t value;
    std::string_view name;
};

// Both lookups return the first match, so a value or a name listed twice would hide its later row.
constexpr Name kOperators[] = {
    {kOpPostInc, "postinc"},   {kOpPostDec, "postdec"},   {kOpPreInc, "preinc"},
    {kOpPreDec, "predec"},     {kOpPlus, "plus"},         {kOpNegate, "neg"},
    {kOpNot, "not"},           {kOpComplement, "bitnot"}, {kOpMul, "mul"},
    {kOpDiv, "div"},           {kOpMod, "mod"},           {kOpAdd, "add"},
    {kOpSub, "sub"},           {kOpShl, "shl"},           {kOpShr, "shr"},
    {kOpLess, "lt"},           {kOpGreater, "gt"},        {kOpLessEqual, "le"},
    {kOpGreaterEqual, "ge"},   {kOpEqual, "eq"},          {kOpNotEqual, "ne"},
    {kOpAnd, "and"},           {kOpXor, "xor"},           {kOpOr, "or"},
    {kOpAssign, "set"},        {kOpMulAssign, "set.mul"}, {kOpDivAssign, "set.div"},
    {kOpModAssign, "set.mod"}, {kOpAddAssign, "set.add"}, {kOpSubAssign, "set.sub"},
    {kOpShlAssign, "set.shl"}, {kOpShrAssign, "set.shr"}, {kOpAndAssign, "set.and"},
    {kOpOrAssign, "set.or"},   {kOpXorAssign, "set.xor"},
};

// Kinds 6 and 7 are both signed 32-bit; only a cast to 7 keeps a reference assignable.
constexpr std::string_view kCastKinds[] = {"",    "bool", "s8",  "u8",  "s16",
                                           "u16", "s32",  "int", "u32", "float"};

}  // namespace

std::string_view OperatorMnemonic(uint8_t op) {
    for (const Name& n : kOperators)
        if (n.value == op) return n.name;
    return {};
}

std::optional<uint8_t> OperatorFromMnemonic(std::string_view name) {
    for (const Name& n : kOperators)
        if (n.name == name) return n.value;
    return std::nullopt;
}

// The kind is the index into the table, so the table's order matters: 4 gives "s16", while 0 and
// 10 give an empty view.
std::string_view CastKindName(uint8_t kind) {
    return kind >= 1 && kind <= 9 ? kCastKinds[kind] : std::string_view();
}

std::optional<uint8_t> CastKindFromName(std::string_view name) {
    // Starts at 1 because slot 0 holds an empty name, which would otherwise turn an empty word
    // into kind 0.
    for (uint8_t k = 1; k <= 9; ++k)
        if (kCastKinds[k] == name) return k;
    return std::nullopt;
}
