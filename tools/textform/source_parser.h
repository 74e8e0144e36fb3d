// The common frame of our line-based text-form parsers: the line loop with ".include",
// errors as "file:line: message", and readers of the values the forms share (integers,
// 32-bit words, floats by their bits, raw bytes written x"00FF", stored texts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/textform/source_lexer.h"

class SourceParser {
  public:
    // `punctuation` is the set of one-character tokens of the form; it must hold ':' and '-'
    // for the float spellings "bits:0x..." and "-inf". Errors are appended to `errors`.
    SourceParser(std::string_view punctuation, std::string* errors)
        : punctuation_(punctuation), errors_(errors) {}
    virtual ~SourceParser() = default;

    // Parses every line; false when there was an error (at most 50 are reported).
    bool ParseText(std::string_view text, const std::string& file_name, int depth = 0);
    bool ParseFile(const std::string& path);
    int errorCount() const { return error_count_; }

  protected:
    // One line with tokens; `head` is its first token, the others follow from Peek().
    virtual void Statement(const SourceToken& head, int depth) = 0;

    // Tokenizes a line on its own (outside ParseText) and positions after its first token.
    bool SetLine(std::string_view line);
    bool Error(const std::string& message);
    // "file:line" of the line being parsed, and an error reported at an earlier one.
    std::string Where() const { return file_ + ":" + std::to_string(line_); }
    bool ErrorAt(const std::string& where, const std::string& message);
    void ResetErrors() { error_count_ = 0; }

    const SourceToken* Peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }
    const SourceToken* PeekAt(size_t ahead) const {
        return at_ + ahead < tokens_.size() ? &tokens_[at_ + ahead] : nullptr;
    }
    void Skip(size_t n = 1) { at_ += n; }
    bool IsPunct(char c) const;
    bool Accept(char c);
    bool IsIdent(const char* text) const;
    // ", found ..." for messages.
    std::string Found() const;

    std::optional<int64_t> Integer(const std::string& what, int64_t low, int64_t high);
    // -2^31 .. 2^32 - 1, stored as 32 bits.
    std::optional<uint32_t> Word(const std::string& what);
    // nan, inf, -inf, bits:0xHHHHHHHH or a decimal number; the float's bits.
    std::optional<uint32_t> FloatBits(const std::string& what);
    // x"0011 FF": raw bytes.
    std::optional<std::vector<uint8_t>> HexLiteral(const std::string& what);
    bool IsHexLiteral() const;
    // A string literal as stored (GB2312; the lexer admits no NUL byte).
    std::optional<std::string> Text(const std::string& what);
    // .include "file", relative to the including file.
    void Include(int depth);

  private:
    std::string punctuation_;
    std::string* errors_;
    int error_count_ = 0;
    std::string file_;
    int line_ = 0;
    std::vector<SourceToken> tokens_;
    size_t at_ = 0;
};
