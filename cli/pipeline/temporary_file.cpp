#include "pipeline/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "errors.h"

namespace rowdecode::cli {

TemporaryFile::TemporaryFile(std::string purpose) : purpose_(std::move(purpose)) {
    const char *tmp = std::getenv("TMPDIR");
    directory_ = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = directory_ + "/rowdecode-scratch-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) Fail(errno);
    ::unlink(pattern.c_str());
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
}

void TemporaryFile::Write(uint64_t offset, const void *bytes, size_t count) {
    const auto *from = static_cast<const uint8_t *>(bytes);
    while (count > 0) {
        const ssize_t put = ::pwrite(fd_, from, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) Fail(errno);
        if (put == 0) Fail(ENOSPC);
        from += put;
        offset += static_cast<uint64_t>(put);
        count -= static_cast<size_t>(put);
    }
}

void TemporaryFile::Read(uint64_t offset, void *to, size_t count) const {
    auto *into = static_cast<uint8_t *>(to);
    while (count > 0) {
        const ssize_t got = ::pread(fd_, into, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail(errno);
        // The end of the file before what was written: cut short from outside.
        if (got == 0) Fail(EIO);
        into += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
}

int TemporaryFile::Release() { return std::exchange(fd_, -1); }

void TemporaryFile::Fail(int error) const {
    throw Failure("cannot " + purpose_ + " a temporary file in '" + directory_ + "': " + std::strerror(error));
}

}  // namespace rowdecode::cli
