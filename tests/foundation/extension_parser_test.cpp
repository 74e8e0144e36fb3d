// The description-text tokenizer: tokens, quotes, comments, push-back, the end of the text,
// error reports with their line numbers, and files.
#include "foundation/extension_parser.h"

#include <string>
#include <vector>

#include "foundation_fixture.h"

namespace {

// Collects every token; with `fail_at` set, reports an error at that token and stops.
class CollectingParser : public ExtensionParser {
  public:
    // The pointer is kept, not copied, so the delimiter string must outlive the parser. Null
    // selects the base class's set.
    explicit CollectingParser(const char* delimiters = nullptr)
        : ExtensionParser("TestExtend"), delimiters_(delimiters) {}
    ~CollectingParser() override = default;

    const char* Delimiters() const override {
        return delimiters_ ? delimiters_ : ExtensionParser::Delimiters();
    }
    // The text is copied before the base handles the report, and the base's answer is passed on
    // unchanged.
    bool OnError(const char* report) override {
        reports.push_back(report);
        return ExtensionParser::OnError(report);
    }
    // `first` is the token already read, or null when the text holds none; the loop then ends at
    // once and the parse succeeds.
    bool Parse(const char* first) override {
        ++parses;
        for (const char* t = first; t; t = NextToken()) {
            // Copied into a string before the next NextToken, and stored ahead of the check below,
            // so a failing token is still the last one in `tokens`.
            tokens.push_back(t);
            if (fail_at && tokens.back() == fail_at) return Error("bad %s", t);
        }
        return true;
    }

    std::vector<std::string> tokens, reports;
    const char* fail_at = nullptr;
    // Tells a Parse that was never called from one that ran and found no token.
    int parses = 0;

  private:
    const char* delimiters_;
};

// Uses a fresh parser for each call, so no state carries over from one text to the next. A failed
// parse is recorded as a test failure, yet the tokens gathered so far are still returned.
std::vector<std::string> Tokens(const std::string& text, const char* delimiters = nullptr) {
    CollectingParser p(delimiters);
    // The length is passed along, so a NUL inside the text does not cut it short.
    EXPECT_TRUE(p.ParseText(text.data(), text.size()));
    return p.tokens;
}

using Strings = std::vector<std::string>;

TEST(ExtensionParserTest, TextsSplitIntoTokens) {
    struct Case {
        const char* what;
        std::string text;
        Strings tokens;
    };
    // An empty quoted token is still a token: the collecting loop stops on a null pointer, not on
    // an empty string. Slashes open a comment only where a token would start, so "a//b" stays
    // whole while "// c d" is skipped up to the line break.
    const Case cases[] = {
        {"delimiters", "a,b  c\nd", {"a", "b", "c", "d"}},
        {"tabs and CR LF", "\ta\t,\r\nb\r\n", {"a", "b"}},
        {"quotes keep delimiters", "\"x y\" z", {"x y", "z"}},
        {"an empty pair of quotes", "\"\" a", {"", "a"}},
        {"an unterminated quote", "a \"b c, d", {"a", "b c, d"}},
        {"a comment line", "// note, here\nnext", {"next"}},
        {"a comment after tokens", "a b // c d\ne", {"a", "b", "e"}},
        {"comments in a row", "//1\r\n//2\r//3\nx", {"x"}},
        {"a comment on the last line", "a\n// the end", {"a"}},
        {"a trailing line break", "a\n", {"a"}},
        {"only delimiters", " ,\r\n\t", {}},
        {"empty", "", {}},
        {"a NUL ends a token", std::string("a\0b", 3), {"a", "b"}},
        {"a comment inside a token is not one", "a//b c", {"a//b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Tokens(c.text), c.tokens);
    }
}

TEST(ExtensionParserTest, DoubleByteCharactersAreSteppedOverWhole) {
    // 0x81 0x7C is one GB2312-range character whose second byte is '|'.
    EXPECT_EQ(Tokens("\x81\x7C|b", "|"), (Strings{"\x81\x7C", "b"}));
    // The second byte here, 0x22, is the quote character itself. Taken alone it would close the
    // quote early; stepped over with its lead byte, it leaves the quote open until the next one.
    EXPECT_EQ(Tokens("\"\x81\x22\" x", " "), (Strings{"\x81\x22", "x"}));
}

TEST(ExtensionParserTest, APushedBackTokenComesOnceMore) {
    struct PushBack : CollectingParser {
        bool Parse(const char* first) override {
            tokens.push_back(first);
            // The following NextToken hands out "a" again, then reading goes on with "b", hence a,
            // a, b.
            EXPECT_TRUE(UngetToken());
            for (const char* t = NextToken(); t; t = NextToken()) tokens.push_back(t);
            return true;
        }
    } p;
    const std::string text = "a b";
    EXPECT_TRUE(p.ParseText(text.data(), text.size()));
    EXPECT_EQ(p.tokens, (Strings{"a", "a", "b"}));
}

TEST(ExtensionParserTest, ErrorsNameTheLineOfTheCurrentToken) {
    struct Case {
        const char* what;
        std::string text;
        const char* fail_at;  // null: after the last token
        int line;
    };
    // The line is one plus the breaks before the token, with CR LF counted as a single break. In
    // "a\nb\n\nc" three breaks precede "c", which gives 4.
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\nc d\r\n", "c", 3},
        {"lone CR", "a\rb\rc", "c", 3},
        {"lone LF", "a\nb\n\nc", "c", 4},
        {"the first line", "x y", "y", 1},
        {"after a comment", "// one\n// two\nz", "z", 3},
        {"no token: breaks plus one", "a\nb\n", nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is compared as a whole below, so lines from the previous case must be gone.
        ResetLogState();
        CollectingParser p;
        p.fail_at = c.fail_at;
        // Reads up to the end before reporting, so no token is current and the line comes from all
        // the breaks in the text.
        struct AtEnd : CollectingParser {
            bool Parse(const char* first) override {
                for (const char* t = first; t; t = NextToken()) tokens.push_back(t);
                return Error("at the end");
            }
        } end;
        // Both arms are lvalues, so this binds a reference without copying, and an AtEnd keeps its
        // own Parse.
        CollectingParser& parser = c.fail_at ? p : end;
        EXPECT_FALSE(parser.ParseText(c.text.data(), c.text.size()));
        ASSERT_EQ(parser.reports.size(), 1u);
        const std::string expected =
            "TestExtend: error: file(*): line(" + std::to_string(c.line) +
            "): " + (c.fail_at ? std::string("bad ") + c.fail_at : std::string("at the end"));
        EXPECT_EQ(parser.reports[0], expected);
        EXPECT_EQ(vorn_test::ReadLog(), expected + "\r\n");
    }
}

TEST(ExtensionParserTest, ReportsAreDataAndLongMessagesAreCut) {
    ResetLogState();
    struct Long : CollectingParser {
        bool Parse(const char*) override {
            // The result is ignored on purpose so that a second report follows. The 5000
            // characters are cut to 4095, a limit that leaves out the prefix.
            Error("%s", std::string(5000, 'm').c_str());
            return Error("%s", "%s%n%d");  // a text that looks like a format stays a text
        }
    } p;
    EXPECT_FALSE(p.ParseText("", 0));
    ASSERT_EQ(p.reports.size(), 2u);
    const std::string prefix = "TestExtend: error: file(*): line(1): ";
    EXPECT_EQ(p.reports[0], prefix + std::string(4095, 'm'));
    EXPECT_EQ(p.reports[1], prefix + "%s%n%d");
    EXPECT_NE(vorn_test::ReadLog().find(prefix + "%s%n%d\r\n"), std::string::npos);
}

TEST(ExtensionParserTest, TokenTestsOfTheBase) {
    CollectingParser p;
    struct Case {
        const char* token;
        bool comment, keyword, integer, number;
    };
    // The start tests look at how a token begins: "+a" passes as integer and number on its sign
    // alone, while ".5" passes as a number but not as an integer.
    const Case cases[] = {
        {"//x", true, false, false, false},    {"/x", false, false, false, false},
        {"@field", false, true, false, false}, {"12", false, false, true, true},
        {"-3", false, false, true, true},      {"+a", false, false, true, true},
        {".5", false, false, false, true},     {"x1", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(p.IsComment(c.token), c.comment);
        EXPECT_EQ(p.IsKeyword(c.token), c.keyword);
        EXPECT_EQ(p.IsIntegerStart(c.token), c.integer);
        EXPECT_EQ(p.IsNumberStart(c.token), c.number);
    }
    EXPECT_STREQ(p.Delimiters(), ", \t\r\n");
    EXPECT_EQ(p.fileName(), "*");
}

// GoogleTest wants one fixture class per suite name, so the tests that need FoundationTest cannot
// share the name used with plain TEST.
class ExtensionParserFileTest : public FoundationTest {};

TEST_F(ExtensionParserFileTest, FilesAreParsedAndNamedInReports) {
    vorn_test::WriteGameFile("mesh/map/f1.txt", "@fog 1\n  bad\n");
    const std::string path = vorn_test::GamePath("mesh/map/f1.txt");
    CollectingParser p;
    p.fail_at = "bad";
    EXPECT_FALSE(p.ParseFile(path.c_str()));
    EXPECT_EQ(p.tokens, (Strings{"@fog", "1", "bad"}));
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0], "TestExtend: error: file(" + path + "): line(2): bad bad");
}

TEST_F(ExtensionParserFileTest, MissingAndEmptyFilesAreNotParsed) {
    vorn_test::WriteGameFile("empty.txt", "");
    for (const char* name : {"empty.txt", "missing.txt"}) {
        SCOPED_TRACE(name);
        CollectingParser p;
        EXPECT_FALSE(p.ParseFile(vorn_test::GamePath(name).c_str()));
        // Unlike empty text given to ParseText, an empty file fails before Parse is called.
        EXPECT_EQ(p.parses, 0);
        EXPECT_EQ(p.fileName(), "*");
    }
}

TEST(ExtensionParserTest, ParsersMayNest) {
    struct Outer : CollectingParser {
        bool Parse(const char* first) override {
            tokens.push_back(first);
            // A whole second parse runs between two tokens of the outer one. If the two shared a
            // read position or token buffer, the outer parser would lose its "b".
            inner = Tokens("x y");
            for (const char* t = NextToken(); t; t = NextToken()) tokens.push_back(t);
            return true;
        }
        Strings inner;
    } p;
    EXPECT_TRUE(p.ParseText("a b", 3));
    EXPECT_EQ(p.tokens, (Strings{"a", "b"}));
    EXPECT_EQ(p.inner, (Strings{"x", "y"}));
}

}  // namespace
