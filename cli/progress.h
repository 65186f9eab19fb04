// A progress line on stderr for work that takes a while: redrawn in place,
// with the share of the image done, or of several files the files done and
// the rows; rows and megapixels per second. Images of several files may go
// on at once, each calling it from its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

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

    // An image of `rows` rows begins.
    void Start(int64_t rows);
    // `rows` more rows, of `pixelsPerRow` pixels each, of an image.
    void Advance(int64_t rows, int64_t pixelsPerRow);
    // A file is done with.
    void FileDone();

private:
    void Draw(double seconds);

    using Clock = std::chrono::steady_clock;
    std::mutex lock_;  // guards what follows
    int files_;
    int filesDone_ = 0;
    int64_t rows_ = 0;  // of the images begun
    int64_t done_ = 0;
    int64_t pixelsDone_ = 0;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    double lastDrawn_ = 0;
};

}  // namespace rowdecode::cli
