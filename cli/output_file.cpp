#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "errors.h"
#include "interrupts.h"

namespace rowdecode::cli {
namespace {

// The name of stdout as an output and of stdin as an input.
constexpr char kStandardStream[] = "-";

// A temporary file is made beside its target, so that the rename stays on
// one file system, under a name that fits beside any name the target may
// have and that says what a file left behind by a run that could not remove
// it (ended by SIGKILL, a crash, a power cut) is.
constexpr char kTemporaryName[] = ".rowdecode-unfinished-XXXXXX";

std::string Reason() { return std::strerror(errno); }

// The permissions a newly created file gets under the process's umask
// (mkstemp gives 0600).
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// stat() of a file name; for "-", fstat() of `standard`.
bool Stat(const std::string &name, int standard, struct stat &status) {
    return (name == kStandardStream ? ::fstat(standard, &status) : ::stat(name.c_str(), &status)) ==
           0;
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor for writing straight to an output that is not a regular
// file (`status` is its stat()), or -1 with errno. A socket cannot be
// opened by name, so it is written only when it is stdout.
int OpenStraight(const std::string &path, const struct stat &status) {
    struct stat out {};
    if (path == kStandardStream ||
        (S_ISSOCK(status.st_mode) && ::fstat(STDOUT_FILENO, &out) == 0 && SameFile(status, out)))
        return ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    struct stat status {};
    const bool exists = Stat(path_, STDOUT_FILENO, status);
    if (path_ == kStandardStream ||
        (exists && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))) {
        const int fd = OpenStraight(path_, status);
        if (fd < 0) throw Failure("cannot open the output '" + path_ + "': " + Reason());
        if (::isatty(fd) == 1) {
            ::close(fd);  // not handed to a stream
            throw UsageError("the output '" + path_ +
                             "' is a terminal, which an image is not written to: redirect it to "
                             "a file or a pipe (-o - > out.png, -o - | ...)");
        }
        if (!(stream_ = ::fdopen(fd, "wb"))) {
            const std::string reason = Reason();
            ::close(fd);  // not handed to a stream
            throw Failure("cannot write '" + path_ + "': " + reason);
        }
        return;
    }
    const std::filesystem::path given(path_);
    if (!given.has_filename() || (exists && S_ISDIR(status.st_mode)))
        throw Failure("output '" + path_ + "' is a directory, not a file name (-o " +
                      (given.has_filename() ? path_ + "/" : path_) +
                      " writes images of TIFF files into it)");
    target_ = path_;
    std::error_code error;
    if (exists && std::filesystem::is_symlink(given, error)) {
        target_ = std::filesystem::canonical(given, error).string();
        if (error) throw Failure("cannot follow the symlink '" + path_ + "': " + error.message());
    }
    const std::filesystem::path target(target_);
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string name = (directory / kTemporaryName).string();
    int fd = -1;
    std::string reason;
    {
        // A signal finds the new file either not yet made or known.
        const SignalHold hold;
        fd = ::mkstemp(name.data());
        reason = Reason();
        if (fd >= 0) {
            temporaryPath_ = name;
            RemoveOnSignal(hold, temporaryPath_.c_str());
        }
    }
    if (fd < 0)
        throw Failure("cannot create a file in '" + directory.string() + "' for '" + path_ +
                      "': " + reason);
    if (::fchmod(fd, exists ? status.st_mode & 0777 : NewFileMode()) != 0 ||
        !(stream_ = ::fdopen(fd, "wb"))) {
        reason = Reason();
        ::close(fd);  // not handed to a stream
        RemoveTemporary();
        throw Failure("cannot write '" + temporaryPath_ + "': " + reason);
    }
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !temporaryPath_.empty()) RemoveTemporary();
}

void OutputFile::Commit(bool last) {
    FILE *const stream = std::exchange(stream_, nullptr);
    const bool renamed = !temporaryPath_.empty();
    bool written = std::fflush(stream) == 0 && !std::ferror(stream) &&
                   (!renamed || ::fsync(::fileno(stream)) == 0);
    int error = errno;
    if (std::fclose(stream) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) throw Failure("cannot write '" + path_ + "': " + std::strerror(error));
    // The rename is the commit: a signal finds the old output and the
    // temporary file, or the new output.
    const SignalHold hold;
    if (renamed && std::rename(temporaryPath_.c_str(), target_.c_str()) != 0)
        throw Failure("cannot replace '" + path_ + "': " + Reason());
    ForgetOnSignal(hold, temporaryPath_.c_str(), last);
    committed_ = true;
}

void OutputFile::RemoveTemporary() {
    const SignalHold hold;
    ::unlink(temporaryPath_.c_str());
    ForgetOnSignal(hold, temporaryPath_.c_str(), false);
}

InputFiles::InputFiles(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
        struct stat in {};
        if (Stat(name, STDIN_FILENO, in)) files_.push_back({in.st_dev, in.st_ino, name});
    }
}

void InputFiles::RefuseAsOutput(const std::string &output) const {
    struct stat out {};
    if (!Stat(output, STDOUT_FILENO, out) || S_ISCHR(out.st_mode) || S_ISSOCK(out.st_mode)) return;
    for (const Identity &in : files_)
        if (in.device == out.st_dev && in.inode == out.st_ino)
            throw UsageError("the output '" + output + "' is the same file as the input '" +
                             in.name + "'");
}

void OpenClosedStandardDescriptors() {
    // In this order each open() takes the lowest free number, the one that
    // is closed: those below it are open by then.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
}

}  // namespace rowdecode::cli
