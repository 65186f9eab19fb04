// The one place where a decode's command line becomes what runs it: the
// input's reader, chosen from the reader table by the input's first bytes
// or by --mode, the output's writer from the writer table, and the canvas
// the image is placed on.
#pragma once

#include <memory>

#include "command_line.h"
#include "decode_image.h"
#include "readers/reader_table.h"
#include "writers/writer_table.h"

namespace rowdecode::cli {

// The writer of the output: the one --format names, else the one its
// name's suffix says. Throws UsageError for an unknown --format, an output
// that says no format (stdout, a name without a suffix of the table's), a
// suffix of a format that is not written, and an option of the writers'
// that the chosen one does not take.
const WriterKind &ChooseWriter(const DecodeOptions &options);

// The writers' options that the command line gives, or their defaults.
WriteOptions WriteOptionsOf(const DecodeOptions &options);

// The canvas that the options ask for.
CanvasOptions CanvasOf(const DecodeOptions &options);

// Opens the input: a single input file that a reader recognises by its
// first bytes (a TIFF image, whatever its name), else raw plane files as
// --mode says, whose options and placement on the canvas for `writer` are
// checked before any but the first file is opened. Throws UsageError for
// options that do not fit the input, Failure for an input that cannot be
// opened, a file taken for a TIFF image by its name or by --page that is
// none (saying what it begins like) and a canvas that does not hold the
// image.
std::unique_ptr<PageSource> OpenSource(const DecodeOptions &options, const WriterKind &writer);

}  // namespace rowdecode::cli
