// The command line: which command runs, with which options.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <rowdecode/job_system.h>

#include "readers/planar_reader.h"

namespace rowdecode::cli {

struct DemoOptions {
    std::string outputDirectory = "rowdecode-demo";
    std::string library;  // empty: DefaultLibraryPath()
    int threads = 0;      // 0: every core
};

struct DecodeOptions {
    // The files named, in input.planes: raw planes, or one TIFF image, which
    // gives its own mode, size and planes. The layout of raw planes, but for
    // the sample size given, which CheckPlanarDecode() completes.
    PlanarFiles input;
    std::optional<int32_t> sampleBytes;
    std::optional<int32_t> page;  // of a TIFF image, from 1
    // --extra-samples: whether a TIFF image's single extra sample of
    // unspecified meaning is taken as alpha (alpha) or left out (ignore).
    std::optional<bool> unspecifiedAsAlpha;
    bool autoOrient = false;    // a TIFF image turned upright as its Orientation tag says
    bool stripProfile = false;  // a TIFF image's colour profile left out of the output
    bool strip = false;         // its metadata left out, the profile too
    int alpha = 255;
    int32_t canvasWidth = 0;  // 0 x 0: the image's size
    int32_t canvasHeight = 0;
    int32_t x = 0;
    int32_t y = 0;
    RunOptions run;
    std::string library;  // empty: DefaultLibraryPath()
    std::string output;
    std::string format;  // --format; empty: the output's name says it
    // The writers' options, each given or not: --compression, --quality,
    // --background.
    std::optional<int> compression;
    std::optional<int> quality;
    std::optional<Rgba32> background;
    bool quiet = false;  // no progress line
};

enum class Command { Help, Version, Demo, Decode };

struct CommandLine {
    Command command = Command::Demo;
    DemoOptions demo;
    DecodeOptions decode;
};

// The arguments after the program name. No arguments run the demo. Throws
// UsageError for anything that is not a well-formed command line; what a
// decode's options must be depends also on whether its one input is a TIFF
// image, which the two checks below settle once that is known.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The raw planes' layout from a decode's options: the mode, size, sample
// size, palette and flags fit together, and as many plane files are given as
// the mode reads. Throws UsageError.
PlanarFiles CheckPlanarDecode(const DecodeOptions &decode);

// Options for a decode of one image file (a TIFF image: `kind`), which
// sets its own mode, size, samples, palette and alpha: none of the options
// for raw planes is given. Throws UsageError.
void CheckImageFileDecode(const DecodeOptions &decode, std::string_view kind);

// The text of --help.
std::string_view HelpText();

// The command's version, from its build.
std::string_view VersionText();

}  // namespace rowdecode::cli
