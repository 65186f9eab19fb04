// Images whose rows are stored other than from the top, each from the left
// (a camera held on its side, a scanner's page upside down), turned upright
// as TIFF's Orientation tag says.
#pragma once

#include <cstdint>
#include <vector>

#include <rowdecode.h>

#include "bands/task_pool.h"
#include "temporary_file.h"

namespace rowdecode::cli {

// How stored pixel (x, y) of a width x height image moves to its upright
// place (ox, oy): when `transposed`, ox follows y and oy follows x, and the
// upright image is height x width; else ox follows x and oy follows y. Each
// counts from the left or the top, or, when reversed, from the right or the
// bottom.
struct Orientation {
    bool transposed = false;
    bool reversedAcross = false;  // ox counts from the right
    bool reversedDown = false;    // oy counts from the bottom

    // TIFF's Orientation 1 (as stored: row 0 at the top, column 0 at the
    // left) to 8, by where row 0 and column 0 belong: 2 top and right, 3
    // bottom and right, 4 bottom and left, 5 left and top, 6 right and top
    // (a quarter turn clockwise shows it), 7 right and bottom, 8 left and
    // bottom (a quarter turn anticlockwise).
    static Orientation OfTiff(int orientation);

    // The rows go out as they come in, each at most reversed.
    bool streams() const { return !transposed && !reversedDown; }
    int32_t UprightWidth(int32_t width, int32_t height) const {
        return transposed ? height : width;
    }
    int32_t UprightHeight(int32_t width, int32_t height) const {
        return transposed ? width : height;
    }
};

// Reverses the first `width` pixels of `count` rows that lie `stride`
// pixels apart.
void ReverseRows(Rgba32 *rows, int32_t count, int32_t width, int32_t stride);

// A decoded image turned upright through a temporary file, for the
// orientations that do not stream (a vertical flip or a quarter turn): the
// rows go in as stored, from the top, in runs of any height, and come out
// upright in groups of groupRows(), each one read of the file. The file is
// laid out by the groups: group g holds the upright rows from g *
// groupRows() on, as slabs of whole upright columns side by side, each
// slab's rows one after the other. A run of stored rows is one slab
// (quarter turns: its rows become upright columns) or the full width of
// whole upright rows (flips), so that each run is written as one piece per
// group it reaches. Memory follows a run and a group, not the image; the
// file holds the image, 4 bytes per pixel.
class UprightSpool {
public:
    // For an image of width x height stored pixels; each group holds
    // `groupRows` upright rows. Throws Failure when the temporary file
    // cannot be made.
    UprightSpool(Orientation orientation, int32_t width, int32_t height, int32_t groupRows,
                 TaskPool &pool);

    int32_t width() const { return uprightWidth_; }
    int32_t height() const { return uprightHeight_; }
    int32_t groupRows() const { return groupRows_; }

    // The next `count` stored rows, `width` pixels each, the first at
    // `rows`, the others after it. Throws Failure when the file cannot be
    // written, std::logic_error for rows past the image.
    void Put(const Rgba32 *rows, int32_t count);

    // Upright rows first .. first + groupRows() - 1 (fewer in the last
    // group), first a multiple of groupRows(), into `to`, rows `stride`
    // pixels apart, once every stored row has been put. Throws Failure when
    // the file cannot be read, std::logic_error before the last row is put.
    void Get(int32_t first, Rgba32 *to, int32_t stride);

private:
    struct Slab {
        int32_t column;  // the upright column of its left edge
        int32_t width;
    };

    int32_t GroupHeight(int32_t first) const;
    // The file offset, in pixels, of the upright row `row` of a slab.
    uint64_t Offset(int32_t row, const Slab &slab) const;

    Orientation orientation_;
    int32_t storedWidth_, storedHeight_;
    int32_t uprightWidth_, uprightHeight_;
    int32_t groupRows_;
    TaskPool &pool_;
    TemporaryFile file_;
    int32_t rowsPut_ = 0;
    std::vector<Slab> slabs_;     // of every group, side by side
    std::vector<Rgba32> buffer_;  // a run turned upright, or a group read back
};

}  // namespace rowdecode::cli
