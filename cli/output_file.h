// The command's output: a file that appears whole or not at all, or a
// device, pipe or stdout written as it is.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace rowdecode::cli {

// The output named "-" is stdout. Outputs that are not regular files (a
// character device, FIFO or socket, also through a symlink such as
// /dev/stdout) are opened and written straight; a socket can only be written
// when it is stdout. A regular file, or a name that does not exist, is
// written to a temporary file beside it, created at construction so that an
// unwritable place is reported before any work; Commit() flushes it to disk
// and renames it over the target. A symlink to a regular file has the file
// it leads to replaced, not the link, and the new file takes the old one's
// permission bits. A temporary file never committed is removed, so a failure
// leaves nothing behind and an existing target as it was, also when a
// signal ends the command (see interrupts.h).
class OutputFile {
public:
    explicit OutputFile(std::string path);  // throws Failure
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    FILE *stream() const { return stream_; }
    const std::string &path() const { return path_; }

    // Throws Failure when the output cannot be written out or renamed.
    // `last`: with it the run's outputs are complete, so that a signal that
    // comes after it leaves them and the run ends with exit status 0; of an
    // output that others follow, a signal after it ends the run at once.
    void Commit(bool last = true);

private:
    void RemoveTemporary();

    std::string path_;
    std::string target_;  // what the rename replaces: path_, or the file its symlink leads to
    std::string temporaryPath_;  // empty: written straight
    FILE *stream_ = nullptr;
    bool committed_ = false;
};

// The files that a run reads, found once, so that no output is one of them.
class InputFiles {
public:
    explicit InputFiles(const std::vector<std::string> &names);
    // Throws UsageError, naming both, when `output` is the same file as one
    // of the inputs (the same device and inode: also through hard links and
    // symlinks; "-" is stdout and stdin). A character device or socket is
    // two streams, one each way, and may be both.
    void RefuseAsOutput(const std::string &output) const;

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        std::string name;
    };
    std::vector<Identity> files_;
};

// Opens /dev/null on each of stdin, stdout and stderr that the command was
// started with closed, the other way round (read-only for stdout and
// stderr), so that they fail as closed ones do and no file that the command
// opens takes their number.
void OpenClosedStandardDescriptors();

}  // namespace rowdecode::cli
