/*
 * Fills the table of FFmpeg function pointers by opening the shared libraries in turn and looking
 * up each function by its name. The outcome, a table or a failure text, is kept in one
 * process-wide record behind a mutex, so simultaneous first callers share a single attempt.
 * Replacing the resolver drops that record, while holders of the earlier table keep it alive
 * through their shared_ptr.
 */
#include <dlfcn.h>

#include <mutex>

#include "platform/movie/movie_decoder.h"
#include "platform/movie/movie_internal.h"

namespace platform {

namespace {

// The build names the sonames it compiled against (platform/movie/CMakeLists.txt).
constexpr const char* kSonames[kMovieLibraryCount] = {VORN_SONAME_AVFORMAT, VORN_SONAME_AVCODEC,
                                                      VORN_SONAME_AVUTIL, VORN_SONAME_SWSCALE,
                                                      VORN_SONAME_SWRESAMPLE};

// RTLD_NOW binds the functions at once, so an unmet dependency fails here and not in the middle of
// a movie.
void* OpenShared(const char* soname, std::string* why) {
    // Never closed: FFmpeg keeps global state (codec lists, threads' keys) for the process.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library && why) {
        // dlerror hands its text out once and then forgets it, so it is read directly after the
        // failed dlopen.
        const char* reason = dlerror();
        *why = reason ? reason : soname;
    }
    return library;
}

void* FindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

struct Loader {
    std::mutex mutex;
    MovieSymbolResolver resolver;
    bool tried = false;
    std::shared_ptr<const MovieLibraries> table;
    std::string failure;
};

Loader& TheLoader() {
    static Loader loader;
    return loader;
}

// All or nothing: the first library or function not found ends the attempt, so a returned table
// has no null member. `why` must not be null.
std::shared_ptr<const MovieLibraries> Resolve(const MovieSymbolResolver& resolver,
                                              std::string* why) {
    void* handles[kMovieLibraryCount] = {};
    for (int i = 0; i < kMovieLibraryCount; ++i) {
        std::string reason;
        handles[i] = resolver.open(kSonames[i], &reason);
        if (!handles[i]) {
            *why = reason.empty() ? std::string(kSonames[i]) + " cannot be opened" : reason;
            return nullptr;
        }
    }
    auto table = std::make_shared<MovieLibraries>();
#define VORN_MOVIE_RESOLVE(library, name)                                    \
    if (void* address = resolver.symbol(handles[library], #name))            \
        table->name = reinterpret_cast<decltype(table->name)>(address);      \
    else {                                                                   \
        *why = std::string(#name) + " is missing from " + kSonames[library]; \
        return nullptr;                                                      \
    }
    // Expands to one lookup per listed function; `handles` is indexed by the library enum, so its
    // order must match kSonames.
    VORN_MOVIE_FUNCTIONS(VORN_MOVIE_RESOLVE)
#undef VORN_MOVIE_RESOLVE
    return table;
}

}  // namespace

std::shared_ptr<const MovieLibraries> LoadMovieLibraries(std::string* why) {
    Loader& loader = TheLoader();
    std::lock_guard lock(loader.mutex);
    if (!loader.tried) {
        // Set before the attempt, so a failure is remembered as well as a success.
        loader.tried = true;
        MovieSymbolResolver resolver = loader.resolver;
        // A resolver with one function absent is replaced as a whole; the two are not mixed.
        if (!resolver.open || !resolver.symbol) resolver = DefaultMovieSymbolResolver();
        std::string reason;
        // Runs with the mutex held, so a resolver must not call back into the loader.
        loader.table = Resolve(resolver, &reason);
        if (!loader.table) loader.failure = "the movie libraries cannot be loaded: " + reason;
    }
    if (!loader.table && why) *why = loader.failure;
    return loader.table;
}

MovieSymbolResolver DefaultMovieSymbolResolver() {
    return {OpenShared, FindSymbol};
}

void SetMovieSymbolResolver(MovieSymbolResolver resolver) {
    Loader& loader = TheLoader();
    std::lock_guard lock(loader.mutex);
    loader.resolver = std::move(resolver);
    loader.tried = false;
    loader.table.reset();
    loader.failure.clear();
}

}  // namespace platform
