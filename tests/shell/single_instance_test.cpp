/*
 * Checks the lock that lets one copy of a program run at a time. The first test uses the
 * process-wide functions and forks children to ask for the same lock; the second holds several
 * lock objects in one process, each tied to a program name and a folder. In both, a refused
 * request must succeed once the holder has released.
 */
#include "platform/window/single_instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_env.h"

namespace {

using platform::InstanceLock;
using platform::InstanceLockResult;

// Whether a child process gets the game's lock while this process holds it or not.
InstanceLockResult TryInChild() {
    const pid_t pid = fork();
    // The child leaves through _exit, so it runs none of the test program's exit handlers. Its
    // exit status carries the result, which works only while the enumerators fit in eight bits.
    if (pid == 0) _exit(static_cast<int>(platform::AcquireInstanceLock("vorn")));
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<InstanceLockResult>(WEXITSTATUS(status));
}

TEST(SingleInstanceTest, ASecondProcessIsRefusedUntilTheFirstReleases) {
    ASSERT_EQ(platform::AcquireInstanceLock("vorn"), InstanceLockResult::Acquired);
    // Asking again in the same process succeeds, which is why a refusal has to be observed from a
    // child.
    EXPECT_EQ(platform::AcquireInstanceLock("vorn"), InstanceLockResult::Acquired)
        << "the holder asking again";
    EXPECT_EQ(TryInChild(), InstanceLockResult::HeldElsewhere);
    platform::ReleaseInstanceLock();
    EXPECT_EQ(TryInChild(), InstanceLockResult::Acquired);
}

// Games started at once from their own trees all run; only a second copy of one tree, by
// any spelling of its folder, is refused.
TEST(SingleInstanceTest, OneCopyPerTreeAndTreesSideBySide) {
    namespace fs = std::filesystem;
    const std::string base = vorn_test::ScratchDir() + "trees/";
    for (const char* tree : {"a", "b", "c"}) fs::create_directories(base + tree);
    // The link gives tree "a" a second path that no comparison of path strings would match.
    fs::create_directory_symlink(base + "a", base + "link-to-a");

    InstanceLock a, b, c;
    EXPECT_EQ(a.Acquire("vorn", base + "a"), InstanceLockResult::Acquired);
    EXPECT_EQ(b.Acquire("vorn", base + "b/"), InstanceLockResult::Acquired);
    EXPECT_EQ(c.Acquire("vorn", base + "c"), InstanceLockResult::Acquired);
    for (const std::string& again :
         {base + "a", base + "a/", base + "b/../a", base + "link-to-a"}) {
        SCOPED_TRACE(again);
        // A fresh object for each spelling; the refusal must also leave it holding nothing.
        InstanceLock second;
        EXPECT_EQ(second.Acquire("vorn", again), InstanceLockResult::HeldElsewhere);
        EXPECT_FALSE(second.Held());
    }
    // The program name is part of the lock's identity, so another name gets the same folder while
    // `a` still holds it.
    InstanceLock other_program;
    EXPECT_EQ(other_program.Acquire("gripmap", base + "a"), InstanceLockResult::Acquired);

    a.Release();
    InstanceLock after;
    EXPECT_EQ(after.Acquire("vorn", base + "link-to-a"), InstanceLockResult::Acquired)
        << "free again once the first copy let go";
}

}  // namespace
