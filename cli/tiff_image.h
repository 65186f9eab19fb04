// TIFF images read with libtiff into the planar form that the job decodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "planar_image.h"

namespace rowdecode::cli {

// One page of a TIFF file, open, with the mode that its pixels map onto.
// While it is alive, libtiff's errors and warnings are kept out of stderr and
// go into the messages of its Failures.
class TiffPage {
public:
    // Opens page `page` (counted from 1) and maps its kind of pixels onto a
    // mode. Throws Failure, naming the file, for a file that libtiff cannot
    // read, a page past the last, pixels of a kind that the command does not
    // decode, and a page too large for the job's 32-bit indices.
    TiffPage(const std::string &path, int32_t page);
    ~TiffPage();
    TiffPage(const TiffPage &) = delete;
    TiffPage &operator=(const TiffPage &) = delete;

    int32_t width() const;
    int32_t height() const;

    // Decodes every strip or tile of the page into the planes of its mode.
    // Throws Failure for data that libtiff cannot decode.
    PlanarImage Read() const;

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace rowdecode::cli
