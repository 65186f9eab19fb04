// A progress line on stderr for work that takes a while: redrawn in place,
// with the share done, rows and megapixels per second.
#pragma once

#include <chrono>
#include <cstdint>

namespace rowdecode::cli {

class Progress {
public:
    // Shows nothing unless `shown` and stderr is a terminal; then nothing for
    // the first half second, so that quick work prints nothing at all.
    Progress(int64_t rows, int64_t pixelsPerRow, bool shown);
    ~Progress();  // ends a line that was drawn
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void Advance(int64_t rows);

private:
    void Draw(double seconds);

    using Clock = std::chrono::steady_clock;
    int64_t rows_;
    int64_t pixelsPerRow_;
    bool shown_;
    bool drawn_ = false;
    int64_t done_ = 0;
    Clock::time_point start_ = Clock::now();
    double lastDrawn_ = 0;
};

}  // namespace rowdecode::cli
