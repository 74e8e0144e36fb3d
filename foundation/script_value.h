// The variant value of command scripts, data tables and script-command parameters: an
// integer, a float, a string, or a string that names a variable. Any value reads as any of
// the three concrete types, converting on the fly.
//
// ScriptValueBase is the plain variant. ScriptValue adds a second ScriptValueBase that keeps
// the last conversion, because the controller programs read their string arguments as
// numbers every step; it holds one conversion at a time and every assignment empties it.
//
// Most values are numbers, and the controller machine keeps thousands of them: the text
// lives out of line, made at its first use, so a value is 24 bytes (48 with its cache) and
// a number copies without touching a string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

enum ScriptValueKind : int32_t {
    kScriptValueNone = 0,  // only the conversion cache is left empty
    kScriptValueInt = 1,
    kScriptValueFloat = 2,
    kScriptValueString = 3,
    kScriptValueReference = 4,  // the text names a variable
};

// Decimal, with a minus sign for negatives.
std::string IntToText(int32_t value);
// The %g text the game writes: 6 significant digits, "1e+008", "1.#INF".
std::string FloatToText(float value);

// A string made when it is first asked for or given a text: numbers copy and convert
// without one.
class ScriptValueText {
  public:
    ScriptValueText() = default;
    ScriptValueText(const ScriptValueText& other) {
        if (!other.empty()) text_ = std::make_unique<std::string>(*other.text_);
    }
    ScriptValueText(ScriptValueText&&) noexcept = default;
    ScriptValueText& operator=(const ScriptValueText& other) {
        if (other.empty()) {
            clear();
        } else if (this != &other) {
            assign(*other.text_);
        }
        return *this;
    }
    ScriptValueText& operator=(ScriptValueText&&) noexcept = default;

    // The same string from the first call on, as long as the text lives.
    const std::string& get() const {
        if (!text_) text_ = std::make_unique<std::string>();
        return *text_;
    }
    const char* c_str() const { return text_ ? text_->c_str() : ""; }
    bool empty() const { return !text_ || text_->empty(); }
    // Keeps the string made, for the next text.
    void clear() {
        if (text_) text_->clear();
    }
    template <typename Text>
    void assign(Text&& text) {
        if (text_) {
            *text_ = std::forward<Text>(text);
        } else if (!IsEmpty(text)) {
            text_ = std::make_unique<std::string>(std::forward<Text>(text));
        }
    }

  private:
    static bool IsEmpty(const std::string& text) { return text.empty(); }
    static bool IsEmpty(const char* text) { return *text == 0; }

    mutable std::unique_ptr<std::string> text_;
};

class ScriptValueBase {
  public:
    ScriptValueBase() = default;
    explicit ScriptValueBase(int32_t value) : kind_(kScriptValueInt) { payload_.i = value; }
    explicit ScriptValueBase(float value) : kind_(kScriptValueFloat) { payload_.f = value; }
    ScriptValueBase(const ScriptValueBase&) = default;
    ScriptValueBase(ScriptValueBase&&) noexcept = default;
    virtual ~ScriptValueBase() = default;

    // Copies the kind, then the payload (numbers, emptying the text) or the text (strings,
    // leaving the payload), or both for other kinds.
    virtual ScriptValueBase& operator=(const ScriptValueBase& other);
    virtual ScriptValueBase& operator=(const std::string& text);
    // Null is the empty string.
    virtual ScriptValueBase& operator=(const char* text);
    virtual ScriptValueBase& operator=(float value);
    virtual ScriptValueBase& operator=(int32_t value);
    // A reference when `reference` is set, else a plain string.
    virtual ScriptValueBase& Assign(const std::string& text, bool reference);
    virtual ScriptValueBase& Assign(const char* text, bool reference);
    ScriptValueBase& operator=(double value) { return *this = static_cast<float>(value); }

    virtual int32_t AsInt() const;
    virtual float AsFloat() const;
    // The characters of ToText.
    virtual const char* AsString() const { return ToText().c_str(); }
    // Numbers are written into the text member, which is returned.
    virtual const std::string& ToText() const;

    // Integer: a whole float, integer text; never a reference.
    bool IsInteger() const;
    // Float: any number, float text; never a reference.
    bool IsFloat() const;

    ScriptValueKind kind() const { return kind_; }
    const std::string& text() const { return text_.get(); }

  private:
    friend class ScriptValue;

    // Set the kind and the payload or text, nothing else (not the cache).
    void SetInt(int32_t value);
    void SetFloat(float value);
    void SetText(const char* text, bool reference);
    void SetText(const std::string& text, bool reference);
    void CopyFrom(const ScriptValueBase& other);

    ScriptValueKind kind_ = kScriptValueNone;
    union {
        int32_t i;
        float f;
    } payload_ = {0};
    mutable ScriptValueText text_;
};

// Final, so calls on a ScriptValue bind directly and the common reads and writes inline.
class ScriptValue final : public ScriptValueBase {
  public:
    ScriptValue() = default;
    ScriptValue(int32_t value) : ScriptValueBase(value) {}
    ScriptValue(float value) : ScriptValueBase(value) {}
    ScriptValue(double value) : ScriptValueBase(static_cast<float>(value)) {}
    // Null is the empty string.
    ScriptValue(const char* text, bool reference = false);
    ScriptValue(const std::string& text, bool reference = false);
    ScriptValue(const ScriptValue& other) = default;
    ScriptValue(ScriptValue&& other) noexcept = default;

    ScriptValue& operator=(const ScriptValueBase& other) override;
    ScriptValue& operator=(const std::string& text) override;
    ScriptValue& operator=(const char* text) override;
    ScriptValue& operator=(float value) override;
    ScriptValue& operator=(int32_t value) override;
    ScriptValue& Assign(const std::string& text, bool reference) override;
    ScriptValue& Assign(const char* text, bool reference) override;
    ScriptValue& operator=(double value) { return *this = static_cast<float>(value); }
    // Value and cache together.
    ScriptValue& operator=(const ScriptValue& other);

    // Through the cache.
    int32_t AsInt() const override;
    float AsFloat() const override;
    const std::string& ToText() const override;

    // The last conversion (kind 0 when empty), for reports and tests.
    const ScriptValueBase& cache() const { return cache_; }

  private:
    void ClearCache() const;
    // The conversions not in the cache yet.
    int32_t ConvertToInt() const;
    float ConvertToFloat() const;

    mutable ScriptValueBase cache_;
};

// The machine reads and writes numbers for every command: those paths are inline.

inline void ScriptValueBase::SetInt(int32_t value) {
    kind_ = kScriptValueInt;
    payload_.i = value;
    text_.clear();
}

inline void ScriptValueBase::SetFloat(float value) {
    kind_ = kScriptValueFloat;
    payload_.f = value;
    text_.clear();
}

inline void ScriptValue::ClearCache() const {
    cache_.kind_ = kScriptValueNone;
    cache_.payload_.i = 0;
    cache_.text_.clear();
}

inline ScriptValue& ScriptValue::operator=(float value) {
    SetFloat(value);
    ClearCache();
    return *this;
}

inline ScriptValue& ScriptValue::operator=(int32_t value) {
    SetInt(value);
    ClearCache();
    return *this;
}

inline int32_t ScriptValue::AsInt() const {
    if (kind_ == kScriptValueInt) return payload_.i;
    if (cache_.kind_ == kScriptValueInt) return cache_.payload_.i;
    return ConvertToInt();
}

inline float ScriptValue::AsFloat() const {
    if (kind_ == kScriptValueFloat) return payload_.f;
    if (cache_.kind_ == kScriptValueFloat) return cache_.payload_.f;
    return ConvertToFloat();
}
