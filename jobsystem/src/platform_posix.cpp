// The job system's platform part on Linux and other POSIX systems: dlopen,
// POSIX threads, the standard library's wait on an atomic (a futex on
// Linux), and, on Linux, the affinity masks of the process and of a thread
// and the control-group quota.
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

void WakeAll(std::atomic<uint32_t> &word) { word.notify_all(); }

#if defined(__linux__)
namespace {

// The calling thread's affinity mask when it first asked, which BindToCpu(-1)
// gives back. A mask that does not fit a cpu_set_t (more than CPU_SETSIZE
// CPUs) is not read, and the thread is never bound.
struct OwnMask {
    bool read = false;
    bool usable = false;
    cpu_set_t set;
};
thread_local OwnMask tOwnMask;

const OwnMask &OwnMaskOfThisThread() {
    if (!tOwnMask.read) {
        tOwnMask.read = true;
        tOwnMask.usable = sched_getaffinity(0, sizeof tOwnMask.set, &tOwnMask.set) == 0;
    }
    return tOwnMask;
}

}  // namespace

int CurrentCpu() { return sched_getcpu(); }

std::vector<int> ThreadCpus() {
    const OwnMask &own = OwnMaskOfThisThread();
    std::vector<int> cpus;
    if (own.usable)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &own.set)) cpus.push_back(cpu);
    return cpus;
}

bool BindToCpu(int cpu) {
    const OwnMask &own = OwnMaskOfThisThread();
    if (!own.usable) return false;
    if (cpu < 0) return sched_setaffinity(0, sizeof own.set, &own.set) == 0;
    if (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &own.set)) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}
#else
int CurrentCpu() { return -1; }

std::vector<int> ThreadCpus() { return {}; }

bool BindToCpu(int) { return false; }
#endif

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
