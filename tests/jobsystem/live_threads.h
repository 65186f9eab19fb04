// The threads of this process: how many, and whether some, by kernel id,
// are still there.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <iterator>
#include <filesystem>
#include <string>
#include <thread>

namespace rowdecode::testing {

// The threads of this process.
inline size_t ThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

inline bool IsLiveThread(pid_t tid) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

// Whether none of tids is there any more. A joined thread may stay listed for
// a moment after its join returned, since the kernel wakes the joiner just
// before it removes the thread, so this looks again for some seconds.
template <class Tids>
bool NoneLeft(const Tids &tids) {
    for (int look = 0; look < 1000; ++look) {
        bool any = false;
        for (const pid_t tid : tids) any = any || IsLiveThread(tid);
        if (!any) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace rowdecode::testing
