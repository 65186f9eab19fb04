// The command line: which command runs, with which options. Every option
// is one row of one table, which both the parser and --help read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <rowdecode/job_system.h>

#include "readers/planar_reader.h"

namespace rowdecode::cli {

struct DemoOptions {
    std::string outputDirectory = "rowdecode-demo";
    std::string library;  // empty: DefaultLibraryPath()
    int threads = 0;      // 0: every core
};

// The pages of a TIFF image that a decode writes: pages first to last, or
// every page from first on; numbered, for a range or all, names every
// output after its page (NAME-N).
struct PageSelection {
    int32_t first = 1;
    int32_t last = 1;
    bool all = false;
    bool numbered = false;
};

struct DecodeOptions {
    // The files named, in input.planes: raw planes, or TIFF images, each of
    // which gives its own mode, size and planes. The layout of raw planes,
    // but for the sample size given, which CheckPlanarDecode() completes.
    PlanarFiles input;
    std::optional<int32_t> sampleBytes;
    std::optional<PageSelection> page;  // of TIFF images; none given: page 1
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
    std::string library;          // empty: DefaultLibraryPath()
    std::string output;           // -o: a file, or a directory when it ends in '/'
    std::string outputDirectory;  // --output-dir
    std::string format;           // --format; empty: the output's name says it
    // The writers' options, each given or not: --compression, --quality,
    // --background.
    std::optional<int> compression;
    std::optional<int> quality;
    std::optional<Rgba32> background;
    bool quiet = false;  // no progress line
};

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;  // a JSON object per page, one per line
};

enum class Command { Usage, Help, Version, Demo, Decode, Info };

struct CommandLine {
    Command command = Command::Usage;
    Command topic = Command::Help;  // of Help: the command whose part it shows; Help: all
    DemoOptions demo{};
    DecodeOptions decode{};
    InfoOptions info{};
};

// The arguments after the program name. No arguments are the short usage.
// Throws UsageError for anything that is not a well-formed command line;
// what a decode's options must be depends also on whether its inputs are
// TIFF images, which the two checks below settle once that is known.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The raw planes' layout from a decode's options: the mode, size, sample
// size, palette and flags fit together, and as many plane files are given as
// the mode reads. Throws UsageError.
PlanarFiles CheckPlanarDecode(const DecodeOptions &decode);

// Options for a decode of image files (TIFF images: `kind`, `name` the one
// that tells), which set their own mode, size, samples, palette and alpha:
// none of the options for raw planes is given. Throws UsageError.
void CheckImageFileDecode(const DecodeOptions &decode, const std::string &name,
                          std::string_view kind);

// An option as --help shows it: "-o, --output", "FILE", and its text in the
// help's markup (help_text.h).
struct OptionHelp {
    std::string_view names;
    std::string_view value;
    std::string_view text;
};

// The options of a command, in the order of the table.
std::vector<OptionHelp> OptionsOf(Command command);

}  // namespace rowdecode::cli
