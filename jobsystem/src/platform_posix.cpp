// The job system's platform part on Linux and other POSIX systems: dlopen,
// POSIX threads, the standard library's wait on an atomic (a futex on
// Linux), and the affinity mask and control-group quota on Linux.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>

#include "cpu_quota.h"
#include "platform.h"

namespace rowdecode {

void *OpenSharedLibrary(const std::string &path, std::string &reason) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        // dlerror may return null, which a std::string cannot be built from.
        reason = error ? error : "unknown reason";
    }
    return library;
}

void *FindExport(void *library, const char *name) {
    // Clears any older error, so that the check after dlsym speaks of this lookup alone.
    dlerror();
    void *address = dlsym(library, name);
    return dlerror() ? nullptr : address;
}

void CloseSharedLibrary(void *library) { dlclose(library); }

namespace {

struct ThreadStart {
    void (*body)(void *);
    void *context;
};

void *RunThread(void *start) {
    // Takes over the block that StartThread allocated and frees it once body has returned.
    const std::unique_ptr<ThreadStart> owned(static_cast<ThreadStart *>(start));
    owned->body(owned->context);
    return nullptr;
}

}  // namespace

// A handle is the pthread_t itself cast to an integer, so it must fit without losing bits.
static_assert(sizeof(pthread_t) <= sizeof(ThreadHandle));

ThreadHandle StartThread(void (*body)(void *), void *context, size_t stackBytes) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) error = pthread_attr_setstacksize(&attributes, stackBytes);
    auto start = std::make_unique<ThreadStart>(ThreadStart{body, context});
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, &RunThread, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    // The new thread owns the block from here and may already have freed it; release only forgets
    // the pointer. Had an earlier step failed, the throw would have freed it here.
    start.release();
    return static_cast<ThreadHandle>(thread);
}

void JoinThread(ThreadHandle thread) { pthread_join(static_cast<pthread_t>(thread), nullptr); }

void SleepWhileEqual(const std::atomic<uint32_t> &word, uint32_t value) {
    // Acquire order lets the woken thread see what was written before a release store that changed
    // the word.
    word.wait(value, std::memory_order_acquire);
}

// The word must be changed before this call: a sleeper that still finds the old value sleeps on.
void WakeAll(std::atomic<uint32_t> &word) { word.notify_all(); }

int UsableCpus() {
#if defined(__linux__)
    int cpus = 0;
    cpu_set_t set;
    // Fails when the kernel's mask is larger than cpu_set_t; the hardware count then stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
    // A part of a CPU counts as a whole one: with 8 CPUs in the mask, a quota of 2.5 gives 3.
    if (const std::optional<double> quota = CgroupCpuQuota("/"))
        cpus = std::min(cpus, static_cast<int>(std::ceil(*quota)));
    return std::max(cpus, 1);
#else
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
#endif
}

}  // namespace rowdecode
