// ExtensionParser: the tokenizer under the battle's small description texts (the material
// and environment texts of a field map). It loads a whole file, splits it into tokens
// separated by commas and white space, honours double-quoted tokens and "//" comments,
// lets the derived parser push one token back, and reports errors with the file name and
// the line of the current token. The grammar belongs to the derived parser.
//
// Tokens are cut out of a working copy of the text in place (a NUL over the delimiter after
// each) and stay valid until ParseText returns. A token that begins with "//" hides the rest
// of its line. The end of the text is a null token; delimiters at the end of the text (a
// last line break included) end the stream without an empty token.
//
// Each parser keeps its own token cursor, so a parser may start another while one runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Splits the next token: `text` starts a new text (null continues at *cursor). Skips
// delimiters; a token that begins with a double quote runs to the next double quote (the
// quotes dropped, delimiters inside kept, an unterminated one runs to the end of the text);
// any other runs to the next delimiter. The character that ends the token is overwritten
// with NUL and *cursor moves past it, so the text must end in two NUL bytes. Double-byte
// characters are stepped over whole. Null (and *cursor null) at the end of the text.
char* SplitToken(char* text, const char* delimiters, char** cursor);

class ExtensionParser {
  public:
    // `template_name` names the parser in error reports ("CFieldExtend"). The file name is
    // "*" until ParseFile names one.
    explicit ExtensionParser(const char* template_name);
    ExtensionParser(const ExtensionParser&) = delete;
    ExtensionParser& operator=(const ExtensionParser&) = delete;
    virtual ~ExtensionParser() = 0;

    // The error sink: the base logs the report as one line, verbatim. Its answer is what
    // Error answers (the base: false, so `return Error(...)` stops a parse).
    virtual bool OnError(const char* report);
    // ", \t\r\n".
    virtual const char* Delimiters() const;
    // Begins with "//".
    virtual bool IsComment(const char* token) const;
    // Begins with "@".
    virtual bool IsKeyword(const char* token) const;
    // First byte a digit, "+" or "-".
    virtual bool IsIntegerStart(const char* token) const;
    // IsIntegerStart or ".".
    virtual bool IsNumberStart(const char* token) const;
    // The grammar: receives the first token (null for a text without tokens).
    virtual bool Parse(const char* first_token) = 0;
    // Loads the file and parses it; false when it cannot be loaded (the file layer logs
    // that), is empty, or the parse fails. Parse is not called for a missing or empty file.
    virtual bool ParseFile(const char* path);

    // Parses `length` bytes of text (a copy; the caller's text is not changed).
    bool ParseText(const char* text, size_t length);
    // Takes `working` (length bytes followed by two NULs) as the text to tokenize, keeps a
    // pristine copy for line lookups, and returns the first token after comments, or null.
    const char* SetText(char* working, size_t length);
    // The next token, or null at the end; after UngetToken the current one once more.
    const char* NextToken();
    // The next call of NextToken gives the current token again. Always true.
    bool UngetToken();
    // Reports "<template>: error: file(<file>): line(<n>): <message>" through OnError, with
    // the 1-based line of the current token (CR LF, a lone CR and a lone LF each end a
    // line; without a current token, the number of line breaks plus one). The message is
    // cut at 4095 bytes and the report at 8191.
    bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const char* currentToken() const { return token_; }
    const std::string& templateName() const { return template_name_; }
    const std::string& fileName() const { return file_name_; }
    // The line of the current token, as Error reports it.
    int CurrentLine() const;

  private:
    const char* SkipComments();
    // The offset of the line break that ends the line holding `offset` (or the text length)
    // and, when `line` is given, the 1-based number of that line.
    size_t LineEnd(size_t offset, int* line) const;
    size_t NextLineStart(size_t line_end) const;

    std::string template_name_;
    std::string file_name_ = "*";
    std::vector<char> pristine_;  // the text and two NULs
    size_t length_ = 0;
    char* working_ = nullptr;
    char* token_ = nullptr;
    char* cursor_ = nullptr;
    bool pushed_back_ = false;
};
