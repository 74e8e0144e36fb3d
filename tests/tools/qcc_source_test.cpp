// The text form of command scripts: the layout qccbuild writes, round trips byte for byte,
// files laid out by another writer, and the errors of bad sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qcc.h"
#include "tools/qcc/qcc_source.h"

namespace {

// Parses a source that is expected to be good. A failure is recorded with the parser's own
// messages, but the test carries on with whatever the source then holds.
QccSource Parse(const std::string& text) {
    QccSource source;
    std::string errors;
    EXPECT_TRUE(ParseQccSource(text, "t.txt", &source, &errors)) << errors;
    return source;
}

// The counterpart of Parse for bad sources. All messages come back in one string, each starting
// with the name t.txt and ending with a newline, so a test compares the whole report.
std::string Errors(const std::string& text) {
    QccSource source;
    std::string errors;
    EXPECT_FALSE(ParseQccSource(text, "t.txt", &source, &errors)) << text;
    return errors;
}

// Reads a little-endian word; the caller must keep at + 3 inside the vector, as nothing here
// checks it. The top byte is cast first because a promoted int shifted by 24 would reach the sign
// bit for values from 0x80 up.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Takes the text to bytes, back to a program, to a listing and to bytes again. The bytes are
// compared rather than the texts, because a listing may spell the same program differently; the
// listing is returned for tests that care about its wording.
std::string RoundTrip(const std::string& text) {
    const QccSource source = Parse(text);
    const std::vector<uint8_t> bytes = WriteQcc(source.program);
    QccProgram read;
    std::string error;
    EXPECT_TRUE(ReadQcc(bytes, &read, &error)) << error;
    // The program comes from the bytes alone, so the opcode names have to be handed over from the
    // source.
    const std::string listing = ListQcc(read, source.opcodes);
    EXPECT_EQ(WriteQcc(Parse(listing).program), bytes) << listing;
    return listing;
}

TEST(QccSourceTest, TheWriterLaysTheSectionsOutInOrderWithEachTextOnce) {
    const std::vector<uint8_t> bytes = WriteQcc(Parse("function \"f\"\n"
                                                      "    1 \"f\", \"t\", 2\n"
                                                      "    2 \"t\", 1.5\n"
                                                      "end\n")
                                                    .program);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QCC ");
    EXPECT_EQ(Get32(bytes, 24), 1u);    // functions
    EXPECT_EQ(Get32(bytes, 28), 2u);    // commands
    // The offsets follow from the sizes: 52 bytes of header, one function of 12 bytes makes 64,
    // two commands of 8 make 80, one word of types makes 84, and five values of 4 make 104.
    EXPECT_EQ(Get32(bytes, 32), 52u);   // function table
    EXPECT_EQ(Get32(bytes, 36), 64u);   // command table
    EXPECT_EQ(Get32(bytes, 40), 80u);   // type words: five arguments, one word
    EXPECT_EQ(Get32(bytes, 44), 84u);   // value words
    EXPECT_EQ(Get32(bytes, 48), 104u);  // the pool: "f", "t"
    EXPECT_EQ(bytes.size(), 104u + 4);
    // Each argument takes three bits, the first one lowest: text, text, integer, then text and
    // float. The second command's types continue in the same word instead of starting a new one.
    EXPECT_EQ(Get32(bytes, 80), 3u | 3u << 3 | 1u << 6 | 3u << 9 | 2u << 12);
    EXPECT_EQ(Get32(bytes, 84), 0u);  // "f" shares the function's name
    // A text argument holds its offset in the pool. "f" and its NUL fill bytes 0 and 1, so "t"
    // starts at 2, and both commands refer to that one copy.
    EXPECT_EQ(Get32(bytes, 88), 2u);
    EXPECT_EQ(Get32(bytes, 96), 2u);  // "t" once
    EXPECT_EQ(bytes[64], 1);          // opcode, 16 bits
    EXPECT_EQ(bytes[66], 3);          // argument count, 16 bits
}

TEST(QccSourceTest, SourcesRoundTripByteForByte) {
    // Opcodes are accepted both signed and unsigned, from -32768 to 65535. The floats include
    // forms that a decimal number cannot carry, such as a NaN with its own bits, and type0: and
    // type7: give an argument its raw type and word.
    const std::string cases[] = {
        "function \"100\"\n    13 \"x\", 5, 0\n    148 0.5\n    18 @x, @x, 1\nend\n",
        ".scramble 1 0x2468ACE0\n.reserved 7 0xFFFFFFFF\n"
        "function \"a\"\n    -1\n    65535 nan, inf, -inf, bits:0x7FC00001, -0.0, 1e-3\n"
        "    -32768 type0:0x12, type7:0xFFFFFFFF, 0xFFFFFFFF, -2147483648\nend\n",
        "function \"\"\nend\nfunction \"名字\"\n    1 \"名字\", \"\\x81\\x7F\", \"@1\", "
        "\"@\"\nend\n",
        ".scramble 2 1\n",
        ".opcode WAIT 148\n.opcode LABEL 37\nfunction \"w\"\n    LABEL \"top\"\n    WAIT 1.0\n"
        "    38 \"top\"\nend\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        RoundTrip(text);
    }
    // Here the wording of the listing counts: the name that no command uses is dropped, a blank
    // line follows the directives, and opcode 149 stays a number because nothing names it.
    EXPECT_EQ(RoundTrip(".opcode WAIT 148\n.opcode UNUSED 1\nfunction \"w\"\n    WAIT 2\n"
                        "    149 @t\nend\n"),
              ".opcode WAIT 148\n\nfunction \"w\"\n    WAIT 2\n    149 @t\nend\n");
}

TEST(QccSourceTest, FilesOfAnotherLayoutBuildAnEquivalentFile) {
    std::vector<uint8_t> bytes =
        WriteQcc(Parse("function \"f\"\n    1 \"a\"\nend\nfunction \"g\"\n    2\nend\n").program);
    // Both functions run the same command: readable, but not the layout qccbuild writes.
    const uint32_t functions = Get32(bytes, 32);
    // Function entries are 12 bytes, so this is the field at 8 of the second entry, which says
    // where its commands start. Setting it to 0 points "g" at the command of "f"; one byte is
    // enough for so small a value.
    bytes[functions + 12 + 8] = 0;
    QccProgram program;
    std::string error;
    ASSERT_TRUE(ReadQcc(bytes, &program, &error)) << error;
    ASSERT_EQ(program.functions.size(), 2u);
    // Opcode 2 was written for "g", so reading 1 shows that the shared command was followed.
    EXPECT_EQ(program.functions[1].commands[0].opcode, 1);
    // The program keeps a command list for each function, so writing it gives "g" a command of its
    // own again and the bytes differ.
    EXPECT_NE(WriteQcc(program), bytes);

    bytes[16] = 1;  // format word
    EXPECT_FALSE(ReadQcc(bytes, &program, &error));
    EXPECT_EQ(error, "the format word is 1, not 0");
}

TEST(QccSourceTest, BadSourcesAreReportedWithTheirLines) {
    // The expected text is the complete report, so a needless follow-on message fails the test as
    // much as a missing one.
    struct Case {
        std::string text;
        std::string errors;
    };
    const Case cases[] = {
        {"1 2\n", "t.txt:1: a command outside a function\n"},
        {"function \"f\"\n", "t.txt:1: function \"f\" has no end\n"},
        {"function \"f\"\nfunction \"g\"\nend\n", "t.txt:1: function \"f\" has no end\n"},
        {"end\n", "t.txt:1: end without a function\n"},
        {"function f\nend\n",
         "t.txt:1: expected the function name in double quotes, found 'f'\nt.txt:2: end "
         "without a function\n"},
        {"function \"f\"\n    65536\nend\n", "t.txt:2: opcode 65536 is not a 16-bit number\n"},
        {"function \"f\"\n    1.5\nend\n", "t.txt:2: opcode 1.5 is not a 16-bit number\n"},
        {"function \"f\"\n    WAIT\nend\n", "t.txt:2: unknown opcode WAIT\n"},
        {".opcode A 1\n.opcode A 2\n", "t.txt:2: opcode A is named twice\n"},
        {".opcode .A 1\n", "t.txt:1: expected an opcode name, found '.A'\n"},
        {"function \"f\"\n    1 4294967296\nend\n",
         "t.txt:2: 4294967296 is out of range for the integer\n"},
        {"function \"f\"\n    1 @\nend\n",
         "t.txt:2: expected a variable name after @, found the end of the line\n"},
        {"function \"f\"\n    1 type3:5\nend\n",
         "t.txt:2: a text is written in double quotes, not as type3:\n"},
        {"function \"f\"\n    1 type8:5\nend\n",
         "t.txt:2: expected an argument (integer, float, \"text\", @variable), found 'type8'\n"},
        {"function \"f\"\n    1 \"a\\x00b\"\nend\n", "t.txt:2: a text cannot hold a NUL byte\n"},
        {"function \"f\"\n    1 x\nend\n",
         "t.txt:2: expected an argument (integer, float, \"text\", @variable), found 'x'\n"},
        {".bogus\n", "t.txt:1: unknown directive .bogus\n"},
        {".reserved 1\n", "t.txt:1: expected the header word at 20, found the end of the line\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Errors(c.text), c.errors);
    }
}

TEST(QccSourceTest, BuiltScriptsLoadInTheGame) {
    // What the container reads back of a built file, through the same checks.
    std::vector<uint8_t> bytes = WriteQcc(
        Parse(".scramble 2 0xABCDEF01\nfunction \"f\"\n    7 @x, \"12\", 3\nend\n").program);
    QccImageView view;
    std::string reason;
    // The later checks read through the view, so the test stops here if it did not open.
    ASSERT_TRUE(view.Open(bytes, &reason)) << reason;
    ASSERT_EQ(view.functionCount(), 1u);
    QccCommandEntry command;
    ASSERT_TRUE(view.Command(0, &command));
    EXPECT_EQ(command.opcode, 7);
    EXPECT_EQ(command.argumentCount, 3);
    // A variable is stored as a text that keeps its @, and its argument word leads to that text.
    EXPECT_STREQ(view.Text(view.ArgumentWord(0)), "@x");
    EXPECT_EQ(view.ArgumentType(2), kQccArgInt);
    // An integer's word is the value itself, unlike the word of a text, which has to go through
    // Text.
    EXPECT_EQ(view.ArgumentWord(2), 3u);
}

}  // namespace
