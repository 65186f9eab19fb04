/*
 * Serves libtiff's client callbacks from either a file descriptor or a block of memory. Open
 * registers a Handle that libtiff passes back to each callback, so handles share the bytes but
 * keep separate offsets. Read and Seek work on that offset, with ReadAt fetching the bytes. Map
 * instead exposes the whole input, creating one shared mapping under the lock on first use, which
 * lasts until the destructor.
 */
#include "readers/tiff_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace rowdecode::cli {

TiffInput::TiffInput(InputFile::Whole file) : fd_(file.fd), size_(file.size) {}

TiffInput::TiffInput(std::span<const uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}

TiffInput::~TiffInput() {
    // Only a mapping made by Map is released here; bytes passed in by the caller stay the
    // caller's.
    if (mapped_) ::munmap(const_cast<uint8_t *>(bytes_.data()), bytes_.size());
}

TIFF *TiffInput::Open(const std::string &name, bool mapped, const TiffHandlers &handlers) {
    // libtiff keeps this address as its client data, and appending to a deque leaves earlier
    // elements in place. The lock covers just the append, not the open itself.
    Handle &handle = [&]() -> Handle & {
        const std::lock_guard hold(lock_);
        return handles_.emplace_back(Handle{this});
    }();
    TIFFOpenOptions *const options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, handlers.error, handlers.data);
    TIFFOpenOptionsSetWarningHandlerExtR(options, handlers.warning, handlers.data);
    // The "m" turns off libtiff's use of Map, so that handle goes through Read.
    TIFF *const tiff = TIFFClientOpenExt(name.c_str(), mapped ? "rc" : "rmc", &handle, &Read,
                                         &Write, &Seek, &Close, &Size, &Map, &Unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

void TiffInput::DropMappedPages() {
    if (mapped_) ::madvise(const_cast<uint8_t *>(bytes_.data()), bytes_.size(), MADV_DONTNEED);
}

int64_t TiffInput::ReadAt(uint64_t offset, uint8_t *to, size_t count) const {
    if (offset >= size_) return 0;
    // The check above keeps the subtraction from wrapping. With size 100, offset 90 and count 20,
    // this leaves 10.
    count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
    if (fd_ < 0) {
        std::memcpy(to, bytes_.data() + offset, count);
        return static_cast<int64_t>(count);
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd_, to + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // An error after some bytes have arrived ends the loop with a short count instead.
        if (got < 0 && done == 0) return -1;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

tmsize_t TiffInput::Read(thandle_t h, void *to, tmsize_t size) {
    Handle &handle = *static_cast<Handle *>(h);
    if (size <= 0) return 0;
    const int64_t done =
        handle.input->ReadAt(handle.offset, static_cast<uint8_t *>(to), static_cast<size_t>(size));
    if (done > 0) handle.offset += static_cast<uint64_t>(done);
    return static_cast<tmsize_t>(done);
}

toff_t TiffInput::Seek(thandle_t h, toff_t offset, int whence) {
    Handle &handle = *static_cast<Handle *>(h);
    const uint64_t base = whence == SEEK_CUR   ? handle.offset
                          : whence == SEEK_END ? handle.input->size_
                                               : 0;
    // Tested before adding, since the unsigned sum would wrap to a small offset.
    if (offset > std::numeric_limits<uint64_t>::max() - base) return static_cast<toff_t>(-1);
    handle.offset = base + offset;
    return handle.offset;
}

toff_t TiffInput::Size(thandle_t h) { return static_cast<Handle *>(h)->input->size_; }

int TiffInput::Map(thandle_t h, void **base, toff_t *size) {
    TiffInput &input = *static_cast<Handle *>(h)->input;
    const std::lock_guard hold(input.lock_);
    if (input.fd_ >= 0 && !input.mapped_) {
        if (input.size_ == 0 || input.size_ > std::numeric_limits<size_t>::max()) return 0;
        void *mapping =
            ::mmap(nullptr, static_cast<size_t>(input.size_), PROT_READ, MAP_PRIVATE, input.fd_, 0);
        // Returning 0 makes libtiff fall back to Read.
        if (mapping == MAP_FAILED) return 0;
        input.bytes_ =
            std::span(static_cast<const uint8_t *>(mapping), static_cast<size_t>(input.size_));
        input.mapped_ = true;
    }
    *base = const_cast<uint8_t *>(input.bytes_.data());
    *size = input.bytes_.size();
    return 1;
}

}  // namespace rowdecode::cli
