/*
 * Keeps the program's help as tables of lightly marked up text and renders them in two forms,
 * plain text for the terminal and roff for the manual page. Both renderers pass each section
 * through Blocks, which splits the body into headed entries and plain text and puts in the option
 * lists and the table of TIFF kinds on the way. HelpText then picks sections, usage lines and
 * examples by a mask of commands and lays them out in columns, while ManPage takes all of them and
 * leaves the layout to roff. A change to the tables thus reaches both forms, but the text of
 * ShortUsage stands apart from them.
 */
#include "help_text.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#ifdef ROWDECODE_HAVE_TIFF
#include "bands/planar_image.h"
#include "readers/tiff_kinds.h"
#endif

namespace rowdecode::cli {

// The macro has to expand to a string that outlives the call, as a literal does, because only a
// view of it is returned.
std::string_view VersionText() { return ROWDECODE_VERSION; }

namespace {

// One bit per command, so that a table row can belong to several commands at once by or-ing their
// bits.
constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }
// kEvery is what HelpText uses for the general help. A new command has to join it, or rows that
// carry only the new bit would be left out there.
constexpr unsigned kDemo = Bit(Command::Demo), kDecode = Bit(Command::Decode),
                   kInfo = Bit(Command::Info), kEvery = kDemo | kDecode | kInfo;

// Starts in lower case and has no full stop, because it follows the program's name in both forms;
// HelpText adds the stop itself.
constexpr std::string_view kWhat =
    "decode planar colour data into PNG, TIFF, JPEG or PAM/PPM/PGM images with the rowdecode "
    "job library, on all cores";

// A line of the usage or of the examples, and the commands whose help shows it.
struct Line {
    // An or of command bits. The line is shown when it shares at least one bit with the help asked
    // for.
    unsigned commands;
    // Holds neither margin nor line break; the code that prints it adds them.
    std::string_view text;
};

// Lines are printed in this order. The help of decode, for example, takes its own three lines and
// then the two at the end that belong to every command.
const Line kUsage[] = {
    {kDemo, "rowdecode demo [-o DIR] [--threads T] [--library PATH]"},
    {kDecode, "rowdecode decode --mode MODE --size WxH [OPTION...] PLANE... -o OUT"},
    {kDecode, "rowdecode decode [--page PAGES] [OPTION...] IMAGE.tif -o OUT"},
    {kDecode, "rowdecode decode [--page PAGES] [OPTION...] IMAGE.tif... -o DIR/"},
    {kInfo, "rowdecode info [--json] FILE..."},
    {kEvery, "rowdecode [COMMAND] --help"},
    {kEvery, "rowdecode --version    (also -V: prints the version)"},
};

// An example too long for one line is spread over consecutive rows: the first ends in a backslash
// and the next starts with four more spaces. Such rows need the same mask and must stay together,
// or a command's help would show half an example.
const Line kExamples[] = {
    {kDemo, "rowdecode demo -o /tmp/demo --threads 4"},
    {kDecode, "rowdecode decode --mode rgb --size 640x480 red.raw green.raw blue.raw \\"},
    {kDecode, "    -o photo.png"},
    {kDecode, "rowdecode decode --mode GREY --size 640x480 --sample-bytes 2 depth.u16 \\"},
    {kDecode, "    -o depth.png"},
    {kDecode, "rowdecode decode --mode indexed --size 320x200 --palette vga.pal pixels.raw \\"},
    {kDecode, "    -o vga.png"},
    {kDecode, "rowdecode decode --mode bitmap --size 100x50 --bitmap-padded scan.bits \\"},
    {kDecode, "    -o scan.png"},
    {kDecode, "rowdecode decode --mode cmyk --size 800x600 --cmyk-ink \\"},
    {kDecode, "    c.raw m.raw y.raw k.raw -o print.png"},
    {kDecode, "rowdecode decode --mode rgbfloat --size 256x256 --canvas 300x300 --at 22,22 \\"},
    {kDecode, "    --alpha 128 r.f32 g.f32 b.f32 -o framed.png"},
    {kDecode, "rowdecode decode scan.tif -o scan.png"},
    {kDecode, "rowdecode decode scan.tif --quality 95 -o scan.jpg"},
    {kDecode, "rowdecode decode --page 2 album.tiff --format ppm -o - | gzip > page2.ppm.gz"},
    {kDecode, "rowdecode decode --page 3 --alpha 128 album.tiff -o third-page.png"},
    {kDecode, "rowdecode decode scans/*.tif -o pngs/"},
    {kDecode, "rowdecode decode --format jpeg --quality 85 scans/*.tif -o jpegs/"},
    {kDecode, "rowdecode decode --page all album.tiff --output-dir pages"},
    {kInfo, "rowdecode info scans/*.tif"},
    {kInfo, "rowdecode info --json album.tiff"},
};

// A part of the help under one title. In the body, a line that starts with "* " heads an entry,
// and the entry's text follows indented by two spaces. A line that starts with "|" is kept as it
// is, and a blank line ends a paragraph. "@options" and "@kinds", alone on a line, are replaced by
// the option list and the table of TIFF kinds.
struct Section {
    // A colon at the end is printed in the terminal help and dropped by Upper for the manual page.
    std::string_view title;
    unsigned commands;
    Command command;  // whose options @options stands for
    std::string_view body;
};

// The bodies are raw strings, so backslashes and quotes stand for themselves, but a closing
// parenthesis followed at once by a double quote would end the text. Line breaks inside a
// paragraph mean nothing, since it is wrapped anew when printed; a source line may therefore be of
// any length. The indent and the marks at the start of a line do matter. The order of the sections
// is the order in both outputs.
const Section kSections[] = {
    {"rowdecode demo", kDemo, Command::Demo, R"(Builds a sample image of 768x512 pixels for
each of the eight modes, decodes each through the job system and writes DIR/MODE.png for every
mode and DIR/contact-sheet.png with all eight, four to a row, in this order:
|     rgbfloat  greyfloat  rgb      cmyk
|     bitmap    grey       indexed  lab
Then it prints a table: mode, size, threads and megapixels per second (of the fastest of five
runs of each job).
@options)"},

    {"rowdecode decode", kDecode, Command::Decode, R"(Reads the raw planes of one image from
files, in plane order, or TIFF images (below), decodes them and writes 8-bit images in the format
that OUT's name says (below) or --format names. Every input is opened once and read as a stream, so it may be a pipe, a FIFO or a device, and '-' is
stdin (for one input at most); a TIFF image that comes so is first copied into a nameless
temporary file in TMPDIR (default /tmp), since libtiff seeks. The image goes through in bands
of rows (a few MiB of canvas each, whole TIFF strips or rows of tiles; strips taller than that
a row at a time): a band is read, decoded and compressed while the next is read, so memory
follows the width and not the height, in every format. The image is grey for the grey modes
(greyfloat, bitmap, grey) and has no alpha channel when --alpha is 255 and the image has no
alpha of its own.
@options

Options take their value as the next argument or after '=' (--size=4x4).)"},

    {"Many images and pages:", kDecode, Command::Decode, R"(Several TIFF images, or pages of
one (--page FIRST-LAST, --page all), are decoded in one run, on one job library and one pool
of threads: three images at a time (no more than --threads), so that one's reading overlaps
the others' decoding and writing, each with the memory of one; the pages of an image one after
the other. Each goes to a file of its own: with -o DIR/ or --output-dir DIR (made if need be)
it is DIR/NAME.png (or the suffix of --format), NAME the input's name without its directory and
suffix (scans/a.tif gives DIR/a.png), and with a range or all DIR/NAME-N.png for page N; the
pages of a single image may also go to -o OUT.png, as OUT-N.png. Two inputs that would be written to one name (a/scan.tif
and b/scan.tif) are refused before anything is written. An image that cannot be decoded is said
on a line of its own, and the others are still written; a page past an image's last is an
error of that image, and none of its pages is written. Raw planes are one image per run.)"},

    {"Formats, by OUT's suffix (in any case) or --format:", kDecode, Command::Decode, R"(* .png
  PNG: 8-bit grey, grey and alpha, RGB or RGBA; every row takes the filter that suits it, and
  the rows are deflated in parallel; the colour profile kept
* .tif .tiff
  TIFF: the same forms (alpha unassociated), strips of about 256 KiB compressed with Deflate
  after horizontal differencing; BigTIFF where the file could pass 4 GiB; the colour profile
  kept. libtiff seeks as it writes: a TIFF for an output that is not a regular file (-, a pipe)
  goes through a nameless temporary file in TMPDIR (default /tmp)
* .jpg .jpeg
  JPEG: grey or YCbCr with 4:2:0 chroma, baseline; the colour profile kept; alpha laid over
  --background
* .pam
  PAM: the forms of PNG, alpha included
* .ppm .pgm
  PPM (RGB) and PGM (grey; an image in colour is refused); alpha laid over --background

Other image suffixes (.webp, .gif, .bmp, .jxl, ...) are refused: rowdecode writes PNG, TIFF,
JPEG and PAM/PPM/PGM images.)"},

    {"Plane files:", kDecode, Command::Decode, R"(Plane files hold the image's samples row after
row, with no header and no gap between rows. A file that holds more bytes than the image needs
is read as far as the image goes, with a warning of what its bytes would fit (2-byte samples,
another width or height).
* 1 byte
  one byte per sample.
* 2 bytes
  16-bit little-endian samples; the high (second) byte is decoded.
* float32
  little-endian IEEE-754 single precision, 4 bytes per sample. 0 to 1 become 0 to 255 through
  the power 256/563; 1 and above give 255, 0, negatives and NaN give 0.
* bitmap
  one bit per pixel, most significant bit first, a set bit black. Rows run on bit by bit: pixel
  (x, y) is bit y * W + x. Use --bitmap-padded for rows that start on whole bytes.
* cmyk
  every plane holds the complement of ink coverage: 255 is no ink, 0 full ink. Use --cmyk-ink
  for planes of ink coverage.
* lab
  L8 = L* * 255 / 100 (L* 0 to 100); a8 and b8 are a* and b* offset by 127.5, cut toward zero
  (0 is -127, 127 and 128 are 0, 255 is 127); converted with the D65 white point to sRGB.)"},

    {"TIFF images:", kDecode, Command::Decode, R"(A single input file that begins with a TIFF
header ("II*\0" or "MM\0*", or "II+\0" or "MM\0+" for BigTIFF), whatever its name, is read as a
TIFF image with libtiff, and so is every input of a run of several. The file gives the mode,
the size, the planes and the alpha, so --mode, --size, --sample-bytes, --palette,
--bitmap-padded, --cmyk-ink and --alpha-plane are errors with it; --page, --extra-samples,
--auto-orient, --strip-profile, --strip, --canvas, --at, --alpha, --threads, --batch, --library and
--quiet apply. Strips and tiles (counted from 1 in messages, as pages are), samples interleaved
or in separate planes, and every compression that libtiff decodes are read; a strip or tile
that the file leaves out (offset and byte count 0, as in GDAL's sparse files) is zeros, and a
last uncompressed strip or tile that the end of the file cuts short gives what the file holds
of it, the pixels of its missing bytes black, with a warning that names it and the bytes
missing. Rows are taken in the order stored unless --auto-orient applies the Orientation tag.
The kinds of page:
@kinds

Widened: a whole sample of b bits becomes the 16-bit sample that repeats its bits from the most
significant down (2 bits: v * 0x5555; 12 bits: v << 4 | v >> 8; 32 bits: the high 16), whose
high byte the job decodes; up to 8 bits the job is given that byte, beyond as 2-byte samples. A
signed sample is first taken in offset binary, v + 2^(b-1): the most negative value black, 0
mid-grey, the largest white (as ImageMagick reads 16-bit signed samples), so that a height map
shows as a picture.

Lab: L is stored as 0 to 255 for L* 0 to 100 and is decoded as it is; a* and b* become the byte
that the decoder reads back as the same whole number (a* + 128 from 0 up, a* + 127 below; -128
becomes -127). Reduced: L* rounded to 8 bits, a* and b* to whole numbers (halves up), at most
127, then as for 8 bits.

Alpha: the first extra sample tagged alpha (associated or unassociated), wherever it stands
among them, or else a single extra sample of unspecified meaning (also a sample beyond the
photometric's colours that the file does not tag), taken as unassociated alpha with a note on
stderr unless --extra-samples ignore is given. The job decodes the colour and every pixel of
the image then takes its alpha from the file: whole samples widened as colour is, by the high
byte; floats from 0..1 rounded to 0..255. Associated alpha is divided out of the colour samples
before the job, in the form the job reads them (bytes, 2-byte samples, floats, L*a*b* values:
c * max / a rounded, alpha 0 giving 0), and for palette and 1-bit pages out of the decoded
colour after it, since PNG stores unassociated alpha. The PNG then has an alpha channel;
--alpha fills the canvas around the image. Other extra samples are not decoded (a note on
stderr says so), and YCbCr with extra samples is refused. Any other kind (whole samples of more
than 32 bits, palettes of more than 16, YCbCr of other than 8 bits, inks other than CMYK,
complex samples, transparency masks, LogLuv, ...) is an error that names the file, the page and
what it holds. A rowdecode built without libtiff says so when given a TIFF image.

Colour profile: an ICC profile embedded in an RGB, YCbCr or min-is-black grey page of whole
samples, whose colours the job copies, goes into the PNG (an iCCP chunk, named by the
profile's description), the TIFF or the JPEG (APP2 markers), unless --strip-profile or --strip;
the other kinds' colours are converted by the job, and their profiles are not written. A
profile that is not fit for the output (shorter than its header, not the size its header
gives, not of the output's RGB or grey colours, a tag outside it, ...) is left out with a
warning that says why.

Metadata: the resolution (XResolution, YResolution, ResolutionUnit) and the text of
ImageDescription, Artist, Copyright, Software and DateTime are kept, unless --strip: in a PNG as
pHYs (pixels per metre) and text chunks (Description, Author, Copyright, Software, Creation
Time; tEXt in Latin-1, iTXt in UTF-8 for text that Latin-1 cannot hold), in a TIFF as the same
tags, in a JPEG as the JFIF density and a comment (COM) of the description. PAM, PPM and PGM
hold none. --auto-orient swaps the resolution across and down with the sides.)"},

    {"rowdecode info", kInfo, Command::Info, R"(Says what each file holds, page by page: the
size; the kind, as the table of TIFF kinds of rowdecode decode --help names it, and the mode
it is decoded in; the samples per pixel and bits per sample; the compression; the planar
layout (interleaved, or separate planes); the strips or tiles (how many, of what size); the
alpha; the ICC profile, by its description; the Orientation tag; the resolution. A page that
decode refuses says why, as decode would, and so does a file that is not a TIFF image or cannot
be read.
@options)"},

    {"Exit status:", kEvery, Command::Help, R"(* 0
  done.
* 1
  the work could not be done: a file that cannot be read, a plane shorter than the image needs
  (the message names the file, the bytes needed and the bytes it has), a palette that is not
  768 bytes, an image that does not fit in its canvas, a canvas of more than 2147483647 pixels
  or wider or higher than 1000000 for PNG or 65500 for JPEG (their limits), an image in colour
  for PGM, a TIFF image that libtiff cannot read or decode (with libtiff's messages), a page past its last, TIFF pixels of a kind not in the
  table of kinds or a compression that libtiff lacks, a file that its name (.tif, .tiff) or --page takes
  for a TIFF image and that is none (the message says what it begins like: JPEG, PNG, text,
  ...), a library that cannot be loaded, an output that cannot be written (a full disk, a pipe
  whose reader has gone: SIGPIPE is ignored), a temporary file that cannot be made or written,
  a failed write to stdout ("write error"); or the job aborted, and its exception type and
  message are printed. All but the last, a TIFF strip or tile that cannot be decoded and the
  output's own errors are found before the first band is decoded; after a failure no output
  file is left. For info: a page that decode refuses, a file that is no TIFF image or cannot
  be read. A failed write to stderr changes nothing.
* 2
  the command line is wrong: no command, an unknown command, option or mode, a missing or
  malformed value, the wrong number of plane files for the mode, an option the mode does not
  take, an option that a TIFF image sets itself, --page, --extra-samples, --auto-orient,
  --strip-profile or --strip with raw planes, no --mode for a file that is not a TIFF image, several
  images for one output file, two images for one output name, an output that is one of the
  inputs, stdout on a terminal, an output whose name says no format that is written and no
  --format, an unknown --format, --compression, --quality or --background for a format that
  does not take it.
* 128 + N
  signal N ended the run: SIGHUP 129, SIGINT 130, SIGQUIT 131, SIGUSR1 138, SIGUSR2 140,
  SIGALRM 142, SIGTERM 143, SIGXCPU 152 and SIGXFSZ 153 (both name the limit reached),
  SIGVTALRM 154, SIGPROF 155. The temporary file is removed and an existing output is kept; a
  signal that comes once the output is complete leaves it, exit status 0. A signal ignored
  when rowdecode starts (nohup) stays ignored.

Of several images or files, the worst: 2 before 1 before 0.)"},
};

// ---- The help's text as blocks: paragraphs, lines kept, entries.

// A paragraph (its words, one space apart) or lines kept as they are.
struct Piece {
    bool kept = false;
    // A paragraph holds no line break, whereas kept lines are joined by them; AddLine sees to
    // both.
    std::string text;
};

// The section's own text (no head), or an entry: an option (its names
// and value) or another head, and its text.
struct Block {
    // Empty for text without a head, which is what entry() tests, so a real entry must never have
    // an empty name.
    std::string names;
    std::string value;
    std::vector<Piece> pieces;
    // Set by Blocks for entries that come from "@options". HelpText gives their text a fixed
    // column, where other entries get one fitted to their heads.
    bool option = false;  // an entry of the option table
    bool entry() const { return !names.empty(); }
};

// Adds a line of markup to a block's text: to its last piece, or as the
// start of a new one after a blank line or where a paragraph meets kept
// lines.
void AddLine(Block &block, std::string_view line, bool &broken) {
    // A blank line is not stored, only remembered in `broken`, which the caller carries from line
    // to line. Several in a row therefore make one break, and those at the end of a text make
    // none.
    if (line.empty()) {
        broken = true;
        return;
    }
    const bool kept = line.starts_with("|");
    // Drops the bar and the space after it. The limit covers a line that is just "|", where
    // substr(2) would throw; it gives an empty kept line.
    const std::string_view text = kept ? line.substr(std::min<size_t>(2, line.size())) : line;
    if (broken || block.pieces.empty() || block.pieces.back().kept != kept)
        block.pieces.push_back({kept, ""});
    std::string &to = block.pieces.back().text;
    // Paragraph lines are joined by a space and kept lines by a line break: "a" then "b" become "a
    // b", but "| x" then "| y" become x and y on lines of their own.
    if (!to.empty()) to += kept ? "\n" : " ";
    to += text;
    broken = false;
}

// The result holds views into `text`, which must outlive them. There is always one line more than
// there are line breaks: "a\nb" gives two, "a\n" gives "a" and an empty line, and an empty text
// gives one empty line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at <= text.size();) {
        // Without a further line break, find returns npos and the minimum turns it into the end of
        // the text. The next start then lies past the end, which stops the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The words of `text` in lines of at most `width` characters (a longer
// word alone on its line).
std::vector<std::string> Wrap(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        // Skips runs of spaces, so words end up one space apart however the text was written. Only
        // the space parts words here; a line break would count as part of one.
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        // The 1 is the space before the word. At width 7, "ab cde f" first gives "ab cde", 2 + 1 +
        // 3 = 6 characters; adding "f" would make 8, so it starts a new line.
        if (lines.empty() || lines.back().size() + 1 + word.size() > width)
            lines.emplace_back(word);
        else
            lines.back() += " " + std::string(word);
        at = end;
    }
    return lines;
}

// The table of TIFF kinds: what a page holds, its mode, and how it is
// decoded, each column wrapped.
std::string KindsTable() {
#ifdef ROWDECODE_HAVE_TIFF
    // The columns add up to 2 + 36 + 11 + 28 = 77 characters, and the section's margin of 2 brings
    // them to 79, the width of the help. The table is printed as kept lines, which are not wrapped
    // again, so wider columns would run past that width.
    constexpr size_t kIndent = 2, kHolds = 36, kMode = 11, kHow = 28;
    // Lays the wrapped cells of one kind side by side, as many lines as the taller of the two
    // wrapped cells has. The mode stands on the first line alone.
    const auto row = [&](const std::vector<std::string> &holds, std::string_view mode,
                         const std::vector<std::string> &how) {
        std::string text;
        for (size_t i = 0; i < std::max(holds.size(), how.size()); ++i) {
            std::string line(kIndent, ' ');
            line += i < holds.size() ? holds[i] : "";
            // Pads the cell to the start of the next column, but resize also cuts what is longer.
            // That is why the cells are wrapped at kHolds - 2, which leaves a gap of two spaces as
            // well.
            line.resize(kIndent + kHolds, ' ');
            line += i == 0 ? mode : "";
            // The same padding for the mode, so a mode's name must be shorter than kMode to stay
            // whole and apart from the next column.
            line.resize(kIndent + kHolds + kMode, ' ');
            line += i < how.size() ? how[i] : "";
            while (line.back() == ' ') line.pop_back();
            text += (text.empty() ? "" : "\n") + line;
        }
        return text;
    };
    std::string table = row({"TIFF pixels"}, "mode", {"how"});
    // The mode serves as an index, which relies on AllModes() being in the order of the PixelMode
    // enumerators.
    for (const TiffKind &kind : TiffKinds())
        table += "\n" + row(Wrap(kind.holds, kHolds - 2),
                            AllModes()[static_cast<size_t>(kind.mode)].name, Wrap(kind.how, kHow));
    return table;
#else
    return "  (none: this rowdecode was built without libtiff)";
#endif
}

// The text of an option goes through AddLine too, so blank lines and lines kept by "|" work in the
// option table as they do in a section's body.
Block Entry(std::string names, std::string value, std::string_view text) {
    Block block{std::move(names), std::move(value), {}};
    bool broken = false;
    for (std::string_view line : Lines(text)) AddLine(block, line, broken);
    return block;
}

// Reads the body line by line, and the order of the tests matters: marks first, then lines that
// continue an entry, then plain text. `inEntry` says that an entry opened by "* " still takes
// indented and blank lines; the first line that is neither closes it.
std::vector<Block> Blocks(const Section &section) {
    std::vector<Block> blocks;
    bool broken = false, inEntry = false;
    for (const std::string_view line : Lines(section.body)) {
        if (line == "@options") {
            for (const OptionHelp &option : OptionsOf(section.command))
                blocks.push_back(
                    Entry(std::string(option.names), std::string(option.value), option.text));
            // The options just added are the last ones in the vector, as many as OptionsOf gives,
            // so counting back from the end marks them and leaves earlier blocks alone.
            for (size_t b = blocks.size() - OptionsOf(section.command).size(); b < blocks.size();
                 ++b)
                blocks[b].option = true;
            // Closes any open entry, so that text after the option list does not become part of
            // the last option.
            inEntry = false;
            continue;
        }
        if (line.starts_with("* ")) {
            // The whole rest of the line is the head: "* .tif .tiff" makes one entry named ".tif
            // .tiff".
            blocks.push_back({std::string(line.substr(2)), "", {}});
            inEntry = broken = true;
            continue;
        }
        if (inEntry && (line.starts_with("  ") || line.empty())) {
            // Takes off the two spaces of the entry's indent before the line is read, so a "|"
            // after them is seen as the mark of a kept line.
            AddLine(blocks.back(), line.empty() ? line : line.substr(2), broken);
            continue;
        }
        // Plain text goes on in the current block unless that is an entry, which must not swallow
        // it. The paragraph on other image suffixes after the list of formats gets a block of its
        // own this way.
        if (blocks.empty() || blocks.back().entry()) {
            blocks.emplace_back();
            broken = true;
        }
        inEntry = false;
        if (line == "@kinds") {
            // Lines returns views, so the table needs a name that keeps it alive through the loop.
            const std::string table = KindsTable();
            for (std::string_view row : Lines(table))
                AddLine(blocks.back(), "| " + std::string(row), broken);
            // Parts the table from what follows; kept lines right after it would otherwise join it
            // as further rows.
            broken = true;
            continue;
        }
        AddLine(blocks.back(), line, broken);
    }
    return blocks;
}

// ---- The help as printed.

constexpr size_t kWidth = 79;      // of every line printed, at most
constexpr size_t kIndent = 2;      // of a section's text and of an entry's head
// Leaves 79 - 21 = 58 characters for the text of an option. It is also the furthest column that
// the text of other entries may start in.
constexpr size_t kEntryText = 21;  // where an entry's text starts

// Prints the pieces at the given margin, with the head, if there is one, either on the first line
// or on a line of its own. The head arrives with its own margin already in it. No blank line is
// put between pieces.
void Print(std::string &out, const std::vector<Piece> &pieces, size_t indent,
           std::string head = "") {
    const std::string margin(indent, ' ');
    for (const Piece &piece : pieces) {
        // Kept lines are copied as they are, whatever their length; only paragraphs are fitted to
        // the width that the margin leaves.
        std::vector<std::string> lines;
        if (piece.kept)
            for (std::string_view line : Lines(piece.text)) lines.emplace_back(line);
        else
            lines = Wrap(piece.text, kWidth - indent);
        for (const std::string &line : lines) {
            // The entry's first line beside its head, where the head leaves room.
            if (!head.empty() && head.size() + 2 <= indent && !piece.kept) {
                // Padding the head to the margin lines up the first line with the rest. Two spaces
                // at least must remain between them: at a margin of 21, a head of 19 characters
                // still fits and one of 20 goes on its own line.
                head.resize(indent, ' ');
                out += head + line + "\n";
            } else {
                if (!head.empty()) out += head + "\n";
                out += margin + line + "\n";
            }
            // An empty head tells the following lines, of this piece and of later ones, that it
            // has been printed.
            head.clear();
        }
    }
    // Reached with a head only when there was no line of text to print, so an entry without text
    // still shows.
    if (!head.empty()) out += head + "\n";
}

// Takes a range of pointers so that it serves both the usage and the examples, which are arrays of
// different lengths.
std::string UsageLines(unsigned commands, const Line *begin, const Line *end) {
    std::string text;
    for (const Line *line = begin; line != end; ++line)
        if (line->commands & commands) text += "  " + std::string(line->text) + "\n";
    return text;
}

// ---- The manual page.

// Text for roff: backslashes and hyphens escaped, a line that would start
// with a control character made a text line.
std::string Roff(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A dot or an apostrophe at the start of a line would make roff read the line as a
        // request, and the text would be lost. The zero-width \& in front prevents that. The start
        // of the text counts as the start of a line, which does no harm where the text ends up
        // further in, as ".png" does after a font change.
        if ((i == 0 || text[i - 1] == '\n') && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// The first piece of an entry has to follow its tag line directly, so it gets no macro. Later
// pieces take .IP, which keeps the indent of the entry, where .PP would go back to the left
// margin. Kept lines go between .nf and .fi so that roff does not fill them.
void ManPieces(std::string &out, const std::vector<Piece> &pieces, bool entry) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        if (i > 0 || !entry) out += entry ? ".IP\n" : ".PP\n";
        out += piece.kept ? ".nf\n" + Roff(piece.text) + "\n.fi\n" : Roff(piece.text) + "\n";
    }
}

std::string Upper(std::string_view text) {
    // Removes a colon at the very end only: "Plane files:" becomes "PLANE FILES", while the colon
    // inside the title on formats stays.
    std::string upper(text.substr(0, text.ends_with(':') ? text.size() - 1 : text.size()));
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

std::string HelpText(Command topic) {
    // Help stands for the whole program and not for a command of its own, so it is turned into the
    // mask of the three commands instead of its own bit.
    const unsigned commands = topic == Command::Help ? kEvery : Bit(topic);
    std::string out;
    if (topic == Command::Help) {
        for (const std::string &line : Wrap("rowdecode - " + std::string(kWhat) + ".", kWidth))
            out += line + "\n";
        out += "\n";
    }
    out += "Usage:\n" + UsageLines(commands, std::begin(kUsage), std::end(kUsage));
    for (const Section &section : kSections) {
        if (!(section.commands & commands)) continue;
        out += "\n" + std::string(section.title) + "\n";
        const std::vector<Block> blocks = Blocks(section);
        // The text of the section's other entries starts after the widest
        // of their heads, or where the options' text does.
        size_t termText = 0;
        // Options are left out, since their column is fixed. Among the formats the longest head is
        // ".tif .tiff" with 10 characters, so the text starts after 2 + 10 + 2 = 14.
        for (const Block &block : blocks)
            if (block.entry() && !block.option)
                termText = std::max(termText, kIndent + block.names.size() + 2);
        for (const Block &block : blocks) {
            if (!block.entry()) {
                Print(out, block.pieces, kIndent);
                continue;
            }
            // The head takes in the option's value, if it has one; other entries have none, which
            // is why the width above counts the names alone.
            const std::string head = std::string(kIndent, ' ') + block.names +
                                     (block.value.empty() ? "" : " " + block.value);
            // The cap stops one long head from pushing the text of the whole list to the right;
            // Print then sets that head on its own line.
            Print(out, block.pieces, block.option ? kEntryText : std::min(termText, kEntryText),
                  head);
        }
    }
    out += "\nExamples:\n" + UsageLines(commands, std::begin(kExamples), std::end(kExamples));
    return out;
}

std::string ShortUsage() {
    // This text is written by hand and not drawn from the tables above, so a new command or output
    // format has to be added here as well.
    return "Usage: rowdecode COMMAND [OPTION...] [FILE...]\n"
           "  rowdecode demo     decode a sample image of every mode into ./rowdecode-demo\n"
           "  rowdecode decode   decode raw planes or TIFF images into PNG, TIFF, JPEG, PAM\n"
           "  rowdecode info     say what TIFF images hold, page by page\n"
           "'rowdecode --help' prints the whole help, 'rowdecode COMMAND --help' a command's.\n";
}

std::string ManPage() {
    // The date field of .TH is left empty, so the page does not change with the day it is made.
    std::string out = ".TH ROWDECODE 1 \"\" \"rowdecode " + std::string(VersionText()) +
                      "\" \"User Commands\"\n.SH NAME\nrowdecode \\- " + Roff(kWhat) +
                      "\n.SH SYNOPSIS\n.nf\n";
    // The command masks are not looked at in this function: one page covers all the commands. The
    // surrounding .nf and .fi keep each usage on its own line.
    for (const Line &line : kUsage) out += Roff(line.text) + "\n";
    out += ".fi\n";
    for (const Section &section : kSections) {
        out += ".SH \"" + Roff(Upper(section.title)) + "\"\n";
        // Heads become .TP tags, with the names in bold and the value in italics. Roff works out
        // the columns, so the option flag plays no part here.
        for (const Block &block : Blocks(section)) {
            if (block.entry())
                out += ".TP\n\\fB" + Roff(block.names) + "\\fR" +
                       (block.value.empty() ? "" : " \\fI" + Roff(block.value) + "\\fR") + "\n";
            ManPieces(out, block.pieces, block.entry());
        }
    }
    out += ".SH EXAMPLES\n.nf\n";
    for (const Line &line : kExamples) out += Roff(line.text) + "\n";
    return out + ".fi\n";
}

}  // namespace rowdecode::cli
