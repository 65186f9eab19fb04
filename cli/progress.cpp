#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace rowdecode::cli {
namespace {

constexpr double kQuietSeconds = 0.5;   // work done sooner shows nothing
constexpr double kRedrawSeconds = 0.1;  // between redraws

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Progress::Progress(int files, bool shown)
    : files_(files), shown_(shown && ::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    if (!drawn_) return;
    Draw(Since(start_));
    std::fputc('\n', stderr);
}

void Progress::NextFile() { ++file_; }

void Progress::Start(int64_t rows, int64_t pixelsPerRow) {
    rows_ = rows;
    pixelsPerRow_ = pixelsPerRow;
    done_ = 0;
    imageStart_ = Clock::now();
}

void Progress::Advance(int64_t rows) {
    done_ += rows;
    if (!shown_) return;
    const double seconds = Since(start_);
    if (seconds < kQuietSeconds || seconds - lastDrawn_ < kRedrawSeconds) return;
    Draw(seconds);
}

// The rates are those of the current image.
void Progress::Draw(double seconds) {
    const double imageSeconds = Since(imageStart_);
    const double perSecond = imageSeconds > 0 ? done_ / imageSeconds : 0;
    char files[32] = "";
    if (files_ > 1) std::snprintf(files, sizeof files, "file %d/%d  ", file_, files_);
    std::fprintf(stderr, "\rrowdecode: %s%3d%%  %lld/%lld rows  %.0f rows/s  %.1f MP/s ", files,
                 static_cast<int>(rows_ ? 100 * done_ / rows_ : 100), static_cast<long long>(done_),
                 static_cast<long long>(rows_), perSecond,
                 perSecond * static_cast<double>(pixelsPerRow_) / 1e6);
    std::fflush(stderr);
    drawn_ = true;
    lastDrawn_ = seconds;
}

}  // namespace rowdecode::cli
