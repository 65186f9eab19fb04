// Which check a row reports when several would fail. For every mode, every
// fault that can be laid on the views it reads is tried alone and in pairs,
// and the library's outcome (the checks that reached the host, the abort,
// the pixels stored) is compared with a walk over the checks of the row in
// the order they must be made: the float size checks, the row alpha, then
// per pixel each plane read (index, then read access) and the surface
// (index, then write access). Every view's checks go to the host, which
// grants all but the refused ones, so the trace shows how far a row got.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_job.h"

namespace rowdecode::testing {
namespace {

constexpr ViewField kSurface = &RowDecodeJob::surface;

enum class FaultKind { IndexOut, RefuseRead, RefuseWrite, BadSize };
struct Fault {
    FaultKind kind;
    ViewField view;
};

std::string Describe(const std::vector<Fault> &faults) {
    static const char *const kinds[] = {"index out of range", "read refused", "write refused",
                                        "bad float size"};
    std::string text;
    for (const Fault &f : faults)
        text += std::string(kinds[static_cast<int>(f.kind)]) + " on " + ViewName(f.view) + "; ";
    return text;
}

enum class StepKind { Size, Index, Read, Write };
struct Step {
    StepKind kind;
    ViewField view;
    int pixel;  // -1 for the checks made once per row
};

std::vector<Step> RowChecks(const ModeReads &mode, int pixels) {
    std::vector<Step> steps;
    if (mode.isFloat)
        for (ViewField view : mode.Views()) steps.push_back({StepKind::Size, view, -1});
    steps.push_back({StepKind::Index, kSurface, -1});
    steps.push_back({StepKind::Read, kSurface, -1});
    for (int pixel = 0; pixel < pixels; ++pixel) {
        for (ViewField view : mode.pixelReads) {
            steps.push_back({StepKind::Index, view, pixel});
            steps.push_back({StepKind::Read, view, pixel});
        }
        steps.push_back({StepKind::Index, kSurface, pixel});
        steps.push_back({StepKind::Write, kSurface, pixel});
    }
    return steps;
}

struct Outcome {
    std::vector<std::string> hostChecks;
    std::optional<Abort> abort;
    int pixelsStored = 0;
};

// How the faults are laid: on the whole row, or from its second pixel on
// (then the first pixel is decoded and stored before the fault strikes).
enum class Reach { WholeRow, FromSecondPixel };

// A fault from the second pixel on narrows the view to element 0, except
// for a float plane, whose float view has no restricted range: it shrinks
// to one float instead.
Abort IndexAbort(const ModeReads &mode, ViewField view, Reach reach) {
    if (reach == Reach::WholeRow || (mode.isFloat && view != kSurface)) return LengthAbort();
    return RestrictedAbort();
}

Outcome Walk(const ModeReads &mode, int pixels, const std::vector<Fault> &faults, Reach reach) {
    const int firstFaultyPixel = reach == Reach::WholeRow ? -1 : 1;
    auto holds = [&](FaultKind kind, const Step &step) {
        if (step.pixel < firstFaultyPixel) return false;
        for (const Fault &f : faults)
            if (f.kind == kind && f.view == step.view) return true;
        return false;
    };
    Outcome out;
    for (const Step &step : RowChecks(mode, pixels)) {
        switch (step.kind) {
            case StepKind::Size:
                if (holds(FaultKind::BadSize, step)) out.abort = AliasingAbort();
                break;
            case StepKind::Index:
                if (holds(FaultKind::IndexOut, step))
                    out.abort = IndexAbort(mode, step.view, reach);
                break;
            case StepKind::Read:
                out.hostChecks.push_back(std::string("read ") + ViewName(step.view));
                if (holds(FaultKind::RefuseRead, step)) out.abort = ReadRefusal();
                break;
            case StepKind::Write:
                out.hostChecks.push_back(std::string("write ") + ViewName(step.view));
                if (holds(FaultKind::RefuseWrite, step))
                    out.abort = WriteRefusal();
                else
                    ++out.pixelsStored;
                break;
        }
        if (out.abort) break;
    }
    return out;
}

Outcome RunWithFaults(const ModeReads &mode, int pixels, const std::vector<Fault> &faults,
                      Reach reach) {
    TestJob t(mode.mode, pixels, pixels);
    // Bitmap steps a byte per pixel, so that its second pixel reads byte 1.
    if (mode.mode == PixelMode::Bitmap) t.job.sampleBytes = 8;
    t.FillSources(pixels);
    t.ForceHostChecksOnAllViews();
    TestHost host;
    std::vector<std::pair<ServiceCall::Kind, std::string>> refused;
    for (const Fault &f : faults) {
        switch (f.kind) {
            case FaultKind::IndexOut:
                if (reach == Reach::WholeRow) {
                    if (f.view == kSurface)
                        t.SetSurface({});
                    else
                        t.SetBytes(f.view, {});
                } else if (mode.isFloat && f.view != kSurface) {
                    t.SetBytes(f.view, std::vector<uint8_t>(sizeof(float)));
                } else {
                    t.View(f.view).maxIndex = 0;
                }
                break;
            case FaultKind::BadSize:
                t.SetBytes(f.view, std::vector<uint8_t>(6));
                break;
            case FaultKind::RefuseRead:
                refused.emplace_back(ServiceCall::CheckRead, ViewName(f.view));
                break;
            case FaultKind::RefuseWrite:
                refused.emplace_back(ServiceCall::CheckWrite, ViewName(f.view));
                break;
        }
    }
    host.onCheck = [&](const ServiceCall &call) {
        const bool firstPixelStored = !t.surface.empty() && !(t.surface[0] == kUntouched);
        if (reach == Reach::FromSecondPixel && !firstPixelStored) return true;
        for (const auto &[kind, view] : refused)
            if (kind == call.kind && view == t.ViewName(call.handle)) return false;
        return true;
    };

    Outcome out;
    out.abort = RunRows(host, t, 0, 1);
    out.hostChecks = HostChecks(host, t);
    for (const Rgba32 &pixel : t.surface) {
        EXPECT_EQ(pixel.a, kUntouched.a);
        out.pixelsStored += !(pixel == kUntouched);
    }
    return out;
}

std::vector<Fault> PossibleFaults(const ModeReads &mode, Reach reach) {
    std::vector<Fault> faults;
    for (ViewField view : mode.Views()) {
        // A colour table index comes from the plane, so the table cannot be
        // made to fail at the first of a later pixel's reads alone.
        if (reach == Reach::WholeRow || view != &RowDecodeJob::colourTable)
            faults.push_back({FaultKind::IndexOut, view});
        faults.push_back({FaultKind::RefuseRead, view});
        if (mode.isFloat && reach == Reach::WholeRow) faults.push_back({FaultKind::BadSize, view});
    }
    faults.push_back({FaultKind::IndexOut, kSurface});
    faults.push_back({FaultKind::RefuseRead, kSurface});
    faults.push_back({FaultKind::RefuseWrite, kSurface});
    return faults;
}

// Every fault alone and every pair of faults that can be laid together (a
// view has only one length).
std::vector<std::vector<Fault>> FaultSets(const ModeReads &mode, Reach reach) {
    const std::vector<Fault> faults = PossibleFaults(mode, reach);
    auto resizes = [](const Fault &f) {
        return f.kind == FaultKind::IndexOut || f.kind == FaultKind::BadSize;
    };
    std::vector<std::vector<Fault>> sets = {{}};
    for (size_t i = 0; i < faults.size(); ++i) {
        sets.push_back({faults[i]});
        for (size_t j = i + 1; j < faults.size(); ++j)
            if (!(faults[i].view == faults[j].view && resizes(faults[i]) && resizes(faults[j])))
                sets.push_back({faults[i], faults[j]});
    }
    return sets;
}

class CheckOrder : public ::testing::TestWithParam<ModeReads> {};

void ExpectModelOutcome(const ModeReads &mode, int pixels, Reach reach) {
    for (const std::vector<Fault> &faults : FaultSets(mode, reach)) {
        SCOPED_TRACE(Describe(faults));
        const Outcome expected = Walk(mode, pixels, faults, reach);
        const Outcome actual = RunWithFaults(mode, pixels, faults, reach);
        EXPECT_EQ(actual.abort, expected.abort);
        EXPECT_EQ(actual.hostChecks, expected.hostChecks);
        EXPECT_EQ(actual.pixelsStored, expected.pixelsStored);
    }
}

TEST_P(CheckOrder, FirstFailingCheckOfARowIsReported) {
    ExpectModelOutcome(GetParam(), 1, Reach::WholeRow);
}

// The first pixel is stored, the failing one is not, and the surface index
// of a pixel is checked after its plane reads.
TEST_P(CheckOrder, FirstFailingCheckOfALaterPixelIsReported) {
    ExpectModelOutcome(GetParam(), 2, Reach::FromSecondPixel);
}

INSTANTIATE_TEST_SUITE_P(AllModes, CheckOrder, ::testing::ValuesIn(AllModes()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rowdecode::testing
