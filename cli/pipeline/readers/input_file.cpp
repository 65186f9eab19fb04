/*
 * Reads a named file or stdin as a stream, with a look at its first bytes beforehand. Peeked bytes
 * are kept and handed out again by Read before anything more is taken from the descriptor. Readers
 * that need to seek get the file's own descriptor, or that of a temporary copy which then takes
 * the stream's place.
 */
#include "readers/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "errors.h"
#include "temporary_file.h"

namespace rowdecode::cli {
namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

InputFile::InputFile(std::string name, std::string what)
    : name_(std::move(name)), what_(std::move(what)) {
    if (name_ == "-") {
        fd_ = STDIN_FILENO;
    } else {
        do fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) throw Failure("cannot open " + what_ + " '" + name_ + "': " + Reason(errno));
        owned_ = true;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        // Kept because close may change errno.
        const int error = errno;
        if (owned_) ::close(fd_);
        throw Failure("cannot open " + what_ + " '" + name_ + "': " + Reason(error));
    }
    if (S_ISREG(status.st_mode)) size_ = status.st_size;
}

InputFile::~InputFile() {
    if (owned_) ::close(fd_);
}

// The source gives up ownership, so the descriptor is closed once, by the new object.
InputFile::InputFile(InputFile &&other) noexcept
    : name_(std::move(other.name_)),
      what_(std::move(other.what_)),
      fd_(other.fd_),
      owned_(std::exchange(other.owned_, false)),
      size_(other.size_),
      peeked_(std::move(other.peeked_)),
      taken_(other.taken_) {}

std::span<const uint8_t> InputFile::Peek(size_t count) {
    // Once bytes are held, a later call with a larger count gets no more than the first one took.
    if (peeked_.empty()) {
        peeked_.resize(count);
        peeked_.resize(ReadFile(peeked_.data(), count));
    }
    return std::span(peeked_).first(std::min(count, peeked_.size()));
}

size_t InputFile::Read(uint8_t *to, size_t count) {
    const size_t again = std::min(count, peeked_.size() - taken_);
    std::copy_n(peeked_.begin() + static_cast<ptrdiff_t>(taken_), again, to);
    taken_ += again;
    return again + ReadFile(to + again, count - again);
}

size_t InputFile::ReadFile(uint8_t *to, size_t count) {
    size_t done = 0;
    // A pipe may give fewer bytes than asked for, so reading goes on until the count is met or
    // read returns 0, the end.
    while (done < count) {
        ssize_t got;
        do got = ::read(fd_, to + done, count - done);
        while (got < 0 && errno == EINTR);
        if (got < 0) throw Failure("cannot read " + what_ + " '" + name_ + "': " + Reason(errno));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

InputFile::Whole InputFile::Seekable() {
    if (size_) return {fd_, static_cast<uint64_t>(*size_)};
    TemporaryFile copy("copy " + what_ + " '" + name_ +
                       "', which is not a regular file and cannot seek, into");
    std::vector<uint8_t> buffer(size_t{1} << 20);
    uint64_t copied = 0;
    // Going through Read puts the peeked bytes at the start of the copy.
    for (size_t got; (got = Read(buffer.data(), buffer.size())) > 0; copied += got)
        copy.Write(copied, buffer.data(), got);
    if (owned_) ::close(fd_);
    fd_ = copy.Release();
    owned_ = true;
    // With a size set, another call returns this same descriptor instead of copying again.
    size_ = static_cast<int64_t>(copied);
    peeked_.clear();
    taken_ = 0;
    return {fd_, copied};
}

}  // namespace rowdecode::cli
