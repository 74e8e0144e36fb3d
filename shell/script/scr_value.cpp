/*
 * Resolves an operand to a number: a reference reads its game variable, other kinds give their
 * payload bits.
 */
#include "shell/script/scr_value.h"

#include "shell/script/game_variables.h"

uint32_t ScrValue::AsU32() const {
    if (kind == kScrRef) return static_cast<uint32_t>(GetVar(payload));
    return payload;
}

float ScrValue::AsFloat() const {
    if (kind == kScrRef) return static_cast<float>(GetVar(payload));
    return std::bit_cast<float>(payload);
}
