/*
 * Turns the arguments into a CommandLine, or throws a UsageError that says what was wrong. The
 * first argument picks the command, and ParseCommand then walks the rest, finds each option in one
 * table and lets that table's function store the value. The same table gives the help its options
 * and the messages their lists. Checks that depend on several options run after the walk, as
 * options may come in any order. Those that depend on the kind of input are two functions of their
 * own, one for raw plane files and one for image files, which take the parsed options.
 */
#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "errors.h"

namespace rowdecode::cli {
namespace {

// Held as 64 bits to serve as a bound for ParseWhole; a number that passes it fits the casts to
// int32_t and int in this file.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Walks the arguments; an option's value is the rest of "--name=value" or
// the next argument.
class Arguments {
public:
    // Keeps a view of the arguments, not a copy, so they must outlive this object and the views it
    // hands out.
    explicit Arguments(std::span<const std::string_view> arguments) : arguments_(arguments) {}

    // The next argument (its "--name" part when it is "--name=value"), or
    // nothing at the end.
    std::optional<std::string_view> Next() {
        // A value still attached here was never fetched, so the option before was a flag:
        // "--quiet=1" is refused on the call after the one that returned "--quiet".
        if (attached_) throw UsageError("option " + std::string(current_) + " takes no value");
        if (next_ == arguments_.size()) return std::nullopt;
        current_ = arguments_[next_++];
        const size_t equals = current_.find('=');
        // Short options and file names keep their equals sign: "-o=x" is looked up whole and is
        // unknown, and a file "a=b.raw" stays one name.
        if (current_.starts_with("--") && equals != std::string_view::npos) {
            // The value has to be cut out before current_ is shortened. The first equals sign
            // splits, so "--output=a=b" has the value "a=b". An empty value, as in "--output=",
            // still counts as attached, and the next argument is not taken in its place.
            attached_ = current_.substr(equals + 1);
            current_ = current_.substr(0, equals);
        }
        return current_;
    }

    // The value of the option just returned by Next().
    std::string_view Value() {
        // Taking the value also clears it, which tells Next() that the option did use it.
        if (attached_) return *std::exchange(attached_, std::nullopt);
        if (next_ == arguments_.size())
            throw UsageError("option " + std::string(current_) + " needs a value");
        // The next argument is taken whatever it looks like, so "-o -" works, and a name that
        // starts with a dash is not read as an option.
        return arguments_[next_++];
    }

    // The arguments after "--".
    std::span<const std::string_view> Rest() {
        // Moves the position to the end while using the old one, so a later Next() finds nothing
        // left.
        return arguments_.subspan(std::exchange(next_, arguments_.size()));
    }

private:
    std::span<const std::string_view> arguments_;
    // Index of the first argument not yet handed out.
    size_t next_ = 0;
    // The latest argument returned by Next(), kept for the messages.
    std::string_view current_;
    // Set from the moment Next() splits a "--name=value" until Value() takes it.
    std::optional<std::string_view> attached_;
};

int64_t ParseWhole(std::string_view text, int64_t min, int64_t max, std::string_view what) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be compared: "12x"
    // would otherwise pass as 12. Blanks or a plus sign in front fail, a number too large for 64
    // bits gives an error, and both limits are allowed values.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
        value > max)
        throw UsageError(std::string(what) + " wants a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max) + ", not '" + std::string(text) + "'");
    return value;
}

// "AxB" (separator 'x') or "A,B" (separator ','): two whole numbers from min
// to kInt32Max.
std::pair<int32_t, int32_t> ParsePair(std::string_view text, char separator, int64_t min,
                                      std::string_view what) {
    // Splits at the first separator. In "1x2x3" the second part is "2x3", which ParseWhole
    // refuses.
    size_t split = text.find(separator);
    // Sizes may be written with a capital letter too, as in "64X32".
    if (separator == 'x' && split == std::string_view::npos) split = text.find('X');
    const std::string form = separator == 'x' ? "WIDTHxHEIGHT" : "X,Y";
    if (split == std::string_view::npos)
        throw UsageError(std::string(what) + " wants " + form + ", not '" + std::string(text) +
                         "'");
    // min sets what zero means to the caller: sizes pass 1, and the position for --at passes 0.
    // Negative numbers are refused by either.
    return {static_cast<int32_t>(ParseWhole(text.substr(0, split), min, kInt32Max, what)),
            static_cast<int32_t>(ParseWhole(text.substr(split + 1), min, kInt32Max, what))};
}

// "N", "A-B" (A to B, counted from 1) or "all".
PageSelection ParsePages(std::string_view text) {
    // With all set, first and last are no real range, so code that uses the selection has to look
    // at all before them.
    if (text == "all") return {.first = 1, .last = 1, .all = true, .numbered = true};
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        const auto page = static_cast<int32_t>(ParseWhole(text, 1, kInt32Max, "--page"));
        // numbered is not set here, while a range sets it: "2" and "2-2" pick the same page but
        // differ in that flag.
        return {.first = page, .last = page};
    }
    const std::string_view last = text.substr(dash + 1);
    // Catches "-5" and "2-" here, so that the message shows the accepted forms instead of
    // complaining about an empty number.
    if (dash == 0 || last.empty())
        throw UsageError("--page wants N, FIRST-LAST or all, not '" + std::string(text) + "'");
    PageSelection pages{.numbered = true};
    pages.first = static_cast<int32_t>(ParseWhole(text.substr(0, dash), 1, kInt32Max, "--page"));
    pages.last = static_cast<int32_t>(ParseWhole(last, 1, kInt32Max, "--page"));
    // A range of one page, such as "2-2", is allowed; "5-2" is not.
    if (pages.last < pages.first)
        throw UsageError("--page " + std::string(text) + " ends before it starts");
    return pages;
}

// "R,G,B": three whole numbers from 0 to 255.
Rgba32 ParseColour(std::string_view text, std::string_view what) {
    uint8_t channels[3];
    std::string_view rest = text;
    for (int c = 0; c < 3; ++c) {
        // The last channel takes all that remains, so a fourth number is not dropped silently: in
        // "1,2,3,4" the third piece is "3,4", which ParseWhole refuses. With fewer than two commas
        // the test below throws.
        const size_t comma = c < 2 ? rest.find(',') : rest.size();
        if (comma == std::string_view::npos)
            throw UsageError(std::string(what) + " wants R,G,B, not '" + std::string(text) + "'");
        channels[c] = static_cast<uint8_t>(ParseWhole(rest.substr(0, comma), 0, 255, what));
        // For the last channel comma equals the length, and comma + 1 would go past the end, which
        // remove_prefix does not allow. "10,20,30" shrinks to "20,30", then "30", then nothing.
        rest.remove_prefix(std::min(rest.size(), comma + 1));
    }
    return {channels[0], channels[1], channels[2], 255};
}

bool IsHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

std::string Name(const ModeInfo &mode) { return std::string(mode.name); }

// What an option does with its value (nothing for a flag).
using Apply = void (*)(CommandLine &line, std::string_view value);

// One bit per command lets a single row of the table serve several commands, as "--" does for
// decode and info.
constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kDemo = Bit(Command::Demo), kDecode = Bit(Command::Decode),
                   kInfo = Bit(Command::Info);

// A row holds all that the parser, the help and the messages know of an option. An option that
// differs between commands has a row for each, such as --threads, which stores into demo or into
// decode.
struct Option {
    // Names are separated by a comma and one space exactly, because Named and OptionList split
    // there. OptionList shows the first.
    std::string_view names;  // "-o, --output"
    // Emptiness also steers the parser: ParseCommand fetches a value only when this is set.
    std::string_view value;  // as --help names it; empty for a flag
    unsigned commands;       // the commands that take it
    std::string_view text;   // for --help, in its markup
    Apply apply;             // null: the end of the options ("--")
};

// The options of every command, in the order of their --help.
const Option kOptions[] = {
    {"-o", "DIR", kDemo, "where the images go (default ./rowdecode-demo; created)",
     [](CommandLine &line, std::string_view value) {
         // An empty name is refused before the test for "-", which has its own message because
         // decode does accept it.
         if (value.empty()) throw UsageError("-o wants a directory name");
         if (value == "-")
             throw UsageError(
                 "demo writes a directory of images: -o - (stdout) cannot hold them; name a "
                 "directory");
         line.demo.outputDirectory = value;
     }},
    {"--threads", "T", kDemo, "worker threads (default 0: every core)",
     [](CommandLine &line, std::string_view value) {
         line.demo.threads = static_cast<int>(ParseWhole(value, 0, kInt32Max, "--threads"));
     }},
    {"--library", "PATH", kDemo, "the job library to run (default as for decode)",
     [](CommandLine &line, std::string_view value) { line.demo.library = value; }},

    {"--mode", "MODE", kDecode, R"(the pixel mode, in any case:
| MODE       plane files, in order        sample
| rgbfloat   red green blue               float32
| greyfloat  grey                         float32
| rgb        red green blue               1 or 2 bytes
| cmyk       cyan magenta yellow black    1 or 2 bytes
| bitmap     bits                         1 bit
| grey       grey                         1 or 2 bytes
| indexed    palette indices              1 byte
| lab        L* a* b*                     1 or 2 bytes)",
     [](CommandLine &line, std::string_view value) {
         // The result is a pointer that is null for an unknown name. Later checks read null as "no
         // --mode given".
         line.decode.input.mode = FindMode(value);
         if (!line.decode.input.mode)
             throw UsageError("unknown mode '" + std::string(value) + "': the modes are " +
                              ModeNames());
     }},
    {"--size", "WxH", kDecode, "the image's width and height in pixels",
     [](CommandLine &line, std::string_view value) {
         // The least size is 1, which leaves a width of 0 free to mean that --size was not given;
         // both checks at the end of the file rely on that.
         std::tie(line.decode.input.width, line.decode.input.height) =
             ParsePair(value, 'x', 1, "--size");
     }},
    {"--sample-bytes", "N", kDecode,
     "bytes per sample: 1 (the default) or 2 for rgb, cmyk, grey and lab; 4, the default and "
     "only size, for the float modes; 1 for bitmap and indexed",
     [](CommandLine &line, std::string_view value) {
         // These comparisons leave a single digit, which the subtraction below needs. Whether the
         // mode accepts this size is tested in CheckPlanarDecode, since --mode may come later.
         if (value != "1" && value != "2" && value != "4")
             throw UsageError("--sample-bytes wants 1, 2 or 4, not '" + std::string(value) + "'");
         line.decode.sampleBytes = value[0] - '0';
     }},
    {"--palette", "FILE", kDecode,
     "indexed: the colour table, exactly 768 bytes: 256 red values, then 256 green, then 256 "
     "blue (colour k is the bytes k, 256 + k and 512 + k)",
     [](CommandLine &line, std::string_view value) {
         // An empty name has to be refused here, because the later checks take an empty palette as
         // "not given".
         if (value.empty()) throw UsageError("--palette wants a file name");
         line.decode.input.palette = value;
     }},
    {"--bitmap-padded", "", kDecode,
     "bitmap: every row of the file starts on a new byte, as most files store them ((W + 7) / 8 "
     "bytes per row); the command repacks the rows",
     [](CommandLine &line, std::string_view) { line.decode.input.bitmapPadded = true; }},
    {"--cmyk-ink", "", kDecode,
     "cmyk: the planes hold ink coverage (0 no ink, 255 full ink); the command inverts them",
     [](CommandLine &line, std::string_view) { line.decode.input.cmykInk = true; }},
    {"--alpha-plane", "FILE", kDecode,
     "the image's alpha, one sample per pixel laid out as the colour planes are: 1 or 2 bytes "
     "(the high byte taken), float32 (0..1 rounded to 0..255) or bits (a set bit opaque; "
     "--bitmap-padded applies). Every pixel of the image takes its alpha; the PNG has an alpha "
     "channel",
     [](CommandLine &line, std::string_view value) {
         // Empty would later look as if the option had been left out.
         if (value.empty()) throw UsageError("--alpha-plane wants a file name");
         line.decode.input.alphaPlane = value;
     }},
    {"--alpha", "A", kDecode,
     "the alpha of every pixel, 0 to 255 (default 255): the canvas is filled with black of this "
     "alpha before the job, and every decoded row takes its alpha from the canvas; an image with "
     "an alpha of its own (--alpha-plane, a TIFF alpha sample) keeps that, and the canvas around "
     "it this",
     [](CommandLine &line, std::string_view value) {
         line.decode.alpha = static_cast<int>(ParseWhole(value, 0, 255, "--alpha"));
     }},
    {"--canvas", "WxH", kDecode, "the size of the output image (default: the image's)",
     [](CommandLine &line, std::string_view value) {
         std::tie(line.decode.canvasWidth, line.decode.canvasHeight) =
             ParsePair(value, 'x', 1, "--canvas");
     }},
    {"--at", "X,Y", kDecode, "where the image's top-left pixel goes in the canvas (default 0,0)",
     [](CommandLine &line, std::string_view value) {
         // Offsets start at 0, so the image cannot begin left of the canvas or above it.
         std::tie(line.decode.x, line.decode.y) = ParsePair(value, ',', 0, "--at");
     }},
    {"--threads", "T", kDecode, "worker threads (default 0: every core)",
     [](CommandLine &line, std::string_view value) {
         line.decode.run.threads = static_cast<int>(ParseWhole(value, 0, kInt32Max, "--threads"));
     }},
    {"--batch", "B", kDecode, "rows per batch a thread takes (default 0: the job system chooses)",
     [](CommandLine &line, std::string_view value) {
         line.decode.run.batchSize =
             static_cast<int32_t>(ParseWhole(value, 0, kInt32Max, "--batch"));
     }},
    {"--library", "PATH", kDecode,
     "the job library to run: any library with the rowdecode ABI (default: librowdecode.so "
     "beside this executable, else in the lib directory beside its bin directory)",
     [](CommandLine &line, std::string_view value) {
         if (value.empty()) throw UsageError("--library wants a path");
         line.decode.library = value;
     }},
    {"-o, --output", "OUT", kDecode, R"(the image to write, or with a name that ends in '/' the
directory where the images go (below); - is stdout, which is refused when it is a terminal
(redirect it to a file or a pipe). A device, FIFO or socket (/dev/stdout, a pipe) is written
as it is. A file is written to a hidden temporary file beside it,
.rowdecode-unfinished-XXXXXX, and renamed over it when complete: after a failure or a signal
nothing is left, and an existing file is kept. A symlink to a file has that file replaced,
with its permission bits. No output may be one of the input files (by any name). A
.rowdecode-unfinished-XXXXXX file is what a run that could not clean up (SIGKILL, a crash)
left: delete it)",
     [](CommandLine &line, std::string_view value) {
         // CheckDecode treats an empty output as a missing one and would then give a misleading
         // message.
         if (value.empty()) throw UsageError("-o wants a file name");
         line.decode.output = value;
     }},
    {"--output-dir", "DIR", kDecode, "the directory where the images go, as -o DIR/ says",
     [](CommandLine &line, std::string_view value) {
         if (value.empty()) throw UsageError("--output-dir wants a directory name");
         line.decode.outputDirectory = value;
     }},
    {"--format", "F", kDecode,
     "the format to write, whatever OUT's name says: png, tiff, jpeg, pam, ppm or pgm (tif and "
     "jpg too). Needed where the name says none (-, a device, a FIFO, a name without one of the "
     "suffixes below); in a directory, the format of every image (default png)",
     [](CommandLine &line, std::string_view value) {
         if (value.empty()) throw UsageError("--format wants a format name");
         line.decode.format = value;
     }},
    {"--compression", "N", kDecode,
     "PNG and TIFF: how hard to deflate, 0 to 9. PNG: 0 stores the rows, 1 is the fastest, 9 "
     "the smallest (default 5), the same pixels at every level; TIFF: libdeflate's level "
     "(default 6, 0 for none)",
     [](CommandLine &line, std::string_view value) {
         line.decode.compression = static_cast<int>(ParseWhole(value, 0, 9, "--compression"));
     }},
    {"--quality", "Q", kDecode, "JPEG: 1 to 100 (default 90)",
     [](CommandLine &line, std::string_view value) {
         line.decode.quality = static_cast<int>(ParseWhole(value, 1, 100, "--quality"));
     }},
    {"--background", "R,G,B", kDecode,
     "JPEG, PPM and PGM, which hold no alpha: what an image with alpha is laid over (default "
     "255,255,255, white), with a note on stderr",
     [](CommandLine &line, std::string_view value) {
         line.decode.background = ParseColour(value, "--background");
     }},
    {"--page", "PAGES", kDecode,
     "the pages of TIFF images to decode, counted from 1: N (default 1), a range FIRST-LAST "
     "(2-5), or all; a range and all write each page to a file of its own, NAME-N (below)",
     [](CommandLine &line, std::string_view value) { line.decode.page = ParsePages(value); }},
    {"--extra-samples", "E", kDecode,
     "a TIFF image's extra samples of unspecified meaning: alpha (the default) takes a single "
     "one as unassociated alpha, as other viewers do, with a note on stderr; ignore leaves it "
     "out (a GeoTIFF's fourth band may be infrared)",
     [](CommandLine &line, std::string_view value) {
         if (value != "alpha" && value != "ignore")
             throw UsageError("--extra-samples takes alpha or ignore, not '" + std::string(value) +
                              "'");
         // Stored as an optional: even the default value "alpha" counts as given once the option
         // is used, and CheckPlanarDecode then refuses it for raw files.
         line.decode.unspecifiedAsAlpha = value == "alpha";
     }},
    {"--auto-orient", "", kDecode,
     "a TIFF image: turn it upright as its Orientation tag says (mirrored, upside down or on its "
     "side); without it the rows are taken as stored. --canvas and --at place the upright image. "
     "Images upside down or on their side go through a nameless temporary file in TMPDIR "
     "(default /tmp) of 4 bytes per pixel, which is gone with the run however it ends",
     [](CommandLine &line, std::string_view) { line.decode.autoOrient = true; }},
    {"--strip-profile", "", kDecode, "a TIFF image: leave its ICC colour profile out of the output",
     [](CommandLine &line, std::string_view) { line.decode.stripProfile = true; }},
    {"--strip", "", kDecode,
     "a TIFF image: leave all its metadata out of the output, the profile included (see "
     "Metadata below)",
     [](CommandLine &line, std::string_view) { line.decode.strip = true; }},
    {"-q, --quiet", "", kDecode,
     "no progress line. Without it, work that lasts more than half a second shows one on stderr "
     "when stderr is a terminal: the files done (of several), the share of the image done, rows "
     "and megapixels per second",
     [](CommandLine &line, std::string_view) { line.decode.quiet = true; }},

    {"--json", "", kInfo,
     "the same as JSON, for scripts: an object for every page, one per line, named by its \"file\" "
     "and \"page\", with \"refused\" where decode refuses it; an object with \"error\" for a "
     "file that cannot be read",
     [](CommandLine &line, std::string_view) { line.info.json = true; }},

    {"--", "", kDecode | kInfo, "ends the options: every later argument is an input file", nullptr},
};

// The names of an option: "-o" and "--output" of "-o, --output".
bool Named(const Option &option, std::string_view name) {
    // Compares one name per round. For "--output" in "-o, --output" the first round compares "-o",
    // cuts four characters, and the second finds the match. Names must match in full;
    // abbreviations are not accepted.
    for (std::string_view names = option.names;;) {
        const size_t comma = names.find(", ");
        // Comes before the test for the last name, since substr with npos gives all that is left
        // and that name has to be compared as well.
        if (names.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) return false;
        names.remove_prefix(comma + 2);
    }
}

// The command is tested along with the name, because -o, --threads and --library have separate
// rows for demo and for decode. Gives null when the command has no such option.
const Option *FindOption(Command command, std::string_view name) {
    for (const Option &option : kOptions)
        if ((option.commands & Bit(command)) && Named(option, name)) return &option;
    return nullptr;
}

std::string_view CommandName(Command command) {
    // Whatever is not Demo or Decode is called info, so this suits only the three commands that
    // take arguments.
    return command == Command::Demo ? "demo" : command == Command::Decode ? "decode" : "info";
}

// "-o DIR, --threads T and --library PATH", for messages.
std::string OptionList(Command command) {
    std::vector<std::string> options;
    for (const Option &option : kOptions)
        if ((option.commands & Bit(command)) && option.apply)
            options.push_back(std::string(option.names.substr(0, option.names.find(", "))) +
                              (option.value.empty() ? "" : " " + std::string(option.value)));
    std::string list;
    for (size_t i = 0; i < options.size(); ++i)
        list += (i == 0 ? "" : i + 1 == options.size() ? " and " : ", ") + options[i];
    return list;
}

// Every input that a decode reads, and stdin read for one of them at most.
void CheckDecode(const DecodeOptions &decode) {
    // One of the two places for the output is needed, and the next test refuses both together.
    if (decode.output.empty() && decode.outputDirectory.empty())
        throw UsageError("decode needs -o OUT.png, or -o DIR/ or --output-dir DIR for its images");
    if (!decode.output.empty() && !decode.outputDirectory.empty())
        throw UsageError("decode takes -o or --output-dir, not both");
    const PlanarFiles &input = decode.input;
    const auto stdinInputs =
        std::ranges::count(input.planes, "-") + (input.palette == "-") + (input.alphaPlane == "-");
    if (stdinInputs > 1)
        throw UsageError("'-' (stdin) is given for " + std::to_string(stdinInputs) +
                         " inputs; it can be read for one only");
}

void AddInput(CommandLine &line, std::string_view name) {
    switch (line.command) {
        case Command::Decode:
            // Names are kept in the order given, which for raw files is the order of the mode's
            // planes.
            line.decode.input.planes.emplace_back(name);
            break;
        case Command::Info:
            line.info.files.emplace_back(name);
            break;
        // Demo reads no files, so whatever reaches this point is refused with a list of what demo
        // does take.
        default:
            throw UsageError("demo takes " + OptionList(Command::Demo) + ", not '" +
                             std::string(name) + "'");
    }
}

CommandLine ParseCommand(Command command, Arguments &arguments) {
    CommandLine line;
    line.command = command;
    while (const auto argument = arguments.Next()) {
        const std::string_view a = *argument;
        // Help wins over all that follows and skips the checks after the loop, so "decode --help"
        // works without files or an output. An error in an earlier argument is still thrown first.
        if (IsHelp(a)) return {.command = Command::Help, .topic = command};
        // A lone "-" stands for stdin and is an input, not an option.
        if (!a.starts_with("-") || a == "-") {
            AddInput(line, a);
            continue;
        }
        const Option *option = FindOption(command, a);
        // For demo AddInput throws, so the general message below is reached by the other commands
        // only.
        if (!option && command == Command::Demo) AddInput(line, a);  // refused with demo's options
        if (!option)
            throw UsageError("unknown option '" + std::string(a) + "' for " +
                             std::string(CommandName(command)));
        // A row without a function marks the end of the options. What follows is input even with a
        // dash in front, as in "decode -- -odd.raw".
        if (!option->apply) {
            for (std::string_view rest : arguments.Rest()) AddInput(line, rest);
            break;
        }
        // Value() must follow the Next() that returned this option. A flag gets an empty view and
        // leaves an attached value in place, which the next call of Next() refuses. When an option
        // is repeated, the later value replaces the earlier one.
        option->apply(line, option->value.empty() ? std::string_view() : arguments.Value());
    }
    // Waits until all arguments are read, because the output may be named after the inputs.
    if (command == Command::Decode) CheckDecode(line.decode);
    if (command == Command::Info && line.info.files.empty())
        throw UsageError("info needs the files to look at: rowdecode info FILE...");
    return line;
}

}  // namespace

PlanarFiles CheckPlanarDecode(const DecodeOptions &decode) {
    // Works on a copy whose sample size is filled in below. Callers need the returned value, as
    // the options passed in stay unchanged.
    PlanarFiles input = decode.input;
    // Pairs each option with whether it was given, so one loop makes the message. Of several, the
    // first in this order is named.
    const std::pair<bool, const char *> tiffOnly[] = {
        {decode.page.has_value(), "--page"},
        {decode.unspecifiedAsAlpha.has_value(), "--extra-samples"},
        {decode.autoOrient, "--auto-orient"},
        {decode.stripProfile, "--strip-profile"},
        {decode.strip, "--strip"}};
    for (const auto &[given, option] : tiffOnly)
        if (given)
            throw UsageError(std::string(option) + " is for a TIFF image, not raw plane files");
    // A single file without a mode was probably meant as an image, so the message names that file;
    // with none or several it asks for the mode or for TIFF images. The test also guards the
    // dereference below.
    if (!input.mode)
        throw UsageError(
            input.planes.size() == 1
                ? "'" + input.planes.front() +
                      "' is not a TIFF image: raw plane files need --mode MODE, one of " +
                      ModeNames()
                : "decode needs --mode MODE, one of " + ModeNames() + ", or TIFF images");
    const ModeInfo &mode = *input.mode;
    // Zero can only mean that --size is missing, since ParsePair refuses it as a value.
    if (input.width == 0) throw UsageError("decode needs --size WIDTHxHEIGHT");

    // The default depends on the mode, which is why it is settled here and not while parsing.
    input.sampleBytes = decode.sampleBytes.value_or(DefaultSampleBytes(mode));
    if (!AcceptsSampleBytes(mode, input.sampleBytes))
        throw UsageError("mode " + Name(mode) + " takes --sample-bytes " +
                         std::to_string(DefaultSampleBytes(mode)) +
                         (mode.twoByteSamples ? " or 2" : "") + ", not " +
                         std::to_string(input.sampleBytes));
    // The palette is checked both ways: a mode that needs one must have it, and for the others a
    // palette is an error instead of being ignored.
    if (mode.palette && input.palette.empty())
        throw UsageError("mode " + Name(mode) + " needs --palette FILE");
    if (!mode.palette && !input.palette.empty())
        throw UsageError("--palette is for mode indexed, not " + Name(mode));
    if (input.bitmapPadded && mode.mode != PixelMode::Bitmap)
        throw UsageError("--bitmap-padded is for mode bitmap, not " + Name(mode));
    if (input.cmykInk && mode.mode != PixelMode::Cmyk)
        throw UsageError("--cmyk-ink is for mode cmyk, not " + Name(mode));
    // Each plane is a file of its own, so too many are refused as well as too few: rgb with two
    // files is told that it reads three.
    if (input.planes.size() != static_cast<size_t>(mode.planes))
        throw UsageError("mode " + Name(mode) + " reads " + std::to_string(mode.planes) +
                         (mode.planes == 1 ? " plane file" : " plane files") + ", but " +
                         std::to_string(input.planes.size()) + " were given");
    return input;
}

void CheckImageFileDecode(const DecodeOptions &decode, const std::string &name,
                          std::string_view kind) {
    const PlanarFiles &input = decode.input;
    // These are the facts that the image file itself supplies. A setting given beside them is
    // refused rather than silently dropped, so that a user does not believe it took effect.
    const std::pair<bool, const char *> fixed[] = {
        {input.mode != nullptr, "--mode"},
        {input.width != 0, "--size"},
        {decode.sampleBytes.has_value(), "--sample-bytes"},
        {!input.palette.empty(), "--palette"},
        {input.bitmapPadded, "--bitmap-padded"},
        {input.cmykInk, "--cmyk-ink"},
        {!input.alphaPlane.empty(), "--alpha-plane"},
    };
    for (const auto &[given, option] : fixed)
        if (given)
            throw UsageError("'" + name + "' is a " + std::string(kind) +
                             ", which sets its own mode, size, samples, palette and alpha: " +
                             option + " is for raw plane files");
}

CommandLine ParseCommandLine(std::span<const std::string_view> all) {
    // No arguments gives a CommandLine with its defaults and no error. The test must come before
    // subspan(1) and front(), which need at least one argument.
    if (all.empty()) return {};
    Arguments arguments(all.subspan(1));
    const std::string_view command = all.front();
    if (command == "demo") return ParseCommand(Command::Demo, arguments);
    if (command == "decode") return ParseCommand(Command::Decode, arguments);
    if (command == "info") return ParseCommand(Command::Info, arguments);
    // "help", "--help" and "-h" as the first argument behave alike and may be followed by a
    // command: "help decode" gives the help for decode. Arguments after that one are not looked
    // at.
    if (IsHelp(command) || command == "help") {
        const auto topic = arguments.Next();
        if (!topic) return {.command = Command::Help};
        // Only the commands with options of their own are topics; another word is an error, not
        // the general help.
        for (const Command c : {Command::Demo, Command::Decode, Command::Info})
            if (*topic == CommandName(c)) return {.command = Command::Help, .topic = c};
        throw UsageError("no help on '" + std::string(*topic) +
                         "': the commands are demo, decode and info");
    }
    if (command == "--version" || command == "-V") return {.command = Command::Version};
    throw UsageError("unknown command '" + std::string(command) +
                     "': the commands are demo, decode and info");
}

std::vector<OptionHelp> OptionsOf(Command command) {
    std::vector<OptionHelp> options;
    // Keeps the order of the table, which is thus the order of the help. Unlike OptionList it
    // includes "--", since the help explains that too.
    for (const Option &option : kOptions)
        if (option.commands & Bit(command))
            options.push_back({option.names, option.value, option.text});
    return options;
}

}  // namespace rowdecode::cli
