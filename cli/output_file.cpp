#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "errors.h"
#include "interrupts.h"

namespace rowdecode::cli {
namespace {

std::string Reason() { return std::strerror(errno); }

// The permissions a newly created file gets under the process's umask
// (mkstemp gives 0600).
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    const std::filesystem::path target(path_);
    if (!target.has_filename() || std::filesystem::is_directory(target))
        throw Failure("output '" + path_ + "' is a directory, not a file name");
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string hidden = ".";  // appended piece by piece: gcc 12 warns falsely on "." + name
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    temporaryPath_ = (directory / hidden).string();
    std::vector<char> name(temporaryPath_.begin(), temporaryPath_.end());
    name.push_back('\0');
    // An interrupt waits until the new file is known to its handler.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    const int fd = ::mkstemp(name.data());
    const std::string reason = Reason();
    if (fd >= 0) {
        temporaryPath_ = name.data();
        RemoveOnInterrupt(temporaryPath_.c_str());
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0)
        throw Failure("cannot create a file in '" + directory.string() + "' for '" + path_ +
                      "': " + reason);
    if (::fchmod(fd, NewFileMode()) != 0 || !(stream_ = ::fdopen(fd, "wb"))) {
        const std::string reason = Reason();
        ::close(fd);  // not handed to a stream
        ::unlink(temporaryPath_.c_str());
        ForgetOnInterrupt();
        throw Failure("cannot write '" + temporaryPath_ + "': " + reason);
    }
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_) ::unlink(temporaryPath_.c_str());
    ForgetOnInterrupt();
}

void OutputFile::Commit() {
    FILE *const stream = std::exchange(stream_, nullptr);
    bool written = std::fflush(stream) == 0 && !std::ferror(stream) &&
                   ::fsync(::fileno(stream)) == 0;
    int error = errno;
    if (std::fclose(stream) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) throw Failure("cannot write '" + path_ + "': " + std::strerror(error));
    if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
        throw Failure("cannot replace '" + path_ + "': " + Reason());
    // From here an interrupt finds no temporary file, so there is nothing to
    // remove; the name is forgotten with the object.
    committed_ = true;
}

}  // namespace rowdecode::cli
