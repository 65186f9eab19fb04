// What the job system asks of the operating system: its loader of shared
// libraries and its wait on a word in memory. The one part of the job system
// that differs by platform, one file each (platform_posix.cpp,
// platform_windows.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace rowdecode {

// Loads the library at path, resolving all of its symbols now, or gives null
// and the loader's reason. Loading a file that is already loaded gives the
// same handle again and counts one more holder.
void *OpenSharedLibrary(const std::string &path, std::string &reason);

// The address of the library's export of that name, or null.
void *FindExport(void *library, const char *name);

// Drops one holder of the library; the last one unloads it.
void CloseSharedLibrary(void *library);

// Sleeps while word holds value: returns once another thread has changed it
// and woken the word's sleepers, and may also return for no reason (callers
// look at the word again).
void SleepWhileEqual(const std::atomic<uint32_t> &word, uint32_t value);

// Wakes every thread that sleeps on word.
void WakeAll(std::atomic<uint32_t> &word);

}  // namespace rowdecode
