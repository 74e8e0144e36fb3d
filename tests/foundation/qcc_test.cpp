// The QCC command-script file: good and damaged scripts made by our writer with the reasons
// they are refused, the classification of texts, the function cache, argument lists and the
// binding of variables.
#include "foundation/qcc.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation_fixture.h"
#include "tools/qcc/qcc_source.h"

namespace {

// Compiles script source to the bytes of a QCC file. A parse error is reported with its messages
// but does not stop the test, since ASSERT needs a function that returns void.
std::vector<uint8_t> Build(const std::string& source) {
    QccSource s;
    std::string errors;
    EXPECT_TRUE(ParseQccSource(source, "t.txt", &s, &errors)) << errors;
    return WriteQcc(s.program);
}

// Stores v lowest byte first, as the file format does. The vector is not grown, so at + 3 must be
// inside it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The top byte is widened before its shift: as an int, 0x80 << 24 would not fit. The lower three
// bytes stay in range after promotion.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Several expected messages below are computed from this text: 2 functions, 4 commands, 6
// arguments, and a 19-byte string pool that holds walk, idle, x, @x and abc, each with its NUL (5
// + 5 + 2 + 3 + 4). Changing the script means changing those numbers.
const char kScript[] =
    "function \"walk\"\n"
    "    13 \"x\", 5\n"
    "    148 0.5\n"
    "    18 @x, \"abc\", -3\n"
    "end\n"
    "function \"idle\"\n"
    "    99\n"
    "end\n";

class QccTest : public FoundationTest {
  protected:
    // A QCC over data\<name> written with these bytes.
    static std::unique_ptr<QCC> Script(const std::vector<uint8_t>& bytes,
                                       const char* name = "BtEnemy.dat") {
        vorn_test::WriteGameFile(std::string("data/") + name,
                                 std::string(bytes.begin(), bytes.end()));
        return std::make_unique<QCC>(new DataFileImage(name, false));
    }
    // The two log lines a refused script leaves: first the reason, then the notice that the file
    // is not loaded. Both name the file without its folder and end in CR LF.
    static std::string Refusal(const std::string& reason, const char* name = "BtEnemy.dat") {
        return std::string("QCC::load: \"") + name + "\": " + reason + "\r\nQCC::load:Error \"" +
               name + "\" has not been loaded.\r\n";
    }
};

TEST_F(QccTest, ScriptsLoadPlainAndScrambledAndGiveTypedArguments) {
    // The directive goes in front of the same source, so the plain file and both scramble modes
    // must give identical functions and arguments.
    for (const char* scramble : {"", ".scramble 1 0x10203040\n", ".scramble 2 0xFFFFFFFF\n"}) {
        SCOPED_TRACE(scramble);
        auto qcc = Script(Build(std::string(scramble) + kScript));
        QccFunction walk = qcc->FindFunction("walk");
        ASSERT_TRUE(walk.hasFunction());
        ASSERT_EQ(walk.commandCount(), 3u);
        QccArgumentList* first = walk.GetArguments(0, false, false);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->opcode(), 13);
        ASSERT_EQ(first->count(), 2);
        EXPECT_EQ(first->GetValue(0).kind(), kScriptValueString);
        EXPECT_STREQ(first->GetString(0, nullptr), "x");
        EXPECT_EQ(first->GetValue(1).kind(), kScriptValueInt);
        EXPECT_EQ(first->GetInt(1, 0), 5);
        QccArgumentList* wait = walk.GetArguments(1, false, false);
        EXPECT_EQ(wait->GetValue(0).kind(), kScriptValueFloat);
        EXPECT_EQ(wait->GetFloat(0, 0), 0.5f);
        EXPECT_EQ(walk.GetArguments(2, false, false)->GetInt(2, 0), -3);
        // walk has commands 0 to 2. An index on either side of that range gives null instead of an
        // empty list, which is what a command without arguments gets.
        EXPECT_EQ(walk.GetArguments(3, false, false), nullptr);
        EXPECT_EQ(walk.GetArguments(-1, false, false), nullptr);
        EXPECT_EQ(qcc->FindFunction("idle").commandCount(), 1u);
        EXPECT_FALSE(qcc->FindFunction("run").hasFunction());
        // Looking for "run" found nothing and still left no log line: an unknown function name is
        // not an error.
        EXPECT_EQ(vorn_test::ReadLog(), "");
    }
}

TEST_F(QccTest, TextsAreClassifiedAtLoadByTheNumberRules) {
    struct Case {
        const char* text;
        ScriptValueKind kind;
        int32_t as_int;
        float as_float;
    };
    // Kind and conversion are separate answers. "12abc" is a string, yet AsInt still reads its
    // leading 12; infinity saturates to INT32_MAX; 0xFFFFFFFF keeps its 32 bits and so reads as
    // -1. Both a lone "@" and "@x" count as references, whether or not a variable follows.
    const Case cases[] = {
        {"12", kScriptValueFloat, 12, 12.0f},
        {"12 abc", kScriptValueFloat, 12, 12.0f},  // after a blank anything may follow
        {"-2.75", kScriptValueFloat, -2, -2.75f},
        {"1e3", kScriptValueFloat, 1000, 1000.0f},
        {"1.#INF", kScriptValueFloat, INT32_MAX, INFINITY},
        {"1.#INF ", kScriptValueString, 1, INFINITY},  // special texts take no trailing blank
        {"0x1F", kScriptValueInt, 31, 31.0f},
        {"0b101", kScriptValueInt, 5, 5.0f},
        {"0xFFFFFFFF", kScriptValueInt, -1, -1.0f},
        {"12abc", kScriptValueString, 12, 12.0f},
        {"abc", kScriptValueString, 0, 0.0f},
        {"@x", kScriptValueReference, 0, 0.0f},
        {"@", kScriptValueReference, 0, 0.0f},
        {"", kScriptValueString, 0, 0.0f},
    };
    // The program is built by hand so that each case is stored as a text. Source text would go
    // through the parser first, which may store a number directly and leave the loader nothing to
    // classify.
    QccProgram program;
    program.functions.push_back({"f", {{1, {}}}});
    for (const Case& c : cases)
        program.functions[0].commands[0].arguments.push_back(QccArgumentSpec::Text(c.text));
    auto qcc = Script(WriteQcc(program));
    QccFunction f = qcc->FindFunction("f");
    QccArgumentList* list = f.GetArguments(0, false, false);
    ASSERT_NE(list, nullptr);
    // All cases are arguments of one command, so an index into the table is also the argument's
    // index.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        const ScriptValue& v = list->GetValue(static_cast<int32_t>(i));
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v.AsInt(), c.as_int);
        EXPECT_EQ(v.AsFloat(), c.as_float);
    }
    EXPECT_TRUE(list->hasReferences());
    // 11 is the place of "@x" in the table above; inserting a case before it moves this number.
    // The list was fetched without binding, so the reference is still unbound and reads as its own
    // text.
    EXPECT_EQ(list->arguments()[11].reference, "@x");
    EXPECT_TRUE(list->unbound(11));
    EXPECT_STREQ(list->GetString(11, nullptr), "@x");
}

TEST_F(QccTest, OpcodesAreSigned16BitAndArgumentCountsUnsigned) {
    QccProgram program;
    // 0x8000 arguments is the first count that a signed 16-bit field would turn negative, to
    // -32768. The opcode beside it is signed, so 0xFFFF there means -1.
    QccCommandSpec wide{-1, std::vector<QccArgumentSpec>(0x8000, QccArgumentSpec::Int(7))};
    program.functions.push_back({"f", {{300, {}}, {static_cast<int16_t>(0xFFFF), {}}, wide}});
    auto qcc = Script(WriteQcc(program));
    QccFunction f = qcc->FindFunction("f");
    EXPECT_EQ(f.GetArguments(0, false, false)->opcode(), 300);
    EXPECT_EQ(f.GetArguments(1, false, false)->opcode(), -1);
    QccArgumentList* many = f.GetArguments(2, false, false);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->count(), 0x8000);
    // The last argument, at 0x8000 - 1, shows that the whole list was read and not just counted.
    EXPECT_EQ(many->GetInt(0x7FFF, 0), 7);
}

TEST_F(QccTest, DamagedFilesAreRefusedWithTheirReason) {
    // The script has no scramble directive, so the header and tables can be read and patched in
    // place.
    const std::vector<uint8_t> good = Build(kScript);
    // Header fields of the plain file.
    const uint32_t functions = Get32(good, 32), commands = Get32(good, 36),
                   values = Get32(good, 44), pool = Get32(good, 48);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string reason;
    };
    // The limits follow from the record sizes: 2 functions of 12 bytes fill 24 bytes, 4 commands
    // of 8 bytes fill 32, so 5 commands need 40. Argument numbers in the messages count through
    // the whole file: "abc" is argument 4 although it is the second one of command 2. It is also
    // the last text in the pool, at offset 15, so overwriting the pool's final NUL leaves just
    // this text open.
    const Case cases[] = {
        {"shorter than the header", [](auto& b) { b.resize(51); },
         "the file is shorter than its 52-byte header"},
        {"another magic", [](auto& b) { b[3] = 'X'; }, "the file does not begin with \"QCC \""},
        {"invalid scramble mode", [](auto& b) { Put32(b, 8, 3); },
         "the scramble mode is not 0, 1 or 2"},
        {"format word", [](auto& b) { Put32(b, 16, 1); }, "the format word is 1, not 0"},
        {"pool outside the file",
         [](auto& b) { Put32(b, 48, static_cast<uint32_t>(b.size() + 1)); },
         "the string pool at offset " + std::to_string(good.size() + 1) +
             " is not between the header's end (52) and the file's end (" +
             std::to_string(good.size()) + ")"},
        {"section inside the header", [](auto& b) { Put32(b, 40, 20); },
         "the type words at offset 20 is not between the header's end (52) and the file's end (" +
             std::to_string(good.size()) + ")"},
        // 12 x 0x15555556 wraps to 8 in 32 bits.
        {"function count that wraps", [](auto& b) { Put32(b, 24, 0x15555556); },
         "357913942 functions do not fit in the 24 bytes of the function table"},
        {"command count", [](auto& b) { Put32(b, 28, 5); },
         "5 commands do not fit in the 32 bytes of the command table"},
        {"name outside the pool", [&](auto& b) { Put32(b, functions, 0x7FFFFFFF); },
         "the name of function 0 at offset 2147483647 does not end inside the " +
             std::to_string(good.size() - pool) + "-byte string pool"},
        {"function range that wraps",
         [&](auto& b) {
             // A function record holds the name offset, the command count and the first command.
             // With count 2 and first 0xFFFFFFFF the end is 4294967297, which in 32 bits would be
             // 1 and pass as within the 4 commands.
             Put32(b, functions + 4, 2);
             Put32(b, functions + 8, 0xFFFFFFFF);
         },
         "function \"walk\" runs over commands 4294967295..4294967297 of 4"},
        {"arguments past the value words", [&](auto& b) { Put32(b, commands + 8 * 3 + 4, 7); },
         "command 3 reads arguments 7..7 beyond the 6 value words and 1 type words"},
        {"argument count past the words", [&](auto& b) { b[commands + 2] = 7; },
         "command 0 reads arguments 0..7 beyond the 6 value words and 1 type words"},
        {"text outside the pool", [&](auto& b) { Put32(b, values, 0xFFFFFFF0); },
         "argument 0 of command 0 names a text at offset 4294967280 that does not end inside "
         "the " +
             std::to_string(good.size() - pool) + "-byte string pool"},
        {"pool without its last NUL", [](auto& b) { b.back() = 'z'; },
         "argument 4 of command 2 names a text at offset 15 that does not end inside the 19-byte "
         "string pool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left behind, so that the log compared below belongs to this
        // file alone.
        ResetLogState();
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        auto qcc = Script(bytes);
        QccFunction f = qcc->FindFunction("walk");
        EXPECT_FALSE(f.hasFunction());
        EXPECT_EQ(f.GetArguments(0, false, false), nullptr);
        // One bad field refuses the whole script: "idle" is gone too, even where the damage was in
        // "walk".
        EXPECT_FALSE(qcc->FindFunction("idle").hasFunction());
        EXPECT_EQ(vorn_test::ReadLog(), Refusal(c.reason));  // logged once, not per search
    }
}

TEST_F(QccTest, AMissingFileIsAScriptWithoutFunctions) {
    auto qcc = std::make_unique<QCC>(new DataFileImage("BtEnemy.dat", false));
    EXPECT_FALSE(qcc->FindFunction("walk").hasFunction());
    EXPECT_EQ(vorn_test::ReadLog(), Refusal("the file cannot be read"));
    // A script without an image is allowed and simply has no functions. It is made after the log
    // has been compared, so this test does not settle whether it logs anything.
    QCC none(nullptr);
    EXPECT_FALSE(none.FindFunction("walk").hasFunction());
}

TEST_F(QccTest, TheTwoNamesFoundLastAreCachedMostRecentFirst) {
    // A second "walk" with a single command follows the script's own, so a command count of 3 or 1
    // tells which of the two a search returned.
    auto qcc = Script(Build(kScript + std::string("function \"walk\"\n    1\nend\n")));
    // Reads both cache entries afresh at each call. An unused entry has an empty name, hence
    // "walk," after the first search.
    auto names = [&] { return std::string(qcc->cache()[0].name) + "," + qcc->cache()[1].name; };
    EXPECT_EQ(qcc->FindFunction("walk").commandCount(), 3u);  // the first of equal names
    EXPECT_EQ(names(), "walk,");
    qcc->FindFunction("idle");
    EXPECT_EQ(names(), "idle,walk");
    EXPECT_EQ(qcc->FindFunction("walk").commandCount(), 3u);  // from entry 1: the two swap
    EXPECT_EQ(names(), "walk,idle");
    // A search that fails leaves the cache as it was, so an unknown name cannot push out a useful
    // one.
    qcc->FindFunction("nothing");
    EXPECT_EQ(names(), "walk,idle");
}

TEST_F(QccTest, OutOfRangeAccessorsGiveTheirDefaults) {
    auto qcc = Script(Build(kScript));
    // The command in "idle" has no arguments, so any index is out of range, 0 included.
    QccFunction idle = qcc->FindFunction("idle");
    QccArgumentList* empty = idle.GetArguments(0, false, false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count(), 0);
    EXPECT_EQ(empty->GetInt(0, 7), 7);
    EXPECT_EQ(empty->GetFloat(-1, 2.5f), 2.5f);
    // A null default comes back as an empty string, so a caller that passes null still gets text
    // it can read.
    EXPECT_STREQ(empty->GetString(0, nullptr), "");
    EXPECT_STREQ(empty->GetString(0, "d"), "d");
    EXPECT_EQ(empty->GetStdString(3, "s"), "s");
    EXPECT_EQ(empty->GetValue(0).kind(), kScriptValueString);
    EXPECT_EQ(empty->GetValue(0).text(), "");
    const ScriptValue fallback(9);
    // The pointer itself is compared: FindValue hands back the caller's default, not a copy of it.
    EXPECT_EQ(empty->FindValue(0, &fallback), &fallback);
}

// The first flag of GetArguments trims variables at the command's index and above before the list
// is prepared; the second binds references to variables. Without a trim, variables of inner levels
// stay visible.
TEST_F(QccTest, ReferencesTakeTheNewestVariableAndFallBackToTheirText) {
    auto qcc = Script(Build(kScript));
    QccFunction walk = qcc->FindFunction("walk");
    // Level -1 is the function's own. Trimming for command 2 leaves it alone, so @x in that
    // command reads 5.
    walk.AddVariable("x", -1)->value = 5;
    QccArgumentList* list = walk.GetArguments(2, true, true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetInt(0, 0), 5);
    EXPECT_FALSE(list->unbound(0));
    walk.AddVariable("x", 1)->value = ScriptValue(2.5f);  // declared later: it hides the first
    // No trim this time, so the new x at level 1 is still there and the same argument changes from
    // an int to a float.
    list = walk.GetArguments(2, false, true);
    EXPECT_EQ(list->GetValue(0).kind(), kScriptValueFloat);
    EXPECT_EQ(list->GetFloat(0, 0), 2.5f);
    list = walk.GetArguments(1, true, true);  // trims level 1 and above: the first x again
    list = walk.GetArguments(2, false, true);
    EXPECT_EQ(list->GetInt(0, 0), 5);
    EXPECT_EQ(vorn_test::ReadLog(), "");
}

TEST_F(QccTest, ATrimmedVariableIsLoggedAndTheArgumentReadsAsItsText) {
    auto qcc = Script(Build(kScript));
    QccFunction walk = qcc->FindFunction("walk");
    // Level 0 is below 2, so the x survives the trim for command 2 and is dropped by the one for
    // command 0, as if the script had jumped back to its start.
    walk.AddVariable("x", 0)->value = 5;
    EXPECT_EQ(walk.GetArguments(2, true, true)->GetInt(0, -1), 5);
    QccArgumentList* list = walk.GetArguments(0, true, true);  // drops levels 0 and above
    list = walk.GetArguments(2, false, true);
    // An unbound reference keeps its kind and gives its text with the "@" still on it, so a caller
    // can tell it from a bound value.
    const ScriptValue& v = list->GetValue(0);
    EXPECT_EQ(v.kind(), kScriptValueReference);
    EXPECT_EQ(v.text(), "@x");
    EXPECT_TRUE(list->unbound(0));
    // Only the failed bind is reported. The earlier run of this command found its variable, and
    // command 0 has no references at all.
    EXPECT_EQ(vorn_test::ReadLog(), "QCC::Error. undeclared variable @x\r\n");
}

// The variable an argument names answers as FindVariable of its text would, however often
// the same list asks, across declarations and trims.
TEST_F(QccTest, NamedVariablesFollowDeclarationsAndTrims) {
    auto qcc = Script(Build("function \"f\"\n    13 \"x\", @x, 7\n    99\n    99\nend\n"));
    // Two further commands follow the one under test, so that index 1 exists and can be used to
    // trim at level 1.
    QccFunction f = qcc->FindFunction("f");
    QccVariable* outer = f.AddVariable("x", -1);
    outer->value = "x";  // so the reference @x names "x" as well
    // Fetches the list again for each question, so that its references are bound to the variables
    // as they are now. It passes no trim, which would drop the variables the test has just
    // declared.
    auto named = [&](int32_t i) { return f.GetArguments(0, false, true)->FindNamedVariable(i, f); };
    EXPECT_EQ(named(0), outer);
    EXPECT_EQ(named(1), outer);    // the reference's value, "x"
    EXPECT_EQ(named(2), nullptr);  // "7": no such variable
    EXPECT_EQ(named(3), nullptr);  // outside the list: the name ""
    QccVariable* seven = f.AddVariable("7", 2);
    EXPECT_EQ(named(2), seven);
    QccVariable* inner = f.AddVariable("x", 1);
    inner->value = 4;
    EXPECT_EQ(named(0), inner);
    EXPECT_EQ(named(1), nullptr);  // @x now holds 4, and there is no variable "4"
    EXPECT_EQ(f.variables().size(), 3u);
    f.GetArguments(1, true, false);  // drops levels 1 and above; the rest may move
    // The pointer taken before the trim may no longer be valid, so the variable is looked up again
    // by name before anything is compared with it.
    outer = f.FindVariable("x");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->value.ToText(), "x");
    EXPECT_EQ(named(0), outer);
    EXPECT_EQ(named(1), outer);
    EXPECT_EQ(named(2), nullptr);
    // The names that matched no variable were not logged: only a reference that fails to bind is
    // reported, and @x had a variable throughout.
    EXPECT_EQ(vorn_test::ReadLog(), "");
}

// A list bound once at a version need not bind again at it, unless it kept a copy for a
// write (then the next run reads the variable again) or a reference found nothing (then
// every run reports it).
TEST_F(QccTest, ABoundListBindsAgainAfterAHeldValueAndReportsEveryMissingVariable) {
    auto qcc =
        Script(Build("function \"f\"\n    18 \"x\", @x, 1\n    18 \"y\", @missing, 1\nend\n"));
    QccFunction f = qcc->FindFunction("f");
    QccVariable* x = f.AddVariable("x", -1);
    x->value = 1;
    QccArgumentList* list = f.GetArguments(0, false, true);
    EXPECT_EQ(list->FindNamedVariable(0, f), x);
    // Writes through the pointer from AddVariable, which is still good because nothing was
    // declared or trimmed since.
    x->value = 5;
    EXPECT_EQ(list->GetInt(1, -1), 1);  // read as it was when the command was bound
    list = f.GetArguments(0, false, true);
    EXPECT_EQ(list->GetInt(1, -1), 5);  // the next run reads the variable itself
    // The same list is asked for twice and must report twice. If a failed bind counted as done for
    // this version, the second run would be silent.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(f.GetArguments(1, false, true)->GetString(1, ""), std::string("@missing"));
    EXPECT_EQ(vorn_test::ReadLog(),
              "QCC::Error. undeclared variable @missing\r\n"
              "QCC::Error. undeclared variable @missing\r\n");
}

TEST_F(QccTest, TrimmingDropsLevelsAtAndAboveAndNeverTheFunctionsOwn) {
    // A cursor without a function can still hold variables, so the trim rules are tested without a
    // script.
    QccFunction f;
    f.AddVariable("arg1", -1);
    f.AddVariable("a", 2);
    f.AddVariable("b", 5);
    f.AddVariable("c", 3);
    EXPECT_EQ(f.topLevel(), 5);
    // Levels 5 and 3 go, since the bound itself is included; 2 and -1 stay. The variable declared
    // last, c, does not protect b, declared before it.
    f.TrimVariables(3);
    std::string names;
    // The list runs from the newest variable to the oldest, so "a" and "arg1" join to "aarg1".
    for (const QccVariable& v : f.variables()) names += v.name;
    EXPECT_EQ(names, "aarg1");
    EXPECT_EQ(f.topLevel(), 2);
    f.TrimVariables(0);
    // Taken literally, -1 would drop level -1 as well. The function's own variables are exempt,
    // and arg1 remains.
    f.TrimVariables(-1);
    ASSERT_EQ(f.variables().size(), 1u);
    EXPECT_EQ(f.variables().front().name, "arg1");
    EXPECT_EQ(f.GetArguments(0, true, true), nullptr);  // no function
}

// A slot answers what FindVariable of its name answers after every declaration, trim,
// copy and move, including variables declared before the names were indexed.
TEST_F(QccTest, NameSlotsFollowDeclarationsTrimsAndCopies) {
    auto names = std::make_shared<QccNameIndex>();
    // Adding a name again gives back its slot, while a name that was never added gives kNoSlot.
    const uint32_t x = names->Add("x");
    const uint32_t y = names->Add("y");
    EXPECT_EQ(names->Add("x"), x);
    EXPECT_EQ(names->Find("z"), QccNameIndex::kNoSlot);
    QccFunction f;
    QccVariable* outer = f.AddVariable("x", -1);
    // x was declared before the index was attached, so attaching it has to enter existing
    // variables into their slots too.
    f.IndexNames(names);
    auto agrees = [&](const QccFunction& cursor, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(cursor.NewestInSlot(x), cursor.FindVariable("x"));
        EXPECT_EQ(cursor.NewestInSlot(y), cursor.FindVariable("y"));
    };
    agrees(f, "declared before the index");
    EXPECT_EQ(f.NewestInSlot(x), outer);
    // Slots run from 0 to size() - 1. The first number past them gives null, just like a slot
    // whose name has no variable.
    EXPECT_EQ(f.NewestInSlot(names->size()), nullptr);
    f.AddVariable("x", 3);
    f.AddVariable("y", 5);
    f.AddVariable("z", 6);  // not indexed: found by name only
    agrees(f, "shadowed");
    EXPECT_NE(f.NewestInSlot(x), outer);
    // Drops y at level 5 and z at 6. The inner x at 3 stays in front of the outer one, so only y's
    // slot becomes empty.
    f.TrimVariables(5);
    agrees(f, "trim uncovers nothing of x");
    f.TrimVariables(3);
    agrees(f, "trim uncovers the outer x");
    EXPECT_EQ(f.NewestInSlot(x), outer);
    // y is declared again so that the copy below has a variable in both slots.
    f.AddVariable("y", 1);
    QccFunction copy(f);
    agrees(copy, "copy");
    // The copy's slot must lead to the copy's own y. Were the slots carried over as they stand,
    // the copy would answer with a variable that belongs to f.
    EXPECT_NE(copy.NewestInSlot(y), f.NewestInSlot(y));
    QccFunction assigned;
    assigned = f;
    agrees(assigned, "assigned");
    // The copy is given up here and not used again; the slots must now lead to variables held by
    // the cursor moved into.
    QccFunction moved(std::move(copy));
    agrees(moved, "moved");
}

TEST_F(QccTest, ACopyTakesTheVariablesButNotTheArgumentLists) {
    auto qcc = Script(Build(kScript));
    QccFunction walk = qcc->FindFunction("walk");
    walk.AddVariable("x", 4)->value = 8;
    QccArgumentList* original = walk.GetArguments(0, false, false);
    QccFunction copy(walk);
    // x was declared at level 4, yet the copy's top level is -1: it holds the variable and its
    // value but not the level.
    EXPECT_EQ(copy.topLevel(), -1);
    ASSERT_NE(copy.FindVariable("x"), nullptr);
    EXPECT_EQ(copy.FindVariable("x")->value.AsInt(), 8);
    QccArgumentList* own = copy.GetArguments(0, false, false);
    ASSERT_NE(own, nullptr);
    // Each cursor builds lists of its own, so binding in the copy cannot change a list that is in
    // use through walk. The contents come from the same command and are equal.
    EXPECT_NE(own, original);
    EXPECT_EQ(own->GetInt(1, 0), 5);
}

TEST_F(QccTest, CursorsBuildNoListsOnceTheScriptIsUnloaded) {
    auto qcc = Script(Build(kScript));
    QccFunction walk = qcc->FindFunction("walk");
    // Builds the list of command 0 while the script is loaded. Command 1 is left alone on purpose,
    // so that after Unload one list exists already and one would have to be built.
    ASSERT_NE(walk.GetArguments(0, false, false), nullptr);
    qcc->Unload();
    EXPECT_NE(walk.GetArguments(0, false, false), nullptr);  // built before: a copy of its own
    EXPECT_EQ(walk.GetArguments(1, false, false), nullptr);
    // The search goes to the unloaded script and finds nothing, although the earlier search for
    // the same name succeeded.
    EXPECT_FALSE(qcc->FindFunction("walk").hasFunction());
}

}  // namespace
