// The bridge between the script and the battle: the typed parameters of special commands,
// and the queue of calls from the battle into script labels, on its own and with the
// adventure engine's StartScript and game modes.
#include "shell/script/script_bridge.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "adv_fixture.h"
#include "shell/adventure/adv_mode.h"
#include "shell/modes/game_mode.h"
#include "shell/script/game_variables.h"
#include "shell/script/scr_value.h"

namespace {

// Checks the two halves of the bridge. ScriptParams reads typed values out of an argument list,
// built here by Int, Float, Text, Ref and Call. ScriptCallQueue runs hooks: it applies a hook's
// before, asks the start service for the script, and applies the after when the start succeeds.
// The queue is tried with recording lambdas as services and then with the engine's StartScript,
// where a started script changes GameMode and the battle steps again once it has ended.
ScrValue Int(int32_t v) {
    ScrValue s;
    s.SetInt(kScrInt, v);
    return s;
}
ScrValue Float(float f) {
    ScrValue s;
    s.SetFloat(f);
    return s;
}
ScrValue Text(const char* text) {
    ScrValue s;
    s.Set(kScrString, kNonePayload, kClassInt);
    s.text = text;
    return s;
}
// The word is the index of a script variable: reading Ref(20) as an integer gives what SetVar
// stored at 20.
ScrValue Ref(uint32_t word) {
    ScrValue s;
    s.Set(kScrRef, word, kClassRef);
    return s;
}

// A call's argument list: argument 0 is the system-function number.
struct Call {
    // The pointers are taken once values_ has its final size, since growing the vector would move
    // its elements. They lead into this Call, which must outlive the ScriptParams that read them.
    explicit Call(std::vector<ScrValue> values) : values_(std::move(values)) {
        for (ScrValue& v : values_) pointers_.push_back(&v);
    }
    ScrArgs args() const { return pointers_; }

  private:
    std::vector<ScrValue> values_;
    std::vector<ScrValue*> pointers_;
};

class ScriptParamsTest : public AdvTest {};

TEST_F(ScriptParamsTest, IntegersByKindWithDefaultsAndReports) {
    SetVar(20, std::vector<int32_t>{55}.data());
    const Call call(
        {Int(900), Float(7.9f), Float(-7.9f), Text("12"), Text("abc"), Ref(20), Int(-3)});
    // The 1 is the last index that must be present. Index 7 lies past the list but above 1, so its
    // default comes back silently, while -1 is reported.
    const ScriptParams p("SP_BattleBegin", call.args(), 1);
    struct Case {
        int32_t index, fallback, expected;
    };
    // A string that does not parse still counts as present: abc gives 0, not the default 9.
    const Case cases[] = {
        {1, 0, 7},   {2, 0, -7},  // floats truncated toward zero, not reinterpreted
        {3, 0, 12},  {4, 9, 0},   // strings parsed
        {5, 0, 55},  {6, 0, -3},  // a reference gives the value of its word
        {7, 42, 42}, {-1, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(p.GetInt(c.index, c.fallback), c.expected);
    }
    EXPECT_EQ(vorn_test::ReadLog(),
              "Error: Script parameters are insufficient. (SP_BattleBegin index:-1)\r\n");
}

TEST_F(ScriptParamsTest, MissingParametersUpToTheRequiredCountAreReported) {
    const Call only_number({Int(900)});
    EXPECT_EQ(ScriptParams("SP_BattleBegin", only_number.args(), 1).GetInt(1, 0), 0);
    EXPECT_EQ(ScriptParams("SP_BattleBegin", only_number.args(), 1).GetInt(2, 5), 5);
    EXPECT_EQ(ScriptParams(nullptr, only_number.args(), 0).GetInt(0, 5), 900);
    EXPECT_EQ(ScriptParams(nullptr, only_number.args(), 3).GetInt(3, 5), 5);
    const Call two({Int(900), Int(1)});
    EXPECT_EQ(ScriptParams("SP_BattleBegin", two.args(), 1).GetInt(3, 0), 0);
    // Of the five reads, the first (index 1 of 1 required) and the fourth (index 3 of 3) are
    // reported. The null name of the fourth prints as nothing.
    EXPECT_EQ(vorn_test::ReadLog(),
              "Error: Script parameters are insufficient. (SP_BattleBegin index:1)\r\n"
              "Error: Script parameters are insufficient. ( index:3)\r\n");
}

TEST_F(ScriptParamsTest, ValuesKeepTheirKind) {
    const Call call({Int(0), Float(2.5f), Text("12"), Ref(3)});
    const ScriptParams p("SP_X", call.args(), 0);
    EXPECT_EQ(p.Get(1, ScriptValue(0)).kind(), kScriptValueFloat);
    EXPECT_EQ(p.Get(1, ScriptValue(0)).AsFloat(), 2.5f);
    const ScriptValue text = p.Get(2, ScriptValue(0));
    EXPECT_EQ(text.kind(), kScriptValueString);  // never a reference
    EXPECT_EQ(text.text(), "12");
    EXPECT_EQ(p.Get(3, ScriptValue(0)).kind(), kScriptValueInt);
    EXPECT_EQ(p.Get(9, ScriptValue("none")).text(), "none");
}

// Records what the queue asks of the adventure engine.
class ScriptCallQueueTest : public AdvTest {
  protected:
    void SetUp() override {
        AdvTest::SetUp();
        // The two services are the script start and the draw flag. Both lambdas hold this fixture,
        // so TearDown has to remove them before it goes.
        SetScriptBridgeServices({[this](const char* file, const char* label, int32_t start) {
                                     // Word 30 shows what `before` had set when the script started.
                                     starts.push_back(std::string(file) + ":" + label + ":" +
                                                      std::to_string(start) + ":" +
                                                      std::to_string(GetVar(30)));
                                     return std::string(file) != "missing";
                                 },
                                 [this](bool drawn) { draw_flags.push_back(drawn); }});
    }
    void TearDown() override {
        SetScriptBridgeServices({});
        AdvTest::TearDown();
    }
    // Word 30 marks which before ran last and word 31, one higher, which after did.
    static std::unique_ptr<ScriptCallHook> Hook(const char* label, const char* file,
                                                int32_t before_30 = 0) {
        auto hook = std::make_unique<ScriptCallHook>(label, file);
        hook->before.words[30] = before_30;
        hook->after.words[31] = before_30 + 1;
        return hook;
    }

    std::vector<std::string> starts;
    std::vector<bool> draw_flags;
};

TEST_F(ScriptCallQueueTest, HooksWhoseScriptCannotStartAreDroppedUntilOneStarts) {
    ScriptCallQueue queue;
    queue.Push(Hook("A", "missing", 1));
    queue.Push(Hook("B", "missing", 2));
    queue.Push(Hook("C", "battle", 3));
    queue.Push(Hook("D", "battle", 4));
    // A and B set word 30 to 1 and 2 and fail to start; C sets it to 3, starts, and sets word 31
    // to 4; D stays queued. Update returns 1 for a started script, 2 while a called one runs and 0
    // when nothing started.
    EXPECT_EQ(queue.Update(true), 1);
    EXPECT_EQ(starts, (std::vector<std::string>{"missing:A:1:1", "missing:B:1:2", "battle:C:1:3"}));
    EXPECT_EQ(GetVar(30), 3);  // every `before` applied, failed starts too
    EXPECT_EQ(GetVar(31), 4);  // only the `after` of the started hook
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.Update(false), 2);  // a called script runs: nothing is touched
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.Update(true), 1);
    EXPECT_EQ(queue.Update(true), 0);
    EXPECT_EQ(queue.RunNext(), 0);
    EXPECT_FALSE(queue.Push(nullptr));
}

TEST_F(ScriptCallQueueTest, AnEmptyFileIsTheQueuesDefaultWhenTheHookRuns) {
    ScriptCallQueue queue;
    queue.defaultScriptFile = "first";
    queue.Push(std::make_unique<ScriptCallHook>("BtlFadein", nullptr, 1));
    // The default changes between Push and RunNext, so a start with first would mean that the name
    // was fixed too early.
    queue.defaultScriptFile = "battle";
    EXPECT_EQ(queue.RunNext(), 1);
    EXPECT_EQ(starts, (std::vector<std::string>{"battle:BtlFadein:1:0"}));
}

TEST_F(ScriptCallQueueTest, DrawFlagsAndWordsAreAppliedInOrder) {
    ScriptCallQueue queue;
    auto hook = std::make_unique<ScriptCallHook>("BattleBoss", "battle", 5);
    hook->before.setDrawFlag = true;
    hook->before.drawFlag = true;
    // setDrawFlag decides whether the service is called and drawFlag what it gets. after.drawFlag
    // stays at its initial false, hence the record of true, then false.
    hook->after.setDrawFlag = true;
    hook->after.words = {{14, -1}, {12, 2}};
    auto plain = std::make_unique<ScriptCallHook>("ZakoLose", "missing");
    plain->after.setDrawFlag = true;  // never applied: the start fails
    queue.Push(std::move(plain));
    queue.Push(std::move(hook));
    EXPECT_EQ(queue.RunNext(), 1);
    EXPECT_EQ(draw_flags, (std::vector<bool>{true, false}));
    EXPECT_EQ(starts, (std::vector<std::string>{"missing:ZakoLose:1:0", "battle:BattleBoss:5:0"}));
    EXPECT_EQ(GetVar(14), -1);
    EXPECT_EQ(GetVar(12), 2);
}

// A hook that counts its deletions; with `fail` its destructor throws.
struct CountedHook : ScriptCallHook {
    CountedHook(int* deleted, bool fail)
        : ScriptCallHook("L", "missing"), deleted_(deleted), fail_(fail) {}
    // Destructors are noexcept unless told otherwise, and a throw would then end the program. The
    // override can loosen this only because the base destructor allows it too. The count goes up
    // before the throw, so a throwing deletion is counted.
    ~CountedHook() noexcept(false) override {
        ++*deleted_;
        if (fail_) throw std::runtime_error("hook");
    }
    int* deleted_;
    bool fail_;
};

TEST_F(ScriptCallQueueTest, HooksAreDeletedAfterTheirRunAndWithTheQueue) {
    int deleted = 0;
    {
        ScriptCallQueue queue;
        queue.Push(std::make_unique<CountedHook>(&deleted, true));
        queue.Push(std::make_unique<CountedHook>(&deleted, false));
        queue.Push(std::make_unique<CountedHook>(&deleted, false));
        // All three starts fail, so one call empties the queue; the exception from the first
        // deletion must not stop the other two.
        EXPECT_EQ(queue.RunNext(), 0);
        EXPECT_EQ(deleted, 3);
        queue.Push(std::make_unique<CountedHook>(&deleted, false));
        queue.Push(std::make_unique<CountedHook>(&deleted, true));
    }
    EXPECT_EQ(deleted, 5);
    const std::string report = "exception during deletion ! {\r\ndelete.\r\nhook\r\n}\r\n";
    EXPECT_EQ(vorn_test::ReadLog(), report + report);
}

TEST_F(ScriptCallQueueTest, WithoutTheAdventureEngineNoScriptStarts) {
    SetScriptBridgeServices({});
    ScriptCallQueue queue;
    queue.Push(Hook("BattleStart", "battle"));
    queue.Push(Hook("BattleStart", "battle"));
    EXPECT_EQ(queue.RunNext(), 0);
    // Hook would have put 1 in word 31, so 0 shows that no after was applied.
    EXPECT_EQ(GetVar(31), 0);
}

// The adventure engine's own StartScript and game modes, as the battle meets them.
class ScriptCallAdventureTest : public AdvTest {
  protected:
    // Passes the calls on to the engine's own functions. The leading :: is needed there, as the
    // bare name would call the override again without end.
    struct ModeHost : SceneTestHost {
        void EnterAdvMode(const char* file, const char* label) override {
            SceneTestHost::EnterAdvMode(file, label);
            ::EnterAdvMode(file, label);
        }
        bool EndScriptThread(const char* file, bool explicit_end) override {
            SceneTestHost::EndScriptThread(file, explicit_end);
            return ::EndScriptThread(file, explicit_end);
        }
    };
    void SetUp() override {
        AdvTest::SetUp();
        SetScriptHost(&modes_);
        ResetGameMode();
        SetScriptBridgeServices({StartScript, [](bool drawn) { Adv().battleDrawnBehind = drawn; }});
    }
    void TearDown() override {
        SetScriptBridgeServices({});
        ResetGameMode();
        AdvTest::TearDown();
    }
    ModeHost modes_;
};

TEST_F(ScriptCallAdventureTest, TheBattleStepsAgainWhenTheCalledLabelHasEnded) {
    // ZakoLose copies word 30 into word 31 as its first instruction.
    const std::vector<uint8_t> code =
        Assemble(".label \"ZakoLose\"\n push g[30]\n push g[31]\n set\n pop\n end\n");
    // Built from iterators, so zero bytes in the code do not cut the string short.
    vorn_test::WriteGameFile("script/battle.scr", std::string(code.begin(), code.end()));
    PushGameMode(kGameModeBattle);
    ScriptCallQueue queue;
    queue.defaultScriptFile = vorn_test::GamePath("script/battle.scr");
    // No none.scr is written here, so this hook is dropped and the next one runs within the same
    // Update.
    queue.Push(std::make_unique<ScriptCallHook>("ZakoLose",
                                                vorn_test::GamePath("script/none.scr").c_str()));
    auto hook = std::make_unique<ScriptCallHook>("ZakoLose", nullptr);
    hook->before.setDrawFlag = true;
    hook->before.drawFlag = true;
    hook->after.words[30] = 7;  // set before any instruction of the label has run
    queue.Push(std::move(hook));

    // Starting the script leaves battle mode, so the next Update gets false and returns 2, until
    // Frame has run the label to its end and the pushed battle mode is back.
    EXPECT_EQ(queue.Update(GameMode == kGameModeBattle), 1);
    EXPECT_EQ(GameMode, kGameModeAdventure);
    EXPECT_TRUE(Adv().battleDrawnBehind);
    EXPECT_EQ(queue.Update(GameMode == kGameModeBattle), 2);
    Frame();
    // The 7 comes from the hook's after and was copied from word 30 by the label, which proves
    // that the after was applied before the label ran.
    EXPECT_EQ(GetVar(31), 7);
    EXPECT_EQ(GameMode, kGameModeBattle);
    EXPECT_EQ(queue.Update(GameMode == kGameModeBattle), 0);
}

}  // namespace
