// The files that the command reads, each opened once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rowdecode::cli {

// One input, open: a file, or stdin for "-". It is read once, from where it
// stands, as a stream, so that pipes, FIFOs and character devices serve as
// well as files; its first bytes can be looked at before they are read.
class InputFile {
public:
    // Opens `name`; `what` says what it is in messages ("plane file"). Throws
    // Failure "cannot open <what> '<name>': <reason>".
    InputFile(std::string name, std::string what);
    ~InputFile();
    InputFile(InputFile &&other) noexcept;
    InputFile &operator=(InputFile &&) = delete;
    InputFile(const InputFile &) = delete;

    const std::string &name() const { return name_; }
    const std::string &what() const { return what_; }
    // The bytes of a regular file; nothing for a stream, which has no size
    // until it ends.
    std::optional<int64_t> size() const { return size_; }

    // The first `count` bytes, or all there are when there are fewer; the
    // first call reads them, before any Read, which then gives them again.
    std::span<const uint8_t> Peek(size_t count);

    // Reads `count` bytes into `to`; fewer only at the end. Throws Failure
    // "cannot read <what> '<name>': <reason>".
    size_t Read(uint8_t *to, size_t count);

    // A descriptor whose `size` bytes from offset 0 on are the whole input,
    // for readers that seek (pread): a regular file's own; for a stream,
    // everything it gives, copied into a temporary file that no name
    // reaches (in TMPDIR, else /tmp), so that it is gone with the process.
    // Only Peek may come before. Throws Failure naming the input and the
    // directory when the copy cannot be made.
    struct Whole {
        int fd;
        uint64_t size;
    };
    Whole Seekable();

private:
    size_t ReadFile(uint8_t *to, size_t count);  // past what was peeked

    std::string name_;
    std::string what_;
    int fd_ = -1;
    bool owned_ = false;  // stdin stays open
    std::optional<int64_t> size_;
    std::vector<uint8_t> peeked_;
    size_t taken_ = 0;  // of peeked_, by Read
};

}  // namespace rowdecode::cli
