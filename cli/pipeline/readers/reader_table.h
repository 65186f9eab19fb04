// The kinds of input that the command reads, as one table: how each is
// recognised, and how its pages are opened, each read band by band by a
// BandReader whose record says what the page is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bands/band_reader.h"
#include "readers/input_file.h"
#include "readers/planar_reader.h"

namespace rowdecode::cli {

// What becomes of a TIFF page's extra samples of unspecified meaning when
// it has no sample tagged alpha: a single one (or a single sample beyond
// the photometric's colours, which libtiff makes one) is taken as
// unassociated alpha, as other viewers take it, or is left out.
enum class UnspecifiedExtra { Alpha, Ignore };

// What a reader opens an input with.
struct ReadRequest {
    // The input files, open: an image file, or the plane files in plane
    // order.
    std::vector<InputFile> files{};
    PlanarFiles planar{};  // raw planes: their layout, the palette and the alpha plane
    UnspecifiedExtra extra = UnspecifiedExtra::Alpha;  // TIFF images
    int64_t bandPixels = kBandPixels;  // about the canvas pixels of a band (BandRows)
};

// An input, open, whose pages are read one at a time. A page's reader may
// outlive its source.
class PageSource {
public:
    virtual ~PageSource() = default;
    // The reader of page `page`, counted from 1. Throws Failure for a page
    // past the last and for one that the reader does not take.
    virtual std::unique_ptr<BandReader> Page(int32_t page) = 0;
    // How many pages it holds. Throws Failure.
    virtual int32_t Pages() = 0;
};

// What `rowdecode info` says of one page of an image file: what it is, as
// its tags say, and how decode takes it, or why it refuses it.
struct PageInfo {
    int32_t page = 1;  // counted from 1
    uint64_t width = 0;
    uint64_t height = 0;
    std::string kind{};          // as the help's table of kinds names it; empty: no kind matches
    std::string mode{};          // the job's mode, where decode takes the page
    uint32_t samples = 0;        // per pixel
    uint32_t bits = 0;           // per sample
    std::string sampleFormat{};  // "unsigned", "signed", "floating-point", ...
    std::string compression{};   // "LZW", "none", ...
    bool separate = false;       // one plane per sample, else interleaved
    bool tiled = false;          // tiles, else strips
    uint64_t blocks = 0;         // how many strips or tiles
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    std::string alpha{};  // "none", or the sample that decode takes as alpha, and how
    // Its ICC profile, where it has one: its description (UTF-8; empty
    // where it has none), its bytes, and whether decode writes it.
    bool hasProfile = false;
    std::string profile{};
    uint64_t profileBytes = 0;
    bool profileKept = false;
    int orientation = 1;  // as TIFF's Orientation tag says it, 1 to 8
    Resolution resolution{};
    std::string refused{};  // why decode refuses the page, as it says it; empty: it takes it
    std::vector<std::string> notes{};  // the warnings that decode gives of the page
};

struct ReaderKind {
    std::string_view name;  // in messages: "TIFF image"
    // Whether an input whose first bytes are `head` (kSniffBytes, fewer in a
    // shorter input) is of the kind. Null for raw planes, which have no
    // header: they are what --mode says.
    bool (*sniff)(std::span<const uint8_t> head);
    // Opens the input. Throws Failure.
    std::unique_ptr<PageSource> (*open)(ReadRequest request);
    // What each page of the input (files.front()) is. Null for raw planes,
    // which say nothing of themselves. Throws Failure for an input that
    // cannot be read at all.
    std::vector<PageInfo> (*info)(ReadRequest request);
};

// The bytes of an input that the sniff tests look at.
inline constexpr size_t kSniffBytes = 64;

std::span<const ReaderKind> Readers();
// The first reader whose sniff test the head passes, or nullptr.
const ReaderKind *SniffReader(std::span<const uint8_t> head);
// The reader of raw plane files.
const ReaderKind &RawPlanesReader();

// What an input that no reader recognises begins like: "it begins like a
// JPEG image", "it begins like text: \"#!/bin/sh\"", or its first bytes.
std::string WhatItBeginsLike(std::span<const uint8_t> head);

}  // namespace rowdecode::cli
