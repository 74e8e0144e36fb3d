// One running copy of a program per user: a lock file beside the settings file, held with an
// advisory lock for the life of the process. The system releases it when the process ends in
// any way, so a crash leaves no stale lock behind.
#pragma once

namespace platform {

enum class InstanceLockResult {
    Acquired,
    HeldElsewhere,  // another running process holds it
    Unavailable     // the lock file cannot be made (the settings folder is not writable)
};

// Takes the lock "<name>.lock" in SettingsDirectory(). Acquiring it again while held by this
// process answers Acquired.
InstanceLockResult AcquireInstanceLock(const char* name);
void ReleaseInstanceLock();

}  // namespace platform
