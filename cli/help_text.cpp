#include <string>

#include "command_line.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "readers/tiff_kinds.h"
#endif

namespace rowdecode::cli {

std::string_view VersionText() { return ROWDECODE_VERSION; }

namespace {

// The help up to the table of TIFF kinds, and after it.
constexpr std::string_view kBeforeKinds =
    R"(rowdecode - decode planar colour data into PNG, TIFF, JPEG or PAM/PPM/PGM
images with the rowdecode job library, on all cores.

Usage:
  rowdecode [demo] [-o DIR] [--threads T] [--library PATH]
  rowdecode decode --mode MODE --size WxH [OPTION...] PLANE... -o OUT
  rowdecode decode [--page N] [OPTION...] IMAGE.tif -o OUT
  rowdecode --help
  rowdecode --version    (also -V: prints the version)

rowdecode demo  (also what runs when no command is given)
  Builds a sample image of 768x512 pixels for each of the eight modes, decodes
  each through the job system and writes DIR/MODE.png for every mode and
  DIR/contact-sheet.png with all eight, four to a row, in this order:
      rgbfloat  greyfloat  rgb      cmyk
      bitmap    grey       indexed  lab
  Then it prints a table: mode, size, threads and megapixels per second (of
  the fastest of five runs of each job).
  -o DIR          where the images go (default ./rowdecode-demo; created)
  --threads T     worker threads (default 0: every core)
  --library PATH  the job library to run (default as for decode)

rowdecode decode
  Reads the raw planes of one image from files, in plane order, or one TIFF
  image (below), decodes it and writes an 8-bit image in the format that
  OUT's name says (below) or --format names. Every input is opened
  once and read as a stream, so it may be a pipe, a FIFO or a device, and
  '-' is stdin (for one input at most); a TIFF image that comes so is first
  copied into a nameless temporary file in TMPDIR (default /tmp), since
  libtiff seeks. The image goes through in bands of rows (a few MiB of
  canvas each, whole TIFF strips or rows of tiles; strips taller than that
  a row at a time): a band is read, decoded and compressed while the next
  is read, so memory follows the width and not the height, in every format.
  The image is grey for the grey modes (greyfloat, bitmap, grey) and has no
  alpha channel when --alpha is 255 and the image has no alpha of its own.
  --mode MODE        the pixel mode, in any case:
                       MODE       plane files, in order        sample
                       rgbfloat   red green blue               float32
                       greyfloat  grey                         float32
                       rgb        red green blue               1 or 2 bytes
                       cmyk       cyan magenta yellow black    1 or 2 bytes
                       bitmap     bits                         1 bit
                       grey       grey                         1 or 2 bytes
                       indexed    palette indices              1 byte
                       lab        L* a* b*                     1 or 2 bytes
  --size WxH         the image's width and height in pixels
  --sample-bytes N   bytes per sample: 1 (the default) or 2 for rgb, cmyk,
                     grey and lab; 4, the default and only size, for the
                     float modes; 1 for bitmap and indexed
  --palette FILE     indexed: the colour table, exactly 768 bytes: 256 red
                     values, then 256 green, then 256 blue (colour k is the
                     bytes k, 256 + k and 512 + k)
  --bitmap-padded    bitmap: every row of the file starts on a new byte, as
                     most files store them ((W + 7) / 8 bytes per row); the
                     command repacks the rows
  --cmyk-ink         cmyk: the planes hold ink coverage (0 no ink, 255 full
                     ink); the command inverts them
  --alpha-plane FILE the image's alpha, one sample per pixel laid out as the
                     colour planes are: 1 or 2 bytes (the high byte taken),
                     float32 (0..1 rounded to 0..255) or bits (a set bit
                     opaque; --bitmap-padded applies). Every pixel of the
                     image takes its alpha; the PNG has an alpha channel
  --alpha A          the alpha of every pixel, 0 to 255 (default 255): the
                     canvas is filled with black of this alpha before the job,
                     and every decoded row takes its alpha from the canvas;
                     an image with an alpha of its own (--alpha-plane, a
                     TIFF alpha sample) keeps that, and the canvas around it
                     this
  --canvas WxH       the size of the output image (default: the image's)
  --at X,Y           where the image's top-left pixel goes in the canvas
                     (default 0,0)
  --threads T        worker threads (default 0: every core)
  --batch B          rows per batch a thread takes (default 0: the job
                     system chooses)
  --library PATH     the job library to run: any library with the rowdecode
                     ABI (default: librowdecode.so beside this executable,
                     else in the lib directory beside its bin directory)
  -o, --output FILE  the image to write; - is stdout. A device, FIFO or socket
                     (/dev/stdout, a pipe) is written as it is. A file is
                     written to a hidden temporary file beside it,
                     .rowdecode-unfinished-XXXXXX, and renamed over it when
                     complete: after a failure or a signal nothing is left,
                     and an existing FILE is kept. A symlink to a file has
                     that file replaced, with its permission bits. FILE may
                     not be one of the input files (by any name). A
                     .rowdecode-unfinished-XXXXXX file is what a run that
                     could not clean up (SIGKILL, a crash) left: delete it.
  --format F         the format to write, whatever FILE's name says: png,
                     tiff, jpeg, pam, ppm or pgm (tif and jpg too). Needed
                     where the name says none (-, a device, a FIFO, a name
                     without one of the suffixes below)
  --compression N    PNG and TIFF: how hard to deflate, 0 to 9. PNG: 0 stores
                     the rows, 1 is the fastest, 9 the smallest (default 5),
                     the same pixels at every level; TIFF: libdeflate's
                     level (default 6, 0 for none)
  --quality Q        JPEG: 1 to 100 (default 90)
  --background R,G,B JPEG, PPM and PGM, which hold no alpha: what an image
                     with alpha is laid over (default 255,255,255, white),
                     with a note on stderr
  --page N           a TIFF image's page to decode, counted from 1 (default 1)
  --extra-samples E  a TIFF image's extra samples of unspecified meaning:
                     alpha (the default) takes a single one as unassociated
                     alpha, as other viewers do, with a note on stderr;
                     ignore leaves it out (a GeoTIFF's fourth band may be
                     infrared)
  --auto-orient      a TIFF image: turn it upright as its Orientation tag
                     says (mirrored, upside down or on its side); without
                     it the rows are taken as stored. --canvas and --at
                     place the upright image. Images upside down or on
                     their side go through a nameless temporary file in
                     TMPDIR (default /tmp) of 4 bytes per pixel, which is
                     gone with the run however it ends
  --strip-profile    a TIFF image: leave its ICC colour profile out of the
                     output
  --strip            a TIFF image: leave all its metadata out of the output,
                     the profile included (see Metadata below)
  -q, --quiet        no progress line. Without it, work that lasts more than
                     half a second shows one on stderr when stderr is a
                     terminal: the share done, rows and megapixels per second
  --                 ends the options: every later argument is an input file
  Options take their value as the next argument or after '=' (--size=4x4).

Formats, by FILE's suffix (in any case) or --format:
  .png          PNG: 8-bit grey, grey and alpha, RGB or RGBA; every row
                takes the filter that suits it, and the rows are deflated
                in parallel; the colour profile kept
  .tif .tiff    TIFF: the same forms (alpha unassociated), strips of about
                256 KiB compressed with Deflate after horizontal
                differencing; BigTIFF where the file could pass 4 GiB; the
                colour profile kept. libtiff seeks as it writes: a TIFF
                for an output that is not a regular file (-, a pipe) goes
                through a nameless temporary file in TMPDIR (default /tmp)
  .jpg .jpeg    JPEG: grey or YCbCr with 4:2:0 chroma, baseline; the colour
                profile kept; alpha laid over --background
  .pam          PAM: the forms of PNG, alpha included
  .ppm .pgm     PPM (RGB) and PGM (grey; an image in colour is refused);
                alpha laid over --background
  Other image suffixes (.webp, .gif, .bmp, .jxl, ...) are refused: rowdecode
  writes PNG, TIFF, JPEG and PAM/PPM/PGM images.

Plane files hold the image's samples row after row, with no header and no
gap between rows. Bytes past what the image needs are ignored.
  1 byte    one byte per sample.
  2 bytes   16-bit little-endian samples; the high (second) byte is decoded.
  float32   little-endian IEEE-754 single precision, 4 bytes per sample.
            0 to 1 become 0 to 255 through the power 256/563; 1 and above
            give 255, 0, negatives and NaN give 0.
  bitmap    one bit per pixel, most significant bit first, a set bit black.
            Rows run on bit by bit: pixel (x, y) is bit y * W + x. Use
            --bitmap-padded for rows that start on whole bytes.
  cmyk      every plane holds the complement of ink coverage: 255 is no ink,
            0 full ink. Use --cmyk-ink for planes of ink coverage.
  lab       L8 = L* * 255 / 100 (L* 0 to 100); a8 and b8 are a* and b*
            offset by 127.5, cut toward zero (0 is -127, 127 and 128 are 0,
            255 is 127); converted with the D65 white point to sRGB.

TIFF images:
  A single input file that begins with a TIFF header ("II*\0" or "MM\0*",
  or "II+\0" or "MM\0+" for BigTIFF), whatever its name, is read as a TIFF
  image with libtiff. The file gives the mode, the size, the planes and the
  alpha, so --mode, --size, --sample-bytes, --palette, --bitmap-padded,
  --cmyk-ink and --alpha-plane are errors with it; --page, --extra-samples,
  --auto-orient, --strip-profile, --strip, --canvas, --at, --alpha, --threads,
  --batch, --library and --quiet apply. Strips and tiles, samples
  interleaved or in separate planes, and every compression that libtiff
  decodes are read; a strip or tile that the file leaves out (offset and
  byte count 0, as in GDAL's sparse files) is zeros. Rows are taken in the
  order stored unless --auto-orient applies the Orientation tag.
)";
constexpr std::string_view kAfterKinds =
    R"(  Widened: a whole sample of b bits becomes the 16-bit sample that repeats
  its bits from the most significant down (2 bits: v * 0x5555; 12 bits:
  v << 4 | v >> 8; 32 bits: the high 16), whose high byte the job decodes;
  up to 8 bits the job is given that byte, beyond as 2-byte samples. A
  signed sample is first taken in offset binary, v + 2^(b-1): the most
  negative value black, 0 mid-grey, the largest white (as ImageMagick reads
  16-bit signed samples), so that a height map shows as a picture.
  Lab: L is stored as 0 to 255 for L* 0 to 100 and is decoded as it is; a*
  and b* become the byte that the decoder reads back as the same whole
  number (a* + 128 from 0 up, a* + 127 below; -128 becomes -127). Reduced:
  L* rounded to 8 bits, a* and b* to whole numbers (halves up), at most 127,
  then as for 8 bits.
  Alpha: the first extra sample tagged alpha (associated or unassociated),
  wherever it stands among them, or else a single extra sample of
  unspecified meaning (also a sample beyond the photometric's colours that
  the file does not tag), taken as unassociated alpha with a note on stderr
  unless --extra-samples ignore is given. The job decodes the colour and
  every pixel of the image then takes its alpha from the file: whole
  samples widened as colour is, by the high byte; floats from 0..1 rounded
  to 0..255. Associated alpha is divided out of the colour samples before
  the job, in the form the job reads them (bytes, 2-byte samples, floats,
  L*a*b* values: c * max / a rounded, alpha 0 giving 0), and for palette
  and 1-bit pages out of the decoded colour after it, since PNG stores
  unassociated alpha. The PNG then has an alpha channel; --alpha fills the
  canvas around the image. Other extra samples are not decoded (a note on
  stderr says so), and YCbCr with extra samples is refused. Any other kind
  (whole samples of more than 32 bits, palettes of more than 16, YCbCr of
  other than 8 bits, inks other than CMYK, complex samples, transparency
  masks, LogLuv, ...) is an error that names the file, the page and what it
  holds. A rowdecode built without libtiff says so when given a TIFF image.
  Colour profile: an ICC profile embedded in an RGB, YCbCr or min-is-black
  grey page of whole samples, whose colours the job copies, goes into the
  PNG (an iCCP chunk, named by the profile's description), the TIFF or the
  JPEG (APP2 markers), unless --strip-profile or --strip; the other kinds'
  colours are converted by the job, and their profiles are not written. A
  profile that is not fit for the output (shorter than its header, not the
  size its header gives, not of the output's RGB or grey colours, a tag
  outside it, ...) is left out with a warning that says why.
  Metadata: the resolution (XResolution, YResolution, ResolutionUnit) and
  the text of ImageDescription, Artist, Copyright, Software and DateTime
  are kept, unless --strip: in a PNG as pHYs (pixels per metre) and text
  chunks (Description, Author, Copyright, Software, Creation Time; tEXt in
  Latin-1, iTXt in UTF-8 for text that Latin-1 cannot hold), in a TIFF as
  the same tags, in a JPEG as the JFIF density and a comment (COM) of the
  description. PAM, PPM and PGM hold none. --auto-orient swaps the
  resolution across and down with the sides.

Exit status:
  0  done.
  1  the work could not be done: a file that cannot be read, a plane shorter
     than the image needs (the message names the file, the bytes needed and
     the bytes it has), a palette that is not 768 bytes, an image that does
     not fit in its canvas, a canvas of more than 2147483647 pixels or wider
     or higher than 1000000 for PNG or 65500 for JPEG (their limits), an
     image in colour for PGM, a TIFF image that libtiff cannot
     read or decode (with libtiff's messages), a page past its last, TIFF
     pixels of a kind not listed above or a compression that libtiff lacks,
     a file that its name (.tif, .tiff) or --page takes for a TIFF image
     and that is none (the message says what it begins like: JPEG, PNG,
     text, ...), a library that cannot be loaded,
     an output that cannot be written (a full disk, a pipe whose reader has
     gone: SIGPIPE is ignored), a temporary file that cannot be made or
     written, a failed write to stdout ("write error");
     or the job aborted, and its exception type and message are printed.
     All but the last, a TIFF strip or tile that cannot be decoded and the
     output's own errors are found before the first band is decoded; after
     a failure no output file is left. A failed write to stderr changes
     nothing.
  2  the command line is wrong: an unknown command, option or mode, a
     missing or malformed value, the wrong number of plane files for the
     mode, an option the mode does not take, an option that a TIFF image
     sets itself, --page, --extra-samples, --auto-orient, --strip-profile or
     --strip
     with raw planes, no --mode for a file that is not a TIFF image, an
     output that is one of the inputs, an output whose name says no format
     that is written and no --format, an unknown --format, --compression,
     --quality or --background for a format that does not take it.
  128 + N  signal N ended the run: SIGHUP 129, SIGINT 130, SIGQUIT 131,
     SIGUSR1 138, SIGUSR2 140, SIGALRM 142, SIGTERM 143, SIGXCPU 152 and
     SIGXFSZ 153 (both name the limit reached), SIGVTALRM 154, SIGPROF 155.
     The temporary file is removed and an existing FILE is kept; a signal
     that comes once FILE is complete leaves it, exit status 0. A signal
     ignored when rowdecode starts (nohup) stays ignored.

Examples:
  rowdecode
  rowdecode demo -o /tmp/demo --threads 4
  rowdecode decode --mode rgb --size 640x480 red.raw green.raw blue.raw -o photo.png
  rowdecode decode --mode GREY --size 640x480 --sample-bytes 2 depth.u16 -o depth.png
  rowdecode decode --mode indexed --size 320x200 --palette vga.pal pixels.raw -o vga.png
  rowdecode decode --mode bitmap --size 100x50 --bitmap-padded scan.bits -o scan.png
  rowdecode decode --mode cmyk --size 800x600 --cmyk-ink c.raw m.raw y.raw k.raw -o print.png
  rowdecode decode --mode rgbfloat --size 256x256 --canvas 300x300 --at 22,22 \
      --alpha 128 r.f32 g.f32 b.f32 -o framed.png
  rowdecode decode scan.tif -o scan.png
  rowdecode decode scan.tif --quality 95 -o scan.jpg
  rowdecode decode --page 2 album.tiff --format ppm -o - | gzip > page2.ppm.gz
  rowdecode decode --page 3 --alpha 128 album.tiff -o third-page.png
)";

// The kinds of TIFF page, as the reader's table has them.
std::string KindsTable() {
#ifdef ROWDECODE_HAVE_TIFF
    return TiffKindsTable();
#else
    return "    (none: this rowdecode was built without libtiff)\n";
#endif
}

}  // namespace

std::string_view HelpText() {
    static const std::string text =
        std::string(kBeforeKinds) + KindsTable() + std::string(kAfterKinds);
    return text;
}

}  // namespace rowdecode::cli
