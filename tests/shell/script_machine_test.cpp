// The script machine: jumps, the native-command protocol, run-time errors with their
// messages and where the thread resumes, and threads across files.
#include <cstdio>

#include "tests/shell/script_fixture.h"

namespace {

// Runs small assembled scripts frame by frame and compares the stack, the log and the host's
// record with what each instruction should have done. Load puts a thread on top, and RunScripts
// goes on from that thread's pc until the host answers false, an instruction such as a pop on an
// empty stack fails, the budget runs out or no thread is left. Error positions are 0x10, plus the
// bytes of global and local data, plus an offset into the code. The machine is shared, so tests
// that loop over cases reset it before each load.
std::string Hex8(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", v);
    return buffer;
}

class ScriptMachineTest : public ScriptTest {
  protected:
    // Values left on the stack, bottom first.
    std::vector<Recorded> Stack() {
        // Slot 0 is the deepest value. Values outlive the thread that pushed them, so the stack
        // can still be read after the thread has ended.
        std::vector<Recorded> values;
        for (uint32_t i = 0; i < machine().stack().depth(); ++i)
            values.push_back(Record(machine().stack().Slot(i)));
        return values;
    }
};

// Truth values have kind 1 and integers kind 6, both with class 7, so comparing whole records also
// catches a right payload of the wrong kind.
const Recorded kFalse{1, 0, 7, ""};
const Recorded kTrue{1, 1, 7, ""};
Recorded Int(int32_t v) {
    return {6, static_cast<uint32_t>(v), 7, ""};
}

// The payload is tested as bits, not as a number: -0.0 has 0x80000000, and strings and none have
// 0xFFFFFFFF, so none of them is zero. Dividing by zero is how the cases get a none value onto the
// stack.
TEST_F(ScriptMachineTest, ConditionalJumpsPopOrKeepTheTestedValue) {
    struct Case {
        const char* code;
        std::vector<Recorded> stack;  // at the end instruction
    };
    const Case cases[] = {
        // fjump: a true value is popped and execution falls through; a false one jumps and
        // stays on the stack as false.
        {"push 1\nfjump t\npush 7\nend\nt: end", {Int(7)}},
        {"push 0\nfjump t\npush 7\nend\nt: end", {kFalse}},
        {"push 0\ntjump t\npush 7\nend\nt: end", {Int(7)}},
        {"push 5\ntjump t\npush 7\nend\nt: end", {kTrue}},
        // Truth is the whole payload: -0.0, strings and none are true.
        {"push -0.0\ntjump t\nend\nt: end", {kTrue}},
        {"push \"\"\ntjump t\nend\nt: end", {kTrue}},
        {"push 1\npush 0\ndiv\ntjump t\nend\nt: end", {kTrue}},
        {"push g[0]\ntjump t\nend\nt: end", {}},  // a reference tests its word (0)
        // ejump: equal values jump and are both popped; otherwise only the top is popped.
        {"push 3\npush 3\nejump t\npush 7\nend\nt: end", {}},
        {"push 3\npush 3.0\nejump t\npush 7\nend\nt: end", {}},
        {"push 3\npush 4\nejump t\nend\nt: end", {Int(3)}},
        {"push 1\npush 0\ndiv\npush 4\nejump t\nend\nt: end", {}},  // none counts as equal
        {"jump t\npush 1\nt: push 2\nend", {Int(2)}},
    };
    for (const Case& c : cases) {
        // The reset matters for the stack too, since the values one case leaves there would show
        // up in the next.
        machine().Reset();
        ASSERT_TRUE(Start("jumps", std::string(".global 0\n") + c.code)) << c.code;
        machine().RunScripts(0.0);
        EXPECT_EQ(Stack(), c.stack) << c.code;
        EXPECT_TRUE(machine().threads().empty()) << c.code;
    }
}

// The first goto takes 7 bytes (opcode, five letters, NUL) and the skipped text 9, which puts the
// label at 16. A missing name is noticed only when its goto runs, so the load succeeds and the
// first text is still shown.
TEST_F(ScriptMachineTest, LabelJumpsFindLabelsByNameAndAMissingOneEndsTheThread) {
    ASSERT_TRUE(Start("goto",
                      "goto \"THERE\"\ntext \"skipped\"\n.label \"there\"\ntext \"here\"\ngoto "
                      "\"nowhere\"\ntext \"after\""));
    while (!machine().threads().empty()) machine().RunScripts(0.0);
    EXPECT_EQ(host_.texts, (std::vector<std::string>{"here"}));
    EXPECT_EQ(host_.refreshed, (std::vector<std::string>{"there@16"}));
    // Running off the code is an ordinary end: the mode is popped and, with no thread left,
    // the program ends.
    EXPECT_EQ(host_.events.back(), "end goto");
    EXPECT_TRUE(host_.program_ended);
    EXPECT_EQ(host_.mode, 9);
}

TEST_F(ScriptMachineTest, NativeCommandsGetTheirArgumentsInPlaceDeepestFirst) {
    ASSERT_TRUE(
        Start("cmd", ".global 0, 0, 0, 77\npush 1\npush \"two\"\npush g[3]\ncmd 7, 3\nend"));
    machine().RunScripts(0.0);
    ASSERT_EQ(host_.commands.size(), 1u);
    // The global reference arrives as kind 11 with its index 3 as payload, not as the 77 stored
    // there; the host has to read through it.
    EXPECT_EQ(host_.commands[0].number, 7u);
    EXPECT_EQ(host_.commands[0].args,
              (std::vector<Recorded>{Int(1), {10, 0xFFFFFFFF, 7, "two"}, {11, 3, 11, ""}}));
    // The arguments are popped and the none value stands for the command's value.
    EXPECT_EQ(Stack(), (std::vector<Recorded>{{0, 0xFFFFFFFF, 0, ""}}));
}

// The narrow reads keep the low bits only: 300 is 256 + 44, so AsU8 gives 44. Read as a float, the
// word behind a reference is converted, 300 to 300.0, whereas an integer on the stack keeps its
// bits.
TEST_F(ScriptMachineTest, ArgumentAccessorsReadReferencesThroughTheirWord) {
    ASSERT_TRUE(Start(
        "acc",
        ".global 0, 0, 0, 300\npush g[3]\npush 0x12345678\npush 2.5\npush \"t\"\ncmd 7, 4\nend"));
    host_.on_command = [](uint32_t, ScrArgs args) {
        EXPECT_EQ(args[0]->AsU32(), 300u);
        EXPECT_EQ(args[0]->AsU8(), 44u);
        EXPECT_EQ(args[0]->AsFloat(), 300.0f);
        EXPECT_EQ(args[0]->RawPayload(), 3u);
        EXPECT_EQ(args[0]->Text(), nullptr);
        EXPECT_EQ(args[1]->AsU16(), 0x5678u);
        EXPECT_EQ(args[1]->AsFloat(), std::bit_cast<float>(0x12345678u));  // reinterpreted
        EXPECT_STREQ(args[1]->Text(), "");
        EXPECT_EQ(args[2]->AsFloat(), 2.5f);
        EXPECT_STREQ(args[3]->Text(), "t");
        return true;
    };
    machine().RunScripts(0.0);
    // The checks in the hook run only if the command is called, so the call itself has to be
    // counted.
    EXPECT_EQ(host_.commands.size(), 1u);
}

// A false result ends the frame, and the retry flag decides where the next one starts. Calls 1 and
// 2 set it, so the command runs again with its argument still on the stack. Call 3 returns false
// without it, so the command is finished and the fourth frame begins at the pop.
TEST_F(ScriptMachineTest, CommandResultDecidesWhetherTheFrameEndsAndRetryRunsItAgain) {
    ASSERT_TRUE(Start("retry", "push 5\ncmd 28, 1\npop\ncmd 1, 0\npop\nend"));
    int calls = 0;
    host_.on_command = [&](uint32_t number, ScrArgs args) {
        if (number != 28) return true;
        EXPECT_EQ(args.size(), 1u);
        if (++calls < 3) machine().set_retry(true);
        return false;
    };
    machine().RunScripts(0.0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(machine().stack().depth(), 1u);  // the argument stays for the next try
    machine().RunScripts(0.0);
    EXPECT_EQ(calls, 2);
    machine().RunScripts(0.0);  // no retry: yields once more after the command
    EXPECT_EQ(calls, 3);
    // The host records each try, so these three entries belong to one command in the script.
    EXPECT_EQ(host_.commands.size(), 3u);
    machine().RunScripts(0.0);
    EXPECT_EQ(host_.commands.size(), 4u);
    EXPECT_EQ(host_.commands[3].number, 1u);
    EXPECT_TRUE(machine().threads().empty());
    // The flag holds for one try; the test itself never clears it.
    EXPECT_FALSE(machine().retry());
}

// After the host returns, the machine cannot assume that its thread, stack and pc are as before.
// ClearScript removes the thread during the call, so nothing may be popped or pushed afterwards,
// not even the none value that normally stands for the result.
TEST_F(ScriptMachineTest, ACommandMayClearTheMachineOrMoveTheThread) {
    ASSERT_TRUE(Start("reset", "push 1\ncmd 53, 1\ntext \"not reached\"\nend"));
    host_.on_command = [](uint32_t, ScrArgs) {
        ClearScript();
        return false;
    };
    machine().RunScripts(0.0);
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_EQ(machine().stack().depth(), 0u);
    EXPECT_TRUE(host_.texts.empty());

    ASSERT_TRUE(Start("branch", "cmd 23, 0\ntext \"skipped\"\n.label \"b\"\ntext \"jumped\"\nend"));
    // The jump moves the pc while the command is running, and the machine has to go on from there,
    // not from the byte after the command. The true result lets that happen in the same frame.
    host_.on_command = [](uint32_t, ScrArgs) {
        EXPECT_GE(JumpToLabel("B"), 0);
        return true;
    };
    machine().RunScripts(0.0);
    EXPECT_EQ(host_.texts, (std::vector<std::string>{"jumped"}));
}

// The pc is past a text line before the frame ends, so a false answer delays what follows and does
// not show the same line again.
TEST_F(ScriptMachineTest, TextLinesGoToTheHostAndYieldAsItSays) {
    ASSERT_TRUE(Start("text", "text \"一\"\ntext \"二\"\nend"));
    host_.text_result = false;
    machine().RunScripts(0.0);
    EXPECT_EQ(host_.texts.size(), 1u);
    host_.text_result = true;
    machine().RunScripts(0.0);
    EXPECT_EQ(host_.texts, (std::vector<std::string>{"\xD2\xBB", "\xB6\xFE"}));  // stored as GB2312
}

// A push 1 takes 6 bytes, so the next opcode is at 0x16 and the byte after it at 0x17. An ejump
// that lacks a value is reported at its opcode, 0x16, while a bad index of fjump or tjump is
// reported at 0x17. The scripts name no jump target, so each index used lies outside the table.
TEST_F(ScriptMachineTest, RunTimeErrorsLogTheirMessageAndResumeAfterTheInstruction) {
    struct Case {
        const char* code;  // the faulty instruction is followed by "text \"next\""
        std::string message;
    };
    // Code starts at file offset 16 (no global or local data).
    const Case cases[] = {
        {"pop", "RunCode: pop [" + Hex8(0x11) + "]"},
        {"add", "RunCode: ope(1:2) [" + Hex8(0x10) + "]"},
        {"push 1\nadd", "RunCode: ope(2:12) [" + Hex8(0x17) + "]"},
        {"push 1\nset", "RunCode: ope(2:28) [" + Hex8(0x17) + "]"},
        {"jump [3]", "RunCode: jump(3) [" + Hex8(0x11) + "]"},
        {"fjump [0]", "RunCode: fjump [" + Hex8(0x10) + "]"},
        {"tjump [0]", "RunCode: tjump [" + Hex8(0x10) + "]"},
        {"push 0\nfjump [7]", "RunCode: fjump(7) [" + Hex8(0x17) + "]"},
        {"push 1\ntjump [7]", "RunCode: tjump(7) [" + Hex8(0x17) + "]"},
        {"push 1\nejump [0]", "RunCode: ejump [" + Hex8(0x16) + "]"},
        {"push 1\npush 1\nejump [9]", "RunCode: ejump(9) [" + Hex8(0x1D) + "]"},
        {"cmd 5, 2", "RunCode: arg(2) stack(0) [" + Hex8(0x16) + "]"},
    };
    for (const Case& c : cases) {
        machine().Reset();
        host_.texts.clear();
        ResetLogState();
        const std::string path = Write("err", std::string(c.code) + "\ntext \"next\"\nend");
        ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
        machine().RunScripts(0.0);
        EXPECT_TRUE(LogHas(Message(c.message, path))) << c.code << "\n" << Log();
        EXPECT_TRUE(host_.texts.empty()) << c.code;  // the error ends the frame
        // The second frame starts behind the faulty instruction; repeating it would log the same
        // error in each frame and never reach the text.
        machine().RunScripts(0.0);
        EXPECT_EQ(host_.texts, (std::vector<std::string>{"next"})) << c.code;
    }
}

TEST_F(ScriptMachineTest, CodeChangedAfterTheCheckIsNeverRunMisaligned) {
    // The loader refuses these instructions; a module changed in memory afterwards still
    // gets the run-time messages, and an undecodable one ends the thread normally.
    struct Case {
        const char* code;
        uint32_t at;
        uint8_t byte;
        std::string message;
        bool resumes;
    };
    // The offset counts from the start of the code: byte 1 is the kind of the first push, byte 8
    // the type of the cast behind it, and byte 13 the operator behind two pushes. A bad kind or
    // opcode leaves the length of the instruction unknown, so the thread ends. A bad type or
    // operator does not change the length, so the thread can go on after it.
    const Case cases[] = {
        {"push 1\npop", 1, 7, "RunCode: push(7) [" + Hex8(0x11) + "]", false},
        {"pop\npop", 0, 13, "RunCode: code(13) [" + Hex8(0x10) + "]", false},
        {"push 1\ncast int\npop", 8, 12, "RunCode: ope(cast:12) [" + Hex8(0x18) + "]", true},
        {"push 1\npush 1\nadd\npop", 13, 26, "RunCode: ope(Y ?(26) X) [" + Hex8(0x1D) + "]", true},
    };
    for (const Case& c : cases) {
        machine().Reset();
        // Assigning to host_ clears its lists and flags but keeps its address, so the pointer
        // given to the machine in SetUp stays valid.
        host_ = RecordingHost();
        const std::string path = Write("changed", std::string(c.code) + "\ntext \"next\"\nend");
        ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
        // The byte is written into the loaded module, after the loader's check has passed, so only
        // the checks made while running can notice it.
        machine().top_thread()->module->code[c.at] = c.byte;
        machine().RunScripts(0.0);
        EXPECT_TRUE(LogHas(Message(c.message, path))) << c.code << "\n" << Log();
        machine().RunScripts(0.0);
        EXPECT_EQ(host_.texts.size(), c.resumes ? 1u : 0u) << c.code;
        EXPECT_TRUE(host_.program_ended) << c.code;
    }
}

// Table entry 0 holds 1, a byte inside jump [0] itself, and entry 1 holds the end instruction.
// Index 0 does exist in the table, so it takes a check of the target against the instruction
// starts to refuse it.
TEST_F(ScriptMachineTest, AJumpIntoAnInstructionIsRefusedLikeOneOutsideTheTable) {
    const std::string path =
        Write("mid", ".table 1, done\njump [0]\ntext \"next\"\njump [1]\ndone: end");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    machine().RunScripts(0.0);
    EXPECT_TRUE(LogHas(Message("RunCode: jump(0) [" + Hex8(0x11) + "]", path)));
    machine().RunScripts(0.0);
    EXPECT_EQ(host_.texts, (std::vector<std::string>{"next"}));
    EXPECT_TRUE(machine().threads().empty());
}

// One global word moves the code to 0x14, and two pushes of 6 bytes end at 0x20. Values left on
// the stack are logged but do not keep the thread alive.
TEST_F(ScriptMachineTest, EndOfCodeWithValuesLeftAndABadPositionStillEndTheThreadNormally) {
    const std::string path = Write("finish", ".global 0\npush 1\npush 2");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    machine().RunScripts(0.0);
    EXPECT_TRUE(LogHas(Message("RunCode: invalid finish. stack(2) [" + Hex8(0x20) + "]", path)));
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_TRUE(host_.program_ended);  // not left without a thread and without an end

    machine().Reset();
    // Reset clears the machine and not the host, so the flag is put back by hand to show that the
    // second thread end sets it again.
    host_.program_ended = false;
    const std::string other = Write("position", "text \"x\"\nend");
    ASSERT_TRUE(machine().Load(other.c_str(), nullptr));
    machine().top_thread()->pc = kNoPosition;
    machine().RunScripts(0.0);
    EXPECT_TRUE(LogHas("scrMain:error: RunCode: invalid position. \"" + other + "\""));
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_TRUE(host_.program_ended);

    // A position inside an instruction counts as invalid too: the machine never decodes
    // operand bytes as opcodes.
    ASSERT_TRUE(machine().Load(other.c_str(), nullptr));
    // Offset 1 is the letter x inside the text instruction.
    machine().top_thread()->pc = 1;
    machine().RunScripts(0.0);
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_TRUE(host_.texts.empty());
}

// The name b is looked up beside the caller, as script/b.scr. When b ends, the host falls back to
// the mode a was running in and answers true, so a goes on in the same frame and one RunScripts
// shows all three texts.
TEST_F(ScriptMachineTest, CallFileRunsTheOtherFileOnTopAndComesBack) {
    Write("b", ".label \"entry\"\ntext \"in b\"\nend");
    const std::string a = Write("a", "text \"a1\"\ncallfile \"b\", \"entry\"\ntext \"a2\"\nend");
    EXPECT_FALSE(machine().Load(a.c_str(), "top0"));  // no such label
    ASSERT_TRUE(machine().Load(a.c_str(), nullptr));
    machine().RunScripts(0.0);
    EXPECT_EQ(host_.texts, (std::vector<std::string>{"a1", "in b", "a2"}));
    EXPECT_EQ(host_.events,
              (std::vector<std::string>{"enter a -", "text a1", "enter b entry", "text in b",
                                        "end b explicit", "text a2", "end a explicit"}));
    EXPECT_TRUE(host_.program_ended);
}

// The thread of a ends and gives up its two local words before b is loaded. The block of b
// therefore starts at word 20, right behind the globals, and not at 22, and l[0] to l[2] reach the
// host as references to 20, 21 and 22.
TEST_F(ScriptMachineTest, JumpFileReplacesTheThreadAndKeepsEachFilesLocalsApart) {
    // Enough global words for the local blocks to be taken off again.
    ASSERT_TRUE(machine().LoadGlobal(Write("global", ".global 0*20").c_str()));
    Write("b",
          ".local 7, 8, 9\n.label \"go\"\npush l[0]\npush l[1]\npush l[2]\ncmd 99, 3\npop\nend");
    ASSERT_TRUE(Start("a", ".local 1, 2\njumpfile \"B\", \"go\"\ntext \"not reached\""));
    machine().RunScripts(0.0);
    ASSERT_EQ(host_.commands.size(), 1u);
    EXPECT_EQ(host_.commands[0].args,
              (std::vector<Recorded>{{11, 20, 11, ""}, {11, 21, 11, ""}, {11, 22, 11, ""}}));
    host_.on_command = [](uint32_t, ScrArgs args) {
        EXPECT_EQ(args[0]->AsU32(), 7u);
        EXPECT_EQ(args[2]->AsU32(), 9u);
        return true;
    };
    ASSERT_TRUE(Start("a2", ".local 1, 2\njumpfile \"b\", \"go\""));
    machine().RunScripts(0.0);
    EXPECT_TRUE(machine().threads().empty());
    // Only the 20 global words are left, so the local blocks of the replaced and the new threads
    // have all been taken off.
    EXPECT_EQ(machine().variables().size(), 20u);
    EXPECT_EQ(host_.events[0], "enter a -");
    EXPECT_EQ(host_.events[1], "end a");  // before the new file is loaded
    // The host gets the name as the script spelled it, although the file was written as b.
    EXPECT_EQ(host_.events[2], "enter B go");
}

// A jumpfile that fails keeps its thread and does not end the frame, so both texts come from one
// run. Position 0x26 is the opcode of the second jumpfile: 0x10, plus 10 bytes for the first one
// (opcode, "missing" with its NUL, an empty string) and 12 for the text.
TEST_F(ScriptMachineTest, AJumpFileThatCannotLoadGoesOnAfterTheInstruction) {
    const std::string path = Write("lost",
                                   "jumpfile \"missing\", \"\"\ntext \"still here\"\njumpfile "
                                   "\"..\", \"\"\ntext \"and here\"\nend");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    machine().RunScripts(0.0);
    EXPECT_EQ(host_.texts, (std::vector<std::string>{"still here", "and here"}));
    EXPECT_TRUE(LogHas(Message("JumpFile: the file cannot be read.", PathOf("missing"))));
    // A name from the script never reaches outside the script's folder.
    EXPECT_TRUE(LogHas(Message("RunCode: invalid file name. (..) [" + Hex8(0x26) + "]", path)));
}

// A ".." is accepted as long as the path stays below the caller's folder: sub\deeper\..\p goes
// down two levels and up one, while sub\..\..\outside goes down one and up two. Names that begin
// with a separator or a drive are refused altogether.
TEST_F(ScriptMachineTest, CalledFilesMayLieInSubFoldersButNeverOutsideTheCallersFolder) {
    Write("sub/p", ".label \"go\"\ntext \"in sub\"\nend");
    Write("sub/deeper/q", ".label \"go\"\ntext \"deeper\"\nend");
    // This file lies one folder above the scripts, so a name that leads to it is stopped by the
    // path check and not because nothing is there.
    vorn_test::WriteGameFile("outside.scr", "not reached");
    struct Case {
        const char* name;
        const char* shown;  // the text the called file shows; null: refused
    };
    const Case cases[] = {
        {"sub\\p", "in sub"},
        {"sub/p", "in sub"},
        {"SUB\\P", "in sub"},
        {"sub\\deeper\\q", "deeper"},
        {"sub\\deeper\\..\\p", "in sub"},
        {"..\\outside", nullptr},
        {"sub\\..\\..\\outside", nullptr},
        {"\\outside", nullptr},
        {"/outside", nullptr},
        {"C:outside", nullptr},
        {"C:\\outside", nullptr},
    };
    for (const Case& c : cases) {
        machine().Reset();
        host_.texts.clear();
        ResetLogState();
        std::string quoted;  // the name as the assembler's string
        // A backslash starts an escape in the assembler's strings, so each one has to be doubled.
        for (const char* p = c.name; *p; ++p)
            quoted += *p == '\\' ? std::string("\\\\") : std::string(1, *p);
        const std::string caller =
            Write("caller", "callfile \"" + quoted + "\", \"go\"\ntext \"back\"\nend");
        ASSERT_TRUE(machine().Load(caller.c_str(), nullptr)) << c.name;
        machine().RunScripts(0.0);
        if (c.shown) {
            EXPECT_EQ(host_.texts, (std::vector<std::string>{c.shown, "back"})) << c.name;
        } else {
            // A refused call is skipped like one that cannot load, and the caller goes on with its
            // next instruction.
            EXPECT_EQ(host_.texts, (std::vector<std::string>{"back"})) << c.name;
            EXPECT_TRUE(LogHas("RunCode: invalid file name. (" + std::string(c.name) + ")"))
                << c.name << "\n"
                << Log();
        }
    }
}

// The second load works although the file is gone, because the module of the running thread is
// used again; only the local words are made per thread. Both blocks start as 5, and set.add in the
// top thread makes its own word 5 + 1 = 6 and leaves the other alone.
TEST_F(ScriptMachineTest, ThreadsOnOneFileShareItsModuleWithTheirOwnLocals) {
    const std::string path = Write(
        "shared", ".local 5\n.label \"two\"\npush 1\npush l[0]\nset.add\npop\ncmd 1, 0\npop\nend");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    vorn_test::RemoveFile(vorn_test::GameDir() + "script/shared.scr");  // not read again
    ASSERT_TRUE(machine().Load(path.c_str(), "TWO"));
    ASSERT_EQ(machine().threads().size(), 2u);
    EXPECT_EQ(machine().threads()[0]->module, machine().threads()[1]->module);
    EXPECT_EQ(machine().threads()[0]->module.use_count(), 2);
    EXPECT_EQ(machine().variables().words(), (std::vector<int32_t>{5, 5}));
    // The false result stops the frame at cmd 1, so the top thread still exists when its name is
    // asked for below.
    host_.on_command = [](uint32_t, ScrArgs) { return false; };
    machine().RunScripts(0.0);  // the top thread works on the second block
    EXPECT_EQ(machine().variables().words(), (std::vector<int32_t>{5, 6}));
    EXPECT_STREQ(GetCurrentScriptName(), path.c_str());
}

// The name "*" calls the running file again, so each thread starts another one. The call refused
// at the limit fails like a file that cannot load: its thread goes on to the end instruction, and
// the whole pile unwinds within the same frame.
TEST_F(ScriptMachineTest, RunawayCallFilesStopAtTheThreadLimit) {
    const std::string path = Write("deep", "callfile \"*\", \"\"\nend");
    ASSERT_TRUE(machine().Load(path.c_str(), nullptr));
    machine().RunScripts(0.0);
    EXPECT_TRUE(LogHas("scrMain:error: LoadCode: too many threads. (256) \"" + path + "\""));
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_TRUE(host_.program_ended);
}

// The loop has no end of its own, so only the budget makes RunScripts return. Ten instructions are
// three rounds of push, pop and jump plus one more push, which leaves the pc at 6 and one value on
// the stack.
TEST_F(ScriptMachineTest, TheInstructionBudgetYieldsAtTheNextInstruction) {
    ASSERT_TRUE(Start("loop", "top: push 1\npop\njump top"));
    machine().SetInstructionBudget(10);
    machine().RunScripts(0.0);
    EXPECT_EQ(machine().instruction_budget(), 0u);
    EXPECT_EQ(machine().top_thread()->pc, 6u);  // 10 = 3 rounds + push
    EXPECT_EQ(machine().stack().depth(), 1u);
}

// An index past the end but below the limit is logged and then made valid by growing to index + 1
// words, so 1000 gives 1001. At or above the limit nothing grows: GetVar answers 0, and SetVar
// stores nothing but still returns the pointer it was given.
TEST_F(ScriptMachineTest, VariablesGrowOnAccessUpToALimit) {
    machine().variables().words().resize(600);
    EXPECT_EQ(GetVar(1000), 0);
    EXPECT_EQ(machine().variables().size(), 1001u);
    EXPECT_TRUE(LogHas("scrMain:error: GetVar: index(1000)\r\n"));
    const int32_t five = 5;
    EXPECT_EQ(SetVar(1200, &five), &five);
    EXPECT_EQ(GetVar(1200), 5);
    EXPECT_TRUE(LogHas("scrMain:error: SetVar: index(1200)\r\n"));

    // Adding 1 to this index would wrap to 0 in 32 bits, so it has to be refused before a new size
    // is worked out. The message prints it as signed, hence -1.
    EXPECT_EQ(GetVar(0xFFFFFFFF), 0);
    EXPECT_EQ(SetVar(kMaxGameVariables, &five), &five);
    EXPECT_EQ(machine().variables().size(), 1201u);
    EXPECT_TRUE(LogHas("scrMain:error: GetVar: index(-1)\r\n"));
    EXPECT_TRUE(LogHas("SetVar: index(4194304) is beyond the limit"));

    // A script that names a huge index is refused the same way.
    ASSERT_TRUE(Start("huge", "push 1\npush g[0xFFFFFFF0]\nset\npop\nend"));
    machine().RunScripts(0.0);
    EXPECT_EQ(machine().variables().size(), 1201u);
}

// The false answer to the text keeps the thread alive, set leaves its value on the stack, and the
// retry flag is set by hand, so there is something of each kind to clear. The globals come back
// from the loaded image: word 1 goes from 7 to 2, and the fourth word, the thread's local,
// disappears.
TEST_F(ScriptMachineTest, ClearScriptRestoresGlobalsAndDropsThreadsAndStack) {
    ASSERT_TRUE(machine().LoadGlobal(Write("global", ".global 1, 2, 3").c_str()));
    ASSERT_TRUE(Start("x", ".local 9\npush 7\npush g[1]\nset\ntext \"t\"\nend"));
    machine().set_retry(true);
    host_.text_result = false;
    machine().RunScripts(0.0);
    EXPECT_EQ(GetVar(1), 7);
    EXPECT_EQ(machine().variables().size(), 4u);
    ClearScript();
    EXPECT_EQ(machine().variables().words(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(machine().threads().empty());
    EXPECT_EQ(machine().stack().depth(), 0u);
    EXPECT_FALSE(machine().retry());
    EXPECT_EQ(host_.events.back(), "text t");  // no thread end reported
}

// A null host selects the built-in one, which answers a command with false. The first frame
// therefore ends at cmd 3, and the text follows in the second. Ten global words make g[9] a valid
// index, so its write does not have to grow the variables.
TEST_F(ScriptMachineTest, TheBuiltInHostLogsWhatIsNotAvailable) {
    SetScriptHost(nullptr);
    ASSERT_TRUE(Start(
        "alone", ".global 0*10\npush 1\npush g[9]\nset\npop\ncmd 3, 0\npop\ntext \"hi\"\nend"));
    machine().RunScripts(0.0);
    EXPECT_TRUE(LogHas("scrMain:error: CallCommand: no(3) is not available.\r\n"));
    EXPECT_EQ(GetVar(9), 1);                    // the result register is left alone
    EXPECT_EQ(machine().threads().size(), 1u);  // the command yielded
    machine().RunScripts(0.0);
    EXPECT_TRUE(LogHas("ShowText: no message window, text not shown. \"hi\""));
    EXPECT_TRUE(machine().threads().empty());
}

}  // namespace
