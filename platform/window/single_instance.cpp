/*
 * Keeps two processes on one data tree apart with flock on a file in the settings directory.
 * Acquire creates the file if needed and keeps its descriptor open as the lock; Release unlocks
 * and closes it but leaves the file, since the lock and not the file's existence is what counts.
 * The free functions share one object built at first use.
 */
#include "platform/window/single_instance.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/system/fs.h"
#include "platform/system/registry.h"

namespace platform {

std::string InstanceLockFileName(const char* name, const std::string& tree) {
    std::error_code ec;
    std::string real = std::filesystem::weakly_canonical(tree.empty() ? "." : tree, ec).string();
    if (ec) real = tree;
    while (real.size() > 1 && real.back() == '/') real.pop_back();
    // FNV-1a: the same digits in every build, unlike std::hash.
    uint64_t hash = 0xCBF29CE484222325ull;
    // Unsigned, so byte 0xE9 enters as 233 and is not sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : real) hash = (hash ^ c) * 0x100000001B3ull;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
    return std::string(name) + "-" + digits + ".lock";
}

InstanceLockResult InstanceLock::Acquire(const char* name, const std::string& tree) {
    if (Held()) return InstanceLockResult::Acquired;
    fd_ = -1;
    const std::string dir = SettingsDirectory();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = dir + "/" + InstanceLockFileName(name, tree);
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
    fd_ = fd;
    pid_ = ::getpid();
    return InstanceLockResult::Acquired;
}

bool InstanceLock::Held() const {
    return fd_ >= 0 && pid_ == ::getpid();
}

void InstanceLock::Release() {
    // A forked child shares the parent's open file, so LOCK_UN there would free the parent's lock
    // too; the pid test in Held stops that.
    if (!Held()) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

namespace {

InstanceLock& GameLock() {
    static InstanceLock lock;
    return lock;
}

}  // namespace

InstanceLockResult AcquireInstanceLock(const char* name) {
    return GameLock().Acquire(name, NativeProgramDirectory());
}

void ReleaseInstanceLock() {
    GameLock().Release();
}

}  // namespace platform
