// Index of this file:
// [SECTION] Conversions
// [SECTION] ScriptValueBase
// [SECTION] ScriptValue
#include "foundation/script_value.h"

#include <cmath>
#include <limits>

#include "foundation/numeric_utils.h"

// ---------------------------------------------------------------------------------------
// [SECTION] Conversions

namespace {

// Truncation toward zero; values beyond the 32-bit range saturate and NaN gives 0, where a
// plain conversion would be undefined.
int32_t TruncateToInt(float value) {
    // NaN compares false with everything, so it would pass both range tests and reach the cast; it
    // has to be caught first.
    if (std::isnan(value)) return 0;
    // 2147483648.0f is 2^31 and exact as a float, while the largest int32_t, 2147483647, is not.
    // That is why this test uses >= and the next one <: -2^31 itself still fits.
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The low 32 bits of the integer at the start of the text.
int32_t TextToInt(const ScriptValueText& text) {
    // c_str() gives "" while no string has been made, so reading an empty text as a number does
    // not allocate one.
    return static_cast<int32_t>(ParseInteger(text.c_str(), false));
}

}  // namespace

std::string IntToText(int32_t value) {
    return std::to_string(value);
}

std::string FloatToText(float value) {
    // Six digits lose precision: 1234567.0f becomes "1.23457e+006", which does not read back as
    // the same number.
    return FormatGeneral(value, 6);
}

// ---------------------------------------------------------------------------------------
// [SECTION] ScriptValueBase

void ScriptValueBase::SetText(const char* text, bool reference) {
    // The payload keeps its old number. Readers choose payload or text by kind, so it goes unread
    // while the kind is a string or a reference. Emptying the cache of a ScriptValue is left to
    // the caller.
    kind_ = reference ? kScriptValueReference : kScriptValueString;
    text_.assign(text ? text : "");
}

void ScriptValueBase::SetText(const std::string& text, bool reference) {
    kind_ = reference ? kScriptValueReference : kScriptValueString;
    text_.assign(text);
}

void ScriptValueBase::CopyFrom(const ScriptValueBase& other) {
    kind_ = other.kind_;
    switch (kind_) {
        case kScriptValueInt:
        case kScriptValueFloat:
            payload_ = other.payload_;
            // Numbers read from the payload, but text() would still hand out a leftover string.
            text_.clear();
            break;
        case kScriptValueString:
        case kScriptValueReference:
            text_ = other.text_;
            break;
        default:
            payload_ = other.payload_;
            text_ = other.text_;
            break;
    }
}

ScriptValueBase& ScriptValueBase::operator=(const ScriptValueBase& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

ScriptValueBase& ScriptValueBase::operator=(const std::string& text) {
    SetText(text, false);
    return *this;
}

ScriptValueBase& ScriptValueBase::operator=(const char* text) {
    SetText(text, false);
    return *this;
}

ScriptValueBase& ScriptValueBase::operator=(float value) {
    SetFloat(value);
    return *this;
}

ScriptValueBase& ScriptValueBase::operator=(int32_t value) {
    SetInt(value);
    return *this;
}

ScriptValueBase& ScriptValueBase::Assign(const std::string& text, bool reference) {
    SetText(text, reference);
    return *this;
}

ScriptValueBase& ScriptValueBase::Assign(const char* text, bool reference) {
    SetText(text, reference);
    return *this;
}

bool ScriptValueBase::IsInteger() const {
    switch (kind_) {
        case kScriptValueInt:
            return true;
        case kScriptValueFloat: {
            // The range tests also reject NaN and the infinities. 3.0 passes; 2.5 fails on trunc
            // and 3e9 on the range.
            const float f = payload_.f;
            // Whole and within the integers AsInt can give back.
            return f >= -2147483648.0f && f < 2147483648.0f && std::trunc(f) == f;
        }
        case kScriptValueString:
            return IsIntegerText(text_.c_str(), true);
        // A reference holding "12" is not an integer here, although AsInt would parse it to 12.
        default:
            return false;
    }
}

bool ScriptValueBase::IsFloat() const {
    switch (kind_) {
        case kScriptValueInt:
        case kScriptValueFloat:
            return true;
        case kScriptValueString:
            return IsFloatText(text_.c_str(), true);
        default:
            return false;
    }
}

int32_t ScriptValueBase::AsInt() const {
    switch (kind_) {
        case kScriptValueInt:
            return payload_.i;
        case kScriptValueFloat:
            return TruncateToInt(payload_.f);
        case kScriptValueString:
        case kScriptValueReference:
            // A reference is not looked up here: the characters of the variable's name are parsed
            // like any other text.
            return TextToInt(text_);
        default:
            return 0;
    }
}

float ScriptValueBase::AsFloat() const {
    switch (kind_) {
        case kScriptValueInt:
            return static_cast<float>(payload_.i);
        case kScriptValueFloat:
            return payload_.f;
        case kScriptValueString:
        case kScriptValueReference:
            // "0x1F" is integer text but not float text; a reference is neither and so
            // always goes through ParseFloat.
            if (!IsFloat() && IsInteger()) {
                return static_cast<float>(ParseInteger(text_.c_str(), false));
            }
            return static_cast<float>(ParseFloat(text_.c_str(), false));
        default:
            return 0.0f;
    }
}

const std::string& ScriptValueBase::ToText() const {
    if (kind_ == kScriptValueInt) {
        // The number is formatted again on each call and the kind stays numeric. The returned
        // string is the value's own, so a later assignment changes it under the caller.
        text_.assign(IntToText(payload_.i));
    } else if (kind_ == kScriptValueFloat) {
        text_.assign(FloatToText(payload_.f));
    }
    return text_.get();
}

// ---------------------------------------------------------------------------------------
// [SECTION] ScriptValue

ScriptValue::ScriptValue(const char* text, bool reference) {
    SetText(text, reference);
}

ScriptValue::ScriptValue(const std::string& text, bool reference) {
    SetText(text, reference);
}

ScriptValue& ScriptValue::operator=(const ScriptValueBase& other) {
    if (this != &other) {
        // Copy before clearing: `other` may be this value's own cache, as handed out by cache(),
        // and clearing first would lose what is to be copied.
        CopyFrom(other);
        ClearCache();
    }
    return *this;
}

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
    if (this != &other) {
        CopyFrom(other);
        // The cached conversion belongs to the same value, so it stays right for the copy and
        // spares it a new parse.
        cache_.CopyFrom(other.cache_);
    }
    return *this;
}

ScriptValue& ScriptValue::operator=(const std::string& text) {
    // For a number, ToText returns the string inside the cache, so `v = v.ToText()` passes that
    // very string in. It has to be copied before ClearCache empties it.
    SetText(text, false);
    ClearCache();
    return *this;
}

ScriptValue& ScriptValue::operator=(const char* text) {
    // The same order matters here, since AsString points into the cache when the value is a
    // number.
    SetText(text, false);
    ClearCache();
    return *this;
}

ScriptValue& ScriptValue::Assign(const std::string& text, bool reference) {
    SetText(text, reference);
    ClearCache();
    return *this;
}

ScriptValue& ScriptValue::Assign(const char* text, bool reference) {
    SetText(text, reference);
    ClearCache();
    return *this;
}

// Reached from AsInt once it has ruled out an integer value and a cached integer; an integer kind
// would come out as 0 here. The result replaces whatever the cache held, so reading "12" by turns
// as int and float parses it every time.
int32_t ScriptValue::ConvertToInt() const {
    int32_t value = 0;
    if (kind_ == kScriptValueFloat) {
        value = TruncateToInt(payload_.f);
    } else if (kind_ == kScriptValueString || kind_ == kScriptValueReference) {
        value = TextToInt(text_);
    }
    cache_.SetInt(value);
    return value;
}

float ScriptValue::ConvertToFloat() const {
    switch (kind_) {
        case kScriptValueInt:
            cache_.SetFloat(static_cast<float>(payload_.i));
            break;
        case kScriptValueString:
        case kScriptValueReference:
            // The qualified call is essential: a plain AsFloat() would run the cached override,
            // find no float and come back here without end.
            cache_.SetFloat(ScriptValueBase::AsFloat());
            break;
        default:
            // A value without a kind reads as 0. The cache gets an integer 0, which a following
            // AsInt then finds.
            cache_.SetInt(0);
            return 0.0f;
    }
    return cache_.payload_.f;
}

const std::string& ScriptValue::ToText() const {
    // Strings are returned directly and leave the cache free for a numeric conversion.
    if (kind_ == kScriptValueString || kind_ == kScriptValueReference) return text_.get();
    // A cached text comes back without formatting again. The reference stays valid but not its
    // characters: on an integer, a later AsFloat puts a float in the cache and empties this
    // string.
    if (cache_.kind_ == kScriptValueString || cache_.kind_ == kScriptValueReference) {
        return cache_.text_.get();
    }
    if (kind_ == kScriptValueInt) {
        cache_.SetText(IntToText(payload_.i), false);
    } else if (kind_ == kScriptValueFloat) {
        cache_.SetText(FloatToText(payload_.f), false);
    } else {
        // The empty text is cached with the string kind, so the next call returns from the cache
        // test above.
        cache_.SetText("", false);
    }
    return cache_.text_.get();
}

// The machine keeps a value per variable and per argument of every running controller.
static_assert(sizeof(ScriptValue) <= 48, "a value and its cache fit in 48 bytes");
