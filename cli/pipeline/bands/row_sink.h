// Where the band loop puts the canvas's rows: the writer of an image.
#pragma once

#include <cstdint>

#include <rowdecode.h>

namespace rowdecode::cli {

class RowSink {
public:
    virtual ~RowSink() = default;

    // Appends the image's next `count` rows, from the top, each the image's
    // width of pixels, the rows `stride` pixels apart. Throws Failure when
    // they cannot be written, or when a pixel does not fit the form the
    // output was opened for (a channel that it leaves out would not be grey
    // or opaque); std::logic_error for rows past the image's height.
    virtual void Write(const Rgba32 *rows, int32_t count, int32_t stride) = 0;

    // Completes the image once every row has been written. Throws Failure
    // when it cannot be written out, std::logic_error before its last row.
    virtual void Finish() = 0;
};

}  // namespace rowdecode::cli
