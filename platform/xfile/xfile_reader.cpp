// Index of this file:
// [SECTION] Identifiers and values
// [SECTION] Header and compressed bodies
// [SECTION] Tokens and the look-ahead
// [SECTION] Text form tokens
// [SECTION] Binary form tokens
// [SECTION] Parser: templates, data objects, references
// [SECTION] Documents
#include "platform/xfile/xfile.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/xfile/xfile_internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] Identifiers and values

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a fixed run of hexadecimal digits, the first being the highest: "1F" gives 1, then 1 * 16
// + 15 = 31. `value` is written after the last digit has proved good, so a failed call leaves it
// alone. Up to 16 digits fit; ParseGuid asks for 12 at most.
bool ReadHex(std::string_view text, size_t at, size_t digits, uint64_t* value) {
    if (at + digits > text.size()) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = HexDigit(text[at + i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace

// Brackets are taken off as a matching pair, so "{...>" keeps both and then fails the length test.
// On failure `guid` keeps its old value, because the parts are gathered in a local and copied at
// the end.
bool ParseGuid(std::string_view text, XGuid* guid) {
    if (text.size() >= 2 && ((text.front() == '{' && text.back() == '}') ||
                             (text.front() == '<' && text.back() == '>')))
        text = text.substr(1, text.size() - 2);
    // 8-4-4-4-12 hexadecimal digits.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return false;
    uint64_t a, b, c, d, e;
    // The groups start one past the dashes at 8, 13, 18 and 23, hence the offsets 9, 14, 19 and
    // 24.
    if (!ReadHex(text, 0, 8, &a) || !ReadHex(text, 9, 4, &b) || !ReadHex(text, 14, 4, &c) ||
        !ReadHex(text, 19, 4, &d) || !ReadHex(text, 24, 12, &e))
        return false;
    XGuid g;
    g.data1 = static_cast<uint32_t>(a);
    g.data2 = static_cast<uint16_t>(b);
    g.data3 = static_cast<uint16_t>(c);
    // The last two groups are bytes in the order they are written. For "98E9-A38269DE0459"
    // data4[0] is 0x98 and data4[1] is 0xE9; then i = 0 shifts by 40 and takes 0xA3, and i = 5
    // shifts by 0 and takes 0x59.
    g.data4[0] = static_cast<uint8_t>(d >> 8);
    g.data4[1] = static_cast<uint8_t>(d);
    for (int i = 0; i < 6; ++i) g.data4[2 + i] = static_cast<uint8_t>(e >> (40 - 8 * i));
    *guid = g;
    return true;
}

// Gives the 36-character form without braces, in capitals, which ParseGuid reads back to the same
// identifier. With its terminator it takes 37 of the 40 bytes.
std::string GuidText(const XGuid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

XValueKind XValues::Kind(size_t i) const {
    return i < count_ ? doc_->kinds_[first_ + i] : XValueKind::kInt;
}

// Past the end the answer is 0, so callers may ask for a missing member without testing it first.
// A string value yields its index into the document's strings, since that is what its word holds.
uint32_t XValues::Uint(size_t i) const {
    if (i >= count_) return 0;
    uint32_t w = doc_->words_[first_ + i];
    if (doc_->kinds_[first_ + i] != XValueKind::kFloat) return w;
    float f;
    std::memcpy(&f, &w, 4);
    // Written as a negated "inside the range" so that NaN, for which both comparisons are false,
    // also ends here. Converting a float outside the integer's range would be undefined.
    if (!(f > -2147483648.0f && f < 4294967296.0f)) return 0;
    // A negative float goes through the signed type because converting it straight to unsigned is
    // undefined. -1.5 becomes -1 and is returned as 0xFFFFFFFF, which Int turns back into -1.
    return f < 0 ? static_cast<uint32_t>(static_cast<int32_t>(f)) : static_cast<uint32_t>(f);
}

float XValues::Float(size_t i) const {
    if (i >= count_) return 0;
    uint32_t w = doc_->words_[first_ + i];
    switch (doc_->kinds_[first_ + i]) {
        case XValueKind::kFloat: {
            float f;
            std::memcpy(&f, &w, 4);
            return f;
        }
        case XValueKind::kInt:
            // The word is taken as signed: 0xFFFFFFFF gives -1 here, while Uint returns it as
            // 4294967295.
            return static_cast<float>(static_cast<int32_t>(w));
        default:
            return 0;
    }
}

// The view points into the document's own string storage, so it ends with the document or with its
// next Parse.
std::string_view XValues::String(size_t i) const {
    if (i >= count_ || doc_->kinds_[first_ + i] != XValueKind::kString) return {};
    return doc_->strings_[doc_->words_[first_ + i]];
}

// The start is clamped to the count, so a position past the end gives an empty run instead of
// wrapping `count_`. With first_ 10 and count_ 5, From(2) covers 12 to 14 and From(9) is empty.
XValues XValues::From(size_t i) const {
    XValues v = *this;
    i = std::min<size_t>(i, count_);
    v.first_ += static_cast<uint32_t>(i);
    v.count_ -= static_cast<uint32_t>(i);
    return v;
}

// An index past the last member gives an empty XValues without a declaration. References land here
// for any index, since no members are ever set on them.
XValues XFileData::Member(size_t index) const {
    XValues v;
    v.doc_ = doc_;
    if (index >= member_count_) return v;
    const XFileDocument::MemberSlot& s = doc_->members_[first_member_ + index];
    v.decl_ = s.decl;
    v.first_ = s.first;
    v.count_ = s.count;
    return v;
}

// The first member of that name wins. Members of a nested template are not found by their own
// names: their values lie flattened inside the slot of the outer member.
XValues XFileData::Member(std::string_view name) const {
    for (size_t i = 0; i < member_count_; ++i) {
        const XFileDocument::MemberSlot& s = doc_->members_[first_member_ + i];
        if (s.decl->name == name) return Member(i);
    }
    XValues v;
    v.doc_ = doc_;
    return v;
}

std::string XFileData::Where() const {
    return doc_->WhereAt(position_);
}

std::string XFileDocument::WhereAt(uint32_t position) const {
    char text[32];
    if (format_ == XFileFormat::kText)
        std::snprintf(text, sizeof text, "line %u", position);
    else
        std::snprintf(text, sizeof text, "offset 0x%x", position);
    return text;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Header and compressed bodies

namespace {

constexpr size_t kHeaderSize = 16;
// Largest body a compressed file may unpack to.
constexpr uint64_t kMaxBody = uint64_t{256} << 20;

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Values are put together byte by byte, so the data needs no alignment and the result doesn't
// depend on the host's byte order. The bytes 78 56 34 12 give 0x12345678. Each byte is widened to
// unsigned first, because shifting a promoted signed int by 24 could overflow.
uint32_t Dword(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

XStatus Invalid(std::string reason) {
    return XStatus{kXFileInvalidData, std::move(reason)};
}

// Deflate blocks: a DWORD with the unpacked size (the 16 header bytes counted), then blocks
// of WORD unpacked size, WORD packed size, "CK" and raw deflate data whose history is the
// previous block's output.
XStatus Inflate(std::span<const uint8_t> packed, std::vector<uint8_t>* body) {
    if (packed.size() < 4) return Invalid("compressed body: no size");
    uint64_t declared = Dword(packed.data());
    // The header's 16 bytes are allowed on top of the limit because the declared size may count
    // them.
    if (declared > kMaxBody + kHeaderSize) return Invalid("compressed body: size too large");
    body->clear();
    // The reservation follows the smaller of the declared size and 64 times the packed size. A
    // packed body of 1000 bytes thus reserves at most 64 000 bytes, whatever size it declares.
    body->reserve(static_cast<size_t>(std::min<uint64_t>(declared, packed.size() * 64)));
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate data, without its own header and
    // checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return XStatus{kGfxOutOfMemory, "inflate"};
    size_t at = 4;
    std::vector<uint8_t> block;
    XStatus status;
    while (at < packed.size()) {
        if (packed.size() - at < 6) {
            status = Invalid("compressed body: cut block head");
            break;
        }
        uint32_t unpacked = Word(packed.data() + at), size = Word(packed.data() + at + 2);
        // From here `at` points at "CK", and `size` counts those two letters as well as the
        // deflate data after them.
        at += 4;
        // The two size tests must come first: they make sure that both letters lie inside the data
        // before they are read.
        if (size < 2 || size > packed.size() - at || packed[at] != 'C' || packed[at + 1] != 'K') {
            status = Invalid("compressed body: broken block at " + std::to_string(at - 4));
            break;
        }
        // Tested before the block is unpacked and against the real running total, so the limit
        // holds even when the declared size is wrong.
        if (body->size() + unpacked > kMaxBody) {
            status = Invalid("compressed body: size too large");
            break;
        }
        // Every block is a deflate stream of its own, but may copy from text unpacked before it.
        // The reset drops zlib's window, so the dictionary has to be set after it. Deflate can
        // reach back 32 768 bytes at most, hence that much of the tail is enough.
        inflateReset(&z);
        if (!body->empty()) {
            size_t history = std::min<size_t>(body->size(), 32768);
            inflateSetDictionary(&z, body->data() + body->size() - history,
                                 static_cast<uInt>(history));
        }
        block.assign(unpacked, 0);
        z.next_in = const_cast<Bytef*>(packed.data() + at + 2);
        z.avail_in = size - 2;
        z.next_out = block.data();
        z.avail_out = unpacked;
        // An empty block is counted as finished without calling zlib.
        int r = unpacked ? inflate(&z, Z_FINISH) : Z_STREAM_END;
        // What decides is that the block filled its declared size. A stream that has filled the
        // output without reporting its end (Z_OK or Z_BUF_ERROR) is accepted; one that stops short
        // leaves avail_out above zero and is refused.
        if ((r != Z_STREAM_END && !(r == Z_OK || r == Z_BUF_ERROR)) || z.avail_out != 0) {
            status = Invalid("compressed body: bad deflate data at " + std::to_string(at));
            break;
        }
        body->insert(body->end(), block.begin(), block.end());
        at += size;
    }
    // The loop leaves by `break` on errors so that every path after inflateInit2 comes through
    // here and zlib's state is freed.
    inflateEnd(&z);
    if (!status.ok()) return status;
    // Both ways of counting are accepted: a body of 1000 bytes may declare 1016, with the header,
    // or 1000.
    if (body->size() + kHeaderSize != declared && body->size() != declared)
        return Invalid("compressed body: " + std::to_string(body->size()) +
                       " bytes unpacked, the head says " + std::to_string(declared));
    return status;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Tokens and the look-ahead

namespace {

enum class Tok : uint8_t {
    kEnd,
    kName,
    kString,
    kGuid,
    kNumber,     // text form: the number's text
    kIntList,    // binary form
    kFloatList,  // binary form
    kOBrace,
    kCBrace,
    kOBracket,
    kCBracket,
    kOParen,
    kCParen,
    kOAngle,
    kCAngle,
    kDot,
    kComma,
    kSemicolon,
};

// One token of either form. `text` and `list` are views, into the body or, for binary keywords,
// into static strings; they own nothing, so the body must outlive the parse, and the parser copies
// whatever it keeps. `position` is a line in the text form and a byte offset into the body in the
// binary form.
struct Token {
    Tok kind = Tok::kEnd;
    std::string_view text;
    XGuid guid;
    const uint8_t* list = nullptr;
    uint32_t count = 0;
    uint8_t element_size = 4;
    uint32_t position = 0;
};

// The one-token look-ahead over a body, shared by both forms; `Scanner` supplies Scan().
// A lexical error stops the scan: every later token is kEnd and Error() keeps the first.
template <typename Scanner>
class TokenStream {
  public:
    // The reference is to the stored look-ahead, which the next scan overwrites. Use it before
    // taking that token and peeking again; Take returns a copy for anything needed longer.
    const Token& Peek() {
        if (!has_peeked_) {
            peeked_ = static_cast<Scanner*>(this)->Scan();
            has_peeked_ = true;
        }
        return peeked_;
    }
    Token Take() {
        Peek();
        has_peeked_ = false;
        return peeked_;
    }
    const std::string& Error() const { return error_; }

  protected:
    explicit TokenStream(std::span<const uint8_t> body)
        : begin_(body.data()), p_(begin_), end_(begin_ + body.size()) {}

    // Moving to the end makes a broken body look like a finished one to the token loop. Whoever
    // accepts kEnd as the end of the data must therefore look at Error() too, as LexOk does.
    void Stop(std::string what) {
        error_ = std::move(what);
        p_ = end_;
    }

    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    Token peeked_;
    bool has_peeked_ = false;

  private:
    std::string error_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Text form tokens

bool IsNameStart(uint8_t c) {
    // Bytes from 0x80 up count as letters, so names in any 8-bit or UTF-8 encoding pass through
    // unchanged.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
// Digits, dashes and dots may follow the first character, so "Arm-2.L" is one name. A token that
// starts with a digit is scanned as a number.
bool IsNameChar(uint8_t c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
// A loose test that just finds where a number ends: "1-2" is taken as one piece. The conversion
// later must use up the whole text, and that is where such a piece is refused.
bool IsNumberChar(uint8_t c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

class TextLexer : public TokenStream<TextLexer> {
  public:
    explicit TextLexer(std::span<const uint8_t> body) : TokenStream(body) {}

    // The quick way through the numbers of data: skips blanks, comments and separators and
    // takes the text of the number after them. False, having taken nothing but those, when
    // what follows is no number (or a token was looked at already).
    bool NextNumber(std::string_view* text) {
        // After a peek `p_` is already past the waiting token, and reading on from here would take
        // the values out of order.
        if (has_peeked_) return false;
        SkipBlank(true);
        if (p_ >= end_) return false;
        const uint8_t c = *p_;
        const bool digit_follows = p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9';
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || (c == '.' && digit_follows)))
            return false;
        const uint8_t* start = p_;
        while (p_ < end_ && IsNumberChar(*p_)) ++p_;
        *text =
            std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
        return true;
    }
    // Each value of the text takes at least one byte.
    uint64_t ValueBudget() const {
        // A waiting token's bytes are already behind `p_`, so it is counted separately as one
        // value.
        return static_cast<uint64_t>(end_ - p_) + (has_peeked_ ? 1 : 0);
    }
    uint32_t Position() const { return has_peeked_ ? peeked_.position : line_; }
    std::string Where(uint32_t position) const { return "line " + std::to_string(position); }

  private:
    friend TokenStream;

    Token Scan() {
        Token t;
        SkipBlank();
        // Noted after the blanks, so that the line is the token's own and not the one where the
        // last token ended.
        t.position = line_;
        if (p_ >= end_) return t;
        const uint8_t* start = p_;
        uint8_t c = *p_;
        switch (c) {
            case '{':
                return Punct(&t, Tok::kOBrace);
            case '}':
                return Punct(&t, Tok::kCBrace);
            case '[':
                return Punct(&t, Tok::kOBracket);
            case ']':
                return Punct(&t, Tok::kCBracket);
            case '(':
                return Punct(&t, Tok::kOParen);
            case ')':
                return Punct(&t, Tok::kCParen);
            case ',':
                return Punct(&t, Tok::kComma);
            case ';':
                return Punct(&t, Tok::kSemicolon);
            case '>':
                return Punct(&t, Tok::kCAngle);
            default:
                break;
        }
        // "<" may open an identifier or stand alone. The search for ">" covers 48 bytes: 36 for
        // the identifier, 2 for the brackets and 10 for blanks inside them. If nothing there reads
        // as an identifier, one byte is taken as punctuation and scanning goes on right after it.
        if (c == '<') {
            const uint8_t* close = static_cast<const uint8_t*>(
                std::memchr(p_, '>', static_cast<size_t>(std::min<ptrdiff_t>(end_ - p_, 48))));
            if (close) {
                std::string_view inner(reinterpret_cast<const char*>(p_ + 1),
                                       static_cast<size_t>(close - p_ - 1));
                while (!inner.empty() && inner.front() == ' ') inner.remove_prefix(1);
                while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
                if (ParseGuid(inner, &t.guid)) {
                    t.kind = Tok::kGuid;
                    p_ = close + 1;
                    return t;
                }
            }
            return Punct(&t, Tok::kOAngle);
        }
        if (c == '"') {
            // There are no escapes: a backslash is an ordinary character and the next quote ends
            // the string. Line breaks inside are counted to keep later positions right, while the
            // token itself keeps the line on which it began.
            const uint8_t* q = p_ + 1;
            while (q < end_ && *q != '"') {
                if (*q == '\n') ++line_;
                ++q;
            }
            if (q >= end_) {
                Stop("a string is not closed");
                t.kind = Tok::kEnd;
                return t;
            }
            t.kind = Tok::kString;
            t.text = std::string_view(reinterpret_cast<const char*>(p_ + 1),
                                      static_cast<size_t>(q - p_ - 1));
            p_ = q + 1;
            return t;
        }
        // A dot before a digit starts a number, as in ".5". Any other dot is a token of its own,
        // so "..." comes as three kDot, the way Restrictions reads it.
        if (c == '.' && !(p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9'))
            return Punct(&t, Tok::kDot);
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            while (p_ < end_ && IsNumberChar(*p_)) ++p_;
            t.kind = Tok::kNumber;
        } else if (IsNameStart(c)) {
            while (p_ < end_ && IsNameChar(*p_)) ++p_;
            t.kind = Tok::kName;
        } else {
            Stop("unexpected character 0x" + ToHex(c));
            return t;
        }
        t.text =
            std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
        return t;
    }

    static std::string ToHex(uint8_t c) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", c);
        return text;
    }

    Token Punct(Token* t, Tok kind) {
        t->kind = kind;
        ++p_;
        return *t;
    }

    // Scan calls this without `separators`, because the template grammar needs commas and
    // semicolons as tokens; NextNumber passes true, since between values they mean nothing. A
    // comment is skipped up to its line break, which is left for the next round to count.
    void SkipBlank(bool separators = false) {
        while (p_ < end_) {
            uint8_t c = *p_;
            if (c == '\n') {
                ++line_;
                ++p_;
            } else if (c <= ' ' || (separators && (c == ',' || c == ';'))) {
                ++p_;
            } else if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/')) {
                while (p_ < end_ && *p_ != '\n') ++p_;
            } else {
                break;
            }
        }
    }

    uint32_t line_ = 1;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Binary form tokens

// Token numbers of the binary form.
enum : uint16_t {
    kBinName = 1,
    kBinString = 2,
    kBinInteger = 3,
    kBinGuid = 5,
    kBinIntegerList = 6,
    kBinFloatList = 7,
    kBinOBrace = 10,
    kBinCBrace = 11,
    kBinOParen = 12,
    kBinCParen = 13,
    kBinOBracket = 14,
    kBinCBracket = 15,
    kBinOAngle = 16,
    kBinCAngle = 17,
    kBinDot = 18,
    kBinComma = 19,
    kBinSemicolon = 20,
    kBinTemplate = 31,
    kBinWord = 40,
    kBinDword = 41,
    kBinFloat = 42,
    kBinDouble = 43,
    kBinChar = 44,
    kBinUchar = 45,
    kBinSword = 46,
    kBinSdword = 47,
    kBinVoid = 48,
    kBinLpstr = 49,
    kBinUnicode = 50,
    kBinCstring = 51,
    kBinArray = 52,
};

// Each token is a little-endian WORD with its type, followed by whatever data that type carries.
// Number lists are not decoded here: the token points at the raw elements and says how wide they
// are. Offsets count from the start of the body, so offset 0 is the byte after the 16-byte header.
class BinaryLexer : public TokenStream<BinaryLexer> {
  public:
    BinaryLexer(std::span<const uint8_t> body, uint32_t float_bits)
        : TokenStream(body), float_size_(float_bits == 64 ? 8 : 4) {}

    // Each value of the binary form takes at least four bytes.
    uint64_t ValueBudget() const {
        // A waiting token lies behind `p_` already, so the elements of its list are added back.
        // With 40 bytes left and a peeked list of 5, the budget is 10 + 5 + 1 = 16.
        return static_cast<uint64_t>(end_ - p_) / 4 + (has_peeked_ ? peeked_.count + 1 : 0);
    }
    uint32_t Position() const {
        return has_peeked_ ? peeked_.position : static_cast<uint32_t>(p_ - begin_);
    }
    std::string Where(uint32_t position) const {
        char text[32];
        std::snprintf(text, sizeof text, "offset 0x%x", position);
        return text;
    }

  private:
    friend TokenStream;

    // Called before each read of a token's data. On failure the caller returns a token whose kind
    // is still kEnd; the string case has set its kind by the time it checks for a terminator, and
    // so returns a fresh Token instead.
    bool Need(size_t n) {
        if (static_cast<size_t>(end_ - p_) >= n) return true;
        Stop("the data ends inside a token");
        return false;
    }

    Token Scan() {
        Token t;
        t.position = static_cast<uint32_t>(p_ - begin_);
        if (p_ >= end_) return t;
        if (!Need(2)) return t;
        uint16_t type = Word(p_);
        p_ += 2;
        switch (type) {
            case kBinName:
            case kBinString: {
                if (!Need(4)) return t;
                uint32_t n = Dword(p_);
                p_ += 4;
                // The length comes from the file, so it is compared with the remaining bytes
                // before the view is made. Zero bytes at the end of the text are then cut off.
                if (!Need(n)) return t;
                std::string_view text(reinterpret_cast<const char*>(p_), n);
                p_ += n;
                while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
                t.text = text;
                t.kind = type == kBinName ? Tok::kName : Tok::kString;
                if (type == kBinString) {
                    // The terminator: a comma or semicolon token, written as a WORD or a DWORD.
                    if (!Need(2)) return Token{};
                    uint16_t terminator = Word(p_);
                    if (terminator == kBinComma || terminator == kBinSemicolon) {
                        p_ += 2;
                        // A zero WORD after the terminator is the upper half of a DWORD. It can't
                        // be the start of another token, since 0 is no token type. So 14 00 00 00
                        // is skipped whole, while of 14 00 06 00 two bytes are taken and an
                        // integer list follows.
                        if (end_ - p_ >= 2 && Word(p_) == 0) p_ += 2;
                    }
                }
                return t;
            }
            case kBinInteger:
                if (!Need(4)) return t;
                // A single integer is presented as a list of one, which lets Count and Scalar
                // handle both shapes with the same code.
                t.kind = Tok::kIntList;
                t.list = p_;
                t.count = 1;
                p_ += 4;
                return t;
            case kBinGuid: {
                if (!Need(16)) return t;
                // The first three fields are little-endian numbers, the last eight are plain bytes
                // in order.
                t.guid.data1 = Dword(p_);
                t.guid.data2 = Word(p_ + 4);
                t.guid.data3 = Word(p_ + 6);
                std::memcpy(t.guid.data4, p_ + 8, 8);
                p_ += 16;
                t.kind = Tok::kGuid;
                return t;
            }
            case kBinIntegerList:
            case kBinFloatList: {
                if (!Need(4)) return t;
                uint32_t n = Dword(p_);
                p_ += 4;
                uint8_t size = type == kBinIntegerList ? 4 : float_size_;
                // Multiplied in 64 bits: 0x20000000 elements of 8 bytes make 2^32, which would
                // wrap to 0 in 32 bits and pass the test.
                if (static_cast<uint64_t>(n) * size > static_cast<uint64_t>(end_ - p_)) {
                    Stop("a number list is longer than the data");
                    return t;
                }
                t.kind = type == kBinIntegerList ? Tok::kIntList : Tok::kFloatList;
                t.list = p_;
                t.count = n;
                t.element_size = size;
                p_ += static_cast<size_t>(n) * size;
                return t;
            }
            case kBinOBrace:
                t.kind = Tok::kOBrace;
                return t;
            case kBinCBrace:
                t.kind = Tok::kCBrace;
                return t;
            case kBinOParen:
                t.kind = Tok::kOParen;
                return t;
            case kBinCParen:
                t.kind = Tok::kCParen;
                return t;
            case kBinOBracket:
                t.kind = Tok::kOBracket;
                return t;
            case kBinCBracket:
                t.kind = Tok::kCBracket;
                return t;
            case kBinOAngle:
                t.kind = Tok::kOAngle;
                return t;
            case kBinCAngle:
                t.kind = Tok::kCAngle;
                return t;
            case kBinDot:
                t.kind = Tok::kDot;
                return t;
            case kBinComma:
                t.kind = Tok::kComma;
                return t;
            case kBinSemicolon:
                t.kind = Tok::kSemicolon;
                return t;
            default:
                break;
        }
        // Keywords come as names, as the text form spells them.
        static constexpr struct {
            uint16_t type;
            const char* text;
        } kKeywords[] = {
            {kBinTemplate, "template"}, {kBinWord, "WORD"},     {kBinDword, "DWORD"},
            {kBinFloat, "FLOAT"},       {kBinDouble, "DOUBLE"}, {kBinChar, "CHAR"},
            {kBinUchar, "UCHAR"},       {kBinSword, "SWORD"},   {kBinSdword, "SDWORD"},
            {kBinVoid, "VOID"},         {kBinLpstr, "LPSTR"},   {kBinUnicode, "UNICODE"},
            {kBinCstring, "CSTRING"},   {kBinArray, "array"},
        };
        for (const auto& k : kKeywords) {
            if (k.type == type) {
                t.kind = Tok::kName;
                t.text = k.text;
                return t;
            }
        }
        // Types that are neither in the switch nor in the keyword table have no known length, so
        // the start of the next token can't be found and the scan ends here.
        char text[48];
        std::snprintf(text, sizeof text, "unknown token %u", type);
        Stop(text);
        return Token{};
    }

    uint8_t float_size_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Parser: templates, data objects, references

// The parser reaches the document's storage through this friend.
class XParserAccess {
  public:
    using Slot = XFileDocument::MemberSlot;
    static XFileData& NewObject(XFileDocument* doc, const XTemplate* t, bool reference,
                                uint32_t position) {
        // The objects live in a deque because growing it at the end leaves earlier elements where
        // they are. Object holds a reference to its own entry while its children are being added,
        // and parents keep plain pointers to them.
        XFileData& d = doc->objects_.emplace_back();
        d.doc_ = doc;
        d.template_ = t;
        d.reference_ = reference;
        d.position_ = position;
        return d;
    }
    static void SetName(XFileData& d, std::string_view name) { d.name_ = std::string(name); }
    static void SetGuid(XFileData& d, const XGuid& guid) { d.guid_ = guid; }
    static void SetMembers(XFileData& d, uint32_t first, uint32_t count) {
        d.first_member_ = first;
        d.member_count_ = count;
    }
    static void AddChild(XFileData& d, const XFileData* child) { d.children_.push_back(child); }
    static void SetTarget(XFileData& d, const XFileData* target) { d.target_ = target; }
    static std::deque<XTemplate>& Templates(XFileDocument* doc) { return doc->templates_; }
    static std::deque<XFileData>& Objects(XFileDocument* doc) { return doc->objects_; }
    static std::vector<const XFileData*>& Top(XFileDocument* doc) { return doc->top_; }
    static std::vector<Slot>& Slots(XFileDocument* doc) { return doc->members_; }
    static std::vector<uint32_t>& Words(XFileDocument* doc) { return doc->words_; }
    static std::vector<XValueKind>& Kinds(XFileDocument* doc) { return doc->kinds_; }
    static std::vector<std::string>& Strings(XFileDocument* doc) { return doc->strings_; }
};

namespace {

// What a reference reports as its template: no standard name matches it.
const XTemplate kReferenceTemplate{};

// Object calls itself once per level of child objects, so this bounds the stack a deeply nested
// file can use.
constexpr int kMaxObjectDepth = 64;
// Bounds the recursion between MemberValues and Instance, which follows the nesting of member
// types. A template's depth is one more than that of its deepest member template.
constexpr int kMaxTemplateDepth = 32;
constexpr size_t kMaxTemplateMembers = 1024;
constexpr size_t kMaxDimensions = 8;

struct PrimitiveName {
    const char* text;
    XType type;
};
// Several spellings may share one type: BYTE is read as UCHAR, and the four string names are one.
// Names are compared exactly, capitals included.
constexpr PrimitiveName kPrimitives[] = {
    {"WORD", XType::kWord},      {"DWORD", XType::kDword},  {"FLOAT", XType::kFloat},
    {"DOUBLE", XType::kDouble},  {"CHAR", XType::kChar},    {"UCHAR", XType::kUchar},
    {"BYTE", XType::kUchar},     {"SWORD", XType::kSword},  {"SDWORD", XType::kSdword},
    {"STRING", XType::kString},  {"LPSTR", XType::kString}, {"CSTRING", XType::kString},
    {"UNICODE", XType::kString},
};

bool FindPrimitive(std::string_view name, XType* type) {
    for (const PrimitiveName& p : kPrimitives) {
        if (name == p.text) {
            *type = p.type;
            return true;
        }
    }
    return false;
}

bool IsIntegerType(XType t) {
    return t != XType::kFloat && t != XType::kDouble && t != XType::kString &&
           t != XType::kTemplate;
}

// Compares the types and dimensions of members in order. Member names, identifiers and
// restrictions may differ; a dimension taken from a member is compared by that member's index, so
// renaming the counter makes no difference. Nested templates are compared by name, which is enough
// because a name stands for one shape within a file.
bool SameShape(const XTemplate& a, const XTemplate& b) {
    if (a.members.size() != b.members.size()) return false;
    for (size_t i = 0; i < a.members.size(); ++i) {
        const XTemplateMember &x = a.members[i], &y = b.members[i];
        if (x.type != y.type || x.dims.size() != y.dims.size()) return false;
        if (x.type == XType::kTemplate && x.nested->name != y.nested->name) return false;
        for (size_t d = 0; d < x.dims.size(); ++d)
            if (x.dims[d].fixed != y.dims[d].fixed || x.dims[d].member != y.dims[d].member)
                return false;
    }
    return true;
}

// A recursive-descent parser over either lexer. File reads the top level, Template records
// declarations, and Object walks the members of its template and pulls their values through
// MemberValues, Instance and Scalar. Values go to the document's flat arrays in reading order, and
// a slot per member remembers its run. A false return leaves the document half filled; the caller
// has to clear it.
template <typename Lexer>
class Parser {
  public:
    // `standard`: the built-in declarations, read into `templates` of no document.
    Parser(XFileDocument* doc, Lexer& lexer, std::deque<XTemplate>* templates, bool standard)
        : doc_(doc), lex_(lexer), templates_(templates), standard_(standard) {
        // The standard templates are read with no document. The four pointers then stay null,
        // which holds because File refuses data objects in that mode before anything would use
        // them.
        if (doc) {
            words_ = &XParserAccess::Words(doc);
            kinds_ = &XParserAccess::Kinds(doc);
            strings_ = &XParserAccess::Strings(doc);
            slots_ = &XParserAccess::Slots(doc);
        }
    }

    bool File(std::vector<const XFileData*>* top) {
        for (;;) {
            // Peeked, not taken: Template and Object each take their own first token.
            const Token& t = lex_.Peek();
            if (t.kind == Tok::kEnd) return LexOk();
            if (t.kind == Tok::kSemicolon || t.kind == Tok::kComma) {
                lex_.Take();
                continue;
            }
            if (t.kind != Tok::kName) return Fail("a template or a data object was expected");
            if (t.text == "template") {
                if (!Template()) return false;
                continue;
            }
            if (standard_) return Fail("data in the standard templates");
            XFileData* object = nullptr;
            if (!Object(0, &object)) return false;
            top->push_back(object);
        }
    }

    const std::string& Error() const { return error_; }

    // Where each new template goes: name lookups see it at once.
    std::unordered_map<std::string_view, const XTemplate*> by_name;

  private:
    bool LexOk() {
        if (!lex_.Error().empty()) return Fail(lex_.Error());
        return true;
    }

    bool Fail(const std::string& what) {
        if (error_.empty()) {
            // A lexical error makes the lexer return kEnd, so the parser's complaint would be a
            // mere consequence such as "a count was expected"; the lexer's reason is reported
            // instead. The first failure is kept, because callers may call Fail again on the way
            // out.
            std::string lexical = lex_.Error();
            error_ = lex_.Where(lex_.Position()) + ": " + (lexical.empty() ? what : lexical);
        }
        return false;
    }

    bool Expect(Tok kind, const char* what) {
        Token t = lex_.Take();
        if (t.kind != kind) return Fail(std::string(what) + " was expected");
        return true;
    }

    const XTemplate* FindTemplate(std::string_view name) {
        auto it = by_name.find(name);
        if (it != by_name.end()) return it->second;
        // While the standard set is being built, asking for it would enter the initialisation of
        // its own static a second time, which is undefined.
        return standard_ ? nullptr : XFindStandardTemplate(name);
    }

    // An unsigned count token: a text number or a one-value binary list.
    bool Count(uint32_t* value) {
        Token t = lex_.Take();
        if (t.kind == Tok::kIntList && t.count == 1) {
            *value = Dword(t.list);
            return true;
        }
        if (t.kind == Tok::kNumber) {
            uint32_t v = 0;
            auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
            // The whole text must be used up, which refuses "3.5"; "-1" fails because the
            // conversion to an unsigned type takes no minus sign, and a value above 32 bits fails
            // as out of range.
            if (r.ec == std::errc() && r.ptr == t.text.data() + t.text.size()) {
                *value = v;
                return true;
            }
        }
        return Fail("a count was expected");
    }

    bool Template() {
        lex_.Take();  // "template"
        Token name = lex_.Take();
        if (name.kind != Tok::kName) return Fail("a template name was expected");
        if (!Expect(Tok::kOBrace, "\"{\"")) return false;
        XTemplate t;
        t.name = std::string(name.text);
        if (lex_.Peek().kind == Tok::kGuid) t.guid = lex_.Take().guid;
        for (;;) {
            Token m = lex_.Take();
            if (m.kind == Tok::kCBrace) break;
            // A bracket list closes the member list: after it nothing but the final brace is
            // accepted.
            if (m.kind == Tok::kOBracket) {
                if (!Restrictions(&t)) return false;
                if (!Expect(Tok::kCBrace, "\"}\"")) return false;
                break;
            }
            if (m.kind != Tok::kName)
                return Fail("a member of template " + t.name + " was expected");
            if (t.members.size() >= kMaxTemplateMembers) return Fail("too many members");
            if (!Member(&t, m.text)) return false;
        }
        // Depth and the fewest values an instance takes (the guard of arrays).
        uint64_t min_values = 0;
        for (const XTemplateMember& m : t.members) {
            // A dimension given by a member counts as 0, as the file may give 0 elements. For
            // "DWORD n; array FLOAT v[n]; array FLOAT m[16];" the sum is 1 + 0 + 16 = 17.
            // ElementCount uses it to refuse arrays that the remaining data can't fill. The cap at
            // 2^30 keeps the products inside 64 bits and the result inside 32.
            uint64_t each = m.type == XType::kTemplate ? m.nested->min_values : 1;
            if (m.type == XType::kTemplate) t.depth = std::max(t.depth, m.nested->depth + 1);
            uint64_t n = 1;
            for (const XTemplateMember::Dimension& d : m.dims)
                n = d.member >= 0 ? 0 : std::min<uint64_t>(n * d.fixed, 1u << 30);
            min_values = std::min<uint64_t>(min_values + n * each, 1u << 30);
        }
        t.min_values = static_cast<uint32_t>(min_values);
        if (t.depth > kMaxTemplateDepth) return Fail("templates nest too deep");

        const XTemplate* known = FindTemplate(t.name);
        if (known) {
            // A standard or repeated declaration is kept as first given; its shape must agree.
            if (!SameShape(*known, t))
                return Fail("template " + t.name + " is declared twice in different shapes");
            return true;
        }
        // The template becomes visible only now, after its members were read, so it can't contain
        // itself and member types can't form a cycle. The map's key is a view of the stored name,
        // not of the moved-from local; the deque keeps that name and the pointers held by other
        // templates in place.
        templates_->push_back(std::move(t));
        const XTemplate* added = &templates_->back();
        by_name.emplace(added->name, added);
        return true;
    }

    // Reads what follows the opening bracket: three dots for an open template, or a list with
    // commas between the entries. An entry with a name is kept by that name and an identifier
    // after it is dropped; an entry that is just an identifier is kept as its text.
    bool Restrictions(XTemplate* t) {
        if (lex_.Peek().kind == Tok::kDot) {
            for (int i = 0; i < 3; ++i)
                if (!Expect(Tok::kDot, "\"...\"")) return false;
            t->open = true;
            return Expect(Tok::kCBracket, "\"]\"");
        }
        for (;;) {
            Token r = lex_.Take();
            if (r.kind == Tok::kName) {
                t->restrictions.emplace_back(r.text);
                if (lex_.Peek().kind == Tok::kGuid) lex_.Take();
            } else if (r.kind == Tok::kGuid) {
                t->restrictions.push_back(GuidText(r.guid));
            } else {
                return Fail("a restriction was expected");
            }
            Token sep = lex_.Take();
            if (sep.kind == Tok::kCBracket) return true;
            if (sep.kind != Tok::kComma) return Fail("\",\" or \"]\" was expected");
        }
    }

    // The primitive names are tried first, so a template with such a name can't be used as a
    // member type. A member template must have been declared earlier, or be a standard one.
    bool MemberType(std::string_view type_name, XTemplateMember* m) {
        if (FindPrimitive(type_name, &m->type)) return true;
        m->type = XType::kTemplate;
        m->nested = FindTemplate(type_name);
        if (!m->nested) return Fail("unknown member type \"" + std::string(type_name) + "\"");
        return true;
    }

    bool Member(XTemplate* t, std::string_view first) {
        XTemplateMember m;
        if (first == "array") {
            Token type = lex_.Take();
            if (type.kind != Tok::kName) return Fail("an array type was expected");
            if (!MemberType(type.text, &m)) return false;
            Token name = lex_.Take();
            if (name.kind != Tok::kName) return Fail("an array name was expected");
            m.name = std::string(name.text);
            while (lex_.Peek().kind == Tok::kOBracket) {
                lex_.Take();
                if (m.dims.size() >= kMaxDimensions) return Fail("too many dimensions");
                XTemplateMember::Dimension d;
                if (lex_.Peek().kind == Tok::kName) {
                    Token ref = lex_.Take();
                    // The size has to come from a single integer declared earlier, because
                    // ElementCount reads exactly one word at that member's start and needs it to
                    // have been read already. What is stored is the index: with "DWORD n" as the
                    // first member, "[n]" gives member 0. If several members share the name, the
                    // last one is used.
                    for (size_t i = 0; i < t->members.size(); ++i) {
                        const XTemplateMember& earlier = t->members[i];
                        if (earlier.name == ref.text && earlier.dims.empty() &&
                            IsIntegerType(earlier.type))
                            d.member = static_cast<int32_t>(i);
                    }
                    if (d.member < 0)
                        return Fail("array size \"" + std::string(ref.text) +
                                    "\" is no earlier integer member");
                } else if (!Count(&d.fixed)) {
                    return false;
                }
                if (!Expect(Tok::kCBracket, "\"]\"")) return false;
                m.dims.push_back(d);
            }
            if (m.dims.empty()) return Fail("an array without a size");
        } else {
            if (!MemberType(first, &m)) return false;
            // The name is optional here, whereas an array must have one.
            if (lex_.Peek().kind == Tok::kName) m.name = std::string(lex_.Take().text);
        }
        if (!Expect(Tok::kSemicolon, "\";\"")) return false;
        t->members.push_back(std::move(m));
        return true;
    }

    // --- data objects

    bool Object(int depth, XFileData** out) {
        if (depth >= kMaxObjectDepth) return Fail("data objects nest too deep");
        Token type = lex_.Take();
        const XTemplate* t = FindTemplate(type.text);
        if (!t) return Fail("unknown template \"" + std::string(type.text) + "\"");
        // The object is stored before its body is read, so objects lie in the order in which they
        // open, a parent ahead of its children. Parse depends on this when several objects share a
        // name.
        XFileData& d = XParserAccess::NewObject(doc_, t, false, type.position);
        if (lex_.Peek().kind == Tok::kName) XParserAccess::SetName(d, lex_.Take().text);
        if (lex_.Peek().kind == Tok::kGuid) XParserAccess::SetGuid(d, lex_.Take().guid);
        if (!Expect(Tok::kOBrace, "\"{\"")) return false;
        // The identifier may stand before or after the opening brace; if both are there, the
        // second replaces the first.
        if (lex_.Peek().kind == Tok::kGuid) XParserAccess::SetGuid(d, lex_.Take().guid);

        // Members, each a slot of its own; nested templates are flattened into it.
        uint32_t first_slot = static_cast<uint32_t>(slots_->size());
        std::vector<uint32_t> starts(t->members.size());
        for (size_t i = 0; i < t->members.size(); ++i) {
            const XTemplateMember& m = t->members[i];
            uint32_t first = static_cast<uint32_t>(words_->size());
            // Where each member's values begin in the word array. Array dimensions of later
            // members look up their counter through this.
            starts[i] = first;
            if (!MemberValues(m, starts.data(), depth)) return Fail(MemberError(*t, m));
            // Nested templates add no slots and child objects are read after this loop, so the
            // slots of one object are contiguous and a first index with a count describes them.
            // `decl` points into the template, which doesn't change once it is stored.
            slots_->push_back({&m, first, static_cast<uint32_t>(words_->size()) - first});
        }
        // Catches a binary list that is longer than the members need. In the text form nothing is
        // ever pending; a surplus number shows up in the loop below as unexpected data.
        if (!NoNumbersLeft()) return Fail("more values than template " + t->name + " takes");
        XParserAccess::SetMembers(d, first_slot, static_cast<uint32_t>(t->members.size()));

        for (;;) {
            SkipSeparators();
            const Token& next = lex_.Peek();
            if (next.kind == Tok::kCBrace) {
                lex_.Take();
                break;
            }
            XFileData* child = nullptr;
            // A name opens a child object in place, a brace opens a reference to an object
            // elsewhere.
            if (next.kind == Tok::kName) {
                if (!Object(depth + 1, &child)) return false;
            } else if (next.kind == Tok::kOBrace) {
                if (!Reference(&child)) return false;
            } else {
                return Fail(next.kind == Tok::kEnd ? "the file ends inside " + t->name
                                                   : "unexpected data in " + t->name);
            }
            XParserAccess::AddChild(d, child);
        }
        *out = &d;
        return LexOk();
    }

    std::string MemberError(const XTemplate& t, const XTemplateMember& m) {
        return value_error_ + " for \"" + m.name + "\" of " + t.name;
    }

    // Just the name or identifier is recorded. The object may come later in the file, so Parse
    // fills in the target once everything has been read.
    bool Reference(XFileData** out) {
        Token open = lex_.Take();
        XFileData& d = XParserAccess::NewObject(doc_, &kReferenceTemplate, true, open.position);
        if (lex_.Peek().kind == Tok::kName) XParserAccess::SetName(d, lex_.Take().text);
        if (lex_.Peek().kind == Tok::kGuid) XParserAccess::SetGuid(d, lex_.Take().guid);
        if (d.Name().empty() && d.Guid().IsNull()) return Fail("an empty reference");
        if (!Expect(Tok::kCBrace, "\"}\" after a reference")) return false;
        *out = &d;
        return true;
    }

    // Element count of a member from its dimensions, checked against what the data can hold.
    bool ElementCount(const XTemplateMember& m, const uint32_t* starts, uint64_t* count) {
        uint64_t n = 1;
        for (const XTemplateMember::Dimension& d : m.dims) {
            uint64_t size = d.member >= 0 ? (*words_)[starts[d.member]] : d.fixed;
            n *= size;
            // Stopping above 2^32 keeps the next product in range: a count of at most 2^32 times a
            // size below 2^32 fits in 64 bits.
            if (n > (uint64_t{1} << 32)) break;
        }
        uint64_t each = m.type == XType::kTemplate ? m.nested->min_values : 1;
        // Elements that may take no data would let a huge count pass the budget test below and
        // loop without consuming anything.
        if (n > 1 && each == 0) {
            value_error_ = "an array of values that take no data";
            return false;
        }
        // `pending_` is added because the rest of a list already taken is behind the lexer's
        // position. With a budget of 10 and 5 numbers pending, an array of 20 floats is refused
        // before any value is stored.
        if (n * each > lex_.ValueBudget() + pending_) {
            value_error_ = std::to_string(n) + " values are more than the data holds";
            return false;
        }
        *count = n;
        return true;
    }

    bool MemberValues(const XTemplateMember& m, const uint32_t* starts, int depth) {
        // A member without dimensions is one value. An array whose count is 0 reads nothing and
        // ends up as an empty slot.
        uint64_t n = 1;
        if (!m.dims.empty() && !ElementCount(m, starts, &n)) return false;
        for (uint64_t i = 0; i < n; ++i) {
            if (m.type == XType::kTemplate) {
                if (!Instance(*m.nested, depth + 1)) return false;
            } else if (!Scalar(m.type)) {
                return false;
            }
        }
        return true;
    }

    // A nested template's members, inline.
    bool Instance(const XTemplate& t, int depth) {
        // Instance runs once per element of an array of templates, so the usual small template
        // gets by without a heap allocation.
        uint32_t small[16];
        std::vector<uint32_t> big;
        uint32_t* starts = small;
        if (t.members.size() > 16) {
            big.resize(t.members.size());
            starts = big.data();
        }
        for (size_t i = 0; i < t.members.size(); ++i) {
            // These starts belong to this one instance, so an array inside a nested template takes
            // its size from the same element, and the elements of an outer array may differ in
            // length.
            starts[i] = static_cast<uint32_t>(words_->size());
            if (!MemberValues(t.members[i], starts, depth)) return false;
        }
        return true;
    }

    // The two arrays must grow together: XValues reads the word and the kind of a value at the
    // same index.
    void Push(uint32_t word, XValueKind kind) {
        words_->push_back(word);
        kinds_->push_back(kind);
    }

    void SkipSeparators() {
        for (;;) {
            Tok k = lex_.Peek().kind;
            if (k != Tok::kComma && k != Tok::kSemicolon) return;
            lex_.Take();
        }
    }

    bool NoNumbersLeft() const { return pending_ == 0; }

    bool Scalar(XType type) {
        if (type == XType::kString) {
            // Numbers left over from a binary list come before the string in the file, so taking
            // the string now would change the order of the values.
            if (pending_) {
                value_error_ = "a string was expected, numbers came";
                return false;
            }
            SkipSeparators();
            Token t = lex_.Take();
            if (t.kind != Tok::kString) {
                value_error_ = "a string was expected";
                return false;
            }
            // The word holds the string's index, not its address, so the string array may move as
            // it grows.
            Push(static_cast<uint32_t>(strings_->size()), XValueKind::kString);
            strings_->emplace_back(t.text);
            return true;
        }
        const bool want_float = type == XType::kFloat || type == XType::kDouble;
        if constexpr (std::is_same_v<Lexer, BinaryLexer>) {
            // A loop rather than a test, because a list may have 0 elements and the next one has
            // to be fetched then.
            while (pending_ == 0) {
                SkipSeparators();
                Token t = lex_.Take();
                if (t.kind != Tok::kIntList && t.kind != Tok::kFloatList) {
                    value_error_ = want_float ? "floats were expected" : "integers were expected";
                    return false;
                }
                // The list stays open across members and instances: one list of 12 floats can fill
                // four nested templates of 3 floats each.
                list_ = t.list;
                pending_ = t.count;
                list_float_ = t.kind == Tok::kFloatList;
                list_size_ = t.element_size;
            }
            // The binary form doesn't convert between the two kinds; the text form accepts "1"
            // where a float is wanted.
            if (list_float_ != want_float) {
                value_error_ = want_float ? "floats were expected, integers came"
                                          : "integers were expected, floats came";
                return false;
            }
            uint32_t w;
            if (list_size_ == 8) {
                double v;
                // Copied rather than read through a pointer, since the list may start at any byte.
                // The double is then narrowed to the 32 bits a value has in the word array.
                std::memcpy(&v, list_, 8);
                float f = static_cast<float>(v);
                std::memcpy(&w, &f, 4);
            } else {
                w = Dword(list_);
            }
            list_ += list_size_;
            --pending_;
            Push(w, want_float ? XValueKind::kFloat : XValueKind::kInt);
            return true;
        } else {
            std::string_view number;
            // The quick way builds no token. It declines when one was already peeked, and the
            // branch below then takes that token.
            if (!lex_.NextNumber(&number)) {
                SkipSeparators();
                Token t = lex_.Take();
                if (t.kind != Tok::kNumber) {
                    value_error_ = "a number was expected";
                    return false;
                }
                number = t.text;
            }
            const char* b = number.data();
            const char* e = b + number.size();
            // std::from_chars doesn't accept a leading plus sign.
            if (*b == '+') ++b;
            if (want_float) {
                float f = 0;
                auto r = std::from_chars(b, e, f);
                // Text left over after the number is an error, as in "1-2", and so is a value too
                // large for a float.
                if (r.ec != std::errc() || r.ptr != e) {
                    value_error_ = "\"" + std::string(number) + "\" is no number";
                    return false;
                }
                uint32_t w;
                std::memcpy(&w, &f, 4);
                Push(w, XValueKind::kFloat);
                return true;
            }
            // Read in 64 bits so that the signed and unsigned ranges are both accepted: -1 and
            // 4294967295 pass and are stored as the same word, 0xFFFFFFFF.
            int64_t v = 0;
            auto r = std::from_chars(b, e, v);
            if (r.ec != std::errc() || r.ptr != e || v < INT32_MIN || v > UINT32_MAX) {
                value_error_ = "\"" + std::string(number) + "\" is no integer";
                return false;
            }
            Push(static_cast<uint32_t>(v), XValueKind::kInt);
            return true;
        }
    }

    XFileDocument* doc_;
    Lexer& lex_;
    std::deque<XTemplate>* templates_;
    std::vector<uint32_t>* words_ = nullptr;
    std::vector<XValueKind>* kinds_ = nullptr;
    std::vector<std::string>* strings_ = nullptr;
    std::vector<XParserAccess::Slot>* slots_ = nullptr;
    bool standard_;
    // `value_error_` is the detail set by Scalar or ElementCount; Object adds the member and
    // template names to it and hands the whole to Fail.
    std::string error_, value_error_;
    // Binary form: the rest of the number list being read.
    const uint8_t* list_ = nullptr;
    uint32_t pending_ = 0;
    bool list_float_ = false;
    uint8_t list_size_ = 4;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Documents

namespace {

struct StandardSet {
    std::deque<XTemplate> templates;
    std::vector<const XTemplate*> list;
    XGuid material;
};

const StandardSet& Standard() {
    // Built on first use and kept until the program ends, so pointers to standard templates stay
    // good after any document is gone. C++ makes this initialisation run once even when threads
    // arrive together.
    static const StandardSet set = [] {
        StandardSet s;
        const std::string_view text = XStandardTemplateText();
        TextLexer lexer(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        Parser<TextLexer> parser(nullptr, lexer, &s.templates, true);
        std::vector<const XFileData*> none;
        // The declarations are part of the program, so failing to read them is a programming error
        // and not something a caller could handle.
        if (!parser.File(&none)) {
            std::fprintf(stderr, "standard X-file templates: %s\n", parser.Error().c_str());
            std::abort();
        }
        // Filled after parsing. The pointers go to elements of `templates`, so that container must
        // not be changed afterwards.
        for (const XTemplate& t : s.templates) s.list.push_back(&t);
        ParseGuid("3D82AB4D-62DA-11CF-AB39-0020AF71E433", &s.material);
        return s;
    }();
    return set;
}

}  // namespace

std::span<const XTemplate* const> XStandardTemplates() {
    return Standard().list;
}

const XTemplate* XFindStandardTemplate(std::string_view name) {
    for (const XTemplate* t : Standard().list)
        if (t->name == name) return t;
    return nullptr;
}

const XGuid& XMaterialTemplateGuid() {
    return Standard().material;
}

XFileDocument::XFileDocument() = default;
XFileDocument::~XFileDocument() = default;

// Every object, template pointer and XValues handed out from this document is void after this;
// Parse calls it first.
void XFileDocument::Clear() {
    templates_.clear();
    objects_.clear();
    top_.clear();
    members_.clear();
    words_.clear();
    kinds_.clear();
    strings_.clear();
}

const XTemplate* XFileDocument::FindTemplate(std::string_view name) const {
    for (const XTemplate& t : templates_)
        if (t.name == name) return &t;
    return XFindStandardTemplate(name);
}

namespace {

template <typename Lexer>
XStatus RunParser(XFileDocument* doc, Lexer& lexer) {
    Parser<Lexer> parser(doc, lexer, &XParserAccess::Templates(doc), false);
    if (!parser.File(&XParserAccess::Top(doc))) return Invalid(parser.Error());
    return XStatus{};
}

}  // namespace

XStatus XFileDocument::Parse(std::span<const uint8_t> file) {
    Clear();
    Standard();  // the built-in templates are read before any file
    if (file.size() < kHeaderSize || std::memcmp(file.data(), "xof ", 4) != 0)
        return Invalid("no X-file head");
    // The head is 16 characters: "xof " at 0, the version at 4 as two major and two minor digits,
    // the form at 8 and the float size at 12. "xof 0303txt 0032" is version 3.3, text, 32-bit
    // floats.
    const char* head = reinterpret_cast<const char*>(file.data());
    if (std::memcmp(head + 4, "03", 2) != 0 ||
        (std::memcmp(head + 6, "02", 2) != 0 && std::memcmp(head + 6, "03", 2) != 0))
        return Invalid("version " + std::string(head + 4, 4) + " is not read");
    if (std::memcmp(head + 12, "0032", 4) == 0)
        float_bits_ = 32;
    else if (std::memcmp(head + 12, "0064", 4) == 0)
        float_bits_ = 64;
    else
        return Invalid("float size " + std::string(head + 12, 4) + " is not read");
    std::string_view form(head + 8, 4);
    bool compressed = form == "tzip" || form == "bzip";
    if (form == "txt " || form == "tzip")
        format_ = XFileFormat::kText;
    else if (form == "bin " || form == "bzip")
        format_ = XFileFormat::kBinary;
    else
        return Invalid("form \"" + std::string(form) + "\" is not read");

    // Declared outside the branch because `body` will point into it and the tokens point into
    // `body`. It may go when Parse returns, since names and strings have been copied by then.
    std::vector<uint8_t> unpacked;
    std::span<const uint8_t> body = file.subspan(kHeaderSize);
    if (compressed) {
        XStatus s = Inflate(body, &unpacked);
        if (!s.ok()) return s;
        body = unpacked;
    }
    // An estimate to save reallocations: six bytes per value in text, four in binary. The arrays
    // still grow if it falls short.
    words_.reserve(body.size() / (format_ == XFileFormat::kText ? 6 : 4));
    kinds_.reserve(words_.capacity());
    XStatus status;
    if (format_ == XFileFormat::kText) {
        TextLexer lexer(body);
        status = RunParser(this, lexer);
    } else {
        BinaryLexer lexer(body, float_bits_);
        status = RunParser(this, lexer);
    }
    if (!status.ok()) {
        Clear();
        return status;
    }
    // References name objects anywhere in the file, by name or by identifier.
    auto guid_key = [](const XGuid& g) {
        // The raw bytes can serve as a key because the fields fill the 16 bytes without padding,
        // so equal identifiers have equal bytes.
        return std::string(reinterpret_cast<const char*>(&g), sizeof g);
    };
    std::unordered_map<std::string_view, const XFileData*> by_name;
    std::unordered_map<std::string, const XFileData*> by_guid;
    for (const XFileData& d : objects_) {
        if (d.IsReference()) continue;
        // emplace keeps an existing entry, so of several objects with one name the one that opens
        // first in the file is found. The keys are views of the stored names, which no longer
        // change at this point.
        if (!d.Name().empty()) by_name.emplace(d.Name(), &d);
        if (!d.Guid().IsNull()) by_guid.emplace(guid_key(d.Guid()), &d);
    }
    for (XFileData& d : objects_) {
        if (!d.IsReference()) continue;
        const XFileData* target = nullptr;
        // A reference that has a name is looked up by the name alone; the identifier serves those
        // without one.
        if (!d.Name().empty()) {
            auto it = by_name.find(d.Name());
            if (it != by_name.end()) target = it->second;
        } else {
            auto it = by_guid.find(guid_key(d.Guid()));
            if (it != by_guid.end()) target = it->second;
        }
        // A reference that matches nothing gets a null target and the file still counts as read,
        // so users of Target() must test it.
        XParserAccess::SetTarget(d, target);
    }
    return status;
}

}  // namespace platform
