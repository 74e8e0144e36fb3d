/*
 * Cuts a text into tokens in place and hands them one at a time to a derived parser's grammar.
 * ParseFile loads a file for ParseText, which makes the working copy, lets SetText find the first
 * token and runs Parse; Parse pulls the rest through NextToken. SplitToken writes NULs into the
 * working copy while a pristine copy of the same layout keeps its line breaks, so a token's offset
 * in one can be looked up in the other.
 */
#include "foundation/extension_parser.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "platform/text/text.h"

namespace {

// 2 for a double-byte character (a lead byte followed by anything but the end), else 1.
size_t Step(const char* p) {
    // A lead byte right before the terminating NUL counts as 1; a step of 2 would carry a scan
    // over the NUL and past the end of the text.
    return platform::IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] ? 2 : 1;
}

bool IsDelimiter(char c, const char* delimiters) {
    // strchr also finds the terminator of the delimiter string, so NUL is ruled out first;
    // otherwise the skipping loop in SplitToken would run on past the end.
    return c != '\0' && std::strchr(delimiters, c) != nullptr;
}

}  // namespace

char* SplitToken(char* text, const char* delimiters, char** cursor) {
    if (text) *cursor = text;
    char* p = *cursor;
    if (!p || *p == '\0') {
        *cursor = nullptr;
        return nullptr;
    }
    while (IsDelimiter(*p, delimiters)) ++p;
    // Delimiters up to the end (a closing line break) end the text: no empty last token.
    if (*p == '\0') {
        *cursor = nullptr;
        return nullptr;
    }
    char* token;
    char* end;
    if (*p == '"') {
        token = p + 1;
        end = token;
        while (*end && *end != '"') end += Step(end);
    } else {
        // A quote matters only as the first character: a"b,c" gives the tokens a"b and c".
        token = p;
        end = p;
        while (*end && !IsDelimiter(*end, delimiters)) end += Step(end);
    }
    *end = '\0';
    *cursor = end + 1;
    // If the token ran to the end of the text, the cursor now stands on the second NUL, where the
    // next call ends the stream.
    return token;
}

ExtensionParser::ExtensionParser(const char* template_name)
    : template_name_(template_name ? template_name : "") {}

ExtensionParser::~ExtensionParser() = default;

bool ExtensionParser::OnError(const char* report) {
    LogLineSafe(report);
    return false;
}

const char* ExtensionParser::Delimiters() const {
    return ", \t\r\n";
}

bool ExtensionParser::IsComment(const char* token) const {
    return token && token[0] == '/' && token[1] == '/';
}

bool ExtensionParser::IsKeyword(const char* token) const {
    return token && token[0] == '@';
}

bool ExtensionParser::IsIntegerStart(const char* token) const {
    return token && ((token[0] >= '0' && token[0] <= '9') || token[0] == '+' || token[0] == '-');
}

bool ExtensionParser::IsNumberStart(const char* token) const {
    return IsIntegerStart(token) || (token && token[0] == '.');
}

bool ExtensionParser::ParseFile(const char* path) {
    uint32_t size = 0;
    uint8_t* data = LoadWholeFile(path, &size, 0);
    bool result = false;
    if (data && size >= 1) {
        file_name_ = path;
        result = ParseText(reinterpret_cast<const char*>(data), size);
    }
    FreeFileBlock(data);
    return result;
}

bool ExtensionParser::ParseText(const char* text, size_t length) {
    std::vector<char> working(length + 2, '\0');
    if (length) std::memcpy(working.data(), text, length);
    const char* first = SetText(working.data(), length);
    const bool result = Parse(first);
    // Tokens pointed into the working copy.
    working_ = token_ = cursor_ = nullptr;
    pushed_back_ = false;
    return result;
}

const char* ExtensionParser::SetText(char* working, size_t length) {
    // This copy has to be taken before the first SplitToken, which may overwrite a line break.
    pristine_.assign(length + 2, '\0');
    if (length) std::memcpy(pristine_.data(), working, length);
    length_ = length;
    working_ = working;
    pushed_back_ = false;
    token_ = SplitToken(working, Delimiters(), &cursor_);
    return SkipComments();
}

size_t ExtensionParser::LineEnd(size_t offset, int* line) const {
    // Walks from the start so a double-byte character is never split.
    size_t pos = 0;
    int number = 1;
    for (;;) {
        size_t end = pos;
        while (end < length_ && pristine_[end] != '\r' && pristine_[end] != '\n')
            end += Step(&pristine_[end]);
        if (end >= length_ || offset <= end) {
            if (line) *line = number;
            return end < length_ ? end : length_;
        }
        ++number;
        pos = NextLineStart(end);
    }
}

size_t ExtensionParser::NextLineStart(size_t line_end) const {
    if (line_end >= length_) return length_;
    return pristine_[line_end] == '\r' && line_end + 1 < length_ && pristine_[line_end + 1] == '\n'
               ? line_end + 2
               : line_end + 1;
}

const char* ExtensionParser::SkipComments() {
    while (token_ && IsComment(token_)) {
        // The line break after the comment token may already be a NUL in the working text, and a
        // search from the cursor would then swallow the following line too. The pristine copy
        // still shows the break.
        const size_t end = LineEnd(static_cast<size_t>(token_ - working_), nullptr);
        if (end >= length_) {
            token_ = cursor_ = nullptr;
            break;
        }
        token_ = SplitToken(working_ + NextLineStart(end), Delimiters(), &cursor_);
    }
    return token_;
}

const char* ExtensionParser::NextToken() {
    if (pushed_back_) {
        pushed_back_ = false;
        return token_;
    }
    if (!working_) return nullptr;
    token_ = SplitToken(nullptr, Delimiters(), &cursor_);
    return SkipComments();
}

bool ExtensionParser::UngetToken() {
    // One flag, not a stack: two calls in a row still repeat the token once.
    pushed_back_ = true;
    return true;
}

int ExtensionParser::CurrentLine() const {
    int line = 1;
    // SIZE_MAX lies beyond the last line end, so without a token the walk counts through the whole
    // text.
    LineEnd(token_ && working_ ? static_cast<size_t>(token_ - working_) : SIZE_MAX, &line);
    return line;
}

bool ExtensionParser::Error(const char* format, ...) {
    char message[4096];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
    va_end(args);
    char report[8192];
    std::snprintf(report, sizeof report, "%s: error: file(%s): line(%d): %s",
                  template_name_.c_str(), file_name_.c_str(), CurrentLine(), message);
    return OnError(report);
}
