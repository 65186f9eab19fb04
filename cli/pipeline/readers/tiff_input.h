// The bytes of a TIFF file as libtiff reads them, through as many handles as
// a reader needs, each with an offset of its own.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>

#include "readers/input_file.h"

namespace rowdecode::cli {

// Where the errors and the warnings of a handle go: libtiff calls them with
// `data`, on the thread that meets them, and prints nothing of its own.
struct TiffHandlers {
    TIFFErrorHandlerExtR error;
    TIFFErrorHandlerExtR warning;
    void *data;
};

class TiffInput {
public:
    // The bytes of a file from offset 0 on, read with pread(2). The
    // descriptor stays the file's and must outlive this.
    explicit TiffInput(InputFile::Whole file);
    // Bytes held in memory, which must outlive this.
    explicit TiffInput(std::span<const uint8_t> bytes);
    ~TiffInput();
    TiffInput(const TiffInput &) = delete;
    TiffInput &operator=(const TiffInput &) = delete;

    // A new libtiff handle over the bytes, named `name` in libtiff's
    // messages, which go to `handlers`, or null when libtiff cannot read
    // them; it must be closed before this goes. A handle that is not `mapped` reads every strip or
    // tile into libtiff's own buffer. A `mapped` one reads them where they
    // lie, in one read-only mapping of the file that every mapped handle
    // shares (or the bytes in memory), so that a strip far longer than a
    // band of rows is not held whole; where the address space has no room
    // for the mapping, it reads as the other kind does. libtiff is kept from
    // cutting a page's one uncompressed strip into strips of its own, so
    // that the strips in messages are the file's (a tall one is read a row
    // at a time like any other). Handles may be opened, and used, on many
    // threads at once, each handle on one thread at a time.
    TIFF *Open(const std::string &name, bool mapped, const TiffHandlers &handlers);

    // Gives the mapped pages back to the system: they hold nothing that the
    // file does not, and are read again from it when touched. Nothing for
    // bytes in memory.
    void DropMappedPages();

    // The bytes of the file.
    uint64_t size() const { return size_; }
    // Up to `count` bytes from `offset` on into `to`: fewer at the end of
    // the file, or -1 when the first read fails.
    int64_t ReadAt(uint64_t offset, uint8_t *to, size_t count) const;

private:
    struct Handle {
        TiffInput *input;
        uint64_t offset = 0;
    };
    static tmsize_t Read(thandle_t handle, void *to, tmsize_t size);
    static tmsize_t Write(thandle_t, void *, tmsize_t) { return -1; }
    static toff_t Seek(thandle_t handle, toff_t offset, int whence);
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle);
    static int Map(thandle_t handle, void **base, toff_t *size);
    static void Unmap(thandle_t, void *, toff_t) {}

    int fd_ = -1;                     // -1: the bytes are in memory
    std::span<const uint8_t> bytes_;  // the bytes in memory, or the mapping once made
    uint64_t size_;
    bool mapped_ = false;         // bytes_ is a mapping of fd_
    std::deque<Handle> handles_;  // never moved while the handles live
    std::mutex lock_;             // of handles_ and of the mapping's making
};

}  // namespace rowdecode::cli
