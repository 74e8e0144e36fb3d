/*
 * Checks that SafeDelete and SafeRelease empty the caller's pointer and turn an exception thrown
 * on the way into a log report instead of letting it escape. Probe runs a chosen action in its
 * destructor, ThrowCases supplies the exceptions to throw there, and Report builds the log text
 * expected in return. Other tests follow the reference and hold counts down to deletion and delete
 * objects through different bases. The last one covers the small text pieces that error messages
 * are joined from.
 */
#include "foundation/object_lifetime.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "foundation_fixture.h"

namespace {

using ObjectLifetimeTest = FoundationTest;

// The log lines of one exception report.
std::string Report(const char* kind_line, const char* text) {
    std::string lines = "exception during deletion ! {\r\n";
    lines += kind_line;
    lines += "\r\n";
    // Without text the line is left out altogether, not written empty.
    if (text) {
        lines += text;
        lines += "\r\n";
    }
    return lines + "}\r\n";
}

bool LogExists() {
    return vorn_test::Exists(vorn_test::GameDir() + "vorn.log");
}

// A battle object whose destructor runs a test action (which may throw).
class Probe : public RefCounted {
  public:
    explicit Probe(std::function<void()> on_destroy) : on_destroy_(std::move(on_destroy)) {}
    // A destructor is noexcept by default unless that of a base or member may throw. This one can
    // let the action's exception out only because its base allows it; otherwise the program would
    // terminate before any report.
    ~Probe() override {
        ++destroyed;
        if (on_destroy_) on_destroy_();
    }
    // Shared by all tests in the process, so a test that counts sets it to 0 first. It is raised
    // before the action runs, so a throwing destructor is counted too.
    static inline int destroyed = 0;

  private:
    std::function<void()> on_destroy_;
};

// The kinds of exception a destructor may throw, and the text the report shows.
struct ThrowCase {
    const char* name;
    std::function<void()> raise;
    // Null when the exception carries no text that can be shown; the report then has just its kind
    // line.
    const char* text;
};

// These are thrown by address, so they have to outlive the throw and still exist when the handler
// reads them.
const std::runtime_error kStaticError("pointed-to error");
const std::string kStaticString("pointed-to string");

std::vector<ThrowCase> ThrowCases() {
    // Null pointers of the known types, an integer and an unrelated class are reported without
    // text. "100% %s %n" has to come back unchanged, which shows that exception text is not used
    // as a format.
    return {
        {"standard exception", [] { throw std::runtime_error("boom"); }, "boom"},
        {"derived standard exception", [] { throw std::out_of_range("range"); }, "range"},
        {"pointer to standard exception", [] { throw &kStaticError; }, "pointed-to error"},
        {"null pointer to standard exception",
         [] { throw static_cast<const std::exception*>(nullptr); }, nullptr},
        {"standard string", [] { throw std::string("a string"); }, "a string"},
        {"pointer to standard string", [] { throw &kStaticString; }, "pointed-to string"},
        {"null pointer to standard string", [] { throw static_cast<const std::string*>(nullptr); },
         nullptr},
        {"characters", [] { throw "chars"; }, "chars"},
        {"null characters", [] { throw static_cast<const char*>(nullptr); }, nullptr},
        {"text that looks like a format", [] { throw "100% %s %n"; }, "100% %s %n"},
        {"integer", [] { throw 42; }, nullptr},
        {"null pointer literal", [] { throw nullptr; }, nullptr},
        {"other class", [] { throw ThrowCase{}; }, nullptr},
    };
}

TEST_F(ObjectLifetimeTest, DestructorExceptionsBecomeReports) {
    for (const ThrowCase& c : ThrowCases()) {
        SCOPED_TRACE(c.name);
        ResetLogState();
        Releasable* deleted = new Probe(c.raise);
        SafeDelete(deleted);
        EXPECT_EQ(deleted, nullptr);
        EXPECT_EQ(vorn_test::ReadLog(), Report("delete.", c.text));

        ResetLogState();
        // A new Probe starts with a count of 1, so this single release runs the destructor and the
        // exception passes through Release.
        Probe* released = new Probe(c.raise);
        SafeRelease(released);
        EXPECT_EQ(released, nullptr);
        EXPECT_EQ(vorn_test::ReadLog(), Report("release.", c.text));
    }
}

TEST_F(ObjectLifetimeTest, ReleaseThatThrowsIsReported) {
    // SafeRelease needs no common base, just a Release member. The object can live on the stack
    // because its Release throws before anything could delete it.
    struct Throwing {
        int32_t Release() { throw std::string("release failed"); }
    } object;
    Throwing* slot = &object;
    SafeRelease(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(vorn_test::ReadLog(), Report("release.", "release failed"));
}

TEST_F(ObjectLifetimeTest, ReportRoutinesWriteTheirKindLine) {
    LogDeleteException("d");
    LogReleaseException(nullptr);
    LogEffectReleaseException("e");
    EXPECT_EQ(vorn_test::ReadLog(), Report("delete.", "d") + Report("release.", nullptr) +
                                        Report("effect release.", "e"));
}

TEST_F(ObjectLifetimeTest, NullSlotDoesNothing) {
    Probe* probe = nullptr;
    Releasable* root = nullptr;
    SafeDelete(probe);
    SafeRelease(probe);
    SafeDelete(root);
    SafeRelease(root);
    EXPECT_EQ(probe, nullptr);
    // The first line logged creates the file, so its absence shows that nothing was reported.
    EXPECT_FALSE(LogExists());
}

TEST_F(ObjectLifetimeTest, SlotIsEmptyBeforeTheObjectIsTouched) {
    Releasable* slot = nullptr;
    // A marker that is never dereferenced. Unless the action runs and reads an emptied slot, seen
    // keeps this value and the check fails.
    Releasable* seen = reinterpret_cast<Releasable*>(1);
    // The slot is captured by reference and read during destruction. Since it is null by then,
    // code run from a destructor cannot reach the dying object through it or delete it a second
    // time.
    slot = new Probe([&] { seen = slot; });
    SafeDelete(slot);
    EXPECT_EQ(seen, nullptr);

    seen = reinterpret_cast<Releasable*>(1);
    slot = new Probe([&] { seen = slot; });
    SafeRelease(slot);
    EXPECT_EQ(seen, nullptr);
    EXPECT_FALSE(LogExists());
}

TEST_F(ObjectLifetimeTest, SafeReleaseDropsOneReference) {
    Probe::destroyed = 0;
    Probe* owner = new Probe(nullptr);
    Probe* holder = owner;
    ++holder->refCount;  // a second holder raises the count in place
    SafeRelease(owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(Probe::destroyed, 0);
    EXPECT_EQ(holder->refCount, 1);
    SafeRelease(holder);
    EXPECT_EQ(Probe::destroyed, 1);
}

TEST_F(ObjectLifetimeTest, RefCountedReleaseAndDropHold) {
    Probe::destroyed = 0;
    auto* object = new Probe(nullptr);
    EXPECT_EQ(object->refCount, 1);
    EXPECT_EQ(object->holdCount, 0);
    object->refCount = 2;
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(Probe::destroyed, 0);

    // No hold: the count comes back and nothing changes.
    EXPECT_EQ(object->DropHold(), 1);
    EXPECT_EQ(object->refCount, 1);
    EXPECT_EQ(object->holdCount, 0);

    // One hold and one reference: DropHold gives up both, the count falls from 1 to 0 and the
    // object deletes itself. The pointer is dangling from here until it is assigned again.
    object->holdCount = 1;
    EXPECT_EQ(object->DropHold(), 0);
    EXPECT_EQ(Probe::destroyed, 1);

    // A count already at or below zero still deletes.
    object = new Probe(nullptr);
    object->refCount = 0;
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(Probe::destroyed, 2);
}

TEST_F(ObjectLifetimeTest, DropHoldCallsTheOverride) {
    struct Unit : RefCounted {
        int32_t Release() override {
            ++releases;
            return RefCounted::Release();
        }
        int releases = 0;
    };
    // This object is on the stack, so its count must not reach zero, where Release would delete
    // it. Starting at 3, one DropHold leaves 2.
    Unit unit;
    unit.refCount = 3;
    unit.holdCount = 2;
    EXPECT_EQ(unit.DropHold(), 2);
    EXPECT_EQ(unit.releases, 1);
    EXPECT_EQ(unit.holdCount, 1);
}

// Deleting through a secondary base and through a virtual base destroys the whole object.
TEST_F(ObjectLifetimeTest, DeletesThroughAnyBase) {
    // Static because a local class cannot use the automatic variables of the function around it.
    static int destroyed = 0;
    struct Drawable {
        // Sprite's destructor may throw because RefCounted's may, and an override cannot have a
        // looser exception rule than its base. Without noexcept(false) here Sprite would not
        // compile.
        virtual ~Drawable() noexcept(false) = default;
        int layer = 0;
    };
    struct Sprite : RefCounted, Drawable {
        ~Sprite() override { ++destroyed; }
    };
    struct Task : virtual Releasable {
        int32_t Release() override {
            // Task knows nothing of BattleTask; the virtual destructor inherited from Releasable
            // is what makes this destroy the whole object.
            delete this;
            return 0;
        }
    };
    struct BattleTask : Task {
        ~BattleTask() override { ++destroyed; }
    };

    destroyed = 0;
    Drawable* secondary = new Sprite;
    SafeDelete(secondary);
    EXPECT_EQ(destroyed, 1);

    Releasable* root = new BattleTask;
    SafeDelete(root);
    EXPECT_EQ(destroyed, 2);

    Releasable* released = new BattleTask;
    SafeRelease(released);
    EXPECT_EQ(destroyed, 3);
    EXPECT_FALSE(LogExists());
}

TEST_F(ObjectLifetimeTest, PlainObjectsAndCountedMembers) {
    struct Table {
        std::string name = "table";
    };
    Table* table = new Table;
    SafeDelete(table);
    EXPECT_EQ(table, nullptr);

    // A class that keeps its count as a plain member, like the framework's records.
    static int freed = 0;
    struct Counted {
        // Starts at 2, one for each of the two pointers below. The first release returns 1 and
        // empties only its own pointer; the second frees the object.
        int count = 2;
        int32_t Release() {
            if (--count > 0) return count;
            ++freed;
            delete this;
            return 0;
        }
    };
    Counted* first = new Counted;
    Counted* second = first;
    SafeRelease(first);
    EXPECT_EQ(freed, 0);
    SafeRelease(second);
    EXPECT_EQ(freed, 1);
}

TEST(ErrorTextTest, PiecesOfErrorReports) {
    const char* null_text = nullptr;
    const char* value = "v";
    const char chars[] = "a.dat";
    struct Case {
        std::string got;
        const char* expected;
    };
    // The last argument adds a trailing space, so pieces can be joined without separators. A null
    // key drops the colon as well, and null text counts as empty: a null value under the key n
    // gives "(n:)".
    const Case cases[] = {
        {QuotedText("abc", false), "\"abc\""},
        {QuotedText("abc", true), "\"abc\" "},
        {QuotedText("", false), "\"\""},
        {QuotedCText("x y", false), "\"x y\""},
        {QuotedCText(nullptr, true), "\"\" "},
        {ErrorFieldInt(nullptr, -5, false), "(-5)"},
        {ErrorFieldInt("count", 3, true), "(count:3) "},
        {ErrorFieldInt("min", INT32_MIN, false), "(min:-2147483648)"},
        {ErrorFieldString("name", "x y", false), "(name:x y)"},
        {ErrorFieldString(nullptr, "", true), "() "},
        {ErrorFieldChars("file", chars, true), "(file:a.dat) "},
        {ErrorFieldCString(null_text, "n", false), "(n:)"},
        {ErrorFieldCString(value, nullptr, false), "(v)"},
        {ErrorFieldCString(value, "key", true), "(key:v) "},
        {ErrorFieldString("gb", "\xB0\xA1", false), "(gb:\xB0\xA1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);

    // How battle code joins them.
    const std::string report = std::string("UNIT") + "::Create error. " +
                               "Memory allocation went wrong. " + ErrorFieldInt("race", 7, true) +
                               QuotedCText("enemy01", false);
    EXPECT_EQ(report, "UNIT::Create error. Memory allocation went wrong. (race:7) \"enemy01\"");
}

}  // namespace
