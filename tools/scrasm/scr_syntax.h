// The mnemonics of the script assembler's text form, shared by the assembler and the
// disassembler so that both spell every operator and cast kind the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Operator mnemonic ("add", "set.xor", ...); empty for numbers that are no operator and for
// the cast (written "cast <kind>").
std::string_view OperatorMnemonic(uint8_t op);
std::optional<uint8_t> OperatorFromMnemonic(std::string_view name);

// Cast kind names 1-9 ("bool" ... "float"); empty outside.
std::string_view CastKindName(uint8_t kind);
std::optional<uint8_t> CastKindFromName(std::string_view name);
