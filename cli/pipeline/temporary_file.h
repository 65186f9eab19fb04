// Scratch files of the command's own: an input copied where it can seek,
// an image held while it is turned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rowdecode::cli {

// A file in TMPDIR (else /tmp) that no name reaches: its name is removed as
// soon as it is made, so the file is gone with its descriptor, however the
// process ends (a signal, SIGKILL, a crash), and nothing has to clean up
// after it. It is read and written at offsets of the caller's choosing.
class TemporaryFile {
public:
    // `purpose` says in messages what the file is for, up to its
    // preposition ("copy input file 'x' into"): a file that cannot be made,
    // written or read fails with "cannot <purpose> a temporary file in
    // '<directory>': <reason>".
    explicit TemporaryFile(std::string purpose);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Writes all `count` bytes at `offset`. Throws Failure.
    void Write(uint64_t offset, const void *bytes, size_t count);
    // Reads `count` bytes at `offset`, all of which were written before.
    // Throws Failure.
    void Read(uint64_t offset, void *to, size_t count) const;

    // The descriptor, from now on the caller's to close.
    int Release();

private:
    [[noreturn]] void Fail(int error) const;

    std::string purpose_;
    std::string directory_;
    int fd_ = -1;
};

}  // namespace rowdecode::cli
