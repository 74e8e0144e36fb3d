/*
 * Checks the script's value type, which holds an integer, a float, a string, a reference or
 * nothing and can be read as any of the basic types. One table of inputs and expected reads runs
 * against both ScriptValueBase, which converts anew, and ScriptValue, which keeps its last
 * conversion in a one-place cache. Set stores a row and ExpectReads compares the results. The
 * later tests look into the cache itself: what fills it, what empties it and which assignments
 * carry it along. The last test follows the text of a value through many kinds of change.
 */
#include "foundation/script_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The kind decides which of the three inputs is used; the rest of the row is what the value must
// read as afterwards.
struct Case {
    ScriptValueKind kind;
    int32_t int_value;
    float float_value;
    const char* text;
    // What the value reads as.
    bool is_integer;
    bool is_float;
    int32_t as_int;
    float as_float;
    const char* to_text;
};

// Stores the row through the assignment that fits its kind. Taking the base type lets the same
// function fill a ScriptValue, whose overrides then run. Expects a fresh value, since a row of
// kind None assigns nothing.
void Set(ScriptValueBase& value, const Case& c) {
    switch (c.kind) {
        case kScriptValueInt:
            value = c.int_value;
            break;
        case kScriptValueFloat:
            value = c.float_value;
            break;
        case kScriptValueString:
            value = c.text;
            break;
        case kScriptValueReference:
            // The true makes it a reference; the same text assigned plainly would be a string.
            value.Assign(c.text, true);
            break;
        default:
            break;
    }
}

const float kInf = std::numeric_limits<float>::infinity();
// A quiet NaN with a clear sign bit, given by its bits so that its text is the same on each run.
const float kNaN = std::bit_cast<float>(0x7FC00000u);

// A float counts as an integer when it is whole and fits 32 bits, and AsInt cuts toward zero, so
// -2.5 gives -2. Text converts as far as the scanner gets: "12abc" gives 12 though it is not
// number text, and "1e3" gives 1 as an integer but 1000 as a float. For 4294967298, which is 2^32
// + 2, the low 32 bits are 2. Large floats are written with a three-digit exponent, as in 1e+008.
const Case kCases[] = {
    {kScriptValueInt, 12, 0, "", true, true, 12, 12.0f, "12"},
    {kScriptValueInt, -7, 0, "", true, true, -7, -7.0f, "-7"},
    {kScriptValueInt, INT32_MIN, 0, "", true, true, INT32_MIN, -2147483648.0f, "-2147483648"},
    {kScriptValueFloat, 0, -2.5f, "", false, true, -2, -2.5f, "-2.5"},
    {kScriptValueFloat, 0, 3.0f, "", true, true, 3, 3.0f, "3"},
    {kScriptValueFloat, 0, 3.5f, "", false, true, 3, 3.5f, "3.5"},
    {kScriptValueFloat, 0, 0.5f, "", false, true, 0, 0.5f, "0.5"},
    {kScriptValueFloat, 0, 100000000.0f, "", true, true, 100000000, 1e8f, "1e+008"},
    // Beyond the integers: saturated, and not integer.
    {kScriptValueFloat, 0, 3e9f, "", false, true, INT32_MAX, 3e9f, "3e+009"},
    {kScriptValueFloat, 0, -3e9f, "", false, true, INT32_MIN, -3e9f, "-3e+009"},
    {kScriptValueFloat, 0, kNaN, "", false, true, 0, kNaN, "1.#QNAN"},
    {kScriptValueFloat, 0, kInf, "", false, true, INT32_MAX, kInf, "1.#INF"},
    {kScriptValueString, 0, 0, "12", true, true, 12, 12.0f, "12"},
    {kScriptValueString, 0, 0, " 12 ", true, true, 12, 12.0f, " 12 "},
    // Integer text that is not float text converts through the integer scanner.
    {kScriptValueString, 0, 0, "0x1F", true, false, 31, 31.0f, "0x1F"},
    {kScriptValueString, 0, 0, "-0b101", true, false, -5, -5.0f, "-0b101"},
    {kScriptValueString, 0, 0, "2.75", false, true, 2, 2.75f, "2.75"},
    {kScriptValueString, 0, 0, "1e3", false, true, 1, 1000.0f, "1e3"},
    {kScriptValueString, 0, 0, "1.#INF", false, true, 1, kInf, "1.#INF"},
    {kScriptValueString, 0, 0, "abc", false, false, 0, 0.0f, "abc"},
    {kScriptValueString, 0, 0, "12abc", false, false, 12, 12.0f, "12abc"},
    {kScriptValueString, 0, 0, "", false, false, 0, 0.0f, ""},
    // The low 32 bits of a wider integer.
    {kScriptValueString, 0, 0, "4294967298", true, true, 2, 4294967298.0f, "4294967298"},
    // A reference is never number text, but its text still converts; "0x1F" then goes
    // through the float scanner, which stops at the x.
    {kScriptValueReference, 0, 0, "12", false, false, 12, 12.0f, "12"},
    {kScriptValueReference, 0, 0, "0x1F", false, false, 31, 0.0f, "0x1F"},
    {kScriptValueReference, 0, 0, "count", false, false, 0, 0.0f, "count"},
    {kScriptValueNone, 0, 0, "", false, false, 0, 0.0f, ""},
};

::testing::AssertionResult SameFloat(float expected, float actual) {
    // NaN is not equal to itself, so two NaNs are accepted first. The plain comparison covers
    // infinities and asks for exact equality, with no tolerance.
    if ((std::isnan(expected) && std::isnan(actual)) || expected == actual) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

// The order of the reads matters for a ScriptValue: the integer is asked for first, then the
// float, then the text, so each conversion meets what the one before left in the cache.
void ExpectReads(const ScriptValueBase& value, const Case& c) {
    EXPECT_EQ(value.kind(), c.kind);
    EXPECT_EQ(value.IsInteger(), c.is_integer);
    EXPECT_EQ(value.IsFloat(), c.is_float);
    EXPECT_EQ(value.AsInt(), c.as_int);
    EXPECT_TRUE(SameFloat(c.as_float, value.AsFloat()));
    EXPECT_EQ(value.ToText(), c.to_text);
    // The same text again, this time as a C string.
    EXPECT_STREQ(value.AsString(), c.to_text);
}

TEST(ScriptValueTest, PlainValueConversions) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " -> " << c.to_text);
        // A new value for each row, so nothing carries over from the row before.
        ScriptValueBase value;
        Set(value, c);
        ExpectReads(value, c);
    }
}

TEST(ScriptValueTest, CachedConversionsGiveTheSameResultsInAnyOrder) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " -> " << c.to_text);
        ScriptValue value;
        Set(value, c);
        ExpectReads(value, c);
        ExpectReads(value, c);  // now from the cache where it holds the conversion

        // Starts with the text, so the float and the integer are read while the cache holds other
        // conversions than in the first pass.
        ScriptValue reversed;
        Set(reversed, c);
        EXPECT_EQ(reversed.ToText(), c.to_text);
        EXPECT_TRUE(SameFloat(c.as_float, reversed.AsFloat()));
        EXPECT_EQ(reversed.AsInt(), c.as_int);
        // The integer was just read, so a float made from the cache would have lost its fraction:
        // 2.75 would come back as 2.
        EXPECT_TRUE(SameFloat(c.as_float, reversed.AsFloat()));

        // Through the base class the same overrides run.
        const ScriptValueBase& base = value;
        EXPECT_EQ(base.AsInt(), c.as_int);
        EXPECT_EQ(base.ToText(), c.to_text);
    }
}

TEST(ScriptValueTest, CacheHoldsTheLastConversion) {
    // The cache has room for one conversion. Reading "2.75" as an integer leaves 2 in it, and
    // reading it as a float replaces that with 2.75.
    ScriptValue value("2.75");
    EXPECT_EQ(value.cache().kind(), kScriptValueNone);
    EXPECT_EQ(value.AsInt(), 2);
    EXPECT_EQ(value.cache().kind(), kScriptValueInt);
    EXPECT_EQ(value.cache().AsInt(), 2);
    // Must be worked out from the text and not from the cached 2.
    EXPECT_EQ(value.AsFloat(), 2.75f);
    EXPECT_EQ(value.cache().kind(), kScriptValueFloat);
    // A string's own text needs no conversion: the cache keeps the float.
    EXPECT_EQ(value.ToText(), "2.75");
    EXPECT_EQ(value.cache().kind(), kScriptValueFloat);

    ScriptValue number(5);
    // Compares addresses: ToText of a number returns a reference to the string inside the cache. A
    // caller that needs the text after another conversion should copy it, because the cache is
    // then reused, as the AsFloat below shows.
    EXPECT_EQ(&number.ToText(), &number.cache().text());
    EXPECT_EQ(number.cache().kind(), kScriptValueString);
    EXPECT_EQ(number.text(), "");  // the value's own text stays empty
    EXPECT_EQ(number.AsFloat(), 5.0f);
    EXPECT_EQ(number.cache().kind(), kScriptValueFloat);
    EXPECT_EQ(number.AsInt(), 5);  // its own kind: the cache is not touched
    EXPECT_EQ(number.cache().kind(), kScriptValueFloat);

    // An empty value caches the integer 0 when read as a float.
    ScriptValue none;
    EXPECT_EQ(none.AsFloat(), 0.0f);
    EXPECT_EQ(none.cache().kind(), kScriptValueInt);
}

TEST(ScriptValueTest, EveryAssignmentEmptiesTheCache) {
    const std::string text = "34";
    const ScriptValueBase other_base(56);
    // The lambdas capture nothing so that they convert to plain function pointers; the string and
    // the base value they may need are passed in as arguments.
    struct Assignment {
        const char* name;
        void (*assign)(ScriptValue&, const std::string&, const ScriptValueBase&);
        int32_t as_int;
    };
    const Assignment assignments[] = {
        {"string", [](ScriptValue& v, const std::string& t, const ScriptValueBase&) { v = t; }, 34},
        {"characters", [](ScriptValue& v, const std::string&, const ScriptValueBase&) { v = "35"; },
         35},
        {"null characters",
         [](ScriptValue& v, const std::string&, const ScriptValueBase&) {
             // The cast picks the overload for characters. Null is taken as empty text, which
             // reads as 0.
             v = static_cast<const char*>(nullptr);
         },
         0},
        {"float", [](ScriptValue& v, const std::string&, const ScriptValueBase&) { v = 36.5f; },
         36},
        {"integer", [](ScriptValue& v, const std::string&, const ScriptValueBase&) { v = 37; }, 37},
        {"reference string",
         [](ScriptValue& v, const std::string& t, const ScriptValueBase&) { v.Assign(t, true); },
         34},
        {"reference characters",
         [](ScriptValue& v, const std::string&, const ScriptValueBase&) { v.Assign("38", false); },
         38},
        {"plain value", [](ScriptValue& v, const std::string&, const ScriptValueBase& b) { v = b; },
         56},
        {"through the base",
         [](ScriptValue& v, const std::string&, const ScriptValueBase&) {
             ScriptValueBase& base = v;
             // Assigning through a reference to the base must still empty the cache of the
             // ScriptValue, or the next read would give the old 12.
             base = 39;
         },
         39},
    };
    for (const Assignment& a : assignments) {
        SCOPED_TRACE(a.name);
        ScriptValue value("12");
        // Fills the cache with 12, so a way of assigning that forgot to empty it would be noticed.
        EXPECT_EQ(value.AsInt(), 12);
        a.assign(value, text, other_base);
        // Checked before the AsInt below, which fills the cache again.
        EXPECT_EQ(value.cache().kind(), kScriptValueNone);
        EXPECT_EQ(value.AsInt(), a.as_int);
    }
}

TEST(ScriptValueTest, ValueAssignmentCopiesTheCache) {
    ScriptValue source("7");
    // Called for its effect: it leaves the integer 7 in the cache of source.
    source.AsInt();
    ScriptValue target(1.5f);
    // Between two ScriptValues the cache travels with the value, while assigning a plain base
    // value empties it, as the test above shows.
    target = source;
    EXPECT_EQ(target.kind(), kScriptValueString);
    EXPECT_EQ(target.cache().kind(), kScriptValueInt);
    EXPECT_EQ(target.AsInt(), 7);

    ScriptValue copy(source);
    EXPECT_EQ(copy.cache().kind(), kScriptValueInt);

    ScriptValue& self = target;
    // Goes through a second name for the same object. Neither the text nor the cache may be lost
    // when source and target are one.
    target = self;
    EXPECT_EQ(target.cache().kind(), kScriptValueInt);
    EXPECT_EQ(target.text(), "7");
}

TEST(ScriptValueTest, PlainAssignmentCopiesByKind) {
    // A number's written text does not travel with it.
    ScriptValueBase number(5);
    // A plain value has no cache, so the text of a number is kept in its own text field; a
    // ScriptValue leaves that field empty.
    EXPECT_EQ(number.ToText(), "5");
    EXPECT_EQ(number.text(), "5");
    ScriptValueBase target;
    // Gives the target a text of its own, so that one left behind by the copy of a number would
    // show.
    target.Assign("old", false);
    target = number;
    EXPECT_EQ(target.kind(), kScriptValueInt);
    EXPECT_EQ(target.text(), "");
    EXPECT_EQ(target.AsInt(), 5);

    ScriptValueBase reference;
    reference.Assign(std::string("var"), true);
    target = reference;
    EXPECT_EQ(target.kind(), kScriptValueReference);
    EXPECT_EQ(target.text(), "var");
    // The copy is still a reference, not a string.
    EXPECT_FALSE(target.IsInteger());
}

TEST(ScriptValueTest, Constructors) {
    // The type of the argument picks the kind, so 3 and 3.0f differ although they read alike.
    EXPECT_EQ(ScriptValue(3).kind(), kScriptValueInt);
    EXPECT_EQ(ScriptValue(3.0f).kind(), kScriptValueFloat);
    EXPECT_EQ(ScriptValue("x").kind(), kScriptValueString);
    EXPECT_EQ(ScriptValue("x", true).kind(), kScriptValueReference);
    EXPECT_EQ(ScriptValue(std::string("x"), true).kind(), kScriptValueReference);
    ScriptValue null_text(static_cast<const char*>(nullptr));
    // A null pointer makes an empty string value, which is not the same as a value of kind None.
    EXPECT_EQ(null_text.kind(), kScriptValueString);
    EXPECT_EQ(null_text.ToText(), "");
    EXPECT_EQ(ScriptValue().kind(), kScriptValueNone);
    // A double argument is stored as a float, and 1.5 is exact in both.
    EXPECT_EQ(ScriptValue(1.5).AsFloat(), 1.5f);
}

TEST(ScriptValueTest, NumberTexts) {
    EXPECT_EQ(IntToText(-7), "-7");
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(FloatToText(0.5f), "0.5");
    // Checks the conversion functions directly, without a value around them; the forms are those
    // of the table above.
    EXPECT_EQ(FloatToText(100000000.0f), "1e+008");
    EXPECT_EQ(FloatToText(-kInf), "-1.#INF");
}

// The text is made at its first use and kept for the next one: every way a value changes
// must leave it reading its own text, whether the text was long, short, empty or a number's.
TEST(ScriptValueTest, TextsFollowEveryChangeOfTheValue) {
    // 203 characters, too long for the space common string classes keep inside the object, so real
    // allocations are involved. The leading digits let AsInt read 123.
    const std::string long_text = "123" + std::string(200, 'x');
    struct Change {
        const char* name;
        // Gets the value that already reads "start" and the long text, and leaves the value in the
        // state the next three fields describe.
        void (*change)(ScriptValue&, const std::string& long_text);
        ScriptValueKind kind;
        std::string text;
        int32_t as_int;
    };
    const Change changes[] = {
        {"long text", [](ScriptValue& v, const std::string& t) { v = t; }, kScriptValueString,
         long_text, 123},
        {"empty text", [](ScriptValue& v, const std::string&) { v = ""; }, kScriptValueString, "",
         0},
        {"number after text", [](ScriptValue& v, const std::string&) { v = -42; }, kScriptValueInt,
         "-42", -42},
        {"float after text", [](ScriptValue& v, const std::string&) { v = 2.5f; },
         kScriptValueFloat, "2.5", 2},
        {"copy of a number that wrote its text",
         [](ScriptValue& v, const std::string&) {
             ScriptValue number(7);
             // Makes the number write its text before it is copied; the target must then read "7"
             // and not its earlier "start".
             number.ToText();
             v = number;
         },
         kScriptValueInt, "7", 7},
        {"plain copy of a long reference",
         [](ScriptValue& v, const std::string& t) {
             ScriptValueBase reference;
             reference.Assign(t, true);
             // A plain assignment from the base type, which has to bring over both the reference
             // kind and the long text.
             v = reference;
         },
         kScriptValueReference, long_text, 123},
        {"moved long text", [](ScriptValue& v, const std::string& t) { v = ScriptValue(t); },
         kScriptValueString, long_text, 123},
        {"itself", [](ScriptValue& v, const std::string&) { v = *&v; }, kScriptValueString, "start",
         0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // Every change starts from a value whose text was made and read.
        ScriptValue value("start");
        EXPECT_EQ(value.ToText(), "start");
        c.change(value, long_text);
        EXPECT_EQ(value.kind(), c.kind);
        EXPECT_EQ(value.ToText(), c.text);
        // Asks for the C string after ToText, so both must agree on the text made for the changed
        // value.
        EXPECT_STREQ(value.AsString(), c.text.c_str());
        EXPECT_EQ(value.AsInt(), c.as_int);
        // A copy reads the same and owns its text: changing one leaves the other.
        ScriptValue copy(value);
        // Changes the original after the copy was made; if the two shared one text, the copy would
        // now read "changed".
        value = "changed";
        EXPECT_EQ(copy.ToText(), c.text);
        EXPECT_EQ(value.ToText(), "changed");
    }
}

}  // namespace
