// The image formats that the command writes, as one table: how each is
// named, what it holds, and the writer that takes the decoded rows band by
// band.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bands/row_sink.h"
#include "bands/task_pool.h"

namespace rowdecode::cli {

// What a writer is asked to write: a canvas of width x height pixels, and
// the form its pixels take in the file.
struct OutputImage {
    int32_t width = 0;
    int32_t height = 0;
    bool grey = false;   // every pixel is grey (r = g = b): one colour channel
    bool alpha = false;  // an alpha channel; without one every pixel is opaque
    // The colour profile of the pixels, fit for them (IccProfileFault), or
    // nothing.
    std::span<const uint8_t> iccProfile{};
    std::optional<int> compression{};  // --compression 0 to 9; none: the writer's default
};

struct WriterKind {
    std::string_view name;                       // in messages: "PNG"
    std::string_view format;                     // as --format names it
    std::span<const std::string_view> suffixes;  // of output names that say it, lower case
    // What the format holds: grey pixels as one channel, an alpha channel,
    // a colour profile.
    bool grey;
    bool alpha;
    bool profile;
    int32_t maxSide;  // the widest and highest image it is written for
    // Starts writing `image` into `stream`, named `name` in messages; its
    // rows then go to the sink. Throws Failure when the stream cannot be
    // written.
    std::unique_ptr<RowSink> (*open)(FILE *stream, const std::string &name,
                                     const OutputImage &image, TaskPool &pool);
};

std::span<const WriterKind> Writers();

// Throws Failure when a width x height canvas is beyond what the format is
// written for.
void CheckSides(const WriterKind &writer, int32_t width, int32_t height);

}  // namespace rowdecode::cli
