/*
 * Deletes counted objects when their last reference goes, and turns exceptions into text for the
 * log or an error stream. The guarded frees catch what a destructor or Release throws, take its
 * text from CurrentExceptionText and pass it to one of three log functions that share
 * WriteExceptionReport. ReportCreateException writes the line for a failed construction, including
 * a field text such as the ErrorField functions build. It and CurrentExceptionText rethrow the
 * current exception to learn its type; with no exception being handled, that rethrow ends the
 * program.
 */
#include "foundation/object_lifetime.h"

#include <new>
#include <ostream>

#include "foundation/log.h"

namespace {

void WriteExceptionReport(const char* kind_line, const char* text) {
    LogLineSafe("exception during deletion ! {");
    LogLineSafe(kind_line);
    if (text) LogLineSafe(text);
    LogLineSafe("}");
}

std::string Field(const char* name, const std::string& value, bool blank) {
    std::string text = "(";
    if (name) {
        text += name;
        text += ':';
    }
    text += value;
    text += ')';
    if (blank) text += ' ';
    return text;
}

}  // namespace

int32_t RefCounted::Release() {
    const int32_t count = --refCount;
    if (count > 0) return count;
    // The object is gone after this, so nothing below may touch a member.
    delete this;
    return 0;
}

int32_t RefCounted::DropHold() {
    if (holdCount > 0) {
        // Lowered before Release, which may delete the object.
        --holdCount;
        return Release();
    }
    return refCount;
}

void LogDeleteException(const char* text) {
    WriteExceptionReport("delete.", text);
}
void LogReleaseException(const char* text) {
    WriteExceptionReport("release.", text);
}
void LogEffectReleaseException(const char* text) {
    WriteExceptionReport("effect release.", text);
}

const char* CurrentExceptionText() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        // The text belongs to the exception object, so it must be used before the handler ends.
        return e.what();
    } catch (const std::exception* e) {
        return e ? e->what() : nullptr;
    } catch (const std::string& s) {
        return s.c_str();
    } catch (const std::string* s) {
        return s ? s->c_str() : nullptr;
    } catch (const char* s) {
        return s;
    } catch (...) {
        return nullptr;
    }
}

std::string QuotedText(const std::string& text, bool blank) {
    std::string quoted = "\"" + text + "\"";
    if (blank) quoted += ' ';
    return quoted;
}

std::string QuotedCText(const char* text, bool blank) {
    // A std::string cannot be built from a null pointer, hence the substitute.
    return QuotedText(text ? text : "", blank);
}

std::string ErrorFieldInt(const char* name, int32_t value, bool blank) {
    return Field(name, std::to_string(value), blank);
}

std::string ErrorFieldString(const char* name, const std::string& value, bool blank) {
    return Field(name, value, blank);
}

std::string ErrorFieldChars(const char* name, const char* value, bool blank) {
    return Field(name, value ? value : "", blank);
}

std::string ErrorFieldCString(const char* const& value, const char* name, bool blank) {
    return Field(name, value ? value : "", blank);
}

void ReportCreateException(const char* kind, const std::string& field, std::ostream& errors) {
    static constexpr char kOccurred[] = "::Create error. The exception occurred. ";
    try {
        // The first matching handler wins, so bad_alloc has to stand before its base
        // std::exception to get its own wording.
        throw;
    } catch (std::ostream*) {
        // The constructor's own report is in the stream already.
    } catch (const std::bad_alloc& e) {
        errors << kind << kOccurred << "Memory allocation went wrong. " << field
               << QuotedCText(e.what(), true) << '\n';
    } catch (const std::exception& e) {
        errors << kind << kOccurred << field << QuotedCText(e.what(), true) << '\n';
    } catch (const std::string& text) {
        errors << kind << kOccurred << field << QuotedText(text, true) << '\n';
    } catch (const char* text) {
        errors << kind << kOccurred << field << QuotedCText(text, true) << '\n';
    } catch (...) {
        errors << kind << kOccurred << field << '\n';
    }
}
