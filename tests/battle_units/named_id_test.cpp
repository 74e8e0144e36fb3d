/*
 * Tests how a NamedId turns into text, either from a literal string it carries or from a numeric
 * id looked up in the shared NamedIdTable. The fixture registers the built-in entries before each
 * test and clears the table afterwards, so entries added by one test cannot reach the next. The
 * cases cover lookup, copying, printf-style entries with an argument, and repeated registration.
 */
#include "battle/units/named_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class NamedIdTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterBuiltInNamedIds(); }
    void TearDown() override { NamedIdTable::Instance().Clear(); }
};

TEST_F(NamedIdTest, ResolvesBuiltInAndLiteralNames) {
    struct Case {
        NamedId id;
        const char* name;  // null: none
        bool loops;
    } cases[] = {
        {NamedId(kNamedIdStand, -1), "STAND", true},
        {NamedId(kNamedIdStand, 5), "STAND", true},  // the entry takes no argument
        {NamedId(kNamedIdBasic), "BASIC", true},
        {NamedId(kNamedIdAttack), "ATTACK", false},
        {NamedId(kNamedIdDeadEnd), "DEADEND", false},
        {NamedId(9, -1), nullptr, false},
        {NamedId(0), nullptr, false},
        {NamedId("ATTACK000"), "ATTACK000", false},
        {NamedId(static_cast<const char*>(nullptr)), "", false},
    };
    for (Case& c : cases) {
        const char* resolved = c.id.Resolve();
        if (c.name)
            EXPECT_STREQ(resolved, c.name);
        else
            EXPECT_EQ(resolved, nullptr);
        // An id without a name gives null from Resolve but an empty string here, so this result
        // can go straight to string functions.
        EXPECT_STREQ(c.id.ResolveOrEmpty(), c.name ? c.name : "");
        EXPECT_EQ(c.id.Loops(), c.loops) << (c.name ? c.name : "none");
    }
}

TEST_F(NamedIdTest, CopiesKeepOnlyLiteralNames) {
    NamedId stand(kNamedIdStand, -7);
    // A negative argument is stored as -1: -7 goes in and -1 is read back.
    EXPECT_EQ(stand.argument, -1);
    NamedId copy(stand);
    // The copy carries no text of its own, yet still resolves through its id.
    EXPECT_TRUE(copy.name.empty());
    EXPECT_STREQ(copy.Resolve(), "STAND");
    NamedId literal("ATTACK000");
    NamedId literal_copy = literal;
    EXPECT_EQ(literal_copy.name, "ATTACK000");
    NamedId assigned(kNamedIdBasic);
    assigned = literal;
    EXPECT_EQ(assigned.name, "ATTACK000");
    // Assigning a table id over a literal must also drop the old text, or ATTACK000 would linger
    // beside the new id.
    assigned = stand;
    EXPECT_TRUE(assigned.name.empty());
    NamedId& same = assigned;
    assigned = same;  // assigning an id to itself changes nothing
    EXPECT_EQ(assigned.id, kNamedIdStand);
}

TEST_F(NamedIdTest, FormattedEntriesAndUsableNames) {
    // The third field stands in when the argument is -1: entry 10 gives MOVE3 by default and
    // MOVE12 for 12.
    static const NamedIdEntry kMotions[] = {
        {10, "MOVE%d", 3, 1},
        {11, "WALK%03d", 0, 0},
        {12, "%%LIFE%d%%", 1, 0},
        {2, "OTHER", -1, 0},  // STAND is registered first and stays
    };
    NamedIdTable::Instance().Register(std::begin(kMotions), std::end(kMotions));
    EXPECT_STREQ(NamedId(10, -1).Resolve(), "MOVE3");
    EXPECT_STREQ(NamedId(10, 12).Resolve(), "MOVE12");
    EXPECT_STREQ(NamedId(11, 4).Resolve(), "WALK004");
    EXPECT_STREQ(NamedId(12, 5).Resolve(), "%LIFE5%");
    EXPECT_STREQ(NamedId(kNamedIdStand).Resolve(), "STAND");

    struct Case {
        NamedId id;
        bool no_placeholder, usable;
    } cases[] = {
        {NamedId("*"), true, false}, {NamedId("*X"), true, false},
        {NamedId("*"), false, true}, {NamedId(""), false, false},
        {NamedId(99), false, false}, {NamedId(kNamedIdStand), true, true},
    };
    // With the flag set, a leading asterisk makes a name unusable; without it, "*" passes. Empty
    // names and unregistered ids fail even with the flag off.
    for (Case& c : cases) EXPECT_EQ(c.id.IsUsable(c.no_placeholder), c.usable) << c.id.name;
}

TEST_F(NamedIdTest, RegisteringTheSameArrayTwiceChangesNothing) {
    size_t count = 0;
    const NamedIdEntry* built_in = BuiltInNamedIds(&count);
    // SetUp has already registered this array, so this is the second pass.
    NamedIdTable::Instance().Register(built_in, built_in + count);
    for (int32_t id = 1; id <= 4; ++id) EXPECT_NE(NamedIdTable::Instance().Find(id), nullptr);
    EXPECT_EQ(NamedIdTable::Instance().Find(0), nullptr);
    EXPECT_EQ(NamedIdTable::Instance().Find(-1), nullptr);
    NamedIdTable::Instance().Clear();
    EXPECT_EQ(NamedIdTable::Instance().Find(2), nullptr);
}

}  // namespace
