// JPEG images written with libjpeg (Debian's libjpeg-turbo) band by band:
// baseline, Huffman tables of the standard, 4:2:0 chroma for colour.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bands/row_sink.h"
#include "bands/task_pool.h"
#include "writers/writer_table.h"

namespace rowdecode::cli {

// libjpeg's largest side (its JPEG_MAX_DIMENSION).
inline constexpr int32_t kMaxJpegSide = 65500;

// The writer table's opening of a JPEG: grey (one component) or YCbCr at
// --quality, with the image's colour profile (APP2 markers). It holds no
// alpha: the image is opaque. Throws Failure when the stream cannot be
// written.
std::unique_ptr<RowSink> OpenJpeg(FILE *stream, const std::string &name, const OutputImage &image,
                                  TaskPool &pool);

}  // namespace rowdecode::cli
