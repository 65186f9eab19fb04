// The command line: which command runs, with which options.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <rowdecode/job_system.h>

#include "pipeline/planar_reader.h"

namespace rowdecode::cli {

struct DemoOptions {
    std::string outputDirectory = "rowdecode-demo";
    std::string library;  // empty: DefaultLibraryPath()
    int threads = 0;      // 0: every core
};

struct DecodeOptions {
    PlanarFiles input;        // raw planes, when tiff is empty
    std::string tiff;         // a TIFF image, which gives its own mode, size and planes
    int32_t page = 1;         // the TIFF image's page, from 1
    int alpha = 255;
    int32_t canvasWidth = 0;  // 0 x 0: the image's size
    int32_t canvasHeight = 0;
    int32_t x = 0;
    int32_t y = 0;
    RunOptions run;
    std::string library;  // empty: DefaultLibraryPath()
    std::string output;
    bool quiet = false;   // no progress line
};

enum class Command { Help, Version, Demo, Decode };

struct CommandLine {
    Command command = Command::Demo;
    DemoOptions demo;
    DecodeOptions decode;
};

// The arguments after the program name. No arguments run the demo. Throws
// UsageError for anything that is not a well-formed command line.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The text of --help.
std::string_view HelpText();

// The command's version, from its build.
std::string_view VersionText();

}  // namespace rowdecode::cli
