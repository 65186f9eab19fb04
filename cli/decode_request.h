// The one place where a decode's command line becomes what runs it: the
// inputs' readers, chosen from the reader table by each input's first bytes
// or by --mode, the outputs' writer from the writer table and their names,
// and the canvas each image is placed on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "decode_image.h"
#include "readers/reader_table.h"
#include "writers/writer_table.h"

namespace rowdecode::cli {

// The writer of the outputs: the one --format names, else for images into a
// directory PNG, else the one the output's suffix says. Throws UsageError
// for an unknown --format, an output that says no format (stdout, a name
// without a suffix of the table's), a suffix of a format that is not
// written, and an option of the writers' that the chosen one does not take.
const WriterKind &ChooseWriter(const DecodeOptions &options);

// The writers' options that the command line gives, or their defaults.
WriteOptions WriteOptionsOf(const DecodeOptions &options);

// Whether -o names the output file itself: not a directory, nor the name
// that numbered pages are named after.
bool OutputIsNamed(const DecodeOptions &options);

// The canvas that the options ask for.
CanvasOptions CanvasOf(const DecodeOptions &options);

// Whether the inputs are raw planes: the one input begins like no image
// file that a reader knows (its head, which `first` has peeked at, then
// stays with it), or several are given with --mode. Throws UsageError for
// several inputs with options of raw planes and no --mode, Failure for an
// input that cannot be opened.
bool RawPlanes(const DecodeOptions &options, std::optional<InputFile> &first);

// The reader of raw planes (`first`, the first plane file, opened by
// RawPlanes), whose options and placement on the canvas for `writer` are
// checked before any other file is opened. Throws UsageError for options
// that do not fit them or an output that names a directory, Failure for a
// file taken for a TIFF image by its name or by --page that is none (saying
// what it begins like), an input that cannot be opened and a canvas that
// does not hold the image.
std::unique_ptr<BandReader> OpenPlanes(const DecodeOptions &options, const WriterKind &writer,
                                       std::optional<InputFile> first);

// Where the images of image files go, each a file of its own: the output's
// directory (-o DIR/ or --output-dir DIR), or none where -o names the file.
// Throws UsageError, before anything is written, for several images and
// one file, stdin for a directory (it has no name), and two inputs that
// would be written to one name.
class OutputNames {
public:
    OutputNames(const DecodeOptions &options, const WriterKind &writer);
    // Page `page` of input `input`.
    std::string Of(const std::string &input, int32_t page) const;
    // The directory, made if need be; nothing for a file. Throws Failure.
    void MakeDirectory() const;

private:
    std::string Name(const std::string &input) const;

    std::string directory_;  // empty: -o names the file
    std::string file_;
    bool numbered_;  // NAME-N for page N
    std::string suffix_;
};

// The pages of an image file that the options ask for, of the `pages` it
// holds. Throws Failure, naming the file, for a page past its last.
std::vector<int32_t> PagesOf(const DecodeOptions &options, const std::string &name, int32_t pages);

}  // namespace rowdecode::cli
