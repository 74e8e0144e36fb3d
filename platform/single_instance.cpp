/*
 * Keeps an exclusive flock on a file in the settings directory; the kernel drops it when the
 * process ends, even by a crash, so a leftover file blocks nobody.
 */
#include "platform/single_instance.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/registry.h"

namespace platform {
namespace {

int g_lock_fd = -1;

}  // namespace

InstanceLockResult AcquireInstanceLock(const char* name) {
    // While a lock is held, a further call succeeds without looking at `name`.
    if (g_lock_fd >= 0) return InstanceLockResult::Acquired;
    const std::string dir = SettingsDirectory();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = dir + "/" + name + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLockResult::Unavailable;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // Read before close, which may overwrite errno.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Unavailable;
    }
    g_lock_fd = fd;
    return InstanceLockResult::Acquired;
}

void ReleaseInstanceLock() {
    if (g_lock_fd < 0) return;
    ::flock(g_lock_fd, LOCK_UN);
    ::close(g_lock_fd);
    g_lock_fd = -1;
}

}  // namespace platform
