// What the job system asks of the operating system: its loader of shared
// libraries, threads with a stack of a given size, the wait on a word in
// memory, the CPUs that the process may use and those that a thread runs
// on. The one part of the job system that differs by platform, one file
// each (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rowdecode {

// Loads the library at path, resolving all of its symbols now, or gives null
// and the loader's reason. Loading a file that is already loaded gives the
// same handle again and counts one more holder.
void *OpenSharedLibrary(const std::string &path, std::string &reason);

// The address of the library's export of that name, or null.
void *FindExport(void *library, const char *name);

// Drops one holder of the library; the last one unloads it.
void CloseSharedLibrary(void *library);

// The system's handle of a thread that StartThread started; 0 is none.
using ThreadHandle = uintptr_t;

// Runs body(context) on a new thread whose stack holds stackBytes; throws
// std::system_error with the system's reason when no thread can be started.
ThreadHandle StartThread(void (*body)(void *), void *context, size_t stackBytes);

// Waits for the thread to return and frees what it held.
void JoinThread(ThreadHandle thread);

// Sleeps while word holds value: returns once another thread has changed it
// and woken the word's sleepers, and may also return for no reason (callers
// look at the word again).
void SleepWhileEqual(const std::atomic<uint32_t> &word, uint32_t value);

// Wakes every thread that sleeps on word.
void WakeAll(std::atomic<uint32_t> &word);

// The CPU that the calling thread runs on now; -1 where the system does not
// say.
int CurrentCpu();

// The CPUs that the calling thread may run on: those of its affinity mask
// when it first asks, here or in BindToCpu (on Windows, of the process's).
std::vector<int> ThreadCpus();

// Lets the calling thread run on cpu alone (one of ThreadCpus()), or, with
// -1, on all of ThreadCpus() again; gives whether the system agreed.
bool BindToCpu(int cpu);

// How many CPUs this process may use: those of its affinity mask (on Windows,
// of its processor group), on Linux bounded by the CPU quota of its control
// groups; at least 1.
int UsableCpus();

}  // namespace rowdecode
