// Roots of the battle object model and the guarded ways its owners free objects, plus the
// small text pieces of construction error reports.
//
// Owners free members only through SafeDelete and SafeRelease (SafeEffectRelease, in
// effects/, for effects): the owner's slot is emptied first, so a destructor that reaches
// back through its owner finds it null; an exception thrown while freeing becomes a few log
// lines instead of leaving the call.
#pragma once

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <type_traits>

// Destructors in this object model may throw (construction failures are reported as
// exceptions, and a few destructors do likewise); the guarded frees catch them.
class Releasable {
  public:
    virtual ~Releasable() noexcept(false) = default;
    virtual int32_t Release() = 0;
};

// No add-reference operation: a holder of a second pointer raises `refCount` in place and
// balances it with one Release. Releasable is a virtual base so that a counted battle task
// (a unit: a Task and a RefCounted) has one root.
class RefCounted : public virtual Releasable {
  public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // Lowers the count; at 0 or below the object is deleted and 0 returned.
    int32_t Release() override;
    // With holds outstanding, drops one and releases (through the override, if any);
    // otherwise returns `refCount` and changes nothing.
    virtual int32_t DropHold();

    int32_t refCount = 1;
    int32_t holdCount = 0;
};

// Exception reports of the three guarded frees: "exception during deletion ! {", the kind
// line ("delete.", "release.", "effect release."), the text when not null, "}".
void LogDeleteException(const char* text);
void LogReleaseException(const char* text);
void LogEffectReleaseException(const char* text);

// Text of the exception being handled, by the kinds battle code throws: a standard
// exception or a pointer to one, a standard string or a pointer to one, a C string.
// Null for anything else and for null pointers. Only valid inside a handler.
const char* CurrentExceptionText() noexcept;

// The guarded free shared by SafeDelete, SafeRelease and SafeEffectRelease: empties the
// slot, then frees the object with `free`; an exception becomes `report`'s log lines.
template <typename T, typename Free>
void FreeGuarded(T*& slot, Free free, void (*report)(const char*)) noexcept {
    T* object = slot;
    if (!object) return;
    slot = nullptr;
    try {
        free(object);
    } catch (...) {
        try {
            report(CurrentExceptionText());
        } catch (...) {
        }
    }
}

template <typename T>
void SafeDelete(T*& slot) noexcept {
    static_assert(sizeof(T) > 0, "SafeDelete needs the complete type");
    static_assert(std::has_virtual_destructor_v<T> || !std::is_polymorphic_v<T>,
                  "a polymorphic type is deleted through its virtual destructor");
    FreeGuarded(
        slot, [](T* object) { delete object; }, LogDeleteException);
}

// For anything with a Release operation: battle objects, textures, sounds, state blocks.
template <typename T>
void SafeRelease(T*& slot) noexcept {
    FreeGuarded(
        slot, [](T* object) { object->Release(); }, LogReleaseException);
}

// Text pieces of error reports; `blank` appends one space.
// "\"text\"".
std::string QuotedText(const std::string& text, bool blank);
// As QuotedText; null is the empty text.
std::string QuotedCText(const char* text, bool blank);
// "(name:value)", or "(value)" without a name.
std::string ErrorFieldInt(const char* name, int32_t value, bool blank);
std::string ErrorFieldString(const char* name, const std::string& value, bool blank);
std::string ErrorFieldChars(const char* name, const char* value, bool blank);
// The value is a reference to the caller's pointer; null is the empty text.
std::string ErrorFieldCString(const char* const& value, const char* name, bool blank);

// The line a factory adds for an exception that escaped a construction: "<kind>::Create
// error. The exception occurred. ", for memory exhaustion "Memory allocation went wrong. ",
// then `field` and, for a standard exception or a thrown text, its quoted text. Nothing for
// the error stream itself (a std::ostream*, thrown after the constructor wrote its own
// report). Only valid inside a handler.
void ReportCreateException(const char* kind, const std::string& field, std::ostream& errors);
