// An output file that appears whole or not at all.
#pragma once

#include <cstdio>
#include <string>

namespace rowdecode::cli {

// Writes go to a temporary file beside the target, created at construction
// so that an unwritable place is reported before any work; Commit() flushes
// it to disk and renames it over the target. A file never committed is
// removed, so a failure leaves nothing behind and an existing target as it
// was, also when SIGINT or SIGTERM end the process (see interrupts.h).
class OutputFile {
public:
    explicit OutputFile(std::string path);  // throws Failure
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    FILE *stream() const { return stream_; }
    const std::string &path() const { return path_; }

    void Commit();  // throws Failure; the temporary file is then removed

private:
    std::string path_;
    std::string temporaryPath_;
    FILE *stream_ = nullptr;
    bool committed_ = false;
};

}  // namespace rowdecode::cli
