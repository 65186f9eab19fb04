// Planar images read from raw files: one file per plane, in plane order, and
// for Indexed a palette file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "planar_image.h"

namespace rowdecode::cli {

// Where an image's files are and how they are laid out.
struct PlanarFiles {
    const ModeInfo *mode = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleBytes = 1;
    std::vector<std::string> planes;  // mode->planes paths, in plane order
    std::string palette;              // Indexed only: 768 bytes
    bool bitmapPadded = false;        // Bitmap rows padded to whole bytes
    bool cmykInk = false;             // Cmyk planes hold ink coverage, not its complement
};

// Reads the files and brings them into the form the job decodes. Throws
// Failure for a file that cannot be read, a plane shorter than the geometry
// needs (naming the file, the bytes needed and the bytes it has), and a
// palette that is not 768 bytes. Bytes past what the geometry needs are
// ignored.
PlanarImage LoadPlanarFiles(const PlanarFiles &files);

// Whether the file begins with a TIFF header: "II" or "MM" (the byte order)
// followed by 42, or by 43 for BigTIFF, in that order. Throws Failure when
// the file cannot be opened or read.
bool IsTiffFile(const std::string &path);

}  // namespace rowdecode::cli
