/*
 * Turns a compiled script back into source text that the assembler reads. The code is first cut
 * into items, either decoded instructions or raw bytes, and the offsets where items start are
 * marked, since a symbol or label can be written only at such a place. From these marks it decides
 * whether the jump table can be left out and whether labels can stand inside the code. The data
 * directives are then printed, followed by the items in order, with labels and symbols placed
 * before the item at their offset.
 */
#include "tools/scrasm/scr_disassembler.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "platform/text/text.h"
#include "shell/script/script_code.h"
#include "shell/script/script_file.h"
#include "tools/scrasm/scr_syntax.h"
#include "tools/textform/text_listing.h"

namespace {

// The name depends on the offset alone, so the definition, the .table line and the jumps agree
// without a shared list.
std::string SymbolName(uint32_t offset) {
    return "L" + Hex(offset, 4);
}

// The shortest spelling that reads back to the same bits; NaN and infinities as raw bits.
std::string FloatOperand(uint32_t bits) {
    // The fallback is the "float <bits>" form that the assembler's push takes as a raw 32-bit
    // word.
    return ShortestFloatSpelling(bits).value_or("float 0x" + Hex(bits, 8));
}

std::vector<int32_t> Words(std::span<const uint8_t> section) {
    // The division drops a partial word at the end: 10 bytes give 2 words. DisassembleScr notes
    // such sizes.
    std::vector<int32_t> words(section.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int32_t>(ReadU32(section.data() + 4 * i));
    return words;
}

// ".global 1, 2, 0*10" lines, eight items a line; runs of four or more as value*count.
void PrintWords(std::string* out, const char* directive, const std::vector<int32_t>& words) {
    std::vector<std::string> items;
    for (size_t i = 0; i < words.size();) {
        size_t j = i;
        while (j < words.size() && words[j] == words[i]) ++j;
        // A shorter run is printed one value at a time: 7, 0, 0, 0, 0 becomes "7, 0*4", while 5,
        // 5, 5 stays as three items.
        if (j - i >= 4) {
            items.push_back(std::to_string(words[i]) + "*" + std::to_string(j - i));
            i = j;
        } else {
            items.push_back(std::to_string(words[i]));
            ++i;
        }
    }
    // Splitting is harmless to the data, because the assembler appends repeated directives to the
    // same section. An empty section prints nothing.
    for (size_t i = 0; i < items.size(); i += 8) {
        *out += directive;
        for (size_t k = i; k < items.size() && k < i + 8; ++k)
            *out += (k == i ? " " : ", ") + items[k];
        *out += "\n";
    }
}

// A raw item stands for the single code byte at its offset, and its instruction is left at the
// default.
struct Item {
    uint32_t at;
    bool raw;
    ScrInstruction in;
};

}  // namespace

// The text is assigned only on success. The notes pointer may be null; text and error are written
// without a test and must be valid.
bool DisassembleScr(std::span<const uint8_t> file, std::string* text, std::string* notes,
                    std::string* error, const ScrDisassemblyOptions& options) {
    ScrFileLayout layout;
    if (!ParseScrFile(file, &layout)) {
        *error = "damaged file: a section or label runs past the end of the file";
        return false;
    }
    if (layout.magic != kScrMagic) {
        *error = "not a compiled script (the file does not begin with \"SCR \")";
        return false;
    }
    auto note = [&](const std::string& line) {
        if (notes) *notes += line + "\n";
    };
    if (layout.global.size() % 4)
        note("global-data size " + std::to_string(layout.global.size()) +
             " is no multiple of 4; the rest is dropped");
    if (layout.local.size() % 4)
        note("local-data size " + std::to_string(layout.local.size()) +
             " is no multiple of 4; the rest is dropped");
    if (layout.table.size() % 4)
        note("jump-table size " + std::to_string(layout.table.size()) +
             " is no multiple of 4; the rest is dropped");
    if (file.size() > layout.end)
        note(std::to_string(file.size() - layout.end) +
             " bytes after the label section are dropped");

    const std::span<const uint8_t> code = layout.code;
    const uint32_t size = static_cast<uint32_t>(code.size());
    std::vector<Item> items;
    // One element more than the code has, because a jump or label may point just past the last
    // instruction.
    std::vector<uint8_t> boundary(size + 1, 0);
    boundary[size] = 1;
    bool rest_raw = false;
    for (uint32_t at = 0; at < size;) {
        boundary[at] = 1;
        ScrInstruction in = rest_raw ? ScrInstruction{} : DecodeInstruction(code, at);
        if (rest_raw || in.error == ScrDecodeError::kOpcode) {
            items.push_back({at, true, {}});
            // Only the one byte is given up, and decoding is tried again at the next.
            ++at;
        } else if (in.error == ScrDecodeError::kPushKind) {
            // The opcode and its unknown kind byte are both kept raw, so that the kind byte is not
            // decoded as an opcode of its own.
            items.push_back({at, true, {}});
            items.push_back({at + 1, true, {}});
            boundary[at + 1] = 1;
            at += 2;
        } else if (in.error == ScrDecodeError::kTruncated) {
            // The offset does not move, so the next round picks up this same byte as raw, and all
            // bytes after it follow one by one.
            rest_raw = true;
        } else {
            items.push_back({at, false, in});
            at += in.length;
        }
    }
    auto symbolic = [&](uint32_t offset) { return offset <= size && boundary[offset]; };

    // The jump table is left implicit when assembling the symbolic jumps rebuilds it: one
    // entry per target in the order of first use.
    const std::vector<int32_t> table_words = Words(layout.table);
    const std::vector<uint32_t> table(table_words.begin(), table_words.end());
    bool implicit_table = true;
    {
        // Repeats the numbering that the assembler's Finish would do. With the table 0x10, 0x20, a
        // first jump through index 1 would be renumbered to 0, so the table must then be written
        // out.
        std::vector<uint32_t> built;
        for (const Item& item : items) {
            if (item.raw || item.in.opcode < kOpJump || item.in.opcode > kOpEJump) continue;
            const uint32_t index = item.in.value;
            if (index >= table.size() || !symbolic(table[index])) {
                implicit_table = false;
                break;
            }
            size_t j = 0;
            while (j < built.size() && built[j] != table[index]) ++j;
            if (j == built.size()) built.push_back(table[index]);
            if (j != index) {
                implicit_table = false;
                break;
            }
        }
        // Entries that no jump uses would be lost in a rebuilt table.
        if (built.size() != table.size()) implicit_table = false;
    }
    std::set<uint32_t> symbols;
    for (uint32_t target : table)
        if (symbolic(target)) symbols.insert(target);

    // Labels are written where they point when that keeps the section's order.
    bool inline_labels = true;
    uint32_t previous = 0;
    for (const auto& [name, offset] : layout.label_entries) {
        // Offsets may repeat but not fall, since the assembler stores labels in source order. An
        // offset inside an instruction has no line to stand on. One such label sends all of them
        // to the "at" form.
        if (offset < previous || !symbolic(offset)) inline_labels = false;
        previous = offset;
    }
    std::multimap<uint32_t, std::string> labels_at;
    TextQuoter quoter;
    // A multimap keeps entries of equal offset in insertion order, so labels at one place keep
    // their order in the section.
    if (inline_labels)
        for (const auto& [name, offset] : layout.label_entries) labels_at.emplace(offset, name);

    std::string out;
    if (layout.reserved) out += ".reserved 0x" + Hex(layout.reserved, 8) + "\n";
    PrintWords(&out, ".global", Words(layout.global));
    PrintWords(&out, ".local", Words(layout.local));
    if (!implicit_table && !table.empty()) {
        for (size_t i = 0; i < table.size(); i += 8) {
            out += ".table";
            for (size_t k = i; k < table.size() && k < i + 8; ++k)
                out += (k == i ? " " : ", ") +
                       (symbolic(table[k]) ? SymbolName(table[k]) : "0x" + Hex(table[k], 8));
            out += "\n";
        }
    }
    if (!inline_labels)
        for (const auto& [name, offset] : layout.label_entries)
            out += ".label " + quoter.Quote(name) + " at 0x" + Hex(offset, 8) + "\n";
    if (!out.empty()) out += "\n";

    // Must run before the item at this offset is printed, because a .label without "at" and a
    // symbol both take the offset of what comes next.
    auto place = [&](uint32_t offset) {
        auto [first, last] = labels_at.equal_range(offset);
        for (auto it = first; it != last; ++it) out += ".label " + quoter.Quote(it->second) + "\n";
        if (symbols.count(offset)) out += SymbolName(offset) + ":\n";
    };
    auto marks = [&](uint32_t offset) { return labels_at.count(offset) || symbols.count(offset); };
    auto position = [&](uint32_t at) {
        if (options.positions) out += "  ; [" + Hex(at + layout.message_base, 8) + "]";
        out += "\n";
    };
    auto jump_target = [&](uint32_t index) {
        // The index needs no check here: the table is implicit only if each jump's index was found
        // in range and symbolic.
        if (implicit_table) return SymbolName(table[index]);
        if (index < table.size() && symbolic(table[index])) {
            size_t first = 0;
            while (table[first] != table[index]) ++first;
            // The assembler resolves a symbol to the first equal entry, so a jump through a later
            // duplicate keeps its number. With the table 0x10, 0x10, index 1 is printed as "[1]".
            if (first == index) return SymbolName(table[index]);
        }
        return "[" + std::to_string(index) + "]";
    };

    for (size_t n = 0; n < items.size();) {
        const Item& item = items[n];
        place(item.at);
        if (item.raw) {
            out += "    .bytes ";
            size_t k = n;
            // Up to 16 raw bytes share a line. The run stops before a byte that has a label or
            // symbol, which needs a line of its own above it; the first byte's marks are already
            // printed.
            while (k < items.size() && items[k].raw && k - n < 16 &&
                   (k == n || !marks(items[k].at))) {
                out += (k == n ? "0x" : ", 0x") + Hex(code[items[k].at], 2);
                ++k;
            }
            position(item.at);
            n = k;
            continue;
        }
        const ScrInstruction& in = item.in;
        out += "    ";
        switch (in.opcode) {
            case kOpPush:
                switch (in.sub) {
                    case kPushInt:
                        out += "push " + std::to_string(static_cast<int32_t>(in.value));
                        break;
                    case kPushFloat:
                        out += "push " + FloatOperand(in.value);
                        break;
                    case kPushString:
                        out += "push " + quoter.Quote(in.text);
                        break;
                    case kPushGlobal:
                        out += "push g[" + std::to_string(in.value) + "]";
                        break;
                    default:
                        out += "push l[" + std::to_string(in.value) + "]";
                        break;
                }
                break;
            case kOpPop:
                out += "pop";
                break;
            case kOpEnd:
                out += "end";
                break;
            case kOpOperator:
                // Casts are handled before the other operators because the assembler does not
                // accept them as "op <number>". A kind without a name is printed as its number.
                if (in.sub == kOpCast) {
                    std::string_view kind = CastKindName(in.cast);
                    out += "cast " + (kind.empty() ? std::to_string(in.cast) : std::string(kind));
                } else if (std::string_view name = OperatorMnemonic(in.sub); !name.empty()) {
                    out += name;
                } else {
                    out += "op " + std::to_string(in.sub);
                }
                break;
            case kOpJump:
            case kOpFJump:
            case kOpTJump:
            case kOpEJump: {
                // The names must stay in the order of the opcode values, since the opcode's
                // distance from kOpJump is the index.
                static const char* const kNames[] = {"jump", "fjump", "tjump", "ejump"};
                out += std::string(kNames[in.opcode - kOpJump]) + " " + jump_target(in.value);
                break;
            }
            case kOpLabelJump:
                out += "goto " + quoter.Quote(in.text);
                break;
            case kOpJumpFile:
            case kOpCallFile:
                // The label is printed even when empty, and the assembler stores "" the same way
                // as a label left out.
                out += (in.opcode == kOpJumpFile ? "jumpfile " : "callfile ") +
                       quoter.Quote(in.text) + ", " + quoter.Quote(in.label);
                break;
            case kOpText:
                out += "text " + quoter.Quote(in.text);
                break;
            default:
                out += "cmd " + std::to_string(in.value) + ", " + std::to_string(in.sub);
                break;
        }
        position(item.at);
        ++n;
    }
    // Labels and symbols at the very end of the code have no item to precede, so they are placed
    // after the loop.
    place(size);
    *text = std::move(out);
    return true;
}
