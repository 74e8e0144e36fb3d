// ScrValue: one value of the scenario script machine, and the operand stack that holds them.
// (The command scripts of the battle use a different value type.)
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// Value kinds.
enum ScrKind : uint32_t {
    kScrNone = 0,
    kScrBool = 1,
    kScrS8 = 2,
    kScrU8 = 3,
    kScrS16 = 4,
    kScrU16 = 5,
    kScrInt = 6,  // integer literals
    kScrI32 = 7,  // results of operators
    kScrU32 = 8,
    kScrFloat = 9,
    kScrString = 10,
    kScrRef = 11,  // a GameVariables word, payload = its index
};

// Operand classes, what the operators dispatch on.
enum ScrClass : uint32_t {
    kClassNone = 0,
    kClassInt = 7,
    kClassFloat = 9,
    kClassRef = 11,
};

inline constexpr uint32_t kNonePayload = 0xFFFFFFFFu;

struct ScrValue {
    uint32_t kind = kScrNone;
    // The integer extended by the kind's signedness, the float's bits, or a variable index;
    // all ones for strings and the none value.
    uint32_t payload = kNonePayload;
    std::string text;  // only strings carry text
    uint32_t cls = kClassNone;

    // Argument readers of the native commands. A reference stands for its variable's value.
    uint8_t AsU8() const { return static_cast<uint8_t>(AsU32()); }
    uint16_t AsU16() const { return static_cast<uint16_t>(AsU32()); }
    uint32_t AsU32() const;
    // A non-reference value's payload bits read as a float: an integer given where a float
    // is expected is reinterpreted, not converted.
    float AsFloat() const;
    // The text; null for a reference, empty for every other non-string value.
    const char* Text() const { return kind == kScrRef ? nullptr : text.c_str(); }
    // Unconverted: a reference gives its variable's index (how commands get output words).
    uint32_t RawPayload() const { return payload; }

    void SetNone() { Set(kScrNone, kNonePayload, kClassNone); }
    void Set(uint32_t k, uint32_t p, uint32_t c) {
        kind = k;
        payload = p;
        cls = c;
        text.clear();
    }
    void SetInt(uint32_t k, int32_t v) { Set(k, static_cast<uint32_t>(v), kClassInt); }
    void SetFloat(float f) { Set(kScrFloat, std::bit_cast<uint32_t>(f), kClassFloat); }
};

// Shared by all threads. Pop only lowers the depth, so a slot keeps its value (and the
// capacity of its text) until a later push overwrites it: steady-state pushes allocate
// nothing but string texts.
class ScrValueStack {
  public:
    uint32_t depth() const { return depth_; }
    // The slot a push fills; valid until the next push.
    ScrValue& PushSlot() {
        if (depth_ == slots_.size()) slots_.emplace_back();
        return slots_[depth_++];
    }
    void Pop(uint32_t count = 1) { depth_ -= count <= depth_ ? count : depth_; }
    ScrValue& Top(uint32_t below = 0) { return slots_[depth_ - 1 - below]; }
    ScrValue& Slot(uint32_t index) { return slots_[index]; }
    const ScrValue& Slot(uint32_t index) const { return slots_[index]; }
    // Destroys every value.
    void Clear() {
        slots_.clear();
        depth_ = 0;
    }

  private:
    std::vector<ScrValue> slots_;
    uint32_t depth_ = 0;
};
