// Netpbm images (PAM, PPM, PGM) written band by band: a text header, then
// the rows' bytes as they come.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "bands/row_sink.h"
#include "bands/task_pool.h"
#include "writers/writer_table.h"

namespace rowdecode::cli {

// The writer table's openings: PAM (P7) of the image's form, with an alpha
// channel where it has one (TUPLTYPE GRAYSCALE, GRAYSCALE_ALPHA, RGB or
// RGB_ALPHA); PPM (P6), three channels; PGM (P5), one. Every sample is a
// byte (MAXVAL 255). Throws Failure when the header cannot be written.
std::unique_ptr<RowSink> OpenPam(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &pool);
std::unique_ptr<RowSink> OpenPpm(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &pool);
std::unique_ptr<RowSink> OpenPgm(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &pool);

}  // namespace rowdecode::cli
