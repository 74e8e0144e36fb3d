// The controller machine over programs assembled from the text form: the pre-scan's jump
// tables, the opcodes of values, maths, branches, loops and calls (tables of small programs
// with the variable they leave), waits and timers stepped by hand, the rendezvous, the
// run-away guards and damaged script files. A stand-in host plays the unit and the battle
// (controller_fixture.h).
//
// Index of this file:
// [SECTION] Pre-scan
// [SECTION] Opcodes
// [SECTION] Passes, calls and guards
// [SECTION] Waits and timers
// [SECTION] The sample's programs
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "tests/battle_units/controller_fixture.h"

namespace {

using namespace controller_test;

// [SECTION] Pre-scan

TEST_F(ControllerTest, PreScanBuildsTablesOfNestedBlocks) {
    // The number after each semicolon is the command's index in the function, and the tables
    // checked below are keyed by these indexes. Inserting or removing a command shifts the
    // expected numbers. Commands 16 to 20 are the irregular ones: an empty label, closers without
    // an opener and an IF without its end.
    Load(R"(function "1"
        WHILE 1            ; 0
          DO               ; 1
            IF 1           ; 2
              BREAK        ; 3  the while's break, from inside the do
            ELSE           ; 4
              DOBREAK      ; 5
            ENDIF          ; 6
            DOCONTINUE     ; 7
          DOWHILE 0        ; 8
          LOOP             ; 9
            LOOPCONTINUE   ; 10
            LOOPBREAK      ; 11
          LOOPEND          ; 12
          CONTINUE         ; 13
        WEND               ; 14
        LABEL "top"        ; 15
        LABEL ""           ; 16
        ELSE               ; 17 no open if
        ENDIF              ; 18
        LOOPEND            ; 19 no open loop
        IF 0               ; 20 never closed
    end)");
    std::ostringstream errors;
    ControllerFrame* frame = manager->Create(ControllerKey::FromNumber(1), errors);
    ASSERT_NE(frame, nullptr) << errors.str();
    const ControllerProgram& p = *frame->program;
    // A label maps to the index after its own command, so "top" at 15 gives 16. The empty name at
    // 16 gets no entry.
    EXPECT_EQ(p.labels, (std::map<std::string, int32_t>{{"top", 16}}));
    // Two entries come from one block: the IF at 2 and its ELSE at 4. The stray ELSE and ENDIF at
    // 17 and 18 and the unclosed IF at 20 add nothing.
    ASSERT_EQ(p.ifBlocks.size(), 2u);
    EXPECT_EQ(p.ifBlocks.at(2).elseIndex, 4);
    EXPECT_EQ(p.ifBlocks.at(4).end, 6);
    // The WHILE and its WEND each have an entry, so a jump can be looked up from both ends: 0
    // leads to 14 and 14 leads back to 0.
    EXPECT_EQ(p.whileBlocks.at(0).end, 14);
    EXPECT_EQ(p.whileBlocks.at(14).opener, 0);
    EXPECT_EQ(p.doBlocks.at(1).end, 8);
    EXPECT_EQ(p.loopBlocks.at(12).opener, 9);
    // Opener 9 and closer 12 make the two entries; the LOOPEND at 19 has no opener and is left
    // out.
    EXPECT_EQ(p.loopBlocks.size(), 2u);
    // A break goes to the index after the closer of its own kind of block. BREAK at 3 sits inside
    // the do, yet leaves the while: WEND is 14, so the target is 15. DOBREAK at 5 goes to 8 + 1 =
    // 9, LOOPBREAK at 11 to 12 + 1 = 13.
    EXPECT_EQ(p.breakTargets, (std::map<int32_t, int32_t>{{3, 15}, {5, 9}, {11, 13}}));
    // Continue targets differ by block. DOCONTINUE goes to the DOWHILE at 8, which tests the
    // condition; LOOPCONTINUE goes to the first command of the body, 9 + 1 = 10; CONTINUE goes to
    // the WHILE at 0, which tests again.
    EXPECT_EQ(p.continueTargets, (std::map<int32_t, int32_t>{{7, 8}, {10, 10}, {13, 0}}));
    // The frame came straight from the manager and not through Make, so the test deletes it
    // itself.
    delete frame;
}

TEST_F(ControllerTest, FunctionsAreScannedOnceAndFoundByNumberOrName) {
    Load("function \"7\"\n NOP\nend\n");
    std::ostringstream errors;
    ControllerFrame* a = manager->Create(ControllerKey::FromNumber(7), errors);
    ControllerFrame* b = manager->CreateByName("7");
    ASSERT_TRUE(a && b);
    // Both lookups must lead to the same scanned program, compared by address: number 7 and name
    // "7" are one function, hence one cache entry.
    EXPECT_EQ(a->program, b->program);
    EXPECT_EQ(manager->cachedPrograms(), 1u);
    // A failed lookup returns null and writes its reason to the caller's stream. The stream was
    // still empty after the successful Create, so the next check can compare the whole text.
    EXPECT_EQ(manager->Create(ControllerKey::FromNumber(8), errors), nullptr);
    EXPECT_EQ(errors.str(), "CONTROLLERMANAGER::Create error. Function not found. (no:8) \n");
    delete a;
    delete b;
}

TEST_F(ControllerTest, DamagedOrMissingScriptsCreateNoController) {
    manager = std::make_unique<CONTROLLERMANAGER>(nullptr);
    EXPECT_EQ(Make(1), nullptr);
    // The length is given because the text holds zero bytes: 4 characters, 4 zeros and the 7 of
    // "garbage" make 15. Built from the literal alone, the string would stop after the first four
    // characters.
    vorn_test::WriteGameFile("data\\BtEnemy.dat", std::string("QCC \0\0\0\0garbage", 15));
    // A new manager is made after the file is written, so that the damaged content is what it has
    // to deal with.
    manager = std::make_unique<CONTROLLERMANAGER>(nullptr);
    EXPECT_EQ(Make(1), nullptr);
    EXPECT_NE(vorn_test::ReadLog().find("Function not found. (no:1) "), std::string::npos);
}

// [SECTION] Opcodes

struct OpcodeCase {
    const char* name;
    // The variable starts at 0, which several bodies rely on: DEC alone leaves -1, and a jump over
    // SET leaves 0.
    const char* body;  // commands after DECLARE "r"
    // In the rows below 1 is an integer, 2 a float and 3 a text.
    int32_t kind;      // of r afterwards
    const char* text;  // r's text form
};

TEST_F(ControllerTest, OpcodesLeaveTheirResults) {
    // Some rows traced. In the while row r counts 1, 2 (continue), 3, 4 (break). The do row adds 3
    // until 12 < 10 fails. COUNTUP raises 4 to 5, which is the limit, so it does not jump back.
    // GOTOINDEX counts from 0, so index 2 with two labels is past the end. SUB has 3 as its last
    // operand, the wanted kind, which turns 5 - 2 into the text "3". FMOD of infinity gives NaN,
    // which becomes integer 0.
    const OpcodeCase cases[] = {
        {"add int and text concatenates", "ADD \"r\", 5, \"ab\"", 3, "5ab"},
        {"add int and float adds floats", "ADD \"r\", 1, 2.5", 2, "3.5"},
        {"add wraps", "ADD \"r\", 0x7FFFFFFF, 1", 1, "-2147483648"},
        {"division truncates toward zero", "DIV \"r\", 7, -2", 1, "-3"},
        {"remainder takes the dividend's sign", "MOD \"r\", 7, -2", 1, "1"},
        {"INT_MIN / -1", "DIV \"r\", 0x80000000, -1", 1, "-2147483648"},
        {"division by zero", "DIV \"r\", 7, 0", 1, "0"},
        {"remainder by zero", "MOD \"r\", 7, 0", 1, "0"},
        {"float division by zero", "DIV \"r\", 1.0, 0", 2, "1.#INF"},
        {"result stored as text", "SUB \"r\", 5, 2, 3", 3, "3"},
        {"random below 0", "RANDOM \"r\", 0", 1, "0"},
        {"random between equal bounds", "RANDOMRANGE \"r\", 4, 4", 1, "4"},
        {"random between the whole range", "RANDOMRANGE \"r\", 0x80000000, 0x80000000", 1,
         "-2147483648"},
        {"truncation", "TRUNC \"r\", -2.5, 0", 1, "-2"},
        {"floor", "TRUNC \"r\", -2.5, 1", 1, "-3"},
        {"round half away", "ROUND \"r\", 2.5, 0", 1, "3"},
        {"round half up", "ROUND \"r\", -2.5, 1", 1, "-2"},
        {"round half even", "ROUND \"r\", 2.5, 2", 1, "2"},
        {"rounding a text converts it", "ROUND \"r\", \"x\", 0, 3", 3, "x"},
        {"increment of a text gives a float", "SET \"r\", \"1.5\"\n INC \"r\"", 2, "2.5"},
        {"decrement of an int", "DEC \"r\"", 1, "-1"},
        {"convert with kind 0 does nothing", "SET \"r\", 4\n CONVERT \"r\", 2.5, 0", 1, "4"},
        {"select on equal", "SELECTEQ \"r\", 3, 3, \"y\", \"n\"", 3, "y"},
        {"select compares texts", "SELECTLT \"r\", \"abc\", \"abd\", 1, 2", 1, "1"},
        {"select on falsehood", "SELECTIFNOT \"r\", \"\", 7, 8", 1, "7"},
        {"abs as int", "ABS \"r\", -3, 1", 1, "3"},
        {"abs of INT_MIN", "ABS \"r\", 0x80000000, 1", 1, "2147483647"},
        {"abs of an int without kind is a float", "ABS \"r\", -3", 2, "3"},
        {"maths of text does nothing", "SET \"r\", 9\n SIN \"r\", \"abc\"", 1, "9"},
        {"atan2 is x over y", "ATAN2 \"r\", 1.0, 0.0", 2, "1.5708"},
        {"copysign as int", "COPYSIGN \"r\", 3, -1", 1, "-3"},
        {"int fmod by zero", "FMOD \"r\", 7, 0", 1, "0"},
        {"infinity to int", "FMOD \"r\", inf, 1.0, 1", 1, "0"},
        {"difficulty", "GETLEVEL \"r\"", 1, "1"},
        {"declare converts", "DECLARE \"r\", 12, 3", 3, "12"},
        {"swap", "DECLARE \"s\", 2.5\n SWAP \"r\", \"s\"", 2, "2.5"},
        {"variable binding", "SET \"r\", 4\n ADD \"r\", @r, @r", 1, "8"},
        {"newest declaration wins",
         "DECLARE \"r\", 1\n SET \"r\", 2\n DECLARE \"q\", @r\n "
         "SET \"r\", @q",
         1, "2"},
        {"if and else", "IFGT 1, 2\n SET \"r\", 1\n ELSE\n SET \"r\", 2\n ENDIF", 1, "2"},
        {"if without else",
         "IFLEVELEQ 1\n SET \"r\", 5\n ENDIF\n IFLEVELNE 1\n SET \"r\", 6\n "
         "ENDIF",
         1, "5"},
        {"if without end falls through", "IF 0\n SET \"r\", 3", 1, "3"},
        {"while with break and continue",
         "WHILELT @r, 10\n INC \"r\"\n IFEQ @r, 2\n CONTINUE\n ENDIF\n IFEQ @r, 4\n BREAK\n "
         "ENDIF\n WEND",
         1, "4"},
        {"do while", "DO\n ADD \"r\", @r, 3\n DOWHILELT @r, 10", 1, "12"},
        {"loop with break", "LOOP\n INC \"r\"\n IFGE @r, 3\n LOOPBREAK\n ENDIF\n LOOPEND", 1, "3"},
        {"count up to the limit does not jump",
         "SET \"r\", 4\n LABEL \"a\"\n COUNTUP \"r\", 5, \"a\"", 1, "5"},
        {"count down", "SET \"r\", 3\n LABEL \"a\"\n COUNTDOWN \"r\", \"a\"", 1, "0"},
        {"jump to label", "GOTO \"b\"\n SET \"r\", 1\n LABEL \"b\"", 1, "0"},
        {"indexed jump past the labels does nothing",
         "GOTOINDEX 2, \"a\", \"b\"\n SET \"r\", 1\n LABEL \"a\"\n LABEL \"b\"", 1, "1"},
        {"missing label falls through", "GOTOEQ 1, 1, \"nowhere\"\n SET \"r\", 1", 1, "1"},
        {"timer never started counts from 0", "IFTIMERWITHIN 3, 0\n SET \"r\", 1\n ENDIF", 1, "1"},
        {"timer number outside enters", "IFTIMERPAST -50, 100\n SET \"r\", 1\n ENDIF", 1, "1"},
    };
    for (const OpcodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ONCEPERPASS 0 lets the rows with loops and backward jumps finish within the single step
        // taken below; by default a loop gives up the step after one round.
        Load(std::string("function \"1\"\n ONCEPERPASS 0\n DECLARE \"r\"\n ") + c.body + "\nend\n");
        CONTROLLER* controller = Make(1);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(Step(controller), kControllerEnded);
        const ScriptValue* r = Var(controller, "r");
        ASSERT_NE(r, nullptr);
        // A value of the reference kind counts as text here, so a row can say 3 for both.
        EXPECT_EQ(r->kind() == kScriptValueReference ? 3 : r->kind(), c.kind);
        EXPECT_EQ(r->ToText(), c.text);
        // Clears the fixture's list before the next row loads its program; controller and r point
        // into this row's run and are not used after this.
        owned.clear();
    }
}

TEST_F(ControllerTest, PolarConversionsAndUnitValues) {
    // Angles are measured from the z axis towards x: angle pi/2 with length 2 gives x = 2 * sin =
    // 2 and z = 2 * cos = 0. The variables are declared as integers but take the float results
    // unchanged, as 1.5707964 in "a" shows.
    Load(R"(function "1"
        DECLAREINTS "x", "z", "a", "d", "e", "f", "g", "h", "i"
        POLARTOXZ "x", "z", 1.5707964, 2.0
        XZTOPOLAR "a", "d", 1.0, 0.0
        XZTOPOLAR "e", "f", 0.0, 0.0
        GETDROP "g", "h", "i"
    end)");
    CONTROLLER* c = Make(1);
    ASSERT_EQ(Step(c), kControllerEnded);
    EXPECT_FLOAT_EQ(Var(c, "x")->AsFloat(), 2.0f);
    // The angle in the script is a rounded pi/2, so its cosine leaves a tiny remainder; z is
    // compared with a tolerance instead of with exact 0.
    EXPECT_NEAR(Var(c, "z")->AsFloat(), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(Var(c, "a")->AsFloat(), 1.5707964f);
    EXPECT_FLOAT_EQ(Var(c, "d")->AsFloat(), 1.0f);
    // The point 0, 0 has no direction: its angle comes out as NaN while its distance is a plain 0.
    // NaN is unequal to itself, so an equality check could not test it.
    EXPECT_TRUE(std::isnan(Var(c, "e")->AsFloat()));
    EXPECT_EQ(Var(c, "f")->AsFloat(), 0.0f);
    EXPECT_EQ(Var(c, "g")->AsFloat(), 0.0f);
    EXPECT_FLOAT_EQ(Var(c, "h")->AsFloat(), 6.2831855f);
    EXPECT_FLOAT_EQ(Var(c, "i")->AsFloat(), 0.1f);
}

// [SECTION] Passes, calls and guards

TEST_F(ControllerTest, ALoopWithoutWaitRunsOnceAPass) {
    // Nothing in this loop waits and ONCEPERPASS is left at its default, so reaching LOOPEND gives
    // the rest of the program to the next step.
    Load("function \"1\"\n DECLARE \"n\", 0, 0, 1\n LOOP\n INC \"n\"\n LOOPEND\nend\n");
    CONTROLLER* c = Make(1);
    for (int step = 1; step <= 3; ++step) {
        EXPECT_EQ(Step(c), kControllerContinue);
        // One round a step: n equals the number of steps taken so far.
        EXPECT_EQ(Var(c, "n")->AsInt(), step);
    }
}

TEST_F(ControllerTest, ALoopWithOncePerPassClearedStopsAtTheBudget) {
    // With ONCEPERPASS 0 the loop goes round within the step, so the command budget is what ends
    // it.
    Load("function \"1\"\n ONCEPERPASS 0\n DECLARE \"n\"\n LOOP\n INC \"n\"\n LOOPEND\nend\n");
    CONTROLLER* c = Make(1);
    EXPECT_EQ(Step(c), kControllerContinue);
    // The budget ends the step and not the controller, which goes on. The second step runs into
    // the budget again, giving the log a chance to repeat its line.
    EXPECT_EQ(Step(c), kControllerContinue);
    // A round takes at least INC and LOOPEND, so n stays well below the number of commands run.
    // Two budgets of commands still bring it past half of one.
    EXPECT_GT(Var(c, "n")->AsInt(), kControllerCommandBudget / 2);
    const std::string log = vorn_test::ReadLog();
    const std::string line = "runs too many commands in one step";
    ASSERT_NE(log.find(line), std::string::npos);
    // First and last occurrence at the same place means that the line was logged once, although
    // two steps hit the budget.
    EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST_F(ControllerTest, CallsReturnInTheNextStepWithTheirArguments) {
    Load(R"(function "1"
        DECLARE "r", 0
        CALL "sub", 5, "x"
        SET "r", 1
    end
    function "sub"
        DECLARE "seen", @arg1
    end)");
    CONTROLLER* c = Make(1);
    // The called function already runs within the step of the CALL; what waits for the next step
    // is the caller's remaining part.
    EXPECT_EQ(Step(c), kControllerContinue);
    ASSERT_EQ(c->frames().size(), 2u);
    // The call's values arrive in the new frame as arg1, arg2 and so on, counted from 1, and keep
    // their kinds: the number 5 and the text "x".
    EXPECT_EQ(c->runningFrame()->cursor.FindVariable("seen")->value.AsInt(), 5);
    EXPECT_EQ(c->runningFrame()->cursor.FindVariable("arg2")->value.ToText(), "x");
    // SET "r" comes after the CALL and has not run yet, which shows that the caller is held while
    // the called function has a frame.
    EXPECT_EQ(Var(c, "r")->AsInt(), 0);
    EXPECT_EQ(Step(c), kControllerEnded);
    // The called frame has been removed; the bottom frame stays after the end, so its variables
    // can still be read.
    EXPECT_EQ(c->frames().size(), 1u);
    EXPECT_EQ(Var(c, "r")->AsInt(), 1);
}

TEST_F(ControllerTest, ControllerArgumentsAndMissingCalls) {
    Load("function \"1\"\n CALL \"absent\"\n DECLARE \"r\", @arg1\n DECLARE \"u\", @nobody\nend\n");
    const std::vector<ScriptValue> arguments = {ScriptValue(42)};
    // Arguments given to the controller itself reach its first function under the same names as
    // those of a CALL: 42 becomes arg1.
    CONTROLLER* c = Make(1, nullptr, &arguments);
    // A CALL that finds no function adds no frame, so the program runs on and ends in the same
    // step.
    EXPECT_EQ(Step(c), kControllerEnded);
    EXPECT_EQ(Var(c, "r")->AsInt(), 42);
    // A reference to an undeclared variable yields its own text, sign included, and is reported in
    // the log; the command still runs.
    EXPECT_EQ(Var(c, "u")->ToText(), "@nobody");
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("Function not found. (name:absent) "), std::string::npos);
    EXPECT_NE(log.find("QCC::Error. undeclared variable @nobody"), std::string::npos);
}

TEST_F(ControllerTest, SelfCallsStopAtTheDepthLimit) {
    Load("function \"1\"\n ONCEPERPASS 0\n CALL \"1\"\nend\n");
    CONTROLLER* c = Make(1);
    EXPECT_EQ(Step(c), kControllerContinue);
    // The frames pile up within one step until the limit. The call that would exceed it is refused
    // and logged, and the program of the top frame runs to its end.
    EXPECT_EQ(c->frames().size(), static_cast<size_t>(kControllerMaxFrames));
    EXPECT_NE(vorn_test::ReadLog().find("calls functions too deep"), std::string::npos);
    // Every frame has ended: they all return in the next step, and the controller ends.
    EXPECT_EQ(Step(c), kControllerEnded);
    // The bottom frame is kept when the controller ends; the frames above it are gone.
    EXPECT_EQ(c->frames().size(), 1u);
}

// A command keeps the variables it found until a declaration or a trim could change the
// answer: each case runs a command again after such a change.
TEST_F(ControllerTest, BindingsFollowDeclarationsAndTrims) {
    struct Case {
        const char* name;
        const char* body;
        int32_t r;
    };
    // First row: r = 0 + 1 = 1, then the jump back declares a second x of 10 and r = 1 + 10 = 11;
    // a kept binding to the old x would give 2. Second row: the old r becomes 1, the new one goes
    // from 100 to 101. Third row: t is 10, 20 and 30 in turn, together 60.
    const Case cases[] = {
        {"a newer declaration hides the variable a reference found before",
         R"(DECLARE "x", 1
            GOTO "use"
            LABEL "shadow"
            DECLARE "x", 10
            LABEL "use"
            ADD "r", @r, @x
            INC "n"
            GOTOLT @n, 2, "shadow")",
         11},
        {"a newer declaration hides the variable a written name found before",
         R"(GOTO "use"
            LABEL "shadow"
            DECLARE "r", 100
            LABEL "use"
            INC "r"
            INC "n"
            GOTOLT @n, 2, "shadow")",
         101},
        {"a declaration in a loop is dropped and made again every round",
         R"(WHILELT @n, 3
                INC "n"
                DECLARE "t", @n
                MUL "t", @t, 10
                ADD "r", @r, @t
            WEND)",
         60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CONTROLLER* controller = RunBodyToItsEnd(c.body);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(Var(controller, "r")->AsInt(), c.r);
        // The log stays empty: a lookup made again after a change still finds its variable and
        // reports nothing as undeclared.
        EXPECT_EQ(vorn_test::ReadLog(), "");
        owned.clear();
    }
}

// Names decided at run time, references that find nothing and commands with many
// references read exactly what a search by name at the command's start would find.
TEST_F(ControllerTest, ReferencesReadWhatTheNameFindsAsTheCommandStarts) {
    struct Case {
        const char* name;
        const char* body;
        const char* r;   // r's text afterwards
        size_t reports;  // lines "undeclared variable @nobody"
    };
    // In the GETDROP row the command writes its first result into a, yet its second name is still
    // "r", the value of @a at the start, so r gets 6.28319. In the DECLAREINTS row @x is read as
    // "r" before the new x hides the old one, so a new r of 0 is declared and ends as 1 rather
    // than 8. Index 8 of the GOTOINDEX row is the ninth reference, @b, which names the label
    // "yes".
    const Case cases[] = {
        {"a declaration named through a reference hides the name",
         R"(DECLARE "nm", "x"
            DECLARE "x", 1
            DECLARE @nm, 5
            SET "r", @x)",
         "5", 0},
        {"a name written through a reference is found by its value",
         R"(DECLARE "nm", "r"
            SET @nm, 8)",
         "8", 0},
        {"a reference that finds nothing reads its text and is reported at every run",
         R"(WHILELT @n, 2
                INC "n"
                ADD "r", @r, @nobody
            WEND)",
         "0@nobody@nobody", 2},
        {"a reference keeps the value it had when its variable is written first",
         R"(DECLARE "a", "r"
            GETDROP "a", @a, "b")",
         "6.28319", 0},
        {"a list of declarations reads its names before it declares the first",
         R"(SET "r", 7
            DECLARE "x", "r"
            DECLAREINTS "x", @x
            ADD "r", @r, 1)",
         "1", 0},
        {"nine references each read their own variable",
         R"(DECLARE "a", "no"
            DECLARE "b", "yes"
            GOTOINDEX 8, @a, @a, @a, @a, @a, @a, @a, @a, @b, @a
            SET "r", 1
            LABEL "yes"
            ADD "r", @r, 2)",
         "2", 0},
        {"the tenth reference of a command that finds nothing is reported",
         R"(DECLARE "a", "yes"
            GOTOINDEX 9, @a, @a, @a, @a, @a, @a, @a, @a, @a, @nobody
            SET "r", 3
            LABEL "yes")",
         "3", 1},
    };
    size_t logged = 0;  // the log of the cases before
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CONTROLLER* controller = RunBodyToItsEnd(c.body);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(Var(controller, "r")->ToText(), c.r);
        const std::string all = vorn_test::ReadLog();
        // ReadLog returns the log from its beginning, so the part seen after earlier rows is cut
        // off. The min keeps substr from throwing should the log be shorter than before.
        const std::string log = all.substr(std::min(logged, all.size()));
        logged = all.size();
        size_t reports = 0;
        // Counts the reports instead of just looking for one: the loop row must report at both of
        // its rounds, and a row without @nobody must report nothing.
        for (size_t at = log.find("undeclared variable @nobody"); at != std::string::npos;
             at = log.find("undeclared variable @nobody", at + 1))
            ++reports;
        EXPECT_EQ(reports, c.reports) << log;
        owned.clear();
    }
}

TEST_F(ControllerTest, EveryFrameBindsItsOwnVariables) {
    // Function 2 writes to its own argument, so a value left from the first call would show in the
    // second. Function 3 calls itself and changes d before the call, so frames sharing one d would
    // spoil each other's numbers.
    Load(R"(function "1"
        CALL "2", 3
        CALL "2", 4
    end
    function "2"
        DECLARE "d", @arg1
        MUL "d", @d, 2
        SET "arg1", @d
    end
    function "3"
        DECLARE "r", @arg1
        DECLARE "d", @arg1
        IFGT @d, 0
            SUB "d", @d, 1
            CALL "3", @d
        ENDIF
    end)");
    auto front = [](CONTROLLER* c, const char* name) {
        return c->runningFrame()->cursor.FindVariable(name)->value.AsInt();
    };
    // A call runs in its own pass; the second call's frame comes after the first was freed.
    CONTROLLER* calls = Make(1);
    // In the first step the argument 3 makes d = 6, which is also written to arg1. The second step
    // removes that frame, resumes the caller and opens a frame for 4, giving 8.
    for (int32_t argument : {3, 4}) {
        EXPECT_EQ(Step(calls), kControllerContinue);
        ASSERT_EQ(calls->frames().size(), 2u);
        EXPECT_EQ(front(calls, "d"), 2 * argument);
        EXPECT_EQ(front(calls, "arg1"), 2 * argument);
    }
    // The third step returns from the second call, and nothing is left in the caller.
    EXPECT_EQ(Step(calls), kControllerEnded);
    // Recursion: every frame of the same function reads and writes its own variables.
    const std::vector<ScriptValue> three = {ScriptValue(3)};
    CONTROLLER* recursion = Make(3, nullptr, &three);
    // One step goes all the way down: the arguments 3, 2, 1 and 0 each open a frame, and the IFGT
    // fails at 0.
    EXPECT_EQ(Step(recursion), kControllerContinue);
    std::string frames;
    // The running frame first.
    for (auto it = recursion->frames().rbegin(); it != recursion->frames().rend(); ++it)
        frames += (*it)->cursor.FindVariable("r")->value.ToText() + "/" +
                  (*it)->cursor.FindVariable("d")->value.ToText() + " ";
    // Every frame keeps its argument in r and passes on d, which is one less: 3/2, 2/1, 1/0. The
    // deepest frame skips the subtraction and stays at 0/0.
    EXPECT_EQ(frames, "0/0 1/0 2/1 3/2 ");
    EXPECT_EQ(vorn_test::ReadLog(), "");
}

TEST_F(ControllerTest, EndingAndTheEndCondition) {
    Load(
        "function \"1\"\n END\n SET \"never\", 1\nend\n"
        "function \"2\"\n ENDCOND 2\n LOOP\n WAIT 1.0\n LOOPEND\nend\n"
        "function \"3\"\n NOP\nend\n");
    CONTROLLER* ender = Make(1);
    EXPECT_EQ(Step(ender), kControllerRemoveUnit);
    // The request to remove the unit is repeated at a further step; the program does not go on to
    // the SET after END.
    EXPECT_EQ(Step(ender), kControllerRemoveUnit);

    // Sets a depth range from z 10 to 20 for the end condition 2 of the second program, whose loop
    // would otherwise wait without end.
    host.depth = true;
    host.z0 = 10;
    host.z1 = 20;
    CONTROLLER* walker = Make(2);
    // At 5, short of the range, and at 12 and 15 within it the controller goes on; at 21, past z1,
    // it asks for the removal of its unit.
    const float path[] = {5, 12, 15, 21};
    const ControllerRunResult expected[] = {kControllerContinue, kControllerContinue,
                                            kControllerContinue, kControllerRemoveUnit};
    for (int i = 0; i < 4; ++i) {
        position[2] = path[i];
        EXPECT_EQ(Step(walker), expected[i]) << i;
    }

    CONTROLLER* done = Make(3);
    EXPECT_EQ(Step(done), kControllerEnded);
    const double clock = done->clock();
    EXPECT_EQ(Step(done, kStep, false), kControllerEnded);
    // A controller that has ended can be stepped again: it gives the same answer, and in this form
    // of the step its clock stands still.
    EXPECT_EQ(done->clock(), clock);
}

TEST_F(ControllerTest, UnknownOpcodesAreLoggedOnceAndSkipped) {
    // Opcodes can be written as bare numbers. 181 stands twice to test that its report is not
    // repeated, and opcode 1 comes with an operand that must be skipped with it.
    Load("function \"1\"\n 181\n 181\n 1 1.0\n DECLARE \"r\", 1\nend\n");
    CONTROLLER* c = Make(1);
    EXPECT_EQ(Step(c), kControllerEnded);
    // The command after the unknown ones still runs, so skipping ends at the right place in the
    // program.
    EXPECT_EQ(Var(c, "r")->AsInt(), 1);
    const std::string log = vorn_test::ReadLog();
    const std::string line = "opcode 181 is not a controller command";
    EXPECT_EQ(log.find(line), log.rfind(line));
    // The once-only rule holds per opcode: the report for 181 does not suppress the one for 1.
    EXPECT_NE(log.find("opcode 1 is not a controller command"), std::string::npos);
}

// [SECTION] Waits and timers

TEST_F(ControllerTest, TheFirstPassRunsAtClockZero) {
    Load("function \"1\"\n STARTTIMER 0\n STARTTIMER 1\nend\n");
    CONTROLLER* c = Make(1);
    Step(c);
    // A script's timer n is stored under kWaitTimerFirst + n, apart from the lower keys.
    EXPECT_EQ(c->timers().at(kWaitTimerFirst).time, 0.0);
    EXPECT_EQ(c->timers().at(kWaitTimerFirst + 1).time, 0.0);
    // The timers read 0 while the clock already shows one step: the first pass runs before the
    // step's time is added.
    EXPECT_EQ(c->clock(), kStep);
}

TEST_F(ControllerTest, TimedWaitsEndAtTheirExactEnd) {
    Load("function \"1\"\n WAIT 0.5\n STARTTIMER 3\n WAITTIMER 3, 0.25\n STARTTIMER 4\nend\n");
    CONTROLLER* c = Make(1);
    // The step in which the accumulated clock first reaches 0.5.
    double clock = 0;
    int expected = 0;
    // Adds the steps up as doubles instead of dividing 0.5 by kStep, because the rounding of the
    // sum decides in which step the wait ends.
    while (!(0.5 <= clock)) {
        clock += kStep;
        ++expected;
    }
    int steps = 0;
    // The timer's entry appears when STARTTIMER 3 runs, so its presence marks the step in which
    // the first wait was over.
    while (!c->timers().count(kWaitTimerFirst + 3)) {
        Step(c);
        ++steps;
    }
    EXPECT_EQ(steps, expected);
    // The step usually overshoots the end of a wait. The commands after it run with the clock at
    // the wait's own end, so the timer shows 0.5 and not the time of the step.
    EXPECT_EQ(c->timers().at(kWaitTimerFirst + 3).time, 0.5);
    EXPECT_GT(RunToEnd(c), 0);
    // The second wait counts from timer 3, so it ends at 0.5 + 0.25 = 0.75; overshoot from the
    // first wait does not add up.
    EXPECT_DOUBLE_EQ(c->timers().at(kWaitTimerFirst + 4).time, 0.75);
}

TEST_F(ControllerTest, ChannelWaitsWithAndWithoutALimit) {
    // A move of 1.25 s to z = 5, stepped by quarter seconds.
    Load(
        "function \"1\"\n MOVE -1.25, 0, 5, 1, 1\n WAITMOVES\n STARTTIMER 0\n WAITMOVES nan\n "
        "STARTTIMER 1\n GETMOVING \"m\"\nend\n");
    CONTROLLER* c = Make(1);
    Step(c, 0.25);  // clock 0: the wait begins at 0
    EXPECT_EQ(c->waitKind(), kWaitChannels);
    // After the first quarter second the move has done 0.25 / 1.25 of its way: a fifth of 5 is 1.
    EXPECT_EQ(position[2], 1.0f);
    // Limit 0: ends at once, the clock back to 0, where the move stands at its start.
    Step(c, 0.25);
    EXPECT_EQ(c->waitKind(), kWaitChannels);  // the second wait, without limit
    EXPECT_EQ(c->timers().at(kWaitTimerFirst).time, 0.0);
    // The position goes back with the clock, from 1 to 0, because it is computed for the time at
    // which the wait ended.
    EXPECT_EQ(position[2], 0.0f);
    int steps = 0;
    // The limit of 100 steps keeps a wait that does not end from hanging the test; the count is
    // checked below.
    while (!c->timers().count(kWaitTimerFirst + 1) && steps < 100) {
        Step(c, 0.25);
        ++steps;
    }
    // 1.25 s at 0.25 s a step makes 5 steps.
    EXPECT_EQ(steps, 6);  // five to the end of the move, one to see it ended
    EXPECT_EQ(position[2], 5.0f);
    // A finished move gives up its channel, which is also what lets a wait without a limit end.
    EXPECT_EQ(c->channelCount(), 0u);
}

TEST_F(ControllerTest, StateWaitsEndWhenTheirStateChanges) {
    struct Case {
        const char* opcode;
        // Changes the one thing in the host that the wait depends on. The lambdas capture nothing,
        // so they fit a plain function pointer.
        void (*release)(HostState&);
    } cases[] = {
        {"WAITBOSS", [](HostState& h) { h.bossPhase = true; }},
        {"WAITIDLE", [](HostState& h) { h.busy = false; }},
        {"WAITEFFECTS nan", [](HostState& h) { h.held = false; }},
        {"WAITMOTION", [](HostState& h) { h.skin.animation = 8; }},
        {"WAITMOTION", [](HostState& h) { h.skin.playing = false; }},
        {"WAITEVENT 2", [](HostState& h) { h.skin.time = 0.75; }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.opcode);
        // Starts from a fresh host, since the row before has changed it; the lines below then set
        // the conditions that keep the waits going.
        host = HostState{};
        host.busy = host.held = true;
        host.skin.present = host.skin.playing = true;
        host.skin.animation = 7;
        // Two events carry the number 2, and the later one stands first. The wait must end at
        // 0.75, the earlier of them, so list order must not matter; the event of number 1 at 0.1
        // is for another wait.
        host.skin.events = {{0.9, 2}, {0.75, 2}, {0.1, 1}};
        Load(std::string("function \"1\"\n ") + row.opcode + "\n NOP\nend\n");
        CONTROLLER* c = Make(1);
        // Several steps are taken before the release, so that a wait which ends by itself after a
        // step or two is caught.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Step(c), kControllerContinue);
        row.release(host);
        EXPECT_EQ(Step(c), kControllerEnded);
        owned.clear();
    }
}

TEST_F(ControllerTest, TheGroupMeetsWhenEveryoneWaits) {
    Load(
        "function \"1\"\n WAITGROUP\n NOP\nend\n"
        "function \"2\"\n WAIT 0.05\n WAITGROUP\n NOP\nend\n");
    HostState a, b, alone;
    // The two units share group 3, while the third host keeps its default group of 0.
    a.group = b.group = 3;
    CONTROLLER* first = Make(1, &a);
    CONTROLLER* second = Make(2, &b);
    CONTROLLER* single = Make(1, &alone);  // group 0 waits for ever
    for (int i = 0; i < 3; ++i) {
        // The second is not waiting yet: the first goes on waiting.
        EXPECT_EQ(Step(first), kControllerContinue);
        Step(single);
    }
    // WAIT 0.05 delays the second controller by a few steps. The loop stops as soon as it has
    // joined the wait; ten steps are ample for 0.05 s.
    for (int i = 0; i < 10 && second->waitKind() != kWaitRendezvous; ++i) Step(second);
    EXPECT_EQ(first->waitKind(), kWaitRendezvous);
    EXPECT_EQ(second->waitKind(), kWaitRendezvous);
    Step(first);  // everyone waits: both are released
    // The second was released by the step of the first, before it was stepped again itself.
    EXPECT_EQ(second->waitKind(), kWaitNone);
    EXPECT_EQ(Step(second), kControllerEnded);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Step(single), kControllerContinue);
    // The meeting of group 3 leaves no entry behind, and the single unit of group 0 has none
    // although it still waits.
    EXPECT_TRUE(manager->rendezvous().empty());
}

TEST_F(ControllerTest, RestartClearsTimersAndRunsFromTheTop) {
    Load(
        "function \"1\"\n DECLARE \"n\", 0, 0\n STARTTIMER 2\n INC \"n\"\n ENDCOND 3\n "
        "RESTART\nend\n");
    CONTROLLER* c = Make(1);
    for (int step = 0; step < 2; ++step) {
        // The commands passed before the restart wait for the next step.
        EXPECT_EQ(Step(c), kControllerContinue);
        // The restart has cleared the timer set by STARTTIMER 2 in the same pass.
        EXPECT_TRUE(c->timers().empty());
        // Back to the starting value 1, although ENDCOND 3 ran just before the restart.
        EXPECT_EQ(c->endCondition(), 1);
        // Still 1 in the second round: the program starts again at DECLARE, which makes n 0 before
        // INC.
        EXPECT_EQ(Var(c, "n")->AsInt(), 1);
        EXPECT_EQ(c->runningFrame()->pc, 0);
    }
}

// [SECTION] The sample's programs

TEST_F(ControllerTest, TheSamplePrograms) {
    vorn_test::WriteGameFile("data\\BtEnemy.dat",
                             vorn_test::ReadFile(VORN_SAMPLE_TREE "/data/BtEnemy.dat"));
    // The manager is replaced after the sample file has been written, as its functions are to come
    // from that file.
    manager = std::make_unique<CONTROLLERMANAGER>(nullptr);
    host.effects[2000].id = 2000;
    host.effects[2000].direction[0] = 1;
    // Counts in the host's record of calls at the moment it is used, so the total grows from
    // spirit to spirit until host.calls is cleared.
    auto shots = [this] {
        return std::count(host.calls.begin(), host.calls.end(), "effect 2000 args 0");
    };

    // Spirit A enters at the top of the board and crosses from its side past the other at
    // 50 a second, bobbing, then leaves.
    position[0] = -60;
    position[2] = 128;
    CONTROLLER* crossing = Make(100);
    ASSERT_NE(crossing, nullptr);
    const int steps = RunToEnd(crossing);
    EXPECT_EQ(Step(crossing), kControllerRemoveUnit);
    // The way goes from -60, 128 to 160, 28: 220 across and 100 down, about 241.7 long. At 50 a
    // second that takes 4.83 s, or 290 steps of a sixtieth, with two steps of slack.
    EXPECT_NEAR(steps, 60 * std::hypot(220.0, 100.0) / 50, 2);
    EXPECT_NEAR(position[0], 160, 1e-3);
    // The bobbing moves the spirit along z at the end too, so the tolerance here is about 6 while
    // x is checked closely.
    EXPECT_NEAR(position[2], 28, 6.01);

    // Spirit B comes down, flies three loops, four shots each, and leaves up the board.
    position[0] = 0;
    position[2] = 128;
    CONTROLLER* looping = Make(101);
    EXPECT_GT(RunToEnd(looping, 5000), 0);
    // Three loops of four shots. The record was not cleared after the first spirit, so this also
    // shows that the crossing fired none.
    EXPECT_EQ(shots(), 12);
    // Down 60 from 128 to 68, then 300 up to 368.
    EXPECT_NEAR(position[2], 128 - 60 + 300, 1e-2);
    EXPECT_NEAR(position[0], 0, 1e-2);

    // The boss comes down into view in two seconds, waits for its entrance, then calls its
    // patterns for ever.
    host.calls.clear();
    position[2] = 128;
    CONTROLLER* boss = Make(260);
    // 130 steps are a little over the two seconds of the descent, so the boss has arrived and
    // stands waiting.
    for (int i = 0; i < 130; ++i) EXPECT_EQ(Step(boss), kControllerContinue);
    EXPECT_NEAR(position[2], 78, 1e-2);
    EXPECT_EQ(boss->waitKind(), kWaitBossPhase);
    host.bossPhase = true;
    size_t deepest = 0;
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(Step(boss), kControllerContinue);
        deepest = std::max(deepest, boss->frames().size());
    }
    // The boss's own frame and that of one pattern: a pattern returns before the next is called,
    // so frames do not pile up over the ten seconds.
    EXPECT_EQ(deepest, 2u);
    EXPECT_GE(shots(), 12);  // at least one pattern in ten seconds

    // The item waits until its unit is idle.
    host.busy = true;
    CONTROLLER* item = Make(1831);
    EXPECT_EQ(Step(item), kControllerContinue);
    // A second step shows that the wait holds beyond the step in which it began.
    EXPECT_EQ(Step(item), kControllerContinue);
    host.busy = false;
    EXPECT_EQ(Step(item), kControllerEnded);
}

}  // namespace
