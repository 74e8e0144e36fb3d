// The script state snapshot: what a save stores of the machine, what a load reads back (the
// variables, the top thread restarted from its file at offset 0, the retry flag), and the
// refusal of snapshots whose fields do not fit their bytes. Fixtures come from the save
// writer in tools/savefile.
#include "shell/script/script_snapshot.h"

#include <gtest/gtest.h>

#include "foundation/resource_paths.h"
#include "platform/text/text.h"
#include "script_fixture.h"
#include "tools/savefile/save_writer.h"

namespace {

class SnapshotTest : public ScriptTest {
  protected:
    // A "global" script with six global words 10..15.
    void LoadGlobals(const char* values = ".global 10, 11, 12, 13, 14, 15") {
        ASSERT_TRUE(machine().LoadGlobal(Write("global", values).c_str()));
    }
    static std::vector<int32_t> Words() { return machine().variables().words(); }
    std::vector<std::string> Enters() const {
        std::vector<std::string> out;
        for (const std::string& e : host_.events)
            if (e.rfind("enter ", 0) == 0) out.push_back(e);
        return out;
    }
    static savefile::Snapshot Basic(const char* file = "script\\chapter.scr") {
        savefile::Snapshot s;
        s.words = {20, 21, 22, 23, 24, 25};
        s.globals = 6;
        s.threads = {{file, 17}};
        return s;
    }
};

TEST_F(SnapshotTest, AWrittenSnapshotHoldsTheWholeMachine) {
    LoadGlobals();
    Write("inner", ".local 7, 8\n.label \"top\"\n    cmd 2, 0\n    end\n");
    host_.on_command = [](uint32_t, ScrArgs) { return false; };  // the page waits
    ASSERT_TRUE(Start("outer", ".local 5\n    callfile \"inner\", \"top\"\n    end\n"));
    machine().RunScripts(0);  // the call-file starts "inner" on top
    ASSERT_EQ(machine().threads().size(), 2u);
    ScrValueStack& stack = machine().stack();
    stack.PushSlot().SetInt(kScrInt, 5);
    ScrValue& text = stack.PushSlot();
    text.Set(kScrString, kNonePayload, kClassInt);
    text.text = "ab";
    machine().set_retry(true);

    std::vector<uint8_t> out;
    ASSERT_TRUE(WriteScrm(out));
    ScrmView view;
    std::string why;
    ASSERT_TRUE(ParseScrm(out, &view, &why)) << why;
    EXPECT_EQ(view.total_size, out.size());  // written into an empty vector
    EXPECT_EQ(view.word_count, 9u);          // six globals, one local of outer, two of inner
    EXPECT_EQ(view.global_count, 6u);
    EXPECT_EQ(view.stack_depth, machine().stack().depth());
    EXPECT_EQ(view.thread_count, 2u);
    EXPECT_EQ(view.top_file, machine().GetCurrentScriptName());
    EXPECT_EQ(view.retry, 1);
    std::vector<int32_t> words;
    ASSERT_TRUE(ReadScrmWords(out, &words));
    EXPECT_EQ(words, (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 5, 7, 8}));

    // A value with an empty text takes 7 bytes, one with two characters 9.
    std::vector<uint8_t> shorter;
    stack.Pop();
    stack.Top().text.clear();
    ASSERT_TRUE(WriteScrm(shorter));
    EXPECT_EQ(out.size() - shorter.size(), 9u);
    stack.Pop();
    std::vector<uint8_t> shortest;
    ASSERT_TRUE(WriteScrm(shortest));
    EXPECT_EQ(shorter.size() - shortest.size(), 7u);
}

TEST_F(SnapshotTest, ALoadRestartsOnlyTheTopThreadAtItsStart) {
    LoadGlobals();
    Write("chapter", ".local 0, 0\n.label \"top\"\n    cmd 2, 0\n    end\n");
    Write("other", ".label \"top\"\n    end\n");
    savefile::Snapshot s = Basic();
    s.words = {20, 21, 22, 23, 24, 25, 1, 2, 3, 4};  // two locals of each thread
    s.threads = {{"script\\other.scr", 3}, {"script\\other.scr", 3}, {"script\\chapter.scr", 17}};
    s.retry = 1;
    ASSERT_TRUE(SetData(savefile::WriteSnapshot(s)));
    ASSERT_EQ(machine().threads().size(), 1u);
    EXPECT_EQ(RecordingHost::Base(machine().GetCurrentScriptName()), "chapter");
    EXPECT_EQ(machine().top_thread()->pc, 0u);
    EXPECT_EQ(Enters(), std::vector<std::string>{"enter chapter -"});
    // The first saved local words, the bottom thread's, go over the restarted thread's.
    EXPECT_EQ(Words(), (std::vector<int32_t>{20, 21, 22, 23, 24, 25, 1, 2}));
    EXPECT_TRUE(machine().retry());
    EXPECT_TRUE(LogHas("SetData: the number of local-data is different. (2 != 4)"));
}

TEST_F(SnapshotTest, GlobalAndLocalCountsThatDifferKeepWhatBothSidesHave) {
    LoadGlobals();
    Write("plain", ".label \"top\"\n    end\n");
    savefile::Snapshot s = Basic("script\\plain.scr");
    s.words = {20, 21, 22, 9, 9};  // three globals, two locals the file does not have
    s.globals = 3;
    ASSERT_TRUE(SetData(savefile::WriteSnapshot(s)));
    EXPECT_EQ(Words(), (std::vector<int32_t>{20, 21, 22, 13, 14, 15}));
    EXPECT_TRUE(
        LogHas("scrMain:warning: SetData: the number of global-data is different. (6 != 3)"));
    EXPECT_FALSE(LogHas("local-data"));  // a file without locals restores none
}

// The stored name only names a script of the script folder: never a path of the save's.
TEST_F(SnapshotTest, TheScriptIsFoundByItsBaseNameInTheScriptFolder) {
    LoadGlobals();
    Write("chapter", ".label \"top\"\n    end\n");
    struct Case {
        const char* stored;
        bool loads;
    } cases[] = {
        {"script\\chapter.scr", true},
        {"/somewhere/else/chapter.scr", true},
        {"C:\\games\\old\\CHAPTER.SCR", true},
        {"..\\..\\chapter", true},
        {"save/x\\chapter.txt", true},
        {"script\\..", false},
        {"script\\", false},
        {"c:chapter", false},
        {"script\\missing.scr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ResetLogState();
        EXPECT_EQ(SetData(savefile::WriteSnapshot(Basic(c.stored))), c.loads);
        if (c.loads) {
            EXPECT_EQ(platform::CompareNoCase(machine().GetCurrentScriptName(),
                                              GetFileName(PathKind::Script, "chapter")),
                      0);
        } else {
            EXPECT_TRUE(machine().threads().empty());
            EXPECT_TRUE(LogHas("SetData: the script cannot be started."));
        }
    }
}

TEST_F(SnapshotTest, SnapshotsWhoseFieldsDoNotFitAreRefusedAndLeaveTheMachineCleared) {
    LoadGlobals();
    Write("chapter", ".label \"top\"\n    end\n");
    const savefile::Bytes good = savefile::WriteSnapshot(Basic());
    // Offsets in the good snapshot: N at 8, the words from 12, G at 36, V at 40, T at 44,
    // the thread's name at 48 (19 bytes with its NUL), its pc at 67, the retry at 71.
    ASSERT_EQ(good.size(), 72u);
    struct Case {
        const char* name;
        std::function<void(savefile::Bytes&)> damage;
        const char* message;
    } cases[] = {
        {"size 20", [](auto& b) { savefile::PutU32(b, 0, 20); }, "SetData: invalid arg. size(20)"},
        {"size 24, too small for the fields", [](auto& b) { savefile::PutU32(b, 0, 24); },
         "SetData: invalid arg. size(24)"},
        {"size past the data", [](auto& b) { savefile::PutU32(b, 0, 73); },
         "SetData: invalid arg. size(73)"},
        {"magic", [](auto& b) { b[7] = 'X'; }, "SetData: invalid header. (58524353)"},
        {"word count past the end", [](auto& b) { savefile::PutU32(b, 8, 0x40000000); },
         "SetData: invalid data. (word count 1073741824 runs past the snapshot)"},
        {"more globals than words", [](auto& b) { savefile::PutU32(b, 36, 7); },
         "SetData: invalid data. (global count 7 exceeds word count 6)"},
        {"stack depth past the end", [](auto& b) { savefile::PutU32(b, 40, 5); },
         "SetData: invalid data. (stack depth 5 runs past the snapshot)"},
        {"thread count past the end", [](auto& b) { savefile::PutU32(b, 44, 5); },
         "SetData: invalid data. (thread count 5 runs past the snapshot)"},
        {"a thread name without its NUL",
         [](auto& b) {
             b[66] = 'x';
             b[67] = 'y';
             b[68] = 'z';
             b[69] = 'w';
             b[70] = 'v';
             b[71] = 'u';
         },
         "SetData: invalid data. (thread 0 runs past the snapshot)"},
        {"bytes after the last field",
         [](auto& b) {
             b.push_back(0);
             savefile::PutU32(b, 0, 73);
         },
         "SetData: invalid data. (1 bytes after the last field)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLogState();
        savefile::Bytes bytes = good;
        c.damage(bytes);
        ASSERT_TRUE(Start("running", ".label \"top\"\n    end\n"));
        EXPECT_FALSE(SetData(bytes));
        EXPECT_TRUE(machine().threads().empty());
        EXPECT_TRUE(LogHas(std::string("scrMain:error: ") + c.message)) << Log();
        std::vector<int32_t> words;
        ScrmView view;
        EXPECT_FALSE(ParseScrm(bytes, &view, nullptr));
        EXPECT_FALSE(ReadScrmWords(bytes, &words));
        EXPECT_TRUE(words.empty());
    }
}

TEST_F(SnapshotTest, AStackValueRecordWithoutItsNulIsRefused) {
    savefile::Snapshot s = Basic();
    s.stack = {{7, 10, 0xFFFFFFFF, "abc"}};
    savefile::Bytes bytes = savefile::WriteSnapshot(s);
    // Cut the snapshot inside the text and make the size agree: the NUL is gone.
    bytes.resize(44 + 6 + 2);
    savefile::PutU32(bytes, 0, static_cast<uint32_t>(bytes.size()));
    ScrmView view;
    std::string why;
    EXPECT_FALSE(ParseScrm(bytes, &view, &why));
    EXPECT_EQ(why, "stack value 0 runs past the snapshot");
}

TEST_F(SnapshotTest, ASnapshotWithoutWordsGivesNoWords) {
    savefile::Snapshot s;
    std::vector<int32_t> words{1};
    const savefile::Bytes bytes = savefile::WriteSnapshot(s);
    EXPECT_EQ(bytes.size(), kScrmMinSize);
    EXPECT_FALSE(ReadScrmWords(bytes, &words));
    EXPECT_TRUE(words.empty());
    ScrmView view;
    EXPECT_TRUE(ParseScrm(bytes, &view, nullptr));
}

}  // namespace
