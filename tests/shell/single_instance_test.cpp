#include "platform/window/single_instance.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether a child process gets the lock while this process holds it or not.
platform::InstanceLockResult TryInChild() {
    const pid_t pid = fork();
    if (pid == 0) _exit(static_cast<int>(platform::AcquireInstanceLock("vorn")));
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<platform::InstanceLockResult>(WEXITSTATUS(status));
}

TEST(SingleInstanceTest, ASecondProcessIsRefusedUntilTheFirstReleases) {
    ASSERT_EQ(platform::AcquireInstanceLock("vorn"), platform::InstanceLockResult::Acquired);
    EXPECT_EQ(platform::AcquireInstanceLock("vorn"), platform::InstanceLockResult::Acquired)
        << "the holder asking again";
    EXPECT_EQ(TryInChild(), platform::InstanceLockResult::HeldElsewhere);
    platform::ReleaseInstanceLock();
    EXPECT_EQ(TryInChild(), platform::InstanceLockResult::Acquired);
}

}  // namespace
