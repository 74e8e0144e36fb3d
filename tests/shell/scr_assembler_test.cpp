// The script assembler and disassembler: the text form round-trips, texts are stored as
// GB2312, and errors name the file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tools/scrasm/scr_assembler.h"
#include "tools/scrasm/scr_disassembler.h"

namespace {

// Feeds small assembler sources through AssembleScr and the resulting bytes through
// DisassembleScr, then compares bytes, listings and messages. Assemble and Disassemble wrap the
// two calls and fail the running test on an unexpected error; ExpectRoundTrip chains them from
// bytes to listing and back. Sources meant to fail go to AssembleScr or AssembleScrFile directly,
// since Assemble without an error string demands success.
std::vector<uint8_t> Assemble(std::string_view source, std::string* errors = nullptr) {
    std::vector<uint8_t> bytes;
    std::string local;
    const bool ok = AssembleScr(source, "test.sa", &bytes, errors ? errors : &local);
    if (!errors) {
        EXPECT_TRUE(ok) << local;
    }
    if (!ok) bytes.clear();
    return bytes;
}

// Expects success, so bytes that should be refused go to DisassembleScr itself. Notes do not fail
// the test.
std::string Disassemble(const std::vector<uint8_t>& bytes, std::string* notes = nullptr) {
    std::string text, local_notes, error;
    EXPECT_TRUE(DisassembleScr(bytes, &text, notes ? notes : &local_notes, &error)) << error;
    return text;
}

// Assembling the listing gives the same file, and listing that file the same text.
void ExpectRoundTrip(const std::vector<uint8_t>& bytes) {
    // The bytes are the measure, not the source: a label written as again comes back as L0000, so
    // a listing may differ from the text that was first assembled.
    const std::string text = Disassemble(bytes);
    const std::vector<uint8_t> again = Assemble(text);
    EXPECT_EQ(again, bytes) << text;
    EXPECT_EQ(Disassemble(again), text);
}

// A raw string, so the backslash escapes in the text line reach the assembler undecoded. Several
// operands sit at the edge of their range: 4294967295 is the largest 32-bit word and 255 the
// largest argument count. The two floats given as bits are a NaN and minus infinity in IEEE 754;
// like the sign of -0.0 they must survive the listing.
constexpr char kEverything[] = R"(; every instruction, push kind and section
.equ SPEAKER 1
.equ count 3
.reserved 0x1234
.global 0*10, 5, -3, 0x7FFFFFFF, -2147483648
.local 1, 2, count
.label "top"
    push "小町"
    cmd SPEAKER, 1
    pop
    text "你好，世界。\n\t\"引号\" \\ \x81\x30"
loop:
    push l[0]
    preinc
    push 10
    lt
    fjump done
    jump loop
done:
    pop
    push 1.5
    push -0.0
    push 1e-30
    push float 0x7FC00000
    push float 0xFF800000
    push g[4294967295]
    push -1
    ejump loop
    push 0
    tjump loop
.label "第二"
    postinc
    postdec
    predec
    plus
    neg
    not
    bitnot
    mul
    div
    mod
    add
    sub
    shl
    shr
    gt
    le
    ge
    eq
    ne
    and
    xor
    or
    set
    set.mul
    set.div
    set.mod
    set.add
    set.sub
    set.shl
    set.shr
    set.and
    set.or
    set.xor
    cast bool
    cast s8
    cast u8
    cast s16
    cast u16
    cast s32
    cast int
    cast u32
    cast float
    cast 0
    op 27
    .bytes 0x00, 0x07
    goto "top"
    jumpfile "", "top"
    callfile "b"
    cmd 4294967295, 255
.label "末尾"
    end
)";

TEST(ScrAssemblerTest, EverythingRoundTrips) {
    const std::vector<uint8_t> bytes = Assemble(kEverything);
    ASSERT_FALSE(bytes.empty());
    ExpectRoundTrip(bytes);
}

TEST(ScrAssemblerTest, ListingShowsTheSourceForm) {
    // Five equal globals in a row fold into 7*5 and the differing 1 stays apart. A jump target is
    // named after its offset, so again at offset 0 becomes L0000, while the quoted script label
    // keeps its own name.
    const std::vector<uint8_t> bytes = Assemble(
        ".global 7, 7, 7, 7, 7, 1\n.label \"top\"\nagain: push g[2]\npush 2.5\nset.add\npop\n"
        "push \"选\"\ncmd 20, 1\npop\njump again\n");
    EXPECT_EQ(Disassemble(bytes),
              ".global 7*5, 1\n"
              "\n"
              ".label \"top\"\n"
              "L0000:\n"
              "    push g[2]\n"
              "    push 2.5\n"
              "    set.add\n"
              "    pop\n"
              "    push \"选\"\n"
              "    cmd 20, 1\n"
              "    pop\n"
              "    jump L0000\n");
    std::string text, notes, error;
    ASSERT_TRUE(DisassembleScr(bytes, &text, &notes, &error, {.positions = true}));
    EXPECT_NE(text.find("    push g[2]  ; [00000028]\n"), std::string::npos) << text;
}

TEST(ScrAssemblerTest, JumpTableAndLabelsInAnyOrderAreKept) {
    // Two entries for one target, an unused entry, one outside the code, and labels that
    // are not in offset order (one inside an instruction).
    const std::vector<uint8_t> bytes = Assemble(
        ".table a, b, a, 0x500\n.label \"z\" at b\n.label \"y\" at 1\n.label \"x\"\n"
        "a: jump [2]\nb: fjump a\ntjump [3]\nend");
    ASSERT_FALSE(bytes.empty());
    const std::string text = Disassemble(bytes);
    // A jump takes 5 bytes, which puts a at 0 and b at 5, hence L0005.
    EXPECT_NE(text.find(".table L0000, L0005, L0000, 0x00000500\n"), std::string::npos) << text;
    // Entries 0 and 2 both lead to a, so a listing as jump L0000 would lose which of them was
    // used. The index form keeps it.
    EXPECT_NE(text.find("    jump [2]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    fjump L0000\n"), std::string::npos) << text;
    ExpectRoundTrip(bytes);
    // Symbolic jumps share one entry per target, in the order of first use.
    const std::vector<uint8_t> implicit = Assemble("a: jump b\njump a\njump b\nb: end");
    // Three jumps of 5 bytes put b at 15, and a is at 0. b is used first and gets the first entry,
    // and its second use adds none: 8 bytes of entries, then 15, then 0. The last 4 bytes of the
    // file lie behind the table and are left out.
    const std::vector<uint8_t> table(implicit.end() - 16,
                                     implicit.end() - 4);  // J, then two entries
    EXPECT_EQ(table, (std::vector<uint8_t>{8, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0}));
    ExpectRoundTrip(implicit);
}

TEST(ScrAssemblerTest, TextsAreStoredAsGb2312) {
    const std::vector<uint8_t> bytes = Assemble("text \"你好A\\x81\\x30\"");
    // The code starts at byte 20 here. 11 is the text instruction, each Chinese character takes
    // two bytes and A one, the two escaped bytes go in unconverted, and a zero byte ends the text.
    const std::vector<uint8_t> code(bytes.begin() + 20, bytes.begin() + 20 + 9);
    EXPECT_EQ(code, (std::vector<uint8_t>{11, 0xC4, 0xE3, 0xBA, 0xC3, 'A', 0x81, 0x30, 0}));
}

TEST(ScrAssemblerTest, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* source;
        const char* error;
    };
    const Case cases[] = {
        {"pop\nfrobnicate", "test.sa:2: unknown instruction 'frobnicate'"},
        {"jump nowhere", "test.sa:1: 'nowhere' is not defined"},
        {"a: pop\na: pop", "test.sa:2: 'a' is already defined at line 1"},
        {"push 12x", "test.sa:1: bad number '12x'"},
        {"push 4294967296", "test.sa:1: a value to push 4294967296 does not fit in 32 bits"},
        {"cmd 1, 256", "test.sa:1: an argument count 256 is not in 0-255"},
        {"text \"open", "test.sa:1: unterminated string"},
        {"text \"\\x00\"", "test.sa:1: a text cannot hold a NUL byte"},
        {"text \"\\q\"", "test.sa:1: unknown escape \\q"},
        {"text \"😀\"", "test.sa:1: a text \"😀\" cannot be stored as GB2312"},
        {"text 你好", "test.sa:1: text outside a string"},
        {"push g[1", "test.sa:1: expected ']' at the end of the line"},
        {"push HP", "test.sa:1: 'HP' is not defined by .equ"},
        {"cast word", "test.sa:1: unknown cast kind 'word'"},
        {"op 8", "test.sa:1: operator 8 is written \"cast <kind>\""},
        {"pop 1", "test.sa:1: unexpected '1'"},
        {".global 1*0", "test.sa:1: repeat count 0 is out of range"},
        {".include \"nothing.sa\"", "test.sa:1: cannot read nothing.sa"},
    };
    for (const Case& c : cases) {
        std::string errors;
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(AssembleScr(c.source, "test.sa", &bytes, &errors)) << c.source;
        // The added line break pins the end of the message, so a longer one does not match; find
        // allows other errors around it.
        EXPECT_NE(errors.find(std::string(c.error) + "\n"), std::string::npos) << c.source << "\n"
                                                                               << errors;
    }
}

TEST(ScrAssemblerTest, IncludesShareNamesAndReportTheirOwnLines) {
    const std::string dir = vorn_test::ScratchDir();
    vorn_test::WriteFile(dir + "inc/names.sa", ".equ WAIT 2\n\npush oops\n");
    vorn_test::WriteFile(dir + "inc/ok.sa", ".equ WAIT 2\n");
    vorn_test::WriteFile(dir + "main.sa", ".include \"inc/ok.sa\"\ncmd WAIT, 0\n");
    std::vector<uint8_t> bytes;
    std::string errors;
    ASSERT_TRUE(AssembleScrFile(dir + "main.sa", &bytes, &errors)) << errors;
    EXPECT_EQ(bytes, Assemble("cmd 2, 0"));
    vorn_test::WriteFile(dir + "bad.sa", "pop\n.include \"inc/names.sa\"\n");
    EXPECT_FALSE(AssembleScrFile(dir + "bad.sa", &bytes, &errors));
    // The number is 3, the line of the push inside names.sa, and not 2, the line of the .include
    // in bad.sa. The path is the included file's, found relative to bad.sa.
    EXPECT_NE(errors.find(dir + "inc/names.sa:3: 'oops' is not defined by .equ\n"),
              std::string::npos)
        << errors;
}

TEST(ScrAssemblerTest, TheDisassemblerRefusesDamagedFilesAndNotesWhatItDrops) {
    std::vector<uint8_t> bytes = Assemble(".global 1\npop");
    std::string text, notes, error;
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(DisassembleScr(cut, &text, &notes, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos);
    bytes.push_back(0xAA);
    EXPECT_EQ(Disassemble(bytes, &notes), ".global 1\n\n    pop\n");
    EXPECT_EQ(notes, "1 bytes after the label section are dropped\n");
    // The same bytes were accepted just above, so the refusal comes from the changed first byte
    // alone.
    bytes[0] = 'X';
    EXPECT_FALSE(DisassembleScr(bytes, &text, &notes, &error));
}

}  // namespace
