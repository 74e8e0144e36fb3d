/*
 * Reads the text form of a QccProgram into a QccSource and lists a program as such text again. The
 * parse functions clear the source, run a Parser over the input, call Finish and judge success by
 * the error count. Within the Parser, Statement sorts each statement by its first token into a
 * directive, the start or end of a function, or a command, and commands are added to the function
 * opened last. ListQcc writes the opcode names ahead of the functions because the parser resolves
 * a name when it meets it.
 */
#include "tools/qcc/qcc_source.h"

#include <set>

#include "foundation/qcc.h"
#include "tools/textform/source_parser.h"
#include "tools/textform/text_listing.h"

namespace {

constexpr char kPunctuation[] = ",:@-";

// Fills a QccSource owned by the caller, which must outlive the parser. Whether a function is open
// is the state that links one statement to the next.
class Parser : public SourceParser {
  public:
    Parser(QccSource* source, std::string* errors)
        : SourceParser(kPunctuation, errors), source_(source) {}

    // Has to run once after the input, since only then is it known that the last function was left
    // open. The error points to where that function began.
    void Finish() {
        if (in_function_)
            ErrorAt(function_where_, "function \"" + Current().name + "\" has no end");
    }

  private:
    // Needs at least one function. in_function_ is set only after one has been added, so testing
    // it first is enough.
    QccFunctionSpec& Current() { return source_->program.functions.back(); }

    void Statement(const SourceToken& head, int depth) override {
        // A failed statement may leave tokens unread; comparing the counts prevents a second error
        // about leftover text.
        const int errors_before = errorCount();
        if (head.kind == SourceToken::kIdent && head.text[0] == '.') {
            Directive(head.text, depth);
        } else if (head.kind == SourceToken::kIdent && head.text == "function") {
            // The open function is reported and closed here, so one missing "end" costs one error
            // and reading goes on.
            if (in_function_) {
                ErrorAt(function_where_, "function \"" + Current().name + "\" has no end");
                in_function_ = false;
            }
            // Without a readable name no function is opened, and commands that follow are reported
            // as outside one.
            if (auto name = Text("the function name")) {
                source_->program.functions.push_back({*name, {}});
                in_function_ = true;
                function_where_ = Where();
            }
        } else if (head.kind == SourceToken::kIdent && head.text == "end") {
            if (!in_function_) Error("end without a function");
            in_function_ = false;
        } else if (head.kind == SourceToken::kNumber || head.kind == SourceToken::kIdent) {
            // "function" and "end" were tested before this, so an opcode with either name could
            // not be used by name in a command.
            Command(head);
        } else {
            Error("expected a directive, a function or a command, found " +
                  (head.kind == SourceToken::kString ? std::string("a string")
                                                     : "'" + head.text + "'"));
            return;
        }
        if (Peek() && errorCount() == errors_before)
            Error("unexpected text at the end of the line" + Found());
    }

    void Directive(const std::string& name, int depth) {
        QccProgram& program = source_->program;
        if (name == ".scramble") {
            // The comma between the two values is optional. The second is not read when the first
            // failed, and the program changes only when both are good; .reserved works the same
            // way.
            const auto mode = Word("the scramble mode");
            Accept(',');
            const auto seed = mode ? Word("the scramble seed") : std::nullopt;
            if (mode && seed) program.scramble = {*mode, *seed};
        } else if (name == ".reserved") {
            const auto at4 = Word("the header word at 4");
            Accept(',');
            const auto at20 = at4 ? Word("the header word at 20") : std::nullopt;
            if (at4 && at20) {
                program.reserved4 = *at4;
                program.reserved20 = *at20;
            }
        } else if (name == ".opcode") {
            Opcode();
        } else if (name == ".include") {
            Include(depth);
        } else {
            Error("unknown directive " + name);
        }
    }

    void Opcode() {
        const SourceToken* t = Peek();
        // A leading dot is refused because a statement starting with one is taken as a directive,
        // so such an opcode could never be used.
        if (!t || t->kind != SourceToken::kIdent || t->text[0] == '.') {
            Error("expected an opcode name" + Found());
            return;
        }
        const std::string name = t->text;
        Skip();
        // Takes signed and unsigned spellings of the same 16 bits: 65535 and -1 are both stored as
        // -1.
        const auto number = Integer("the opcode", INT16_MIN, UINT16_MAX);
        if (!number) return;
        QccOpcodeNames& names = source_->opcodes;
        if (names.byName.count(name)) {
            Error("opcode " + name + " is named twice");
            return;
        }
        const auto opcode = static_cast<int16_t>(*number);
        names.byName[name] = opcode;
        // A number may have several names. emplace keeps the first, and that is the one ListQcc
        // prints.
        names.byNumber.emplace(opcode, name);
    }

    // The command is built aside and added only when complete, so an error in any argument drops
    // it whole.
    void Command(const SourceToken& head) {
        if (!in_function_) {
            Error("a command outside a function");
            return;
        }
        QccCommandSpec command;
        if (head.kind == SourceToken::kNumber) {
            const std::optional<int64_t> v = ParseIntSpelling(head.text);
            // The same range as for .opcode, so a command given by number can reach every opcode
            // that can be named.
            if (IsFloatSpelling(head.text) || !v || *v < INT16_MIN || *v > UINT16_MAX) {
                Error("opcode " + head.text + " is not a 16-bit number");
                return;
            }
            command.opcode = static_cast<int16_t>(*v);
        } else {
            // Only names seen so far are known, so an .opcode line must come before the first use
            // of its name.
            const auto it = source_->opcodes.byName.find(head.text);
            if (it == source_->opcodes.byName.end()) {
                Error("unknown opcode " + head.text);
                return;
            }
            command.opcode = it->second;
        }
        // Commas between arguments are optional, and one after the last argument is accepted.
        while (Peek()) {
            auto argument = Argument();
            if (!argument) return;
            command.arguments.push_back(std::move(*argument));
            Accept(',');
        }
        if (command.arguments.size() > UINT16_MAX) {
            Error("a command takes at most 65535 arguments");
            return;
        }
        Current().commands.push_back(std::move(command));
    }

    // The caller must have checked that a token is left, as the loop in Command does. The forms
    // are tried from the most specific to the float, whose error text therefore names the main
    // choices.
    std::optional<QccArgumentSpec> Argument() {
        const SourceToken* t = Peek();
        if (t->kind == SourceToken::kString) {
            auto text = Text("the text");
            if (!text) return std::nullopt;
            return QccArgumentSpec::Text(std::move(*text));
        }
        if (Accept('@')) {
            const SourceToken* name = Peek();
            if (!name || name->kind != SourceToken::kIdent) {
                Error("expected a variable name after @" + Found());
                return std::nullopt;
            }
            Skip();
            // A variable is stored as a text that keeps its "@", so @name and "@name" in quotes
            // give the same argument.
            return QccArgumentSpec::Text("@" + name->text);
        }
        // The spelling decides the type: 1 is an integer, 1.0 a float.
        if (t->kind == SourceToken::kNumber && !IsFloatSpelling(t->text)) {
            const auto v = Word("the integer");
            if (!v) return std::nullopt;
            return QccArgumentSpec{kQccArgInt, *v, {}};
        }
        // Exactly type0 to type7, followed by a colon and the raw word, for values that have no
        // spelling of their own.
        if (t->kind == SourceToken::kIdent && t->text.size() == 5 &&
            t->text.compare(0, 4, "type") == 0 && t->text[4] >= '0' && t->text[4] <= '7') {
            const uint32_t type = static_cast<uint32_t>(t->text[4] - '0');
            Skip();
            if (!Accept(':')) {
                Error("expected " + t->text + ":value");
                return std::nullopt;
            }
            const auto v = Word("the value word");
            if (!v) return std::nullopt;
            // A text argument carries its characters rather than a word, so this form cannot
            // express one.
            if (type == kQccArgString) {
                Error("a text is written in double quotes, not as type3:");
                return std::nullopt;
            }
            return QccArgumentSpec{type, *v, {}};
        }
        const auto bits = FloatBits("an argument (integer, float, \"text\", @variable)");
        if (!bits) return std::nullopt;
        return QccArgumentSpec{kQccArgFloat, *bits, {}};
    }

    QccSource* source_;
    bool in_function_ = false;
    std::string function_where_;
};

// "@name" when the name reads back as one identifier.
bool IsReferenceSpelling(const std::string& text) {
    // Accepts "@a1" but not "@", "@1a" or "@a b"; ListQcc puts those in quotes, where they keep
    // their exact text.
    if (text.size() < 2 || text[0] != '@' || !IsIdentStart(text[1])) return false;
    for (size_t i = 2; i < text.size(); ++i)
        if (!IsIdentChar(text[i])) return false;
    return true;
}

}  // namespace

// On false, the source still holds whatever was read without error, so callers should go by the
// result.
bool ParseQccSource(std::string_view text, const std::string& file_name, QccSource* source,
                    std::string* errors) {
    *source = {};
    Parser parser(source, errors);
    parser.ParseText(text, file_name);
    // Finish can add an error, so it must come before the count is read.
    parser.Finish();
    return parser.errorCount() == 0;
}

bool ParseQccSourceFile(const std::string& path, QccSource* source, std::string* errors) {
    *source = {};
    Parser parser(source, errors);
    parser.ParseFile(path);
    parser.Finish();
    return parser.errorCount() == 0;
}

std::string ListQcc(const QccProgram& program, const QccOpcodeNames& names) {
    std::string out;
    // Written only when at least one of the two values is not zero, as is .reserved.
    if (program.scramble.mode || program.scramble.seed)
        out += ".scramble " + std::to_string(program.scramble.mode) + " 0x" +
               Hex(program.scramble.seed, 8) + "\n";
    if (program.reserved4 || program.reserved20)
        out +=
            ".reserved 0x" + Hex(program.reserved4, 8) + " 0x" + Hex(program.reserved20, 8) + "\n";
    // The set lists each opcode once and in rising order. Names that no command uses are left out.
    std::set<int16_t> used;
    for (const QccFunctionSpec& f : program.functions)
        for (const QccCommandSpec& c : f.commands)
            if (names.byNumber.count(c.opcode)) used.insert(c.opcode);
    for (int16_t opcode : used)
        out += ".opcode " + names.byNumber.at(opcode) + " " + std::to_string(opcode) + "\n";
    TextQuoter quoter;
    for (const QccFunctionSpec& f : program.functions) {
        out += "\nfunction " + quoter.Quote(f.name) + "\n";
        for (const QccCommandSpec& c : f.commands) {
            const auto name = names.byNumber.find(c.opcode);
            // An opcode without a name is printed as a signed number: 0xFFFF appears as -1, which
            // Command accepts.
            out +=
                "    " + (name != names.byNumber.end() ? name->second : std::to_string(c.opcode));
            for (size_t i = 0; i < c.arguments.size(); ++i) {
                const QccArgumentSpec& a = c.arguments[i];
                out += i ? ", " : " ";
                // Integers are shown signed, so the word 0xFFFFFFFF prints as -1. Types without a
                // branch of their own fall through to the typeN form, such as type5:0x0000000A.
                if (a.type == kQccArgInt)
                    out += std::to_string(static_cast<int32_t>(a.word));
                else if (a.type == kQccArgFloat)
                    out += FloatBitsSpelling(a.word);
                else if (a.type == kQccArgString)
                    out += IsReferenceSpelling(a.text) ? a.text : quoter.Quote(a.text);
                else
                    out += "type" + std::to_string(a.type) + ":0x" + Hex(a.word, 8);
            }
            out += "\n";
        }
        out += "end\n";
    }
    return out;
}
