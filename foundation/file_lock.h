// The one re-entrant lock of the file layer: it guards the path ring, the program
// directory, the archive set and all archive state. The music worker thread loads files
// too, so everything shared there takes it. It is a member of the FileSystem object
// (file_layer.cpp): one lifetime for both, so the object's destructor never takes a lock
// that was destroyed before it.
#pragma once

#include "platform/system/system.h"

platform::RecursiveMutex& FileSystemLock();

// Scoped enter/leave of a re-entrant lock.
class CriticalSectionLock {
  public:
    explicit CriticalSectionLock(platform::RecursiveMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~CriticalSectionLock() { mutex_.unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    platform::RecursiveMutex& mutex_;
};

// Holds the file-system lock for its lifetime.
class FileSystemGuard : public CriticalSectionLock {
  public:
    FileSystemGuard() : CriticalSectionLock(FileSystemLock()) {}
};
