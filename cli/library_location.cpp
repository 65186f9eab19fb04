/*
 * Resolves an empty path to a library near the running executable and loads it. A path that is
 * given skips the search, so it works even where /proc/self/exe cannot be read.
 */
#include "library_location.h"

#include <filesystem>
#include <system_error>

#include "errors.h"

namespace rowdecode::cli {

std::string DefaultLibraryPath() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw Failure("cannot find this executable to look for " ROWDECODE_LIBRARY_FILE_NAME
                      " beside it (" +
                      error.message() + "); name the library with --library PATH");
    const fs::path directory = executable.parent_path();
    const fs::path beside = directory / ROWDECODE_LIBRARY_FILE_NAME;
    const fs::path installed =
        (directory / ROWDECODE_LIBDIR_FROM_BINDIR / ROWDECODE_LIBRARY_FILE_NAME).lexically_normal();
    // The file beside the executable wins when both exist. With an error_code, a candidate that
    // cannot be examined counts as absent instead of throwing.
    for (const fs::path &candidate : {beside, installed})
        if (fs::exists(candidate, error)) return candidate.string();
    throw Failure("cannot find the job library: neither " + beside.string() + " nor " +
                  installed.string() + " exists; name it with --library PATH");
}

JobLibrary LoadJobLibrary(const std::string &path) {
    return JobLibrary::Load(path.empty() ? DefaultLibraryPath() : path);
}

}  // namespace rowdecode::cli
