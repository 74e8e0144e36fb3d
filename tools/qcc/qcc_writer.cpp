/*
 * Turns a command program in memory into the bytes of a script file and back. WriteQcc walks the
 * program twice: the first pass counts commands and arguments and fills the string pool, which
 * fixes where each table starts, and the second fills the tables and looks the same texts up again
 * for their offsets. Scrambling comes last, over the finished plain image. ReadQcc goes the other
 * way on its own copy: it saves the scramble descriptor, opens the copy through the view, then
 * resolves offsets and ranges back into nested functions, commands and arguments.
 */
#include "tools/qcc/qcc_writer.h"

#include <bit>
#include <cstring>
#include <map>

#include "foundation/byte_order.h"
#include "foundation/qcc.h"

namespace {

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    WriteLE32(out.data() + at, v);
}

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Holds texts end to end, each closed by a NUL, with a map from a text to its offset from the
// start of the pool.
class Pool {
  public:
    uint32_t Intern(const std::string& text) {
        // The offset is the pool's size before the text is appended; for a text already present,
        // emplace keeps the old entry. Interning "run", "stop", "run" gives 0, 4 and 0 again.
        auto [it, added] = offsets_.emplace(text, static_cast<uint32_t>(bytes_.size()));
        if (added) {
            bytes_.insert(bytes_.end(), text.begin(), text.end());
            bytes_.push_back(0);
        }
        return it->second;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::map<std::string, uint32_t> offsets_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

QccArgumentSpec QccArgumentSpec::Int(int32_t value) {
    return {kQccArgInt, static_cast<uint32_t>(value), {}};
}

QccArgumentSpec QccArgumentSpec::Float(float value) {
    // Keeps the bit pattern rather than converting the number: 1.0f becomes 0x3F800000, not 1.
    return {kQccArgFloat, std::bit_cast<uint32_t>(value), {}};
}

QccArgumentSpec QccArgumentSpec::Text(std::string text) {
    return {kQccArgString, 0, std::move(text)};
}

std::vector<uint8_t> WriteQcc(const QccProgram& program) {
    Pool pool;
    // Names and texts must be interned before the buffer is sized, because the pool's length is
    // part of it. The Intern calls further down then find existing entries and add nothing.
    for (const QccFunctionSpec& f : program.functions) pool.Intern(f.name);
    size_t commands = 0, arguments = 0;
    for (const QccFunctionSpec& f : program.functions) {
        commands += f.commands.size();
        for (const QccCommandSpec& c : f.commands) {
            arguments += c.arguments.size();
            for (const QccArgumentSpec& a : c.arguments)
                if (a.type == kQccArgString) pool.Intern(a.text);
        }
    }
    const size_t function_table = kQccHeaderSize;
    const size_t command_table = function_table + kQccFunctionEntrySize * program.functions.size();
    const size_t type_words = command_table + kQccCommandEntrySize * commands;
    // Rounds up, so a last type word that is only partly filled still gets its four bytes.
    const size_t value_words =
        type_words + 4 * ((arguments + kQccTypesPerWord - 1) / kQccTypesPerWord);
    const size_t string_pool = value_words + 4 * arguments;
    // The zero fill matters: the type words below are built up by OR, one argument at a time.
    std::vector<uint8_t> out(string_pool + pool.bytes().size(), 0);
    std::memcpy(out.data(), kQccMagic, sizeof kQccMagic);
    Put32(out, 4, program.reserved4);
    WriteScrambleDescriptor(out.data() + kScrambleDescriptorOffset, program.scramble);
    Put32(out, 20, program.reserved20);
    Put32(out, 24, static_cast<uint32_t>(program.functions.size()));
    Put32(out, 28, static_cast<uint32_t>(commands));
    Put32(out, 32, static_cast<uint32_t>(function_table));
    Put32(out, 36, static_cast<uint32_t>(command_table));
    Put32(out, 40, static_cast<uint32_t>(type_words));
    Put32(out, 44, static_cast<uint32_t>(value_words));
    Put32(out, 48, static_cast<uint32_t>(string_pool));
    // Both counters run on across functions, since the tables are shared. Functions with 2 and 3
    // commands get first-command indexes 0 and 2.
    uint32_t command = 0, argument = 0;
    for (size_t f = 0; f < program.functions.size(); ++f) {
        const QccFunctionSpec& function = program.functions[f];
        const size_t entry = function_table + kQccFunctionEntrySize * f;
        Put32(out, entry, pool.Intern(function.name));
        Put32(out, entry + 4, static_cast<uint32_t>(function.commands.size()));
        Put32(out, entry + 8, command);
        for (const QccCommandSpec& c : function.commands) {
            const size_t at = command_table + kQccCommandEntrySize * command++;
            Put16(out, at, static_cast<uint16_t>(c.opcode));
            Put16(out, at + 2, static_cast<uint16_t>(c.arguments.size()));
            Put32(out, at + 4, argument);
            for (const QccArgumentSpec& a : c.arguments) {
                const size_t type_at = type_words + 4 * (argument / kQccTypesPerWord);
                // Each type takes three bits, lowest first: the third argument of a word is
                // shifted by 6. The word is read back so that the types already packed in it
                // survive.
                Put32(out, type_at,
                      ReadLE32(out.data() + type_at) | (a.type & 7)
                                                           << (3 * (argument % kQccTypesPerWord)));
                Put32(out, value_words + 4 * argument,
                      a.type == kQccArgString ? pool.Intern(a.text) : a.word);
                ++argument;
            }
        }
    }
    if (!pool.bytes().empty())
        std::memcpy(out.data() + string_pool, pool.bytes().data(), pool.bytes().size());
    // Must stay the last step, as the packing above reads type words back in plain form.
    ApplyScramble(program.scramble, static_cast<uint32_t>(out.size() - kScrambleHeaderSize),
                  out.data() + kScrambleHeaderSize, nullptr);
    return out;
}

bool ReadQcc(std::span<const uint8_t> bytes, QccProgram* program, std::string* error) {
    *program = {};
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // These fields are taken before Open and only if the copy is long enough to hold them, so they
    // can be filled in even when ReadQcc then returns false.
    if (copy.size() >= kScrambleHeaderSize) {
        program->reserved4 = ReadLE32(copy.data() + 4);
        program->scramble = ReadScrambleDescriptor(copy.data() + kScrambleDescriptorOffset);
    }
    QccImageView view;
    if (!view.Open(copy, error)) return false;
    program->reserved20 = ReadLE32(copy.data() + 20);
    for (uint32_t f = 0; f < view.functionCount(); ++f) {
        const QccFunctionEntry entry = view.Function(f);
        QccFunctionSpec function{view.Text(entry.nameOffset), {}};
        for (uint32_t i = 0; i < entry.commandCount; ++i) {
            QccCommandEntry c;
            // The index is summed in 64 bits so that a large first command cannot wrap round to a
            // small one.
            view.Command(static_cast<uint64_t>(entry.firstCommand) + i, &c);
            QccCommandSpec command{c.opcode, {}};
            for (uint32_t n = 0; n < c.argumentCount; ++n) {
                const uint64_t k = static_cast<uint64_t>(c.firstArgument) + n;
                const uint32_t type = view.ArgumentType(k), word = view.ArgumentWord(k);
                // A text's pool offset is replaced by the text itself, so the program carries no
                // offsets and WriteQcc is free to assign new ones.
                command.arguments.push_back(type == kQccArgString
                                                ? QccArgumentSpec::Text(view.Text(word))
                                                : QccArgumentSpec{type, word, {}});
            }
            function.commands.push_back(std::move(command));
        }
        program->functions.push_back(std::move(function));
    }
    return true;
}
