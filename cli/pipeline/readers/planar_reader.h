// Planar images read from raw files: one file per plane, in plane order, and
// for Indexed a palette file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bands/band_reader.h"
#include "readers/input_file.h"

namespace rowdecode::cli {

// Where an image's files are and how they are laid out.
struct PlanarFiles : PlanarLayout {
    std::vector<std::string> planes;  // mode->planes names, in plane order; "-" is stdin
    std::string palette;              // Indexed only: 768 bytes
    std::string alphaPlane;           // a plane of alpha samples, or none
    bool bitmapPadded = false;        // Bitmap rows padded to whole bytes
    bool cmykInk = false;             // Cmyk planes hold ink coverage, not its complement
};

// Reads the plane files band by band as streams, each from where the last
// band ended, and brings the band into the form the job decodes. Bytes past what the
// geometry needs are ignored. An alpha plane is laid out as the colour
// planes are (for Bitmap a set bit is opaque) and becomes the band's alpha
// bytes: 2-byte samples by their high byte, floats from 0..1 rounded to
// 0..255.
class PlanarReader final : public BandReader {
public:
    // Takes the colour planes, files.planes opened, in plane order; opens the
    // alpha plane and reads the palette. Throws Failure for a file that
    // cannot be opened or read, a plane file shorter than the geometry needs
    // (naming the file, the bytes needed and the bytes it has; a file that is
    // not a regular one, such as a pipe, is found short when read), and a
    // palette that is not 768 bytes.
    PlanarReader(PlanarFiles files, std::vector<InputFile> planes);

    // The mode, the size, and whether an alpha plane is given: raw planes
    // say nothing more of themselves.
    const SourceRecord &record() const override { return record_; }
    void Read(int32_t firstRow, int32_t rows, PlanarImage &band, TaskPool &pool) override;

private:
    [[noreturn]] void FailShort(size_t plane, int64_t held) const;

    PlanarFiles files_;
    SourceRecord record_;
    int64_t fileBytes_;              // per plane
    std::vector<InputFile> planes_;  // the colour planes, then the alpha plane
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> padded_;  // a band of padded bitmap rows
};

}  // namespace rowdecode::cli
