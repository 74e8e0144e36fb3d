// Index of this file:
// [SECTION] Layout
// [SECTION] The parser
// [SECTION] The lister
#include "tools/title/title_source.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/textform/source_parser.h"
#include "tools/textform/text_listing.h"

// ---------------------------------------------------------------------------------------
// [SECTION] Layout

namespace {

// The ',' separates values and fields, '=' follows a field key and '|' joins flag names; ':' and
// '-' are required by SourceParser.
constexpr char kPunctuation[] = ",=|:-";
constexpr size_t kTextRecord = 64;
constexpr size_t kItemRecord = 244;
constexpr size_t kItemText = 32;

// The type decides both the spelling and the space a field takes: 32 bytes for a text, 8 for a
// pair, 4 for the others.
enum class FieldType { kText, kInt, kPair, kFlags, kOrder, kGallery };

// One table drives the defaults, the parser and the lister, so a field added or moved here changes
// all three. The entries cover the record without gaps or overlaps, from 0 to page at 240 plus 4 =
// 244. The lister relies on that: a byte outside every field would be lost from an item line.
struct ItemField {
    const char* key;
    FieldType type;
    size_t offset;
    // Pairs use both; other numeric types use the first; texts ignore them.
    int32_t first, second;  // defaults of numbers
};

// The record's fields in the order the lister writes them. Texts default to "*".
constexpr ItemField kItemFields[] = {
    {"normal", FieldType::kText, 0, 0, 0},        {"hover", FieldType::kText, 32, 0, 0},
    {"selected", FieldType::kText, 64, 0, 0},     {"flags", FieldType::kFlags, 96, 0, 0},
    {"grid", FieldType::kPair, 100, 1, 1},        {"max", FieldType::kInt, 108, 1, 0},
    {"order", FieldType::kOrder, 112, 1, 0},      {"cell", FieldType::kPair, 116, 0, 0},
    {"step", FieldType::kPair, 124, 0, 0},        {"at", FieldType::kPair, 132, 0, 0},
    {"normal_at", FieldType::kPair, 140, 0, 0},   {"hover_at", FieldType::kPair, 148, 0, 0},
    {"selected_at", FieldType::kPair, 156, 0, 0}, {"script", FieldType::kText, 164, 0, 0},
    {"label", FieldType::kText, 196, 0, 0},       {"left", FieldType::kInt, 228, -1, 0},
    {"right", FieldType::kInt, 232, -1, 0},       {"gallery", FieldType::kGallery, 236, -1, 0},
    {"page", FieldType::kInt, 240, 0, 0},
};

// The index is the bit number: shadow is 1, highlight 2, grey 4.
const char* const kFlagNames[] = {"shadow", "highlight", "grey"};
// The index is the stored value. Zero has no name, so the null slot must be skipped when comparing
// names.
const char* const kOrderNames[] = {nullptr, "rows", "columns", "diagonal"};

struct Named {
    const char* name;
    int32_t value;
};
// Stored values outside this list are read and written as plain numbers.
constexpr Named kGalleryNames[] = {{"none", -1}, {"unseen", 1}, {"seen", 2}};

// Stores the low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11. Get32
// is its inverse.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The record of an item line with no fields. The parser starts from it and the lister leaves out
// fields equal to it, so both must use the same defaults; changing one alters what existing
// sources build to.
std::vector<uint8_t> DefaultItem() {
    std::vector<uint8_t> record(kItemRecord, 0);
    for (const ItemField& f : kItemFields) {
        if (f.type == FieldType::kText) {
            record[f.offset] = '*';
        } else {
            Put32(&record[f.offset], static_cast<uint32_t>(f.first));
            if (f.type == FieldType::kPair)
                Put32(&record[f.offset + 4], static_cast<uint32_t>(f.second));
        }
    }
    return record;
}

// Compares ignoring the letter case of `a`. Just that side is folded, so `b` must be given in
// lower case.
bool SameText(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The parser

class Parser : public SourceParser {
  public:
    Parser(std::vector<uint8_t>* bytes, std::string* errors)
        : SourceParser(kPunctuation, errors), bytes_(bytes) {}

    // To be called after parsing, since a missing .table line shows up only at the end. An empty
    // source, or one holding nothing but .bytes lines, fails here.
    bool Finish() {
        if (!kind_set_)
            return Error("the source names no table (.table names, balloons, pages or items)");
        return true;
    }

  protected:
    void Statement(const SourceToken& head, int depth) override {
        // Remembered so that the check for leftover tokens can tell whether this line has already
        // failed.
        const int before = errorCount();
        if (head.kind != SourceToken::kIdent) {
            Error("expected a directive or an entry" + std::string(", found a string"));
            return;
        }
        const std::string& word = head.text;
        if (word == ".table") {
            Table();
        } else if (word == ".include") {
            Include(depth);
        } else if (word == ".bytes") {
            // Raw bytes are appended as they stand, with no padding to the record size, in any
            // table and even before .table. The lister uses this for data that has no entry
            // spelling.
            if (auto raw = HexLiteral("the bytes"))
                bytes_->insert(bytes_->end(), raw->begin(), raw->end());
        } else if (!kind_set_) {
            // Entries need the kind, because it decides which words are allowed. The tests below
            // may read kind_ since this branch has ruled out an unset one.
            Error("'" + word + "' before the .table line");
            return;
        } else if (word == "name" && kind_ == TitleTableKind::kNames) {
            TextRecord();
        } else if (word == "text" && kind_ == TitleTableKind::kBalloons) {
            TextRecord();
        } else if (word == "page" && kind_ == TitleTableKind::kPages) {
            if (auto v = Word("the page count")) {
                uint8_t p[4];
                Put32(p, *v);
                bytes_->insert(bytes_->end(), p, p + 4);
            }
        } else if (word == "item" && kind_ == TitleTableKind::kItems) {
            Item();
        } else {
            Error("'" + word + "' is not an entry of this table");
            return;
        }
        // A failed entry stops in the middle of its line, so its remaining tokens are not reported
        // as a second error.
        if (Peek() && errorCount() == before)
            Error("unexpected text at the end of the line" + Found());
    }

  private:
    // Sets the table kind once per parser. A rejected name leaves kind_set_ false, so later
    // entries are still refused.
    void Table() {
        const SourceToken* t = Peek();
        if (kind_set_) {
            Error("a second .table line");
            return;
        }
        if (!t || t->kind != SourceToken::kIdent || !ParseTitleKind(t->text, &kind_)) {
            Error("expected names, balloons, pages or items" + Found());
            return;
        }
        Skip();
        kind_set_ = true;
    }

    void TextRecord() {
        auto text = Text("the text");
        if (!text) return;
        // The limit is 63 so that the zero-filled record keeps at least one NUL after the text;
        // TextField needs it to recognize the end when listing.
        if (text->size() >= kTextRecord) {
            Error("a text of " + std::to_string(text->size()) + " bytes: at most 63 fit");
            return;
        }
        std::vector<uint8_t> record(kTextRecord, 0);
        std::memcpy(record.data(), text->data(), text->size());
        bytes_->insert(bytes_->end(), record.begin(), record.end());
    }

    // Reads the value of a field that is neither a text nor a pair, by name or as a number. Names
    // are tried when the next token is an identifier, so "order=columns" and "order=2" both store
    // 2. A kInt field has no names, so an identifier there is an error. Inside this class the
    // method hides the struct of the same name.
    std::optional<int32_t> Named(const ItemField& f) {
        const SourceToken* t = Peek();
        if (t && t->kind == SourceToken::kIdent) {
            if (f.type == FieldType::kOrder) {
                // Starts at 1 to pass over the null name. The comma expression consumes the token
                // before returning its value.
                for (int32_t i = 1; i <= 3; ++i)
                    if (t->text == kOrderNames[i]) return Skip(), i;
            } else if (f.type == FieldType::kGallery) {
                for (const auto& g : kGalleryNames)
                    if (t->text == g.name) return Skip(), g.value;
            } else if (f.type == FieldType::kFlags) {
                // Collects names joined by '|': "shadow|grey" gives 1 | 4 = 5. Repeating a name
                // sets the same bit again.
                uint32_t bits = 0;
                for (;;) {
                    const SourceToken* name = Peek();
                    bool known = false;
                    for (uint32_t b = 0; name && name->kind == SourceToken::kIdent && b < 3; ++b) {
                        if (name->text == kFlagNames[b]) {
                            bits |= 1u << b;
                            known = true;
                        }
                    }
                    // Also reached after a trailing '|', when no token is left and `name` is null.
                    if (!known) {
                        Error("expected shadow, highlight or grey" + Found());
                        return std::nullopt;
                    }
                    Skip();
                    if (!Accept('|')) return static_cast<int32_t>(bits);
                }
            }
            Error(std::string("unknown value for ") + f.key + Found());
            return std::nullopt;
        }
        // A number is taken as 32 bits, so -1 and 4294967295 store the same four bytes.
        auto v = Word(f.key);
        if (!v) return std::nullopt;
        return static_cast<int32_t>(*v);
    }

    // Parses "key=value" fields, in any order, over a default record. The record is local and is
    // appended after the last field, so a line with an error adds no bytes.
    void Item() {
        std::vector<uint8_t> record = DefaultItem();
        // Parallel to kItemFields, to catch a field given twice instead of letting the later value
        // win.
        std::vector<bool> given(std::size(kItemFields), false);
        while (Peek()) {
            const SourceToken* key = Peek();
            const ItemField* field = nullptr;
            size_t index = 0;
            // Leaves `index` at the matching entry, which `given` needs below. A token that is not
            // an identifier skips the loop and leaves `field` null.
            for (; key->kind == SourceToken::kIdent && index < std::size(kItemFields); ++index) {
                if (key->text == kItemFields[index].key) {
                    field = &kItemFields[index];
                    break;
                }
            }
            if (!field) {
                Error("expected a field of the item" + Found());
                return;
            }
            if (given[index]) {
                Error(std::string("the field ") + field->key + " is given twice");
                return;
            }
            given[index] = true;
            Skip();
            if (!Accept('=')) {
                Error(std::string("expected '=' after ") + field->key + Found());
                return;
            }
            uint8_t* at = &record[field->offset];
            if (field->type == FieldType::kText) {
                // Both spellings give stored bytes, so the length limit below counts bytes, not
                // characters.
                auto text = IsHexLiteral() ? HexLiteralText() : Text(field->key);
                if (!text) return;
                if (text->size() >= kItemText) {
                    Error(std::string("the ") + field->key + " is longer than 31 bytes");
                    return;
                }
                // Clears the default "*" first. Without this, an empty text would copy nothing and
                // the field would still read "*".
                std::memset(at, 0, kItemText);
                std::memcpy(at, text->data(), text->size());
            } else if (field->type == FieldType::kPair) {
                auto a = Word(field->key);
                if (!a) return;
                // The result is ignored, so the comma between the two values is optional. With
                // "grid=3,2", 3 goes to offset 100 and 2 to 104.
                Accept(',');
                auto b = Word(field->key);
                if (!b) return;
                Put32(at, *a);
                Put32(at + 4, *b);
            } else {
                auto v = Named(*field);
                if (!v) return;
                Put32(at, static_cast<uint32_t>(*v));
            }
            // A comma between fields is optional too, and one after the last field is accepted.
            Accept(',');
        }
        bytes_->insert(bytes_->end(), record.begin(), record.end());
    }

    // A text given as raw bytes. Hexadecimal can spell a zero byte, which would end the stored
    // text early, so it is refused here.
    std::optional<std::string> HexLiteralText() {
        auto raw = HexLiteral("the text");
        if (!raw) return std::nullopt;
        if (std::find(raw->begin(), raw->end(), 0) != raw->end()) {
            Error("a text with a NUL byte");
            return std::nullopt;
        }
        return std::string(raw->begin(), raw->end());
    }

    std::vector<uint8_t>* bytes_;
    // Meaningful once kind_set_ is true; the initial value is a placeholder.
    TitleTableKind kind_ = TitleTableKind::kItems;
    bool kind_set_ = false;
};

}  // namespace

// Matches exact lower-case names and leaves *kind unchanged on failure. Table() and the lister's
// --as option share it, and KindName must return the same words.
bool ParseTitleKind(const std::string& text, TitleTableKind* kind) {
    if (text == "names")
        *kind = TitleTableKind::kNames;
    else if (text == "balloons")
        *kind = TitleTableKind::kBalloons;
    else if (text == "pages")
        *kind = TitleTableKind::kPages;
    else if (text == "items")
        *kind = TitleTableKind::kItems;
    else
        return false;
    return true;
}

// Looks at the last path component, with either slash as separator: "data\TINAME.DAT" is a name
// table. The contents are not examined.
TitleTableKind TitleKindOfFile(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (SameText(name, "tiname.dat")) return TitleTableKind::kNames;
    if (SameText(name, "tipage.dat")) return TitleTableKind::kPages;
    if (SameText(name, "tibaloon.dat")) return TitleTableKind::kBalloons;
    return TitleTableKind::kItems;
}

// Replaces the contents of `bytes`. Finish runs only if parsing succeeded, so a source with errors
// gets no extra complaint about a missing table. On failure the entries already gathered are
// dropped, so the caller sees no partial table.
bool BuildTitleTable(const std::string& text, const std::string& name, std::vector<uint8_t>* bytes,
                     std::string* errors) {
    bytes->clear();
    Parser parser(bytes, errors);
    const bool ok = parser.ParseText(text, name) && parser.Finish();
    if (!ok) bytes->clear();
    return ok;
}

// Same rules as BuildTitleTable, with the source read from disk.
bool BuildTitleTableFile(const std::string& path, std::vector<uint8_t>* bytes,
                         std::string* errors) {
    bytes->clear();
    Parser parser(bytes, errors);
    const bool ok = parser.ParseFile(path) && parser.Finish();
    if (!ok) bytes->clear();
    return ok;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The lister

namespace {

// A text field that reads back as a literal: its text, NUL, zeros; false otherwise.
bool TextField(const uint8_t* field, size_t size, TextQuoter& quoter, std::string* out) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(field, 0, size));
    // Without a NUL the text fills the whole field, which the parser's length limits do not allow.
    if (!nul) return false;
    // Bytes after the NUL must be zero because the parser pads with zeros; anything else would be
    // lost in a literal. `out` is set only on success.
    for (const uint8_t* p = nul; p < field + size; ++p)
        if (*p != 0) return false;
    const std::string text(reinterpret_cast<const char*>(field), nul - field);
    *out = quoter.Quote(text);
    return true;
}

// Writes up to 32 bytes a line: a 244-byte record takes seven full lines and one of 20. A count of
// zero writes nothing.
void ListBytes(std::ostringstream& out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; i += 32)
        out << ".bytes " << HexBytesSpelling(bytes + i, std::min<size_t>(32, count - i)) << "\n";
}

// The inverse of Parser::Named: a name where one exists, otherwise the signed number, which the
// parser accepts for the same field.
std::string NumberSpelling(const ItemField& f, int32_t v) {
    if (f.type == FieldType::kOrder && v >= 1 && v <= 3) return kOrderNames[v];
    if (f.type == FieldType::kGallery)
        for (const auto& g : kGalleryNames)
            if (g.value == v) return g.name;
    // Names are used only when they describe the whole value: 5 becomes "shadow|grey". Zero has no
    // flag to name, and 9 has a bit outside the three, so both stay numbers.
    if (f.type == FieldType::kFlags && v != 0 && (static_cast<uint32_t>(v) & ~7u) == 0) {
        std::string names;
        for (uint32_t b = 0; b < 3; ++b)
            if (static_cast<uint32_t>(v) & (1u << b))
                names += (names.empty() ? "" : "|") + std::string(kFlagNames[b]);
        return names;
    }
    return std::to_string(v);
}

// One item line, or false when a text field cannot be written as a literal.
bool ItemLine(const uint8_t* record, TextQuoter& quoter, std::string* line) {
    // Fields equal to their defaults are omitted, since the parser fills them in again; a fully
    // default record is just "item".
    const std::vector<uint8_t> defaults = DefaultItem();
    std::string out = "item";
    for (const ItemField& f : kItemFields) {
        const uint8_t* at = record + f.offset;
        const size_t size = f.type == FieldType::kText   ? kItemText
                            : f.type == FieldType::kPair ? 8
                                                         : 4;
        // Compares the whole field, so a text of "*" with stray bytes after its NUL is not taken
        // for the default. It goes on to TextField, which rejects it.
        if (std::memcmp(at, &defaults[f.offset], size) == 0) continue;
        out += std::string(" ") + f.key + "=";
        if (f.type == FieldType::kText) {
            std::string text;
            if (!TextField(at, kItemText, quoter, &text)) return false;
            out += text;
        } else if (f.type == FieldType::kPair) {
            // Printed as signed, so a stored 0xFFFFFFFF appears as -1; Word reads that back to the
            // same bits.
            out += std::to_string(static_cast<int32_t>(Get32(at))) + "," +
                   std::to_string(static_cast<int32_t>(Get32(at + 4)));
        } else {
            out += NumberSpelling(f, static_cast<int32_t>(Get32(at)));
        }
    }
    *line = out;
    return true;
}

const char* KindName(TitleTableKind kind) {
    switch (kind) {
        case TitleTableKind::kNames:
            return "names";
        case TitleTableKind::kBalloons:
            return "balloons";
        case TitleTableKind::kPages:
            return "pages";
        default:
            return "items";
    }
}

}  // namespace

// Walks the data in fixed-size records and writes one entry for each, or .bytes lines where an
// entry could not reproduce it. The fallback stands at the record's own position, so building the
// listing puts the bytes back in order.
std::string ListTitleTable(const std::vector<uint8_t>& bytes, TitleTableKind kind) {
    std::ostringstream out;
    out << ".table " << KindName(kind) << "\n";
    TextQuoter quoter;
    const size_t record = kind == TitleTableKind::kPages   ? 4
                          : kind == TitleTableKind::kItems ? kItemRecord
                                                           : kTextRecord;
    // Rounds down to complete records: 500 bytes of items give 488, and the last 12 are listed as
    // raw bytes at the end.
    const size_t whole = bytes.size() / record * record;
    for (size_t at = 0; at < whole; at += record) {
        const uint8_t* r = bytes.data() + at;
        std::string line;
        bool ok = true;
        if (kind == TitleTableKind::kPages) {
            line = "page " + std::to_string(static_cast<int32_t>(Get32(r)));
        } else if (kind == TitleTableKind::kItems) {
            ok = ItemLine(r, quoter, &line);
        } else {
            std::string text;
            // On failure `text` stays empty and the line built from it is discarded below.
            ok = TextField(r, kTextRecord, quoter, &text);
            line = (kind == TitleTableKind::kNames ? "name " : "text ") + text;
        }
        if (ok)
            out << line << "\n";
        else
            ListBytes(out, r, record);
    }
    ListBytes(out, bytes.data() + whole, bytes.size() - whole);
    return out.str();
}
