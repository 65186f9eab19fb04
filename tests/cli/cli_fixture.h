// Runs the built rowdecode command as a child process in a fresh directory
// of its own, and reads back what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <rowdecode.h>

// Rgba32 is a C type of the global namespace, where lookup finds these.
bool operator==(const Rgba32 &a, const Rgba32 &b);
void PrintTo(const Rgba32 &pixel, std::ostream *os);

namespace rowdecode::testing {

struct Outcome {
    int exitCode = -1;  // 128 + signal number when killed by a signal
    std::string out;
    std::string err;
    // The child's peak resident memory, as getrusage(2) gives it: at least
    // the test's own peak when it started the child, since Linux carries a
    // process's peak across exec.
    long peakKilobytes = 0;
};

struct Png {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;  // as stored: a libpng PNG_FORMAT_ value
    std::vector<Rgba32> pixels;
    Rgba32 At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// `count` bytes from a Mersenne twister seeded with `seed`.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);

// Little-endian bytes of float32 samples.
std::vector<uint8_t> FloatBytes(const std::vector<float> &samples);

// The bytes of a file; nothing when there is none.
std::string Slurp(const std::filesystem::path &path);

// How a child starts. Its stdin is /dev/null and its stdout and stderr go
// to files that become the outcome's out and err, unless a stream is given
// a descriptor of the test (then that part of the outcome is empty) or
// kClosed. Every signal that ends a process is set to its default action,
// unless inheritSignals: then the child keeps what the test ignores.
struct Child {
    static constexpr int kOwn = -1, kClosed = -2;
    int in = kOwn;
    int out = kOwn;
    int err = kOwn;
    bool inheritSignals = false;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the command with these arguments in dir().
    Outcome Run(const std::vector<std::string> &arguments, const Child &child = {}) const;
    // Starts it without waiting; Wait() gives the outcome.
    pid_t Start(const std::vector<std::string> &arguments, const Child &child = {}) const;
    Outcome Wait(pid_t pid) const;
    // Runs it with these arguments and -o out.png; expects success and
    // gives the image.
    Png Decode(std::vector<std::string> arguments) const;
    // Writes a file in dir() and gives its path.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) const;
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }
    // The names of the files in dir(), hidden ones included.
    std::set<std::string> Listing() const;
    // Decodes a PNG written by the command; fails the test if it is not one.
    static Png ReadPng(const std::string &path);

    const std::filesystem::path &dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace rowdecode::testing
