// Index of this file:
// [SECTION] Record kinds
// [SECTION] The parser
// [SECTION] The lister
#include "tools/ved/ved_source.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/textform/source_parser.h"
#include "tools/textform/text_listing.h"

// [SECTION] Record kinds

namespace {

constexpr char kPunctuation[] = ",=:-";
// The bits of a quiet float NaN. They are kept as an integer because fallbacks are stored and
// compared as raw words.
constexpr uint32_t kNaN = 0x7FC00000u;
constexpr int kSubtypeWord = 8;
constexpr int kFlagsWord = 7;
constexpr uint32_t kStartBit = 0x4;

enum class FieldKind { kFloat, kInt, kStartFlag };

// One named value of a record line and the word it is stored in. Parser and lister share the
// fallback: the lister leaves out a value equal to it, and the parser puts it back.
struct Field {
    const char* name;
    int word;
    FieldKind kind;
    uint32_t fallback;  // the bits a line that leaves the field out writes
};

// A record kind: type w0 (units: 1-9, given after the kind's name), subtype w8 or -1.
struct Kind {
    const char* name;
    uint32_t type;
    // When not negative, word 8 must equal this for the kind to match. With -1, word 8 is free to
    // be a named field, as "race" is for units.
    int32_t subtype;
    std::vector<Field> fields;
};

const Field kX{"x", 2, FieldKind::kFloat, 0};
const Field kZ4{"z", 4, FieldKind::kFloat, 0};

// Both directions work from this one table, so a new kind or field is read and listed alike.
// Changing a fallback changes the bytes built from existing text that leaves the field out. The
// lister returns the first kind that fits, so order would matter if two kinds could fit the same
// record.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"player",
         0,
         -1,
         {kX,
          {"y", 3, FieldKind::kFloat, 0},
          {"z", 4, FieldKind::kFloat, 0},
          {"scale", 5, FieldKind::kFloat, kNaN}}},
        {"unit",
         1,
         -1,
         {kX,
          {"y", 3, FieldKind::kFloat, kNaN},
          {"z", 4, FieldKind::kFloat, 0},
          {"scale", 5, FieldKind::kFloat, kNaN},
          {"start", kFlagsWord, FieldKind::kStartFlag, 0},
          {"race", 8, FieldKind::kInt, 0},
          {"value", 9, FieldKind::kInt, 0},
          {"controller", 10, FieldKind::kInt, 0},
          {"counter", 11, FieldKind::kInt, 0},
          {"drop", 13, FieldKind::kInt, 0}}},
        {"inert", 10, -1, {}},
        {"zone", 11, 1, {kZ4, {"speed", 9, FieldKind::kInt, 0}}},
        {"boss_start", 11, 2, {kZ4, {"speed", 9, FieldKind::kInt, 0}}},
        {"boss_end", 11, 3, {kZ4}},
        {"boss_trigger", 11, 4, {kZ4}},
        {"hold",
         11,
         5,
         {kZ4,
          {"half", 6, FieldKind::kFloat, 0},
          {"speed", 9, FieldKind::kInt, 0},
          {"tag", 10, FieldKind::kInt, 0}}},
        {"bright",
         12,
         1,
         {kZ4, {"half", 6, FieldKind::kFloat, 0}, {"level", 9, FieldKind::kInt, 0}}},
    };
    return kinds;
}

bool IsUnitType(uint32_t type) {
    return type >= 1 && type <= 9;
}

// [SECTION] The parser

class Parser : public SourceParser {
  public:
    Parser(VedFile* file, std::string* errors) : SourceParser(kPunctuation, errors), file_(file) {}

  private:
    // Sends a line on by its first word: a leading '.' is a directive, "record" is sixteen plain
    // words, and anything else must be a name from Kinds().
    void Statement(const SourceToken& head, int depth) override {
        const int errors_before = errorCount();
        if (head.kind != SourceToken::kIdent) {
            Error("expected a directive or a record" + std::string(", found '") + head.text + "'");
            return;
        }
        if (head.text[0] == '.') {
            Directive(head.text, depth);
        } else if (head.text == "record") {
            RawRecord();
        } else {
            const Kind* kind = nullptr;
            for (const Kind& k : Kinds())
                if (head.text == k.name) kind = &k;
            if (!kind) {
                Error("unknown record kind " + head.text);
                return;
            }
            Record(*kind);
        }
        // Leftover text is reported only when the line has raised no error so far, because a
        // handler that gave up midway leaves its remaining words unread.
        if (Peek() && errorCount() == errors_before)
            Error("unexpected text at the end of the line" + Found());
    }

    void Directive(const std::string& name, int depth) {
        if (name == ".raw") {
            // The first .raw creates the vector and later ones append to it, so long data can span
            // several lines. Even x"" leaves raw set but empty, which stands for a file of zero
            // bytes.
            std::vector<uint8_t>& raw = file_->raw ? *file_->raw : file_->raw.emplace();
            while (Peek()) {
                auto bytes = HexLiteral("raw bytes");
                if (!bytes) return;
                raw.insert(raw.end(), bytes->begin(), bytes->end());
                Accept(',');
            }
        } else if (name == ".field") {
            if (auto text = Text("the field name")) file_->fieldName = *text;
        } else if (name == ".magic") {
            // The magic may be written as a hex literal or as text. Either way it must come to
            // exactly four bytes, since the copy below always takes four.
            auto text = IsHexLiteral() ? HexLiteral("the four bytes") : std::nullopt;
            if (!text) {
                if (auto t = Text("the four characters"))
                    text = std::vector<uint8_t>(t->begin(), t->end());
            }
            if (!text) return;
            if (text->size() != 4) {
                Error("the magic takes four bytes");
                return;
            }
            std::memcpy(file_->magic.data(), text->data(), 4);
        } else if (name == ".version") {
            if (auto v = Word("the version")) file_->version = *v;
        } else if (name == ".count") {
            if (auto v = Word("the record count")) file_->count = *v;
        } else if (name == ".cut") {
            if (auto v = Integer("the file size", 0, UINT32_MAX))
                file_->cut = static_cast<uint32_t>(*v);
        } else if (name == ".bytes") {
            while (Peek()) {
                auto bytes = HexLiteral("bytes");
                if (!bytes) return;
                file_->trailing.insert(file_->trailing.end(), bytes->begin(), bytes->end());
                Accept(',');
            }
        } else if (name == ".include") {
            Include(depth);
        } else {
            Error("unknown directive " + name);
        }
    }

    // WriteVed puts all records ahead of the trailing bytes, so a record given after .bytes would
    // end up in front of them. Both record forms call this check first.
    bool Usable() {
        if (!file_->trailing.empty())
            return Error("records after .bytes: the trailing bytes come last");
        return true;
    }

    void RawRecord() {
        if (!Usable()) return;
        // The record is built locally and added only after all sixteen words are read, so a bad
        // line adds nothing.
        VedRecord r{};
        for (size_t k = 0; k < r.size(); ++k) {
            auto w = Word("word " + std::to_string(k));
            if (!w) return;
            r[k] = *w;
            Accept(',');
        }
        file_->records.push_back(r);
    }

    void Record(const Kind& kind) {
        if (!Usable()) return;
        VedRecord r{};
        r[0] = kind.type;
        if (kind.subtype >= 0) r[kSubtypeWord] = static_cast<uint32_t>(kind.subtype);
        // Type 1 in the table stands for the whole unit range 1-9. The number after the kind's
        // name replaces it, so "unit 3" stores 3 in word 0.
        if (kind.type == 1) {
            const auto type = Integer("the unit type (1-9)", 1, 9);
            if (!type) return;
            r[0] = static_cast<uint32_t>(*type);
        }
        std::vector<bool> given(kind.fields.size(), false);
        while (Peek()) {
            const SourceToken* key = Peek();
            // The field count serves as "not found": f keeps this value unless the key matches a
            // name, and the check after the loop then rejects the key.
            size_t f = kind.fields.size();
            if (key->kind == SourceToken::kIdent)
                for (size_t i = 0; i < kind.fields.size(); ++i)
                    if (key->text == kind.fields[i].name) f = i;
            if (f == kind.fields.size()) {
                Error(std::string(kind.name) + " has no value " + key->text);
                return;
            }
            Skip();
            if (!Accept('=')) {
                Error("expected '=' after " + std::string(kind.fields[f].name) + Found());
                return;
            }
            if (given[f]) {
                Error(std::string(kind.fields[f].name) + " is given twice");
                return;
            }
            given[f] = true;
            const Field& field = kind.fields[f];
            std::optional<uint32_t> v;
            switch (field.kind) {
                case FieldKind::kFloat:
                    v = FloatBits(std::string("the float ") + field.name);
                    break;
                case FieldKind::kInt:
                    v = Word(std::string("the integer ") + field.name);
                    break;
                case FieldKind::kStartFlag: {
                    const auto flag = Integer("the start flag (0 or 1)", 0, 1);
                    // The text says 0 or 1, but word 7 gets 0 or 0x4. Its other bits cannot be set
                    // in this form; a record that has them needs the "record" line.
                    if (flag) v = *flag ? kStartBit : 0u;
                    break;
                }
            }
            if (!v) return;
            r[static_cast<size_t>(field.word)] = *v;
            Accept(',');
        }
        // Fallbacks go in after the line is read, and only where no value was given. They differ
        // by kind: leaving out y stores 0 for a player but 0x7FC00000 for a unit.
        for (size_t i = 0; i < kind.fields.size(); ++i)
            if (!given[i]) r[static_cast<size_t>(kind.fields[i].word)] = kind.fields[i].fallback;
        file_->records.push_back(r);
    }

    VedFile* file_;
};

// [SECTION] The lister

std::string FieldSpelling(const Field& f, uint32_t bits) {
    switch (f.kind) {
        case FieldKind::kFloat:
            return FloatBitsSpelling(bits);
        case FieldKind::kInt:
            // Integers are listed as signed, so a word of 0xFFFFFFFF reads as -1.
            return std::to_string(static_cast<int32_t>(bits));
        case FieldKind::kStartFlag:
            return bits ? "1" : "0";
    }
    return {};
}

// The kind's line of a record, or "" when the record holds words the kind does not name.
std::string KindLine(const VedRecord& r) {
    // Tries each kind in table order. A kind is taken only if its line would carry every word of
    // the record; otherwise the search goes on, and with no match the caller falls back to sixteen
    // plain words.
    for (const Kind& kind : Kinds()) {
        const bool type_ok = kind.type == 1 ? IsUnitType(r[0]) : r[0] == kind.type;
        if (!type_ok) continue;
        if (kind.subtype >= 0 && r[kSubtypeWord] != static_cast<uint32_t>(kind.subtype)) continue;
        // Marks the words the line accounts for: the type, a fixed subtype and the kind's fields.
        // The loop at the end rejects the kind if any other word is not zero, as for a player with
        // 5 in word 6.
        std::vector<bool> named(16, false);
        named[0] = true;
        if (kind.subtype >= 0) named[kSubtypeWord] = true;
        bool fits = true;
        std::string line = kind.name;
        if (kind.type == 1) line += " " + std::to_string(r[0]);
        for (const Field& f : kind.fields) {
            named[static_cast<size_t>(f.word)] = true;
            const uint32_t bits = r[static_cast<size_t>(f.word)];
            if (f.kind == FieldKind::kStartFlag && (bits & ~kStartBit)) fits = false;
            // Compares bits, not floats. A NaN never equals itself as a float, so a NaN scale
            // would be listed each time, and -0.0 would pass for 0 and lose its sign.
            if (bits != f.fallback)
                line += " " + std::string(f.name) + "=" + FieldSpelling(f, bits);
        }
        for (size_t k = 0; k < 16; ++k)
            if (!named[k] && r[k]) fits = false;
        if (fits) return line;
    }
    return {};
}

// Splits the data into directives of at most 32 bytes, which the parser joins again: 70 bytes give
// lines of 32, 32 and 6. Zero bytes give no line at all.
void ListBytes(std::string* out, const char* directive, const uint8_t* p, size_t n) {
    constexpr size_t kPerLine = 32;
    for (size_t at = 0; at < n; at += kPerLine)
        *out += std::string(directive) + " " +
                HexBytesSpelling(p + at, std::min(kPerLine, n - at)) + "\n";
}

}  // namespace

bool ParseVedSource(std::string_view text, const std::string& file_name, VedFile* file,
                    std::string* errors) {
    *file = {};
    Parser parser(file, errors);
    bool ok = parser.ParseText(text, file_name, 0);
    // Checked once the whole text is read, because .raw may stand before or after the lines it
    // conflicts with. WriteVed would return the raw bytes and silently drop the rest.
    if (file->raw &&
        (!file->records.empty() || !file->fieldName.empty() || !file->trailing.empty())) {
        *errors += file_name + ": a .raw file holds nothing else\n";
        ok = false;
    }
    return ok;
}

bool ParseVedSourceFile(const std::string& path, VedFile* file, std::string* errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *errors += path + ": cannot read the file\n";
        // Returns before ParseVedSource resets the result, so *file keeps its earlier contents
        // here.
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseVedSource(text.str(), path, file, errors);
}

// Writes the lines in the order the parser needs, with .bytes after the records. Magic and version
// are left out when they equal the defaults of a new VedFile, which is also what the parser starts
// from.
std::string ListVed(const VedFile& file) {
    std::string out;
    if (file.raw) {
        ListBytes(&out, ".raw", file.raw->data(), file.raw->size());
        // ListBytes writes nothing for zero bytes, and without any .raw line the text would build
        // an ordinary file with a head instead of an empty one.
        if (file.raw->empty()) out += ".raw x\"\"\n";
        return out;
    }
    if (file.magic != VedFile{}.magic)
        out += ".magic " + HexBytesSpelling(file.magic.data(), 4) + "\n";
    if (file.version != 0x100) out += ".version 0x" + Hex(file.version, 8) + "\n";
    TextQuoter quoter;
    out += ".field " + quoter.Quote(file.fieldName) + "\n";
    if (file.count) out += ".count " + std::to_string(*file.count) + "\n";
    for (const VedRecord& r : file.records) {
        std::string line = KindLine(r);
        if (line.empty()) {
            line = "record";
            for (uint32_t w : r) line += " 0x" + Hex(w, 8);
        }
        out += line + "\n";
    }
    ListBytes(&out, ".bytes", file.trailing.data(), file.trailing.size());
    if (file.cut) out += ".cut " + std::to_string(*file.cut) + "\n";
    return out;
}
