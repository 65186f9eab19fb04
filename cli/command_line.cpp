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

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Walks the arguments; an option's value is the rest of "--name=value" or
// the next argument.
class Arguments {
public:
    explicit Arguments(std::span<const std::string_view> arguments) : arguments_(arguments) {}

    // The next argument (its "--name" part when it is "--name=value"), or
    // nothing at the end.
    std::optional<std::string_view> Next() {
        if (attached_) throw UsageError("option " + std::string(current_) + " takes no value");
        if (next_ == arguments_.size()) return std::nullopt;
        current_ = arguments_[next_++];
        const size_t equals = current_.find('=');
        if (current_.starts_with("--") && equals != std::string_view::npos) {
            attached_ = current_.substr(equals + 1);
            current_ = current_.substr(0, equals);
        }
        return current_;
    }

    // The value of the option just returned by Next().
    std::string_view Value() {
        if (attached_) return *std::exchange(attached_, std::nullopt);
        if (next_ == arguments_.size())
            throw UsageError("option " + std::string(current_) + " needs a value");
        return arguments_[next_++];
    }

    // The arguments after "--".
    std::span<const std::string_view> Rest() {
        return arguments_.subspan(std::exchange(next_, arguments_.size()));
    }

private:
    std::span<const std::string_view> arguments_;
    size_t next_ = 0;
    std::string_view current_;
    std::optional<std::string_view> attached_;
};

int64_t ParseWhole(std::string_view text, int64_t min, int64_t max, std::string_view what) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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
    size_t split = text.find(separator);
    if (separator == 'x' && split == std::string_view::npos) split = text.find('X');
    const std::string form = separator == 'x' ? "WIDTHxHEIGHT" : "X,Y";
    if (split == std::string_view::npos)
        throw UsageError(std::string(what) + " wants " + form + ", not '" + std::string(text) +
                         "'");
    return {static_cast<int32_t>(ParseWhole(text.substr(0, split), min, kInt32Max, what)),
            static_cast<int32_t>(ParseWhole(text.substr(split + 1), min, kInt32Max, what))};
}

// "R,G,B": three whole numbers from 0 to 255.
Rgba32 ParseColour(std::string_view text, std::string_view what) {
    uint8_t channels[3];
    std::string_view rest = text;
    for (int c = 0; c < 3; ++c) {
        const size_t comma = c < 2 ? rest.find(',') : rest.size();
        if (comma == std::string_view::npos)
            throw UsageError(std::string(what) + " wants R,G,B, not '" + std::string(text) + "'");
        channels[c] = static_cast<uint8_t>(ParseWhole(rest.substr(0, comma), 0, 255, what));
        rest.remove_prefix(std::min(rest.size(), comma + 1));
    }
    return {channels[0], channels[1], channels[2], 255};
}

bool IsHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

bool IsOutput(std::string_view argument) { return argument == "-o" || argument == "--output"; }

std::string Name(const ModeInfo &mode) { return std::string(mode.name); }

CommandLine ParseDemo(Arguments &arguments) {
    CommandLine line;
    line.command = Command::Demo;
    DemoOptions &demo = line.demo;
    while (const auto argument = arguments.Next()) {
        if (IsHelp(*argument)) return {Command::Help, {}, {}};
        if (IsOutput(*argument))
            demo.outputDirectory = arguments.Value();
        else if (*argument == "--threads")
            demo.threads =
                static_cast<int>(ParseWhole(arguments.Value(), 0, kInt32Max, "--threads"));
        else if (*argument == "--library")
            demo.library = arguments.Value();
        else
            throw UsageError("demo takes -o DIR, --threads T and --library PATH, not '" +
                             std::string(*argument) + "'");
    }
    if (demo.outputDirectory.empty()) throw UsageError("-o wants a directory name");
    return line;
}

// What every decode needs: an output, and stdin read for one input at most.
void CheckDecode(const DecodeOptions &decode) {
    if (decode.output.empty()) throw UsageError("decode needs -o OUT.png");
    const PlanarFiles &input = decode.input;
    const auto stdinInputs =
        std::ranges::count(input.planes, "-") + (input.palette == "-") + (input.alphaPlane == "-");
    if (stdinInputs > 1)
        throw UsageError("'-' (stdin) is given for " + std::to_string(stdinInputs) +
                         " inputs; it can be read for one only");
}

CommandLine ParseDecode(Arguments &arguments) {
    CommandLine line;
    line.command = Command::Decode;
    DecodeOptions &decode = line.decode;
    PlanarFiles &input = decode.input;
    const auto addPlanes = [&](std::span<const std::string_view> planes) {
        for (std::string_view plane : planes) input.planes.emplace_back(plane);
    };
    while (const auto argument = arguments.Next()) {
        const std::string_view a = *argument;
        if (IsHelp(a)) return {Command::Help, {}, {}};
        if (a == "--mode") {
            const std::string_view name = arguments.Value();
            input.mode = FindMode(name);
            if (!input.mode)
                throw UsageError("unknown mode '" + std::string(name) + "': the modes are " +
                                 ModeNames());
        } else if (a == "--size") {
            std::tie(input.width, input.height) = ParsePair(arguments.Value(), 'x', 1, "--size");
        } else if (a == "--sample-bytes") {
            const std::string_view value = arguments.Value();
            if (value != "1" && value != "2" && value != "4")
                throw UsageError("--sample-bytes wants 1, 2 or 4, not '" + std::string(value) +
                                 "'");
            decode.sampleBytes = value[0] - '0';
        } else if (a == "--palette") {
            input.palette = arguments.Value();
            if (input.palette.empty()) throw UsageError("--palette wants a file name");
        } else if (a == "--alpha-plane") {
            input.alphaPlane = arguments.Value();
            if (input.alphaPlane.empty()) throw UsageError("--alpha-plane wants a file name");
        } else if (a == "--page") {
            decode.page =
                static_cast<int32_t>(ParseWhole(arguments.Value(), 1, kInt32Max, "--page"));
        } else if (a == "--extra-samples") {
            const std::string_view value = arguments.Value();
            if (value != "alpha" && value != "ignore")
                throw UsageError("--extra-samples takes alpha or ignore, not '" +
                                 std::string(value) + "'");
            decode.unspecifiedAsAlpha = value == "alpha";
        } else if (a == "--auto-orient") {
            decode.autoOrient = true;
        } else if (a == "--strip-profile") {
            decode.stripProfile = true;
        } else if (a == "--strip") {
            decode.strip = true;
        } else if (a == "--alpha") {
            decode.alpha = static_cast<int>(ParseWhole(arguments.Value(), 0, 255, "--alpha"));
        } else if (a == "--canvas") {
            std::tie(decode.canvasWidth, decode.canvasHeight) =
                ParsePair(arguments.Value(), 'x', 1, "--canvas");
        } else if (a == "--at") {
            std::tie(decode.x, decode.y) = ParsePair(arguments.Value(), ',', 0, "--at");
        } else if (a == "--threads") {
            decode.run.threads =
                static_cast<int>(ParseWhole(arguments.Value(), 0, kInt32Max, "--threads"));
        } else if (a == "--batch") {
            decode.run.batchSize =
                static_cast<int32_t>(ParseWhole(arguments.Value(), 0, kInt32Max, "--batch"));
        } else if (a == "--library") {
            decode.library = arguments.Value();
            if (decode.library.empty()) throw UsageError("--library wants a path");
        } else if (a == "--format") {
            decode.format = arguments.Value();
            if (decode.format.empty()) throw UsageError("--format wants a format name");
        } else if (a == "--compression") {
            decode.compression =
                static_cast<int>(ParseWhole(arguments.Value(), 0, 9, "--compression"));
        } else if (a == "--quality") {
            decode.quality = static_cast<int>(ParseWhole(arguments.Value(), 1, 100, "--quality"));
        } else if (a == "--background") {
            decode.background = ParseColour(arguments.Value(), "--background");
        } else if (a == "--quiet" || a == "-q") {
            decode.quiet = true;
        } else if (a == "--bitmap-padded") {
            input.bitmapPadded = true;
        } else if (a == "--cmyk-ink") {
            input.cmykInk = true;
        } else if (IsOutput(a)) {
            decode.output = arguments.Value();
            if (decode.output.empty()) throw UsageError("-o wants a file name");
        } else if (a == "--") {
            addPlanes(arguments.Rest());
        } else if (a.starts_with("-") && a != "-") {
            throw UsageError("unknown option '" + std::string(a) + "' for decode");
        } else {
            addPlanes(std::span(&a, 1));
        }
    }
    CheckDecode(decode);
    return line;
}

}  // namespace

PlanarFiles CheckPlanarDecode(const DecodeOptions &decode) {
    PlanarFiles input = decode.input;
    const std::pair<bool, const char *> tiffOnly[] = {
        {decode.page.has_value(), "--page"},
        {decode.unspecifiedAsAlpha.has_value(), "--extra-samples"},
        {decode.autoOrient, "--auto-orient"},
        {decode.stripProfile, "--strip-profile"},
        {decode.strip, "--strip"}};
    for (const auto &[given, option] : tiffOnly)
        if (given)
            throw UsageError(std::string(option) + " is for a TIFF image, not raw plane files");
    if (!input.mode)
        throw UsageError(
            input.planes.size() == 1
                ? "'" + input.planes.front() +
                      "' is not a TIFF image: raw plane files need --mode MODE, one of " +
                      ModeNames()
                : "decode needs --mode MODE, one of " + ModeNames() + ", or a single TIFF image");
    const ModeInfo &mode = *input.mode;
    if (input.width == 0) throw UsageError("decode needs --size WIDTHxHEIGHT");

    input.sampleBytes = decode.sampleBytes.value_or(DefaultSampleBytes(mode));
    if (!AcceptsSampleBytes(mode, input.sampleBytes))
        throw UsageError("mode " + Name(mode) + " takes --sample-bytes " +
                         std::to_string(DefaultSampleBytes(mode)) +
                         (mode.twoByteSamples ? " or 2" : "") + ", not " +
                         std::to_string(input.sampleBytes));
    if (mode.palette && input.palette.empty())
        throw UsageError("mode " + Name(mode) + " needs --palette FILE");
    if (!mode.palette && !input.palette.empty())
        throw UsageError("--palette is for mode indexed, not " + Name(mode));
    if (input.bitmapPadded && mode.mode != PixelMode::Bitmap)
        throw UsageError("--bitmap-padded is for mode bitmap, not " + Name(mode));
    if (input.cmykInk && mode.mode != PixelMode::Cmyk)
        throw UsageError("--cmyk-ink is for mode cmyk, not " + Name(mode));
    if (input.planes.size() != static_cast<size_t>(mode.planes))
        throw UsageError("mode " + Name(mode) + " reads " + std::to_string(mode.planes) +
                         (mode.planes == 1 ? " plane file" : " plane files") + ", but " +
                         std::to_string(input.planes.size()) + " were given");
    return input;
}

void CheckImageFileDecode(const DecodeOptions &decode, std::string_view kind) {
    const PlanarFiles &input = decode.input;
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
            throw UsageError("'" + input.planes.front() + "' is a " + std::string(kind) +
                             ", which sets its own mode, size, samples, palette and alpha: " +
                             option + " is for raw plane files");
}

CommandLine ParseCommandLine(std::span<const std::string_view> all) {
    if (all.empty()) return {};
    Arguments arguments(all.subspan(1));
    const std::string_view command = all.front();
    if (command == "demo") return ParseDemo(arguments);
    if (command == "decode") return ParseDecode(arguments);
    if (IsHelp(command) || command == "help") return {Command::Help, {}, {}};
    if (command == "--version" || command == "-V") return {Command::Version, {}, {}};
    throw UsageError("unknown command '" + std::string(command) +
                     "': the commands are demo (the default) and decode");
}

}  // namespace rowdecode::cli
