// Leak checking around calls into the graphics driver.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

// Mesa's software renderer keeps a few small blocks per process from its shader compiles and
// surfaces and never frees them; the leak checker ignores what the driver allocates inside
// such a scope, so that the leaks of our own code still show.
struct DriverAllocationScope {
#if defined(__SANITIZE_ADDRESS__)
    DriverAllocationScope() {
        __lsan_disable();
    }
    ~DriverAllocationScope() {
        __lsan_enable();
    }
#else
    DriverAllocationScope() {}  // user-provided: a scope object is not an unused variable
    ~DriverAllocationScope() {}
#endif
    DriverAllocationScope(const DriverAllocationScope&) = delete;
    DriverAllocationScope& operator=(const DriverAllocationScope&) = delete;
};

}  // namespace platform
