// Defaults of the sanitizer runtimes, compiled into every program of a sanitizer build
// (ASAN_OPTIONS and LSAN_OPTIONS still override them).
//
// intercept_tls_get_addr=0: up to GCC 13 and LLVM 16 the runtime's __tls_get_addr hook takes a
// dynamic TLS block whose address is 16 bytes past a page boundary for a pre-2.25 glibc
// block and reads the two words before it as that block's start and size. Blocks of the
// libraries the dialogs load (allocated from the heap, any offset) land there about once in
// 128, and the leak checker's tracer then scans a garbage range at exit and dies ("Tracer
// caught signal 11") after a test that passed. Without the hook the leak check still scans
// every thread's static TLS, stack and registers and the whole heap; only the dynamic TLS
// blocks of loaded libraries are no longer roots of their own, and they stay reachable
// through their thread's vector of blocks.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
extern "C" const char* __lsan_default_options() {
    return "intercept_tls_get_addr=0";
}

// glibc's newlocale builds its search path from LOCPATH with argz_add_sep and never frees it
// (a few bytes a call, only while LOCPATH is set, which the system report's locale test
// does). The leak is the C library's own; nothing else of ours allocates through argz.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}
