// A progress line on stderr for work that takes a while: redrawn in place,
// with the file of several, the share of its image done, rows and
// megapixels per second.
#pragma once

#include <chrono>
#include <cstdint>

namespace rowdecode::cli {

class Progress {
public:
    // For a run of `files` input files. Shows nothing unless `shown` and
    // stderr is a terminal; then nothing for the first half second of the
    // run, so that quick work prints nothing at all.
    Progress(int files, bool shown);
    ~Progress();  // ends a line that was drawn
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // The next input file.
    void NextFile();
    // An image of `rows` rows, `pixelsPerRow` each, of the current file.
    void Start(int64_t rows, int64_t pixelsPerRow);
    void Advance(int64_t rows);

private:
    void Draw(double seconds);

    using Clock = std::chrono::steady_clock;
    int files_;
    int file_ = 0;
    int64_t rows_ = 0;
    int64_t pixelsPerRow_ = 0;
    bool shown_;
    bool drawn_ = false;
    int64_t done_ = 0;
    Clock::time_point start_ = Clock::now();  // of the run
    Clock::time_point imageStart_ = start_;
    double lastDrawn_ = 0;
};

}  // namespace rowdecode::cli
