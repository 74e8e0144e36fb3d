// The script disassembler: a compiled "SCR " file back to the assembler's text form, so that
// assembling the text gives the same file again.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct ScrDisassemblyOptions {
    // Adds "; [XXXXXXXX]" after each instruction: its position as the script machine's
    // messages print it (code offset plus the file offset of the code-size field).
    bool positions = false;
};

// False (with the reason in `error`) for a file whose header or sections are damaged.
// Parts of a file that the text form cannot express (section sizes that are no multiple
// of 4, bytes after the label section) are dropped and described in `notes`.
bool DisassembleScr(std::span<const uint8_t> file, std::string* text, std::string* notes,
                    std::string* error, const ScrDisassemblyOptions& options = {});
