#include "platform/window/single_instance.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/system/registry.h"

namespace platform {
namespace {

int g_lock_fd = -1;
pid_t g_lock_pid = 0;  // a forked child holds nothing of its own

}  // namespace

InstanceLockResult AcquireInstanceLock(const char* name) {
    if (g_lock_fd >= 0 && g_lock_pid == ::getpid()) return InstanceLockResult::Acquired;
    g_lock_fd = -1;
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
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Unavailable;
    }
    g_lock_fd = fd;
    g_lock_pid = ::getpid();
    return InstanceLockResult::Acquired;
}

void ReleaseInstanceLock() {
    if (g_lock_fd < 0 || g_lock_pid != ::getpid()) return;
    ::flock(g_lock_fd, LOCK_UN);
    ::close(g_lock_fd);
    g_lock_fd = -1;
}

}  // namespace platform
