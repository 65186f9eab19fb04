// The job system's platform part on Linux and other POSIX systems: dlopen,
// and the standard library's wait on an atomic (a futex on Linux).
#include <dlfcn.h>

#include "platform.h"

namespace rowdecode {

void *OpenSharedLibrary(const std::string &path, std::string &reason) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        reason = error ? error : "unknown reason";
    }
    return library;
}

void *FindExport(void *library, const char *name) {
    dlerror();
    void *address = dlsym(library, name);
    return dlerror() ? nullptr : address;
}

void CloseSharedLibrary(void *library) { dlclose(library); }

void SleepWhileEqual(const std::atomic<uint32_t> &word, uint32_t value) {
    word.wait(value, std::memory_order_acquire);
}

void WakeAll(std::atomic<uint32_t> &word) { word.notify_all(); }

}  // namespace rowdecode
