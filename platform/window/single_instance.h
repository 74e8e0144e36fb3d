// One running copy of a game per data tree: a lock file in the settings folder, named after
// the program and the tree it runs from, held with an advisory lock for the life of the
// process. The system releases it when the process ends in any way, so a crash leaves no
// stale lock behind. Copies of other trees run side by side.
#pragma once

#include <string>

namespace platform {

enum class InstanceLockResult {
    Acquired,
    HeldElsewhere,  // another running copy of the same tree holds it
    Unavailable     // the lock file cannot be made (the settings folder is not writable)
};

// "<name>-<16 hex digits>.lock": the digits are a hash of the tree's real path, so two
// spellings of one folder (a link, a trailing slash) name one lock.
std::string InstanceLockFileName(const char* name, const std::string& tree);

// One lock; the process-wide one below is the game's. Two of them on the same tree exclude
// each other even in one process.
class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Acquiring it again while this object holds it answers Acquired.
    InstanceLockResult Acquire(const char* name, const std::string& tree);
    void Release();
    bool Held() const;

  private:
    int fd_ = -1;
    int pid_ = 0;  // a forked child holds nothing of its own
};

// The game's lock, for the tree the program runs from (NativeProgramDirectory).
InstanceLockResult AcquireInstanceLock(const char* name);
void ReleaseInstanceLock();

}  // namespace platform
