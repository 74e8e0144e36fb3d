/*
 * Shares one mutex, a function-local static built safely on the first call.
 */
#include "foundation/file_lock.h"

platform::RecursiveMutex& FileSystemLock() {
    static platform::RecursiveMutex mutex;
    return mutex;
}
