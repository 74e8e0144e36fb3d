// The assembler works line by line: each line is split into tokens, its statement emits its
// bytes at once, and jumps to symbols are patched when the whole source has been read (the
// jump table is built then).
//
// Index of this file:
// [SECTION] Tokens
// [SECTION] The assembler
// [SECTION] Lines and operands
// [SECTION] Statements
// [SECTION] Finishing the file
// [SECTION] Entry points
#include "tools/scrasm/scr_assembler.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/text/text.h"
#include "shell/script/script_code.h"
#include "shell/script/script_file.h"
#include "tools/scrasm/scr_syntax.h"
#include "tools/textform/source_lexer.h"

// ---------------------------------------------------------------------------------------
// [SECTION] Tokens

namespace {

using Token = SourceToken;

// The top source has depth 0 and a file at depth 16 may not include another, so a chain of sixteen
// nested files still assembles. A file that includes itself ends in an error here instead of
// recursing without end.
constexpr int kMaxIncludeDepth = 16;
// Reading stops once this many errors are counted. Included files share the counter, so reaching
// the limit in an inner file ends the loops of the outer files too.
constexpr int kMaxErrors = 50;
// 4194304 words, or 16 MiB, is the most that one "value*count" item can add, so a mistyped count
// gives an error rather than a huge allocation.
constexpr int64_t kMaxRepeat = 1 << 22;

// Copied into each entry that waits for Finish, because loc_ has moved on by the time an undefined
// symbol is found there.
struct Location {
    std::string file;
    int line = 0;
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes of UTF-8 text can be. Instruction names, "at" and cast kinds pass through here; symbols
// and .equ names are compared as written, so Loop and loop are two symbols.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The assembler

struct Fixup {
    // Four zero bytes hold this place until Finish writes the table index over them. Code is only
    // appended, so the offset stays right.
    uint32_t at;  // offset of the index operand in the code
    std::string symbol;
    Location where;
};

// The symbol may be defined further down the source, so its offset is looked up in Finish and not
// when the .table line is read.
struct TableEntry {
    std::string symbol;  // empty: a number
    uint32_t value = 0;
    Location where;
};

// Entries keep the order of the .label lines, and Finish writes them out in that order.
struct LabelEntry {
    std::string name;  // stored bytes
    std::string symbol;
    uint32_t value = 0;  // offset when no symbol names it
    Location where;
};

// One object builds one output: Source runs on the top text and recurses for includes, then Finish
// is called once. An error does not undo bytes already emitted, so code_ may hold half an
// instruction; that has no effect because Finish produces nothing once an error has been counted.
class Assembler {
  public:
    // The string is not owned and must outlive the object. Null is allowed and drops the messages.
    explicit Assembler(std::string* errors) : errors_(errors) {}

    // Nested calls append to the same code and share the symbol and .equ maps, so an included file
    // behaves as if its lines stood at the .include, and its names stay known to the lines after
    // it.
    void Source(std::string_view text, const std::string& file, int depth) {
        Location saved = loc_;
        loc_.file = file;
        loc_.line = 0;
        size_t start = 0;
        // With "<=", text that ends in a newline yields one last empty line, and empty text yields
        // a single empty line. The loop then ends because start becomes size + 1.
        while (start <= text.size() && error_count_ < kMaxErrors) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ++loc_.line;
            Line(text.substr(start, end - start), depth);
            start = end + 1;
        }
        // Messages for the rest of the including file need its own name and line again.
        loc_ = saved;
    }

    bool Finish(std::vector<uint8_t>* out);

  private:
    // --- messages and tokens ---
    void Error(const std::string& message) { ErrorAt(loc_, message); }
    // The count rises even when no message string was given, since Finish decides success by it.
    void ErrorAt(const Location& where, const std::string& message) {
        ++error_count_;
        if (errors_)
            *errors_ += where.file + ":" + std::to_string(where.line) + ": " + message + "\n";
    }
    bool AtEnd() const { return at_ >= tokens_.size(); }
    // Points into tokens_, so it holds only until the next line is tokenized. Null means the end
    // of the line, which callers must test first.
    const Token* Peek() const { return AtEnd() ? nullptr : &tokens_[at_]; }
    bool IsPunct(char c) const {
        return Peek() && Peek()->kind == Token::kPunct && Peek()->text[0] == c;
    }
    bool Accept(char c) {
        if (!IsPunct(c)) return false;
        ++at_;
        return true;
    }
    bool Expect(char c) {
        if (Accept(c)) return true;
        Error(std::string("expected '") + c + "'" + Found());
        return false;
    }
    std::string Found() const {
        if (AtEnd()) return " at the end of the line";
        const Token& t = *Peek();
        return t.kind == Token::kString ? ", found a string" : ", found '" + t.text + "'";
    }
    // Statements call this last so that leftover tokens are reported rather than ignored: "pop 3"
    // fails with "unexpected '3'".
    bool End() {
        if (AtEnd()) return true;
        Error("unexpected '" + (Peek()->kind == Token::kString ? std::string("\"") : Peek()->text) +
              "'");
        return false;
    }

    // An integer: a number or a name of .equ, optionally negated.
    std::optional<int64_t> Int(const char* what) {
        // The minus is taken before looking at what follows, so it works for names as well: with
        // SIZE set to 8 by .equ, "-SIZE" gives -8.
        bool negate = Accept('-');
        const Token* t = Peek();
        // A number spelled as a float does not match here and ends in the "expected" error below,
        // so it is never cut to an integer.
        if (t && t->kind == Token::kNumber && !IsFloatSpelling(t->text)) {
            auto v = ParseIntSpelling(t->text);
            if (!v) {
                Error("bad number '" + t->text + "'");
                return std::nullopt;
            }
            ++at_;
            return negate ? -*v : *v;
        }
        if (t && t->kind == Token::kIdent) {
            // The lookup happens while the line is read, so a .equ must come before its first use,
            // unlike a symbol, which may be defined later.
            auto it = equ_.find(t->text);
            if (it != equ_.end()) {
                ++at_;
                return negate ? -it->second : it->second;
            }
            Error("'" + t->text + "' is not defined by .equ");
            return std::nullopt;
        }
        Error(std::string("expected ") + what + Found());
        return std::nullopt;
    }
    // A 32-bit operand, written signed or unsigned.
    std::optional<uint32_t> Word(const char* what) {
        auto v = Int(what);
        if (!v) return std::nullopt;
        // The test runs on the 64-bit value, before the cast would drop high bits. -1 and
        // 4294967295 both pass and give 0xFFFFFFFF; 4294967296 is refused.
        if (*v < INT32_MIN || *v > UINT32_MAX) {
            Error(std::string(what) + " " + std::to_string(*v) + " does not fit in 32 bits");
            return std::nullopt;
        }
        return static_cast<uint32_t>(*v);
    }
    std::optional<uint8_t> Byte(const char* what) {
        auto v = Int(what);
        if (!v) return std::nullopt;
        // Negative values are refused here, unlike in Word: -1 is an error and does not become
        // 255.
        if (*v < 0 || *v > 255) {
            Error(std::string(what) + " " + std::to_string(*v) + " is not in 0-255");
            return std::nullopt;
        }
        return static_cast<uint8_t>(*v);
    }
    // A string literal as stored: source text converted to code page 936.
    std::optional<std::string> Text(const char* what) {
        const Token* t = Peek();
        if (!t || t->kind != Token::kString) {
            Error(std::string("expected ") + what + " in double quotes" + Found());
            return std::nullopt;
        }
        ++at_;
        std::string bad_run;
        // On failure bad_run is quoted in the message, so the writer sees which piece of the text
        // has no stored form.
        std::optional<std::string> stored = StoredText(*t, &bad_run);
        if (!stored) Error(std::string(what) + " \"" + bad_run + "\" cannot be stored as GB2312");
        return stored;
    }
    // A string literal's bytes as written (for file names of .include).
    std::optional<std::string> RawText(const char* what) {
        const Token* t = Peek();
        if (!t || t->kind != Token::kString) {
            Error(std::string("expected ") + what + " in double quotes" + Found());
            return std::nullopt;
        }
        ++at_;
        std::string bytes;
        // The segments are joined without conversion to the code page, since this name goes to the
        // file system and not into the script.
        for (const TextSegment& s : t->segments) bytes += s.bytes;
        return bytes;
    }
    std::optional<std::string> Identifier(const char* what) {
        const Token* t = Peek();
        if (!t || t->kind != Token::kIdent) {
            Error(std::string("expected ") + what + Found());
            return std::nullopt;
        }
        ++at_;
        return t->text;
    }

    // --- emitting ---
    uint32_t Here() const { return static_cast<uint32_t>(code_.size()); }
    void Put8(uint8_t v) { code_.push_back(v); }
    // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; ++i) code_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The zero byte ends the text, as no length is stored with it.
    void PutText(const std::string& s) {
        code_.insert(code_.end(), s.begin(), s.end());
        code_.push_back(0);
    }

    void Line(std::string_view line, int depth);
    void Statement(const std::string& name, int depth);
    void Words(std::vector<int32_t>* into);
    void Push();
    void JumpOperand();

    std::string* errors_;
    int error_count_ = 0;
    Location loc_;
    std::vector<Token> tokens_;
    size_t at_ = 0;

    uint32_t reserved_ = 0;
    std::vector<int32_t> global_, local_;
    std::vector<uint8_t> code_;
    // Kept apart from symbols_. Where an operand may be a number or a symbol, this map is asked
    // first, so a .equ name wins if it was defined earlier.
    std::map<std::string, int64_t> equ_;
    std::map<std::string, std::pair<uint32_t, Location>> symbols_;
    std::vector<Fixup> fixups_;
    std::vector<TableEntry> table_;
    std::vector<LabelEntry> labels_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Lines and operands

void Assembler::Line(std::string_view line, int depth) {
    std::string error;
    // Refills tokens_ for this line. A line that cannot be tokenized is reported and skipped, and
    // reading goes on so that one run can show several errors.
    if (!TokenizeSourceLine(line, ",[]:*-", &tokens_, &error)) return Error(error);
    at_ = 0;
    // Symbol definitions: "name:" (several may lead a line).
    while (at_ + 1 < tokens_.size() && tokens_[at_].kind == Token::kIdent &&
           tokens_[at_ + 1].kind == Token::kPunct && tokens_[at_ + 1].text == ":") {
        const std::string& name = tokens_[at_].text;
        // The symbol gets the offset of whatever is emitted next, on this line or a later one; in
        // "a: b: pop" both names share one offset. A duplicate leaves the first definition in
        // place.
        auto [it, fresh] = symbols_.emplace(name, std::make_pair(Here(), loc_));
        if (!fresh) {
            Error("'" + name + "' is already defined at line " +
                  std::to_string(it->second.second.line));
        }
        at_ += 2;
    }
    if (AtEnd()) return;
    const Token& head = tokens_[at_];
    if (head.kind != Token::kIdent)
        return Error("expected an instruction or a directive" + Found());
    ++at_;
    // Lower makes a separate string, so PUSH equals push and the name does not depend on tokens_,
    // which .include refills.
    Statement(Lower(head.text), depth);
}

void Assembler::Words(std::vector<int32_t>* into) {
    // Values go to the end of the list, so several .global or .local lines build up one section.
    // "5, 0*3" adds 5, 0, 0, 0.
    do {
        auto v = Word("a value");
        if (!v) return;
        int64_t count = 1;
        if (Accept('*')) {
            auto n = Int("a repeat count");
            if (!n) return;
            if (*n < 1 || *n > kMaxRepeat)
                return Error("repeat count " + std::to_string(*n) + " is out of range");
            count = *n;
        }
        into->insert(into->end(), static_cast<size_t>(count), static_cast<int32_t>(*v));
    } while (Accept(','));
    End();
}

void Assembler::Push() {
    const Token* t = Peek();
    if (t && t->kind == Token::kString) {
        auto text = Text("a text");
        if (!text) return;
        Put8(kOpPush);
        Put8(kPushString);
        PutText(*text);
        End();
        return;
    }
    // The bracket is part of the test, so a plain "push g" still reaches the integer case below
    // and can name a .equ constant.
    if (t && t->kind == Token::kIdent && (t->text == "g" || t->text == "l") &&
        at_ + 1 < tokens_.size() && tokens_[at_ + 1].kind == Token::kPunct &&
        tokens_[at_ + 1].text == "[") {
        const uint8_t kind = t->text == "g" ? kPushGlobal : kPushLocal;
        at_ += 2;
        auto index = Word("a variable index");
        if (!index || !Expect(']')) return;
        Put8(kOpPush);
        Put8(kind);
        Put32(*index);
        End();
        return;
    }
    // Takes the raw 32 bits, which lets a script hold values such as NaN that have no decimal
    // spelling.
    if (t && t->kind == Token::kIdent && t->text == "float") {
        ++at_;
        auto bits = Word("the bits of a float");
        if (!bits) return;
        Put8(kOpPush);
        Put8(kPushFloat);
        Put32(*bits);
        End();
        return;
    }
    if (t && t->kind == Token::kNumber && IsFloatSpelling(t->text)) {
        float f = 0;
        std::string_view s = t->text;
        // std::from_chars does not accept a leading plus sign.
        if (!s.empty() && s[0] == '+') s.remove_prefix(1);
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
        // The whole token must be used up, so a valid start followed by other characters is
        // refused, as is a value out of range for float.
        if (ec != std::errc() || end != s.data() + s.size())
            return Error("bad float '" + t->text + "'");
        ++at_;
        Put8(kOpPush);
        Put8(kPushFloat);
        Put32(std::bit_cast<uint32_t>(f));
        End();
        return;
    }
    auto v = Word("a value to push");
    if (!v) return;
    Put8(kOpPush);
    Put8(kPushInt);
    Put32(*v);
    End();
}

void Assembler::JumpOperand() {
    // An index in brackets is written as it stands and is not compared with the size of the table.
    // It counts entries from 0.
    if (Accept('[')) {
        auto index = Word("a jump-table index");
        if (!index || !Expect(']')) return;
        Put32(*index);
        End();
        return;
    }
    auto symbol = Identifier("a jump target");
    if (!symbol) return;
    // Here() must be read before Put32 so that it points at the first of the four placeholder
    // bytes. The opcode has already been emitted by Statement.
    fixups_.push_back({Here(), *symbol, loc_});
    Put32(0);
    End();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Statements

void Assembler::Statement(const std::string& name, int depth) {
    if (name == ".global") return Words(&global_);
    if (name == ".local") return Words(&local_);
    if (name == ".reserved") {
        if (auto v = Word("the reserved word")) reserved_ = *v;
        End();
        return;
    }
    if (name == ".equ") {
        auto id = Identifier("a name");
        if (!id) return;
        // The comma is optional: ".equ SIZE 8" and ".equ SIZE, 8" mean the same.
        Accept(',');
        auto v = Int("a value");
        if (!v) return;
        if (!equ_.emplace(*id, *v).second) return Error("'" + *id + "' is already defined by .equ");
        End();
        return;
    }
    if (name == ".label") {
        auto text = Text("a label name");
        if (!text) return;
        // Without "at", the label points to the current offset, which is the next instruction
        // emitted.
        LabelEntry entry{*text, {}, Here(), loc_};
        if (Peek() && Peek()->kind == Token::kIdent && Lower(Peek()->text) == "at") {
            ++at_;
            const Token* t = Peek();
            // A name known from .equ is read as a number; any other name is kept as a symbol for
            // Finish. A .equ written below this line is therefore not seen.
            if (t && t->kind == Token::kIdent && !equ_.count(t->text)) {
                entry.symbol = t->text;
                ++at_;
            } else if (auto v = Word("an offset")) {
                entry.value = *v;
            } else {
                return;
            }
        }
        labels_.push_back(std::move(entry));
        End();
        return;
    }
    if (name == ".table") {
        do {
            const Token* t = Peek();
            // The same choice as for .label: a known .equ name gives a number, another name waits
            // for Finish as a symbol.
            if (t && t->kind == Token::kIdent && !equ_.count(t->text)) {
                table_.push_back({t->text, 0, loc_});
                ++at_;
            } else if (auto v = Word("a jump target")) {
                table_.push_back({{}, *v, loc_});
            } else {
                return;
            }
        } while (Accept(','));
        End();
        return;
    }
    if (name == ".bytes") {
        do {
            auto b = Byte("a byte");
            if (!b) return;
            Put8(*b);
        } while (Accept(','));
        End();
        return;
    }
    if (name == ".include") {
        auto path = RawText("a file name");
        // The line is checked to its end first, because reading the included file replaces the
        // tokens.
        if (!path || !End()) return;
        if (depth >= kMaxIncludeDepth) return Error("includes nested too deep");
        // The path is relative to the file holding the .include, not to the working directory:
        // "sub/b" inside "dir/a" opens "dir/sub/b". An absolute path replaces the folder.
        std::filesystem::path full = std::filesystem::path(loc_.file).parent_path() / *path;
        std::ifstream in(full, std::ios::binary);
        if (!in) return Error("cannot read " + full.string());
        std::stringstream text;
        text << in.rdbuf();
        // Source tokenizes each included line into the same tokens_ and at_, so this line's state
        // is copied and put back afterwards.
        const std::vector<Token> saved_tokens = tokens_;
        const size_t saved_at = at_;
        Source(text.str(), full.string(), depth + 1);
        tokens_ = saved_tokens;
        at_ = saved_at;
        return;
    }
    if (name == "push") return Push();
    if (name == "pop" || name == "end") {
        Put8(name == "pop" ? kOpPop : kOpEnd);
        End();
        return;
    }
    if (auto op = OperatorFromMnemonic(name)) {
        Put8(kOpOperator);
        Put8(*op);
        End();
        return;
    }
    if (name == "cast") {
        const Token* t = Peek();
        std::optional<uint8_t> kind;
        // A .equ name takes precedence over a cast kind of the same spelling and is then read as a
        // number by Byte.
        if (t && t->kind == Token::kIdent && !equ_.count(t->text)) {
            kind = CastKindFromName(Lower(t->text));
            if (!kind) return Error("unknown cast kind '" + t->text + "'");
            ++at_;
        } else {
            kind = Byte("a cast kind");
            if (!kind) return;
        }
        Put8(kOpOperator);
        Put8(kOpCast);
        Put8(*kind);
        End();
        return;
    }
    if (name == "op") {
        auto op = Byte("an operator number");
        if (!op) return;
        // A cast carries a third byte for its kind, so writing it through "op" would leave the
        // instruction one byte short.
        if (*op == kOpCast) return Error("operator 8 is written \"cast <kind>\"");
        Put8(kOpOperator);
        Put8(*op);
        End();
        return;
    }
    if (name == "jump" || name == "fjump" || name == "tjump" || name == "ejump") {
        Put8(name == "jump"    ? kOpJump
             : name == "fjump" ? kOpFJump
             : name == "tjump" ? kOpTJump
                               : kOpEJump);
        return JumpOperand();
    }
    if (name == "goto" || name == "text") {
        auto text = Text(name == "goto" ? "a label name" : "a text");
        if (!text) return;
        Put8(name == "goto" ? kOpLabelJump : kOpText);
        PutText(*text);
        End();
        return;
    }
    if (name == "jumpfile" || name == "callfile") {
        auto file = Text("a file name");
        if (!file) return;
        std::string label;
        // The label may follow with or without a comma, or be left out. Its text is stored either
        // way, an absent label as a lone zero byte.
        if (Accept(',') || (Peek() && Peek()->kind == Token::kString)) {
            auto l = Text("a label name");
            if (!l) return;
            label = *l;
        }
        Put8(name == "jumpfile" ? kOpJumpFile : kOpCallFile);
        PutText(*file);
        PutText(label);
        End();
        return;
    }
    if (name == "cmd") {
        auto number = Word("a command number");
        if (!number) return;
        Accept(',');
        auto count = Byte("an argument count");
        if (!count) return;
        // Five operand bytes follow the opcode: the number in four and the argument count in one.
        // The count is not compared with the pushes before it.
        Put8(kOpCommand);
        Put32(*number);
        Put8(*count);
        End();
        return;
    }
    Error("unknown instruction '" + name + "'");
}

// ---------------------------------------------------------------------------------------
// [SECTION] Finishing the file

bool Assembler::Finish(std::vector<uint8_t>* out) {
    // On failure the offset is left as it was and the error is counted, so the loops below can go
    // on and report the other undefined symbols too.
    auto resolve = [&](const std::string& symbol, const Location& where, uint32_t* offset) {
        auto it = symbols_.find(symbol);
        if (it == symbols_.end()) {
            ErrorAt(where, "'" + symbol + "' is not defined");
            return false;
        }
        *offset = it->second.first;
        return true;
    };
    std::vector<uint32_t> table;
    // Entries from .table come first and keep their positions, even when two are equal, so that
    // indexes written in brackets select the entries the source lists.
    for (const TableEntry& e : table_) {
        uint32_t value = e.value;
        if (!e.symbol.empty()) resolve(e.symbol, e.where, &value);
        table.push_back(value);
    }
    // A symbolic jump uses the first entry that holds its target, else a new one.
    for (const Fixup& f : fixups_) {
        uint32_t target;
        if (!resolve(f.symbol, f.where, &target)) continue;
        // Targets are compared by offset, so two symbols at one place share an entry. With the
        // table 0x10, 0x20, a jump to 0x20 gets index 1, and one to 0x30 adds a third entry and
        // gets index 2.
        size_t index = 0;
        while (index < table.size() && table[index] != target) ++index;
        if (index == table.size()) table.push_back(target);
        for (int i = 0; i < 4; ++i) code_[f.at + i] = static_cast<uint8_t>(index >> (8 * i));
    }
    std::vector<uint8_t> labels;
    for (LabelEntry& l : labels_) {
        if (!l.symbol.empty()) resolve(l.symbol, l.where, &l.value);
        labels.insert(labels.end(), l.name.begin(), l.name.end());
        labels.push_back(0);
        for (int i = 0; i < 4; ++i) labels.push_back(static_cast<uint8_t>(l.value >> (8 * i)));
    }
    // Tested before out is touched, so the caller's vector keeps its contents when assembling
    // fails.
    if (error_count_) return false;

    out->clear();
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put_words = [&](const auto& words) {
        // The size in front of a section counts bytes, not words: three words are preceded by 12.
        put32(static_cast<uint32_t>(words.size() * 4));
        for (auto w : words) put32(static_cast<uint32_t>(w));
    };
    // Two header words come first, then global data, local data, code, jump table and labels, each
    // led by its size in bytes. The table can be written only now, since the fixups may have added
    // entries.
    put32(kScrMagic);
    put32(reserved_);
    put_words(global_);
    put_words(local_);
    put32(static_cast<uint32_t>(code_.size()));
    out->insert(out->end(), code_.begin(), code_.end());
    put_words(table);
    put32(static_cast<uint32_t>(labels.size()));
    out->insert(out->end(), labels.begin(), labels.end());
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Entry points

bool AssembleScr(std::string_view source, const std::string& file_name, std::vector<uint8_t>* out,
                 std::string* errors) {
    Assembler assembler(errors);
    assembler.Source(source, file_name, 0);
    return assembler.Finish(out);
}

bool AssembleScrFile(const std::string& path, std::vector<uint8_t>* out, std::string* errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // No line number is given here, as no line has been read.
        if (errors) *errors += path + ": cannot read the file\n";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return AssembleScr(text.str(), path, out, errors);
}
