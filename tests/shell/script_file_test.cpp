// Loading compiled scripts: damaged files, the code check, global and local data, and the
// label and call-site look-ups.
#include <cstdio>

#include "platform/text/text.h"
#include "shell/script/script_file.h"
#include "tests/shell/script_fixture.h"

namespace {

// Little-endian words followed by raw bytes.
std::vector<uint8_t> Raw(std::initializer_list<uint32_t> words, std::string_view tail = {}) {
    // The result is a whole file image: header words first, then the tail byte for byte, so a test
    // can cut or damage a script at an exact offset.
    std::vector<uint8_t> bytes;
    // Shifting out the low byte first gives the same image whatever the byte order of the machine
    // that runs the test.
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    // A tail that contains NUL bytes has to be passed with an explicit length, because a plain
    // literal would end at its first NUL.
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// The first word a script must start with; on any other value the load stops and the word found is
// printed in hex.
constexpr uint32_t kMagic = 0x20524353;

class ScriptFileTest : public ScriptTest {
  protected:
    // Call it only after a successful load, as it goes through the top thread. The module is held
    // by shared pointer, so the reference lasts no longer than its last holder.
    const ScrModule& TopModule() { return *machine().top_thread()->module; }
};

// The images have two leading words, then five sections, each with its byte count in front: global
// data, local data, code, one more, and labels. With all counts zero that makes 7 words, the 28
// bytes named as the minimum. The bytes of a section start 4 past its count, so an empty script
// has its code count at 16 and its code at 20.
TEST_F(ScriptFileTest, DamagedFilesAreRefusedWithTheLoadMessages) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;  // followed by the quoted file name
    };
    // In the case cut before its last size, the 7 is global data, not a count, so the 28 bytes run
    // out where the label count should be. In the last two cases the code is 3 bytes long and the
    // 8 zero bytes behind it are the two remaining counts: the push has one payload byte instead
    // of four, and the text finds no NUL inside its section.
    const Case cases[] = {
        {"empty", {}, "JumpFile: the file is empty."},
        {"27 bytes", Raw({kMagic, 0, 0, 0, 0, 0}, std::string_view("\0\0\0", 3)),
         "JumpFile: the file is too short (27 bytes, a script has at least 28)."},
        {"wrong magic", Raw({0x20584353, 0, 0, 0, 0, 0, 0}),
         "JumpFile: invalid header. (20584353)"},
        {"global data past the end", Raw({kMagic, 0, 1000, 0, 0, 0, 0}),
         "JumpFile: the file is cut short or damaged: the global data (1000 bytes at 12) runs "
         "past the end of the file (28 bytes)."},
        {"code past the end", Raw({kMagic, 0, 0, 0, 10, 0, 0}, "\x03"),
         "JumpFile: the file is cut short or damaged: the code (10 bytes at 20) runs past the "
         "end of the file (29 bytes)."},
        {"labels past the end", Raw({kMagic, 0, 0, 0, 0, 0, 5}),
         "JumpFile: the file is cut short or damaged: the label section (5 bytes at 28) runs "
         "past the end of the file (28 bytes)."},
        {"cut before its last size", Raw({kMagic, 0, 4, 7, 0, 0, 0}),
         "JumpFile: the file is cut short or damaged: the file ends before the size of its "
         "label section."},
        {"label without its NUL", Raw({kMagic, 0, 0, 0, 0, 0, 3}, "top"),
         "JumpFile: the file is cut short or damaged: a label name runs past the end of the "
         "label section."},
        {"label without its offset",
         Raw({kMagic, 0, 0, 0, 0, 0, 6}, std::string_view("top\0\0\0", 6)),
         "JumpFile: the file is cut short or damaged: the offset of label top runs past the "
         "end of the label section."},
        {"push operand cut off",
         Raw({kMagic, 0, 0, 0, 3}, std::string_view("\x00\x06\x01\0\0\0\0\0\0\0\0", 11)),
         "CreateFuncPos: code(0) [00000010]"},
        {"text without its NUL",
         Raw({kMagic, 0, 0, 0, 3}, std::string_view("\x0bhi\0\0\0\0\0\0\0\0", 11)),
         "CreateFuncPos: code(11) [00000010]"},
    };
    for (const Case& c : cases) {
        machine().Reset();
        ResetLogState();
        const std::string path = WriteBytes("bad", c.bytes);
        EXPECT_FALSE(machine().Load(path.c_str(), nullptr)) << c.what;
        EXPECT_TRUE(LogHas(Message(c.message, path))) << c.what << "\n" << Log();
        // A refused load must not leave a half-made thread, or the next RunScripts would run it.
        EXPECT_TRUE(machine().threads().empty()) << c.what;
    }
    EXPECT_FALSE(machine().Load(PathOf("missing").c_str(), nullptr));
    EXPECT_TRUE(LogHas(Message("JumpFile: the file cannot be read.", PathOf("missing"))));
}

// The position is that of the offending byte, not of its instruction. A push 1 takes 6 bytes
// (opcode, kind, four of payload), so the push after it starts at 0x1E and its bad kind 7 is
// reported at 0x1F. A cast is opcode, operator and type, which puts the type of a cast in the same
// place at 0x20.
TEST_F(ScriptFileTest, IllFormedCodeIsRefusedWithTheOffendingValueAndPosition) {
    struct Case {
        const char* code;
        const char* message;
    };
    // With two global words the code starts at file offset 0x18.
    const Case cases[] = {
        {"push 1\n.bytes 0, 7, 0, 0, 0, 0", "CreateFuncPos: push(7) [0000001F]"},
        {".bytes 0, 8", "CreateFuncPos: push(8) [00000019]"},
        {"push 1\ncast 0", "CreateFuncPos: ope(cast:0) [00000020]"},
        {"cast 10", "CreateFuncPos: ope(cast:10) [0000001A]"},
        {"op 26", "CreateFuncPos: ope(Y ?(26) X) [00000019]"},
        {"op 39", "CreateFuncPos: ope(Y ?(39) X) [00000019]"},
        {"pop\n.bytes 13", "CreateFuncPos: code(13) [00000019]"},
        {"cmd 2, 0\n.bytes 2", "CreateFuncPos: code(2) [0000001E]"},
    };
    for (const Case& c : cases) {
        machine().Reset();
        ResetLogState();
        // The two global words also give the last check of the loop something that was merged
        // before the refusal.
        const std::string path = Write("code", std::string(".global 1, 2\n") + c.code);
        EXPECT_FALSE(machine().Load(path.c_str(), nullptr)) << c.code;
        EXPECT_TRUE(LogHas(Message(c.message, path))) << c.code << "\n" << Log();
        // The global data merged before the code was checked stays.
        EXPECT_EQ(machine().variables().words(), (std::vector<int32_t>{1, 2})) << c.code;
    }
}

// A named label has to exist, so "top" fails, while an empty one means offset 0, which here is
// also the end of the code. The thread is made and ends in its first run. The events hold only the
// second load, so the failed one entered no mode.
TEST_F(ScriptFileTest, TheSmallestFileIsAnEmptyModule) {
    const std::string path = WriteBytes("empty", Raw({kMagic, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(machine().Load(path.c_str(), "top"));
    ASSERT_TRUE(machine().Load(path.c_str(), ""));
    machine().RunScripts(0.0);
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_EQ(host_.events, (std::vector<std::string>{"enter empty ", "end empty"}));
}

// A script's own global data does not replace data that is already loaded. The four 9s are dropped
// with an error, yet the load succeeds and its local word lands behind the three global words,
// giving 4, 5, 6, 1.
TEST_F(ScriptFileTest, GlobalDataComesFromTheGlobalFileOnly) {
    ASSERT_TRUE(machine().LoadGlobal(
        Write("global", ".global 4, 5, 6\n.label \"x\"\ntext \"never run\"").c_str()));
    EXPECT_EQ(machine().global_data_image(), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_TRUE(host_.texts.empty());
    EXPECT_TRUE(host_.events.empty());  // loading the global file enters no mode

    const std::string path = Write("chapter", ".global 9, 9, 9, 9\n.local 1\ntext \"a\"\nend");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    EXPECT_TRUE(LogHas(Message("JumpFile: conflicting global-data.", path)));
    EXPECT_EQ(machine().variables().words(), (std::vector<int32_t>{4, 5, 6, 1}));
}

// With no global data loaded before, the script's own is put in front of the locals that are
// already there. The base of the running thread has to move by the two words added, from 0 to 2,
// or its l[0] would read global word 0. The new block follows at 3.
TEST_F(ScriptFileTest, GlobalDataLoadedBeneathRunningThreadsMovesTheirLocals) {
    ASSERT_TRUE(Start("first", ".local 7\nend"));
    EXPECT_EQ(machine().top_thread()->local_base, 0u);
    const std::string path = Write("second", ".global 1, 2\n.local 8\nend");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    EXPECT_TRUE(LogHas("scrMain:warning: JumpFile: addition global-data. \"" + path + "\""));
    EXPECT_EQ(machine().variables().words(), (std::vector<int32_t>{1, 2, 7, 8}));
    EXPECT_EQ(machine().threads()[0]->local_base, 2u);
    EXPECT_EQ(machine().threads()[1]->local_base, 3u);
}

// The message compares the 1 word of the global image with the 2 local words to be taken off. The
// removal is refused, so the locals stay behind after their thread has ended.
TEST_F(ScriptFileTest, SubLocalRefusesMoreWordsThanTheGlobalImageHolds) {
    ASSERT_TRUE(machine().LoadGlobal(Write("global", ".global 0").c_str()));
    const std::string path = Write("many", ".local 1, 2\nend");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    machine().RunScripts(0.0);
    EXPECT_TRUE(LogHas(Message("SubLocal: (1 != 2)", path)));
    EXPECT_EQ(machine().variables().words(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ScriptFileTest, LabelsCompareWithoutCaseOverDoubleByteText) {
    // "Top" and "TOP" differ only in case: the one first by bytes ("TOP") wins. The two
    // double-byte names differ in a trail byte that looks like an ASCII letter ('A' / 'a'),
    // which must not fold.
    ASSERT_TRUE(Start("labels",
                      ".label \"Top\"\npop\n.label \"TOP\"\npop\n.label \"\\x81\\x41\"\npop\n"
                      ".label \"第一章b\"\npop\n.label \"Top\"\nend"));
    // Each pop is one byte, so the labels stand at 0, 1, 2 and 3, and the repeated "Top" at 4.
    const ScrModule& m = TopModule();
    // Five label lines give four entries, because a name that is equal byte for byte shares one
    // entry.
    EXPECT_EQ(m.labels.size(), 4u);
    EXPECT_EQ(FindLabel(m, "top"), 1);
    EXPECT_EQ(FindLabel(m, "Top"), 1);  // the map's first match, not the exact spelling
    EXPECT_EQ(FindLabel(m, "\x81\x41"), 2);
    EXPECT_EQ(FindLabel(m, "\x81\x61"), -1);
    EXPECT_EQ(FindLabel(m, platform::Utf8ToCp936("第一章B").c_str()), 3);
    EXPECT_EQ(FindLabel(m, "nothing"), -1);
    // An empty or null name means the start of the code and is not looked up, which is why
    // HasLabel denies "" below.
    EXPECT_EQ(FindLabel(m, ""), 0);
    EXPECT_EQ(FindLabel(m, nullptr), 0);
    EXPECT_TRUE(HasLabel(m, "tOp"));
    EXPECT_FALSE(HasLabel(m, "\x81\x61"));
    EXPECT_FALSE(HasLabel(m, ""));
    EXPECT_EQ(host_.refreshed.size(), 4u);  // only successful look-ups by name
}

// Three pops and the end lie at 0 to 3, so b and a both stand at 1 and c at 3. The result is the
// last label at or before the position: null in front of the first one, and still c for a position
// far past the code.
TEST_F(ScriptFileTest, LabelAtNamesTheSavePoint) {
    ASSERT_TRUE(Start("at", "pop\n.label \"b\"\n.label \"a\"\npop\npop\n.label \"c\"\nend"));
    const ScrModule& m = TopModule();
    EXPECT_EQ(LabelAt(m, 0), nullptr);
    EXPECT_STREQ(LabelAt(m, 1), "b");  // equal offsets: the later one in map order
    EXPECT_STREQ(LabelAt(m, 2), "b");
    EXPECT_STREQ(LabelAt(m, 3), "c");
    EXPECT_STREQ(LabelAt(m, 100), "c");
}

// The index counts calls of the same command from 0 and belongs to the last one whose operand lies
// before the pc. At pc 20 command 2 has the operands at 1 and 15 behind it, so the index is 1;
// with none behind it the result is -1.
TEST_F(ScriptFileTest, CallSitesNumberTheCallsOfEachCommand) {
    ASSERT_TRUE(Start("sites", "cmd 2, 0\npop\ncmd 20, 0\npop\ncmd 2, 0\npop\ncmd 2, 0\npop\nend"));
    const ScrModule& m = TopModule();
    // Command-number operands at 1, 8, 15 and 22.
    EXPECT_EQ(CallSiteIndex(m, 2, 0), -1);
    EXPECT_EQ(CallSiteIndex(m, 2, 6), 0);  // the pc just past the first call
    EXPECT_EQ(CallSiteIndex(m, 2, 20), 1);
    EXPECT_EQ(CallSiteIndex(m, 2, 27), 2);
    EXPECT_EQ(CallSiteIndex(m, 20, 13), 0);
    EXPECT_EQ(CallSiteIndex(m, 21, 27), -1);
    EXPECT_EQ(CallSiteIndex(m, 999, 27), -1);
    EXPECT_EQ(m.call_sites.at(2), (std::vector<uint32_t>{1, 15, 22}));
}

// The push covers 0 to 5, so offset 1 is an operand byte, and running from there would decode
// operands as opcodes. Offset 6 is the start of the pop. Only the label is dropped, not the file,
// and the message gives 0x10 + 1.
TEST_F(ScriptFileTest, ALabelInsideAnInstructionIsDropped) {
    const std::string path = Write(
        "mid", ".label \"mid\" at 1\n.label \"end\" at 6\n.label \"far\" at 100\npush 1\npop");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    EXPECT_TRUE(LogHas(Message("JumpFile: label inside an instruction. (mid) [00000011]", path)));
    EXPECT_FALSE(HasLabel(TopModule(), "mid"));
    EXPECT_TRUE(HasLabel(TopModule(), "end"));
    EXPECT_TRUE(HasLabel(TopModule(), "far"));  // past the end: the thread just ends there
    EXPECT_EQ(JumpToLabel("far"), 100);
    EXPECT_EQ(JumpToLabel("mid"), -1);
    // The failed jump to mid has left the position that the jump to far set.
    EXPECT_EQ(machine().top_thread()->pc, 100u);
}

// Both functions work on the top thread, so without one they answer -1 and null. A jump that finds
// no label leaves the pc where it was, here at 1.
TEST_F(ScriptFileTest, JumpToLabelAndTheCurrentNameNeedAThread) {
    EXPECT_EQ(JumpToLabel("x"), -1);
    EXPECT_EQ(GetCurrentScriptName(), nullptr);
    const std::string path = Write("named", "pop\n.label \"x\"\nend");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    EXPECT_EQ(JumpToLabel("X"), 1);
    EXPECT_EQ(JumpToLabel("y"), -1);
    EXPECT_EQ(machine().top_thread()->pc, 1u);
    EXPECT_STREQ(GetCurrentScriptName(), path.c_str());
}

}  // namespace
