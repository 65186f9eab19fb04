// The chunks in which a PNG holds an image's metadata: its resolution
// (pHYs) and its text (tEXt, or iTXt for text that Latin-1 cannot hold).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bands/metadata.h"

namespace rowdecode::cli {

struct PngChunk {
    char type[5];
    std::vector<uint8_t> body;
};

// A pHYs chunk where the resolution is given: pixels per metre, or where
// its unit is none the shape of a pixel alone, x against y in whole numbers;
// then a text chunk for each text given, under its PNG keyword: tEXt where
// the text is ASCII, UTF-8 of Latin-1 characters (made Latin-1) or not UTF-8
// at all (its bytes taken as Latin-1), iTXt of the UTF-8 otherwise.
std::vector<PngChunk> MetadataChunks(const Metadata &metadata);

}  // namespace rowdecode::cli
