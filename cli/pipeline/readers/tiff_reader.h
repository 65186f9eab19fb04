// TIFF images read with libtiff, band by band, into the planar form that the
// job decodes.
#pragma once

#include <cstdint>
#include <memory>

#include "bands/band_reader.h"
#include "readers/reader_table.h"
#include "readers/tiff_page.h"

namespace rowdecode::cli {

// One page of a TIFF file, open, with the kind that its pixels are of (the
// table of tiff_kinds.h). libtiff's errors and warnings of its handles are
// kept out of stderr and go into the messages of its Failures, also where
// other pages are read at once on other threads. A band
// is decoded from the strips or tiles that hold its rows (strips taller
// than a band a row at a time, so that memory follows the width for every
// layout), and then the kind's converter makes its samples into the job's
// planes for that band alone.
class TiffReader final : public BandReader {
public:
    // Reads page `page` (counted from 1) of the file and finds its kind and
    // its alpha. Throws Failure, naming the file, for a file that libtiff
    // cannot read, a page past the last, pixels of a kind that the command
    // does not decode, a compression that libtiff lacks, and a page too
    // large for the job's 32-bit indices. A strip is taller than a band
    // when it holds more rows than CanvasRows(width, bandPixels).
    TiffReader(std::shared_ptr<TiffFile> file, int32_t page,
               UnspecifiedExtra extra = UnspecifiedExtra::Alpha, int64_t bandPixels = kBandPixels);
    ~TiffReader() override;
    TiffReader(const TiffReader &) = delete;
    TiffReader &operator=(const TiffReader &) = delete;

    // The page's mode, size and alpha; its ICC profile (its
    // InterColorProfile tag) for the kinds that keep it (RGB, YCbCr and
    // min-is-black grey of whole samples); its Orientation tag, 1 when
    // none; as rows together the strip or tile height, or the rows of
    // strips read a row at a time; and as warnings what the page holds that
    // is decoded, but not as a careful writer would have meant it (a colour
    // map of 8-bit values), or not whole (an extra sample taken as alpha,
    // extra samples left out).
    const SourceRecord &record() const override;
    // The bytes of one strip, tile or row as libtiff decodes it: what Read()
    // holds besides the band.
    int64_t blockBytes() const;
    // The band's strips or tiles decoded on the pool's threads at once.
    // Throws Failure for data that libtiff cannot decode.
    void Read(int32_t firstRow, int32_t rows, PlanarImage &band, TaskPool &pool) override;

    // What `rowdecode info` says of page `page`: its tags, and the mode, the
    // alpha and the profile that a reader of it takes, or the Failure's
    // text that it is refused with. Throws Failure for a page that libtiff
    // cannot read.
    static PageInfo Info(std::shared_ptr<TiffFile> file, int32_t page, UnspecifiedExtra extra);

private:
    struct Source;
    std::unique_ptr<Source> source_;
};

}  // namespace rowdecode::cli
