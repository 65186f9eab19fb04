// The job system's platform part on Windows.
//
// Libraries: LoadLibraryEx on the full path. The path is made absolute first
// and the DLL's own dependencies are looked for in its directory and the
// system's, never in the current directory or along PATH, so that no stray
// DLL there is loaded in their place. Paths are UTF-8.
//
// Threads: _beginthreadex, with the stack reserved at the size asked for.
//
// Waits: WaitOnAddress, the system's own wait on a word. (The standard
// library's std::atomic::wait has no such primitive to use here and falls
// back on a table of condition variables shared by all words.)
//
// CPUs: those of the process's affinity mask in its processor group; a
// thread is bound to one of them with SetThreadAffinityMask.
#include <windows.h>
#include <process.h>

#include <bit>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "platform.h"

namespace rowdecode {
namespace {

std::wstring Widen(const std::string &text) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

std::string SystemMessage(DWORD error) {
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

void *OpenSharedLibrary(const std::string &path, std::string &reason) {
    const std::wstring wide = Widen(path);
    if (wide.empty()) {
        reason = path.empty() ? "the path is empty" : "the path is not UTF-8";
        return nullptr;
    }
    std::wstring full(MAX_PATH, L'\0');
    DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    }
    if (length == 0) {
        reason = SystemMessage(GetLastError());
        return nullptr;
    }
    full.resize(length);
    HMODULE library = LoadLibraryExW(
        full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library) reason = SystemMessage(GetLastError());
    return library;
}

void *FindExport(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseSharedLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

namespace {

struct ThreadStart {
    void (*body)(void *);
    void *context;
};

unsigned __stdcall RunThread(void *start) {
    const std::unique_ptr<ThreadStart> owned(static_cast<ThreadStart *>(start));
    owned->body(owned->context);
    return 0;
}

}  // namespace

ThreadHandle StartThread(void (*body)(void *), void *context, size_t stackBytes) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{body, context});
    const uintptr_t thread =
        _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), &RunThread, start.get(),
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) throw std::system_error(errno, std::generic_category(), "_beginthreadex");
    start.release();
    return thread;
}

void JoinThread(ThreadHandle thread) {
    const HANDLE handle = reinterpret_cast<HANDLE>(thread);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

int UsableCpus() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    return std::popcount(static_cast<uint64_t>(process));
}

int CurrentCpu() { return static_cast<int>(GetCurrentProcessorNumber()); }

namespace {

DWORD_PTR ProcessMask() {
    DWORD_PTR process = 0, system = 0;
    return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? process : 0;
}

}  // namespace

std::vector<int> ThreadCpus() {
    const DWORD_PTR mask = ProcessMask();
    std::vector<int> cpus;
    for (int cpu = 0; cpu < static_cast<int>(8 * sizeof mask); ++cpu)
        if (mask >> cpu & 1) cpus.push_back(cpu);
    return cpus;
}

bool BindToCpu(int cpu) {
    const DWORD_PTR process = ProcessMask();
    DWORD_PTR mask = process;
    if (cpu >= 0) mask = cpu < static_cast<int>(8 * sizeof mask) ? mask & DWORD_PTR{1} << cpu : 0;
    return mask != 0 && SetThreadAffinityMask(GetCurrentThread(), mask) != 0;
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

void SleepWhileEqual(const std::atomic<uint32_t> &word, uint32_t value) {
    WaitOnAddress(const_cast<std::atomic<uint32_t> *>(&word), &value, sizeof value, INFINITE);
}

void WakeAll(std::atomic<uint32_t> &word) { WakeByAddressAll(&word); }

}  // namespace rowdecode
