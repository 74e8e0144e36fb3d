// The X-file reader: a file held in memory, in the text form ("xof 0303txt 0032"), the
// binary form ("bin "), either with 32- or 64-bit floats, or in one of the two compressed
// forms ("tzip", "bzip": the text or binary body in deflate blocks). It yields the
// templates (the standard ones are built in; a file may declare more, and may repeat a
// standard one only in its standard shape) and a tree of data objects whose members are
// read as the template declares them, with references to named objects resolved.
//
// Every count in a file is checked against what is left of the data before it is used; a
// broken or hostile file gives kXFileInvalidData with the reason (and where) in the status,
// never a read out of bounds, an endless loop or an unbounded allocation.
//
// Reading rules the writers of our files rely on (tools/xwrite/README.md lists them):
// - text form: "#" and "//" start comments, except inside quoted strings; "," and ";"
//   between values are separators, however many there are;
// - binary form: numbers of consecutive members may come in one list or in several; a
//   string's terminator may be a WORD or a DWORD; doubles are read as floats.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx.h"

namespace platform {

// The result of a file that is not a well-formed X file (the loader's "invalid data").
inline constexpr GfxResult kXFileInvalidData = static_cast<GfxResult>(0x88760B59);

struct XStatus {
    GfxResult result = kGfxOk;
    std::string reason;  // what was wrong and where, for the log
    bool ok() const { return !GfxFailed(result); }
};

struct XGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const XGuid&) const = default;
    bool IsNull() const { return *this == XGuid{}; }
};
// "DC2BED6E-02A4-41C5-98E9-A38269DE0459" (braces or angle brackets around it allowed).
bool ParseGuid(std::string_view text, XGuid* guid);
std::string GuidText(const XGuid& guid);

// Member types of templates.
enum class XType : uint8_t {
    kWord,
    kDword,
    kFloat,
    kDouble,
    kChar,
    kUchar,
    kSword,
    kSdword,
    kString,
    kTemplate,
};

struct XTemplate;

struct XTemplateMember {
    std::string name;  // may be empty for a member of template type
    XType type = XType::kDword;
    const XTemplate* nested = nullptr;  // for kTemplate
    // Array dimensions, outermost first; none for a single value. A dimension is a fixed
    // count or the value of an earlier member of the same template.
    struct Dimension {
        uint32_t fixed = 0;
        int32_t member = -1;
    };
    std::vector<Dimension> dims;
};

struct XTemplate {
    std::string name;
    XGuid guid;
    std::vector<XTemplateMember> members;
    bool open = false;                      // "[...]": any child object
    std::vector<std::string> restrictions;  // names of the children allowed, when closed
    int depth = 1;                          // how deep member types nest
    uint32_t min_values = 0;                // fewest scalars one instance takes
};

// The standard templates of the format, built in.
std::span<const XTemplate* const> XStandardTemplates();
const XTemplate* XFindStandardTemplate(std::string_view name);
// The standard material template's identifier, {3D82AB4D-62DA-11CF-AB39-0020AF71E433}.
const XGuid& XMaterialTemplateGuid();

enum class XValueKind : uint8_t { kInt, kFloat, kString };

class XFileDocument;

// The scalars of one member of a data object: one value, or every element of an array,
// nested template members flattened in declaration order.
class XValues {
  public:
    XValues() = default;
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Null when the template has no member of the asked name.
    const XTemplateMember* Declaration() const { return decl_; }
    XValueKind Kind(size_t i) const;
    // An integer as stored (signed types sign-extended); a float truncated toward zero.
    uint32_t Uint(size_t i) const;
    int32_t Int(size_t i) const { return static_cast<int32_t>(Uint(i)); }
    // A float as stored; an integer converted.
    float Float(size_t i) const;
    // The empty text for a value that is no string.
    std::string_view String(size_t i) const;
    // The values from `i` on (counted from this member's start).
    XValues From(size_t i) const;

  private:
    friend class XFileDocument;
    friend class XFileData;
    const XFileDocument* doc_ = nullptr;
    const XTemplateMember* decl_ = nullptr;
    uint32_t first_ = 0, count_ = 0;
};

// A data object, or a reference to one.
class XFileData {
  public:
    const XTemplate& Template() const { return *template_; }
    // The template's name is the standard one (standard templates are known by name).
    bool Is(std::string_view template_name) const { return template_->name == template_name; }
    const std::string& Name() const { return name_; }
    const XGuid& Guid() const { return guid_; }
    bool IsReference() const { return reference_; }
    // For a reference: the object it names (null when the file has none of that name);
    // for an object: the object itself.
    const XFileData* Target() const { return reference_ ? target_ : this; }
    std::span<const XFileData* const> Children() const { return children_; }
    size_t MemberCount() const { return member_count_; }
    XValues Member(size_t index) const;
    XValues Member(std::string_view name) const;
    // Where the object starts: "line 12" or "offset 0x1f0".
    std::string Where() const;

  private:
    friend class XFileDocument;
    friend class XParserAccess;
    const XFileDocument* doc_ = nullptr;
    const XTemplate* template_ = nullptr;
    std::string name_;
    XGuid guid_;
    bool reference_ = false;
    const XFileData* target_ = nullptr;
    std::vector<const XFileData*> children_;
    uint32_t first_member_ = 0, member_count_ = 0;
    uint32_t position_ = 0;  // text form: its line; binary form: its byte offset
};

enum class XFileFormat : uint8_t { kText, kBinary };

class XFileDocument {
  public:
    XFileDocument();
    ~XFileDocument();
    XFileDocument(const XFileDocument&) = delete;
    XFileDocument& operator=(const XFileDocument&) = delete;

    // Reads a whole file; on failure the document is empty.
    XStatus Parse(std::span<const uint8_t> file);

    std::span<const XFileData* const> TopLevel() const { return top_; }
    // Templates by name: the file's own first, then the standard ones.
    const XTemplate* FindTemplate(std::string_view name) const;
    XFileFormat Format() const { return format_; }
    // Floats of the file: 32 or 64 bits.
    uint32_t FloatBits() const { return float_bits_; }

  private:
    friend class XValues;
    friend class XFileData;
    friend class XParserAccess;
    void Clear();
    std::string WhereAt(uint32_t position) const;

    XFileFormat format_ = XFileFormat::kText;
    uint32_t float_bits_ = 32;
    std::deque<XTemplate> templates_;
    std::deque<XFileData> objects_;
    std::vector<const XFileData*> top_;
    struct MemberSlot {
        const XTemplateMember* decl;
        uint32_t first, count;
    };
    std::vector<MemberSlot> members_;
    std::vector<uint32_t> words_;
    std::vector<XValueKind> kinds_;
    std::vector<std::string> strings_;
};

}  // namespace platform
