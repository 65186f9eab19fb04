#include "temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "errors.h"

namespace rowdecode::cli {
namespace {

// Calls io(bytes, count, offset), pread(2) or pwrite(2), until all `count`
// bytes are done. Gives 0, or the error that stopped it: `none` for a call
// that did nothing.
template <typename Byte, typename Io>
int Transfer(const Io &io, Byte *bytes, size_t count, uint64_t offset, int none) {
    while (count > 0) {
        const ssize_t done = io(bytes, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return errno;
        if (done == 0) return none;
        bytes += done;
        offset += static_cast<uint64_t>(done);
        count -= static_cast<size_t>(done);
    }
    return 0;
}

}  // namespace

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
    const auto write = [this](const uint8_t *from, size_t n, off_t at) {
        return ::pwrite(fd_, from, n, at);
    };
    if (const int error =
            Transfer(write, static_cast<const uint8_t *>(bytes), count, offset, ENOSPC))
        Fail(error);
}

void TemporaryFile::Read(uint64_t offset, void *to, size_t count) const {
    const auto read = [this](uint8_t *into, size_t n, off_t at) {
        return ::pread(fd_, into, n, at);
    };
    // A read that ends before what was written: the file was cut short from
    // outside.
    if (const int error = Transfer(read, static_cast<uint8_t *>(to), count, offset, EIO))
        Fail(error);
}

int TemporaryFile::Release() { return std::exchange(fd_, -1); }

void TemporaryFile::Fail(int error) const {
    throw Failure("cannot " + purpose_ + " a temporary file in '" + directory_ +
                  "': " + std::strerror(error));
}

}  // namespace rowdecode::cli
