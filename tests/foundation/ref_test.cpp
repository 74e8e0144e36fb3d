/*
 * Checks that a Ref handle keeps an object's reference count right through adopting, sharing,
 * copying, moving, resetting and passing its slot to a creation call. A table of cases runs each
 * operation on two fresh counted objects and compares the counts twice, while the handles live and
 * after they are gone. The objects also note a call made after their count reached zero, which
 * catches a release that comes too early even if the final count looks right. A last test covers
 * empty handles and reading a handle as a plain pointer.
 */
#include "foundation/ref.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>

namespace {

// Counts without freeing, so a case can look at the count after its handles are gone; a
// call on an object whose count reached 0 is what a freed object would have met.
struct Counted {
    int count = 1;
    bool touched_at_zero = false;
    int AddRef() {
        touched_at_zero |= count == 0;
        return ++count;
    }
    int Release() {
        // The count is looked at before it changes: a second release after 1 -> 0 finds 0 and sets
        // the flag, and the flag then stays set.
        touched_at_zero |= count == 0;
        return --count;
    }
};

using Counts = std::array<int, 2>;

// What a creation call does: one reference for the caller, written through the slot.
void Create(Counted* made, Counted** slot) {
    // The new reference belongs to whoever owns the slot, so a handle that passes its slot must
    // not add another.
    made->AddRef();
    *slot = made;
}

TEST(RefTest, CountsOfEveryOperation) {
    struct Case {
        const char* name;
        // Runs on two objects that each start with one reference; returns their counts
        // while the case's handles are alive.
        std::function<Counts(Counted& x, Counted& y)> run;
        // The counts of x and y, first as run returns them and then once the handles inside run
        // have been destroyed.
        Counts inside, after;
    };
    // Returns the numbers by value. A return statement in a case builds them before the local
    // handles are destroyed, so they show the counts with the handles alive.
    auto counts = [](const Counted& x, const Counted& y) { return Counts{x.count, y.count}; };
    const Case cases[] = {
        {"adopt takes over the caller's reference",
         [&](Counted& x, Counted& y) {
             // x stays at its starting 1, and the handle's end takes it to 0.
             auto a = Ref<Counted>::Adopt(&x);
             return counts(x, y);
         },
         {1, 1},
         {0, 1}},
        {"share adds one",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             return counts(x, y);
         },
         {2, 1},
         {1, 1}},
        {"a copy adds one",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             Ref<Counted> b(a);
             return counts(x, y);
         },
         {3, 1},
         {1, 1}},
        {"copy assignment adds one and releases what was held",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             auto b = Ref<Counted>::Share(&y);
             // y goes from 2 back to 1 and x from 2 to 3.
             b = a;
             return counts(x, y);
         },
         {3, 1},
         {1, 1}},
        {"assigning a handle its own object keeps it",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Adopt(&x);
             const Ref<Counted>& same = a;
             // x has a single reference here, so releasing the old object before adding to the new
             // one would take it to 0 and set the flag.
             a = same;
             return counts(x, y);
         },
         {1, 1},
         {0, 1}},
        {"a move hands the reference on",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             Ref<Counted> b(std::move(a));
             // The emptied handle must not release when it is destroyed, or x would lose two
             // references for one.
             EXPECT_FALSE(a);
             return counts(x, y);
         },
         {2, 1},
         {1, 1}},
        {"move assignment releases what was held",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             auto b = Ref<Counted>::Share(&y);
             b = std::move(a);
             EXPECT_EQ(b.get(), &x);
             return counts(x, y);
         },
         {2, 1},
         {1, 1}},
        {"reset releases at once",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             // x drops from 2 to 1 here, and the end of the empty handle changes nothing more.
             a.reset();
             return counts(x, y);
         },
         {1, 1},
         {1, 1}},
        {"reset to another object adopts it",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             // reset takes over a reference without adding one, so the test adds it first;
             // otherwise the handle's end would take y to 0.
             y.AddRef();
             a.reset(&y);
             return counts(x, y);
         },
         {1, 2},
         {1, 1}},
        {"out releases what was held and keeps what the call writes",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             // The slot is emptied first, which takes x from 2 to 1, and then Create raises y to 2
             // and writes it into the handle.
             Create(&y, a.out());
             EXPECT_EQ(a.get(), &y);
             return counts(x, y);
         },
         {1, 2},
         {1, 1}},
        {"release hands the reference to the caller",
         [&](Counted& x, Counted& y) {
             auto a = Ref<Counted>::Share(&x);
             Counted* raw = a.release();
             EXPECT_FALSE(a);
             // Taken before the release by hand, so it shows that letting go of the pointer left
             // the count at 2.
             const Counts held = counts(x, y);
             raw->Release();
             return held;
         },
         {2, 1},
         {1, 1}},
    };
    for (const Case& c : cases) {
        Counted x, y;
        // The handles of the case are destroyed by the time run returns, so the next line reads
        // the final counts.
        EXPECT_EQ(c.run(x, y), c.inside) << c.name;
        EXPECT_EQ(counts(x, y), c.after) << c.name;
        EXPECT_FALSE(x.touched_at_zero || y.touched_at_zero) << c.name;
    }
}

TEST(RefTest, EmptyHandlesCallNothingAndReadAsNull) {
    Ref<Counted> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), nullptr);
    auto shared = Ref<Counted>::Share(nullptr);
    Ref<Counted> copy(empty);
    copy = shared;
    // The slot of an empty handle holds null until a call writes to it.
    EXPECT_EQ(*empty.out(), nullptr);
    EXPECT_EQ(copy.release(), nullptr);
    empty.reset();

    // Reads as the pointer it holds.
    Counted x;
    auto held = Ref<Counted>::Share(&x);
    // Reading the handle as a plain pointer adds no reference: the count stays at 2, one from x
    // itself and one from Share.
    Counted* plain = held;
    EXPECT_EQ(plain, &x);
    EXPECT_EQ(held->count, 2);
    EXPECT_EQ(&*held, &x);
}

}  // namespace
