// TIFF images written with libtiff band by band: 8-bit grey or RGB, with
// unassociated alpha where the image has it, in strips compressed with
// Deflate (horizontal differencing first) on the pool's threads, as BigTIFF
// where the file could pass 4 GiB.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "bands/row_sink.h"
#include "bands/task_pool.h"
#include "writers/writer_table.h"

namespace rowdecode::cli {

// zlib's level when --compression gives none.
inline constexpr int kDefaultTiffLevel = 6;

// The writer table's opening of a TIFF: --compression is the Deflate level,
// 0 for none. libtiff seeks as it writes: an output that is a regular file
// is written where it stands; any other (a pipe, a FIFO, a device, stdout
// appending to a file) gets the TIFF through a nameless temporary file, in
// TMPDIR (else /tmp), which is copied to it once complete. Throws Failure
// when the stream or the temporary file cannot be written.
std::unique_ptr<RowSink> OpenTiff(FILE *stream, const std::string &name, const OutputImage &image,
                                  TaskPool &pool);

}  // namespace rowdecode::cli
