// The threads of this process: the calling thread's id, how many there are,
// and whether some, by id, are still there. The one place in the tests that
// asks the system about threads: /proc on Linux, the thread list on Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#endif

namespace rowdecode::testing {

// The system's id of a thread; never 0 for a thread that exists.
using ThreadId = int32_t;

#if defined(_WIN32)
inline ThreadId ThisThreadId() { return static_cast<ThreadId>(GetCurrentThreadId()); }

// The threads of this process.
inline size_t ThreadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

inline bool IsLiveThread(ThreadId id) {
    const HANDLE thread =
        OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!thread) return false;
    DWORD code = 0;
    const bool running = GetExitCodeThread(thread, &code) && code == STILL_ACTIVE;
    CloseHandle(thread);
    return running;
}
#else
inline ThreadId ThisThreadId() { return static_cast<ThreadId>(gettid()); }

// The threads of this process.
inline size_t ThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

inline bool IsLiveThread(ThreadId id) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(id));
}
#endif

// Whether none of ids is there any more. A joined thread may stay listed for
// a moment after its join returned, since the kernel wakes the joiner just
// before it removes the thread, so this looks again for some seconds.
template <class Ids>
bool NoneLeft(const Ids &ids) {
    for (int look = 0; look < 1000; ++look) {
        bool any = false;
        for (const ThreadId id : ids) any = any || IsLiveThread(id);
        if (!any) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace rowdecode::testing
