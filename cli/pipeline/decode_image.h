// One image from a reader to a writer: placed on its canvas, turned upright
// if asked, decoded band by band and written in the writer's format. The
// command and the TIFF fuzzer both run it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <rowdecode/job_system.h>

#include "bands/band_loop.h"
#include "bands/band_reader.h"
#include "bands/task_pool.h"
#include "writers/writer_table.h"

namespace rowdecode::cli {

// Where the image goes on the canvas that is written.
struct CanvasOptions {
    int32_t width = 0;  // 0 x 0: the size of the upright image
    int32_t height = 0;
    int32_t x = 0;  // where the upright image's top-left pixel goes
    int32_t y = 0;
    uint8_t alpha = 255;      // of the canvas's black fill and of every decoded pixel
    bool autoOrient = false;  // the image turned upright as its record's orientation says
};

// How an image is decoded and written.
struct DecodeSettings {
    CanvasOptions canvas;
    bool stripProfile = false;   // no colour profile written
    bool stripMetadata = false;  // no resolution or text written
    WriteOptions write{};
    const JobLibrary *library = nullptr;
    RunOptions run;
    TaskPool *pool = nullptr;  // the threads of the reader's reading ahead and of the writer
    int64_t bandPixels = kBandPixels;
    std::function<void(int32_t rows)> rowsDone{};               // for every n canvas rows written
    std::function<void(const std::string &warning)> warning{};  // notes for stderr, or none
};

// Where the image is written: in the writer's format into an open stream,
// named `name` in messages.
struct ImageOutput {
    const WriterKind &writer;
    FILE *stream;
    std::string name;
};

// The canvas that an image of this record is written on, checked: the image
// fits on it, and the job and the writer take its size. Throws Failure.
Placement PlaceImage(const SourceRecord &record, const WriterKind &writer,
                     const CanvasOptions &canvas);

// Says the record's warnings, places the image (PlaceImage), writes it in
// the writer's format with the smallest form that holds the canvas's
// pixels (grey where the mode gives only greys, an alpha channel where the
// fill or the image has alpha) and with the record's colour profile where
// the writer keeps one and it fits (saying why where it does not), with
// the record's metadata where the writer keeps it (its resolution across
// and down swapped where the image is turned on its side), and
// decodes it into the writer band by band (DecodeInBands). For a writer
// that holds no alpha, pixels with alpha are laid over the background,
// with a note that says so. Throws Failure for an image in colour that the
// writer cannot hold (PGM), and what the steps throw; the stream is then
// left part-written.
void DecodeImage(BandReader &reader, const ImageOutput &output, const DecodeSettings &settings);

}  // namespace rowdecode::cli
