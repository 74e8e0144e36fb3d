// Index of this file:
// [SECTION] Column types and value spellings
// [SECTION] The parser
// [SECTION] The lister
#include "tools/qdb/qdb_source.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "tools/textform/source_parser.h"
#include "tools/textform/text_listing.h"

// [SECTION] Column types and value spellings

namespace {

// Limits records, column sizes and offsets alike. A parsed column's offset plus size therefore
// stays below 2 MiB, and the 32-bit sums of the two cannot wrap.
constexpr uint32_t kMaxRecordSize = 1u << 20;
constexpr char kPunctuation[] = ",=|:-";

struct TypeInfo {
    QdbColumnType type;
    const char* name;
    uint32_t size;  // 0: given as name:size
};

// Shared by the parser, which looks types up by name, and the lister, which looks them up by
// value, so both use one spelling.
constexpr TypeInfo kTypes[] = {
    {QdbColumnType::kI8, "i8", 1},           {QdbColumnType::kU8, "u8", 1},
    {QdbColumnType::kI16, "i16", 2},         {QdbColumnType::kU16, "u16", 2},
    {QdbColumnType::kI32, "i32", 4},         {QdbColumnType::kU32, "u32", 4},
    {QdbColumnType::kF32, "f32", 4},         {QdbColumnType::kFlags8, "flags8", 1},
    {QdbColumnType::kFlags16, "flags16", 2}, {QdbColumnType::kFlags32, "flags32", 4},
    {QdbColumnType::kText, "text", 0},       {QdbColumnType::kBytes, "bytes", 0},
};

const TypeInfo& Info(QdbColumnType type) {
    for (const TypeInfo& info : kTypes)
        if (info.type == type) return info;
    // A type that is not in the table is treated as i8.
    return kTypes[0];
}

bool IsSigned(QdbColumnType t) {
    return t == QdbColumnType::kI8 || t == QdbColumnType::kI16 || t == QdbColumnType::kI32;
}

bool IsInteger(QdbColumnType t) {
    // Relies on the enum's order: the integer types must come before kF32, the flags, text and
    // bytes, with kU32 as the last of them.
    return t <= QdbColumnType::kU32;
}

bool IsFlags(QdbColumnType t) {
    return t == QdbColumnType::kFlags8 || t == QdbColumnType::kFlags16 ||
           t == QdbColumnType::kFlags32;
}

// Assembles a little-endian number of at most 8 bytes: 34 12 reads as 0x1234. The result is not
// sign-extended; ValueSpelling does that for signed columns.
uint64_t ReadField(const uint8_t* p, uint32_t size) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Stores the low bytes of the value, lowest first. A negative number cast to uint64_t thus comes
// out in two's complement at the field's width: -2 in two bytes is FE FF.
void WriteField(uint8_t* p, uint32_t size, uint64_t v) {
    for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string TypeSpelling(const QdbColumn& c) {
    const TypeInfo& info = Info(c.type);
    return info.size ? info.name : std::string(info.name) + ":" + std::to_string(c.size);
}

// [SECTION] The parser

class Parser : public SourceParser {
  public:
    Parser(QdbSource* source, std::string* errors)
        : SourceParser(kPunctuation, errors), source_(source) {}

    // Builds one row line against the layout; the lister checks its rows with it.
    bool RowBytes(std::string_view line, std::vector<uint8_t>* record) {
        ResetErrors();
        // The row must use up the whole line: a leftover token counts as failure even if no error
        // was reported for it.
        return SetLine(line) && Row(record) && !Peek() && errorCount() == 0;
    }

    void FinishLayout() {
        QdbLayout& layout = source_->layout;
        // Without a .record line the record ends where its furthest column ends, which need not be
        // the last one declared: a u32 at 8 followed by a u8 at 0 gives 12. A size already set is
        // kept, so calling this again changes nothing.
        if (layout.recordSize == 0)
            for (const QdbColumn& c : layout.columns)
                layout.recordSize = std::max(layout.recordSize, c.offset + c.size);
    }

  private:
    void Statement(const SourceToken& head, int depth) override {
        const int errors_before = errorCount();
        if (head.kind == SourceToken::kIdent && head.text == "row") {
            std::vector<uint8_t> record;
            // The row is built in a separate buffer, so one that fails part way adds nothing to
            // the payload.
            if (Row(&record))
                source_->file.payload.insert(source_->file.payload.end(), record.begin(),
                                             record.end());
        } else if (head.kind == SourceToken::kIdent && head.text[0] == '.') {
            Directive(head.text, depth);
        } else {
            Error("expected a directive or a row, found " + (head.kind == SourceToken::kString
                                                                 ? std::string("a string")
                                                                 : "'" + head.text + "'"));
            return;
        }
        // Leftover text is reported only when the statement itself raised no error; otherwise the
        // tokens it stopped at would produce a second message for the same mistake.
        if (Peek() && errorCount() == errors_before)
            Error("unexpected text at the end of the line" + Found());
    }

    bool LayoutOpen(const char* directive) {
        // Rows already in the payload were built with the present offsets and record size, so
        // columns and the size may change only until the first row.
        if (!rows_started_) return true;
        return Error(std::string(directive) + " after the first row: the layout is fixed by then");
    }

    void Directive(const std::string& name, int depth) {
        QdbFile& file = source_->file;
        if (name == ".header") {
            if (IsIdent("qdb2") || IsIdent("none")) {
                file.header = Peek()->text == "qdb2";
                Skip();
            } else {
                Error("expected qdb2 or none" + Found());
            }
        } else if (name == ".reserved") {
            if (auto v = Word("the reserved word")) file.reserved = *v;
        } else if (name == ".scramble") {
            const auto mode = Word("the scramble mode");
            Accept(',');
            // The seed is asked for only once the mode has been read, and the descriptor is set
            // only when both are there, so a bad line leaves the old one whole.
            const auto seed = mode ? Word("the scramble seed") : std::nullopt;
            if (mode && seed) file.scramble = {*mode, *seed};
        } else if (name == ".record") {
            if (!LayoutOpen(".record")) return;
            const auto size = Integer("the record size", 1, kMaxRecordSize);
            if (!size) return;
            // .record may follow the columns, so those already declared are checked here; columns
            // declared later are checked against the size in Column.
            for (const QdbColumn& c : source_->layout.columns)
                if (c.offset + c.size > *size) {
                    Error("column " + c.name + " does not fit in records of " +
                          std::to_string(*size) + " bytes");
                    return;
                }
            source_->layout.recordSize = static_cast<uint32_t>(*size);
        } else if (name == ".column") {
            if (LayoutOpen(".column")) Column();
        } else if (name == ".bytes") {
            // Raw bytes go straight to the end of the payload. They need no layout, are not padded
            // to a record and do not count as a first row, so columns may still follow.
            while (Peek()) {
                auto bytes = HexLiteral("bytes");
                if (!bytes) return;
                file.payload.insert(file.payload.end(), bytes->begin(), bytes->end());
                Accept(',');
            }
        } else if (name == ".include") {
            Include(depth);
        } else {
            Error("unknown directive " + name);
        }
    }

    void Column() {
        QdbLayout& layout = source_->layout;
        const SourceToken* t = Peek();
        if (!t || t->kind != SourceToken::kIdent) {
            Error("expected a column name" + Found());
            return;
        }
        QdbColumn column;
        column.name = t->text;
        Skip();
        // Names must be unique because a row can address a column as name=value.
        for (const QdbColumn& c : layout.columns)
            if (c.name == column.name) {
                Error("column " + column.name + " is declared twice");
                return;
            }
        t = Peek();
        const TypeInfo* info = nullptr;
        if (t && t->kind == SourceToken::kIdent)
            for (const TypeInfo& i : kTypes)
                if (t->text == i.name) info = &i;
        if (!info) {
            Error(
                "expected a column type (i8 u8 i16 u16 i32 u32 f32 flags8 flags16 flags32 "
                "text:N bytes:N)" +
                Found());
            return;
        }
        Skip();
        column.type = info->type;
        column.size = info->size;
        if (!info->size) {
            if (!Accept(':')) {
                Error(std::string(info->name) + " needs a size, as " + info->name + ":32");
                return;
            }
            const auto size = Integer("the column size", 1, kMaxRecordSize);
            if (!size) return;
            column.size = static_cast<uint32_t>(*size);
        }
        // By default a column starts where the previously declared one ends, even if that one was
        // itself placed with "at": after a u8 at 8 the next column starts at 9. ColumnLine applies
        // the same rule to decide when to print the offset.
        column.offset =
            layout.columns.empty() ? 0 : layout.columns.back().offset + layout.columns.back().size;
        if (IsIdent("at")) {
            Skip();
            const auto offset = Integer("the column offset", 0, kMaxRecordSize - 1);
            if (!offset) return;
            column.offset = static_cast<uint32_t>(*offset);
        }
        if (IsIdent("bits")) {
            Skip();
            if (!IsFlags(column.type)) {
                Error("only flags columns have named bits");
                return;
            }
            // Names are given from bit 0 upwards, and "-" holds the place of a bit without a name:
            // "bits a - b" names bits 0 and 2.
            while (Peek() && (Peek()->kind == SourceToken::kIdent || IsPunct('-'))) {
                column.bits.push_back(Peek()->text);
                Skip();
            }
            if (column.bits.size() > column.size * 8) {
                Error("more bit names than the column has bits");
                return;
            }
        }
        const uint64_t end = static_cast<uint64_t>(column.offset) + column.size;
        // A recordSize of zero means that no .record line has been seen yet, so only the general
        // limit applies.
        if (end > kMaxRecordSize || (layout.recordSize && end > layout.recordSize)) {
            Error("column " + column.name + " does not fit in the record");
            return;
        }
        // Ranges are half open, so touching columns pass: bytes 0 to 3 and 4 to 7 have ends 4 and
        // 8, and 4 < 4 is false. Columns need not be declared in offset order, hence the test
        // against each earlier one.
        for (const QdbColumn& c : layout.columns)
            if (column.offset < c.offset + c.size && c.offset < end) {
                Error("column " + column.name + " overlaps column " + c.name);
                return;
            }
        layout.columns.push_back(std::move(column));
    }

    // One value of a column into its field of the record.
    bool Value(const QdbColumn& c, uint8_t* field) {
        if (IsInteger(c.type)) {
            const int bits = static_cast<int>(c.size * 8);
            // The range joins the signed and unsigned ones of that width, whichever the column is.
            // An 8-bit column takes -128 to 255; 200 in an i8 is stored as C8 and is listed as
            // -56.
            const auto v = Integer("an integer of " + c.name, -(int64_t{1} << (bits - 1)),
                                   (int64_t{1} << bits) - 1);
            if (!v) return false;
            WriteField(field, c.size, static_cast<uint64_t>(*v));
            return true;
        }
        if (c.type == QdbColumnType::kF32) {
            const auto bits = FloatBits("a float of " + c.name);
            if (!bits) return false;
            WriteField(field, 4, *bits);
            return true;
        }
        if (IsFlags(c.type)) {
            // Items are combined by OR, so names and numbers can be mixed and repeats do no harm:
            // "bit0|bit3|1" gives 9.
            uint64_t value = 0;
            do {
                const auto bit = FlagItem(c);
                if (!bit) return false;
                value |= *bit;
            } while (Accept('|'));
            WriteField(field, c.size, value);
            return true;
        }
        std::vector<uint8_t> bytes;
        const SourceToken* t = Peek();
        // A text column takes a quoted string or, failing that, hex bytes. The hex form lets the
        // lister write fields that are no plain NUL-terminated text.
        if (c.type == QdbColumnType::kText && t && t->kind == SourceToken::kString) {
            const std::optional<std::string> text = Text("the text of " + c.name);
            if (!text) return false;
            // Equality is refused too, because the terminating NUL needs a byte: text:8 holds at
            // most 7 bytes. Hex bytes have no such rule and may fill the field.
            if (text->size() >= c.size)
                return Error(c.name + ": the text takes " + std::to_string(text->size()) +
                             " bytes; the field holds " + std::to_string(c.size - 1) +
                             " and its NUL");
            bytes.assign(text->begin(), text->end());
        } else {
            auto raw = HexLiteral("the bytes of " + c.name);
            if (!raw) return false;
            if (raw->size() > c.size)
                return Error(c.name + ": " + std::to_string(raw->size()) +
                             " bytes do not fit in the field of " + std::to_string(c.size));
            bytes = std::move(*raw);
        }
        // Clears what the value does not cover, which also supplies the NUL after a text.
        std::memset(field, 0, c.size);
        if (!bytes.empty()) std::memcpy(field, bytes.data(), bytes.size());
        return true;
    }

    std::optional<uint64_t> FlagItem(const QdbColumn& c) {
        const SourceToken* t = Peek();
        if (t && t->kind == SourceToken::kNumber) {
            const int bits = static_cast<int>(c.size * 8);
            const auto v = Integer("the flags of " + c.name, 0, (int64_t{1} << bits) - 1);
            if (!v) return std::nullopt;
            return static_cast<uint64_t>(*v);
        }
        if (t && t->kind == SourceToken::kIdent) {
            const std::string& name = t->text;
            Skip();
            // Declared names are tried first, so a flag that happens to be named "bit3" wins over
            // the numbered form below and may stand for another bit.
            for (size_t i = 0; i < c.bits.size(); ++i)
                if (c.bits[i] == name) return uint64_t{1} << i;
            if (name.size() > 3 && name.compare(0, 3, "bit") == 0) {
                // The numbered form reaches bits without a name: "bit5" gives 32. The number must
                // lie below the column's width, which also keeps the shift in range.
                const auto n = ParseIntSpelling(name.substr(3));
                if (n && *n >= 0 && *n < c.size * 8) return uint64_t{1} << *n;
            }
            Error(c.name + " has no flag " + name);
            return std::nullopt;
        }
        Error("expected a flag of " + c.name + Found());
        return std::nullopt;
    }

    bool Row(std::vector<uint8_t>* record) {
        // Fixes the record size at the first row if no .record line gave one; the buffer below is
        // sized by it.
        FinishLayout();
        const QdbLayout& layout = source_->layout;
        if (layout.columns.empty() || layout.recordSize == 0)
            return Error("a row needs a layout: declare its columns first");
        rows_started_ = true;
        // Starting from zeros gives columns that the row leaves out, and gaps between columns, the
        // value zero.
        record->assign(layout.recordSize, 0);
        std::vector<bool> given(layout.columns.size(), false);
        size_t next = 0;
        while (Peek()) {
            size_t column = next;
            // The "=" has to be checked as well, since an identifier alone can be a value, such as
            // the name of a flag.
            const bool keyed = Peek()->kind == SourceToken::kIdent && PeekAt(1) &&
                               PeekAt(1)->kind == SourceToken::kPunct && PeekAt(1)->text == "=";
            if (keyed) {
                column = layout.columns.size();
                for (size_t i = 0; i < layout.columns.size(); ++i)
                    if (layout.columns[i].name == Peek()->text) column = i;
                if (column == layout.columns.size())
                    return Error("there is no column " + Peek()->text);
                Skip(2);
            } else if (column >= layout.columns.size()) {
                return Error("more values than the " + std::to_string(layout.columns.size()) +
                             " columns");
            }
            // Keys can move the position backwards, so a plain value may meet a column that is
            // already filled: with columns a and b, "row b=1 a=2 3" gives b twice.
            if (given[column]) return Error(layout.columns[column].name + " is given twice");
            given[column] = true;
            const QdbColumn& c = layout.columns[column];
            if (!Value(c, record->data() + c.offset)) return false;
            // Plain values carry on after the column just filled, also after a keyed one: with
            // columns a, b and c, "row b=2 3" sets b to 2, c to 3 and leaves a zero.
            next = column + 1;
            Accept(',');
        }
        return true;
    }

    QdbSource* source_;
    bool rows_started_ = false;
};

}  // namespace

bool ParseQdbSource(std::string_view text, const std::string& file_name, QdbSource* source,
                    std::string* errors) {
    *source = {};
    Parser parser(source, errors);
    bool ok = parser.ParseText(text, file_name, 0);
    // Needed for a source without rows, where nothing else has derived the record size yet.
    parser.FinishLayout();
    const QdbFile& file = source->file;
    // Both settings live in the header. The check waits until the whole text is parsed because
    // .header none may come after the lines that set them.
    if (!file.header && (file.reserved || file.scramble.mode || file.scramble.seed)) {
        *errors += file_name + ": a table without a header has no reserved word and no scramble\n";
        ok = false;
    }
    return ok;
}

bool ParseQdbSourceFile(const std::string& path, QdbSource* source, std::string* errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *errors += path + ": cannot read the file\n";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseQdbSource(text.str(), path, source, errors);
}

// [SECTION] The lister

namespace {

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

std::string ValueSpelling(const QdbColumn& c, const uint8_t* field, TextQuoter& quoter) {
    // Numbers and flags are at most 4 bytes; texts and bytes are not read as a number.
    const uint64_t v = c.size <= 4 ? ReadField(field, c.size) : 0;
    if (IsInteger(c.type)) {
        if (!IsSigned(c.type)) return std::to_string(v);
        // Moves the field's sign bit up to bit 63 and back down, which copies it into the upper
        // bits. For an i8 the shift is 56, and C8 becomes -56.
        const int shift = 64 - static_cast<int>(c.size * 8);
        return std::to_string(static_cast<int64_t>(v << shift) >> shift);
    }
    if (c.type == QdbColumnType::kF32) return FloatBitsSpelling(static_cast<uint32_t>(v));
    if (IsFlags(c.type)) {
        if (v == 0) return "0";
        std::string out;
        for (uint32_t bit = 0; bit < c.size * 8; ++bit) {
            if (!(v >> bit & 1)) continue;
            if (!out.empty()) out += "|";
            // An unnamed bit, or one whose name is the placeholder "-", is written by number,
            // which FlagItem reads back. With "bits a - b", the value 11 is written as
            // "a|bit1|bit3".
            out += bit < c.bits.size() && c.bits[bit] != "-" ? c.bits[bit]
                                                             : "bit" + std::to_string(bit);
        }
        return out;
    }
    if (c.type == QdbColumnType::kText) {
        const void* nul = std::memchr(field, 0, c.size);
        if (nul) {
            const size_t length = static_cast<const uint8_t*>(nul) - field;
            // Quoting drops whatever follows the first NUL, so it is used only when the rest of
            // the field is zero. A field with leftover bytes there, or with no NUL at all, falls
            // through to hex.
            if (AllZero(field + length, c.size - length))
                return quoter.Quote({reinterpret_cast<const char*>(field), length});
        }
    }
    // Trailing zeros can be left out because Value fills the field up with them: 01 02 00 00 is
    // written as its first two bytes.
    size_t used = c.size;
    while (used > 0 && field[used - 1] == 0) --used;
    return HexBytesSpelling(field, used);
}

std::string ColumnLine(const QdbColumn& c, uint32_t previous_end) {
    std::string line = ".column " + c.name + " " + TypeSpelling(c);
    if (c.offset != previous_end) line += " at " + std::to_string(c.offset);
    if (!c.bits.empty()) {
        line += " bits";
        for (const std::string& bit : c.bits) line += " " + bit;
    }
    return line + "\n";
}

void ListBytes(std::string* out, const uint8_t* p, size_t n) {
    constexpr size_t kPerLine = 32;
    // The last line takes what remains, so 70 bytes give lines of 32, 32 and 6, and no bytes give
    // no line.
    for (size_t at = 0; at < n; at += kPerLine)
        *out += ".bytes " + HexBytesSpelling(p + at, std::min(kPerLine, n - at)) + "\n";
}

}  // namespace

std::string ListQdb(const QdbFile& file, const QdbLayout& layout) {
    std::string out;
    if (!file.header) out += ".header none\n";
    if (file.reserved) out += ".reserved 0x" + Hex(file.reserved, 8) + "\n";
    if (file.scramble.mode || file.scramble.seed)
        out += ".scramble " + std::to_string(file.scramble.mode) + " 0x" +
               Hex(file.scramble.seed, 8) + "\n";
    const uint8_t* payload = file.payload.data();
    const size_t size = file.payload.size();
    if (layout.columns.empty() || layout.recordSize == 0) {
        ListBytes(&out, payload, size);
        return out;
    }
    out += ".record " + std::to_string(layout.recordSize) + "\n";
    // Tracks the end of the previous column, starting at 0 as the parser does for the first one.
    uint32_t end = 0;
    for (const QdbColumn& c : layout.columns) {
        out += ColumnLine(c, end);
        end = c.offset + c.size;
    }
    // Each row is checked by building it again.
    QdbSource check_source;
    // The checking parser builds rows against its source's layout, so it needs the same columns
    // and record size as the listing.
    check_source.layout = layout;
    std::string check_errors;
    Parser check(&check_source, &check_errors);
    TextQuoter quoter;
    // Up to four columns are written as plain values in order, zeros included. Wider rows use
    // name=value and skip fields that are all zero, so a zero record becomes just "row".
    const bool positional = layout.columns.size() <= 4;
    const size_t records = size / layout.recordSize;
    for (size_t r = 0; r < records; ++r) {
        const uint8_t* record = payload + r * layout.recordSize;
        std::string row = "row";
        for (size_t i = 0; i < layout.columns.size(); ++i) {
            const QdbColumn& c = layout.columns[i];
            const uint8_t* field = record + c.offset;
            if (positional) {
                row += (i ? ", " : " ") + ValueSpelling(c, field, quoter);
            } else if (!AllZero(field, c.size)) {
                row += " " + c.name + "=" + ValueSpelling(c, field, quoter);
            }
        }
        std::vector<uint8_t> built;
        // The rebuilt bytes must equal the record, not merely parse. This catches content that a
        // row cannot carry, such as nonzero bytes in a gap between columns.
        if (check.RowBytes(row, &built) &&
            std::memcmp(built.data(), record, layout.recordSize) == 0) {
            out += row + "\n";
        } else {
            check_errors.clear();
            // A record that fails the check is written as raw bytes of full record length, so the
            // records after it keep their positions.
            ListBytes(&out, record, layout.recordSize);
        }
    }
    // Bytes after the last whole record are kept too: 100 bytes in records of 32 give three
    // records and a tail of 4.
    ListBytes(&out, payload + records * layout.recordSize, size - records * layout.recordSize);
    return out;
}
