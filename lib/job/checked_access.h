// Checked access to the elements of a ChannelView.
//
// A checked read of element i is CheckIndexInRange(view, i), then
// CheckReadAccess(view), then the load; a checked write of a surface element
// is CheckIndexInRange, then CheckWriteAccess, then the store. Every failed
// check ends the job through the host's abort service and does not return.
// The checks only read the record, the views and the host's version words,
// with plain loads; they take no lock.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/service_slots.h"
#include "rowdecode.h"

namespace rowdecode {

// The masks of the inline version test: a read ignores the bits of value 2
// and 4 of the version word, a write those of value 1 and 4.
inline constexpr uint32_t kReadVersionMask = 0xFFFFFFF9u;
inline constexpr uint32_t kWriteVersionMask = 0xFFFFFFFAu;

// Aborts with the message that fits index i of view: the Length message
// when i lies at or past the end or the view is unrestricted, else the
// restricted-range message.
[[noreturn, gnu::cold]] void FailIndexInRange(const ChannelView &view, int32_t i);

// The host's own read or write check on a 16-byte copy of the view's handle,
// made in this thread's frame. Returns when the host grants the access.
[[gnu::cold]] void AskHostForAccess(const ChannelView &view, CheckAccessFn hostCheck);

inline void CheckIndexInRange(const ChannelView &view, int32_t i) {
    if (view.minIndex <= i && i <= view.maxIndex) return;
    FailIndexInRange(view, i);
}

inline bool VersionAllows(const ChannelView &view, uint32_t mask) {
    return (*view.safety.versionNode & mask) == view.safety.version;
}

inline void CheckReadAccess(const ChannelView &view) {
    if (VersionAllows(view, kReadVersionMask)) return;
    AskHostForAccess(view, gHost.checkRead);
}

inline void CheckWriteAccess(const ChannelView &view) {
    if (VersionAllows(view, kWriteVersionMask)) return;
    AskHostForAccess(view, gHost.checkWrite);
}

// Checked read of byte element i of a plane or of the colour table.
inline uint8_t ReadByte(const ChannelView &view, int32_t i) {
    CheckIndexInRange(view, i);
    CheckReadAccess(view);
    return static_cast<const uint8_t *>(view.data)[i];
}

// Checked read of surface element i, as the little-endian word
// r | g << 8 | b << 16 | a << 24.
inline uint32_t ReadPixel(const ChannelView &surface, int32_t i) {
    CheckIndexInRange(surface, i);
    CheckReadAccess(surface);
    uint32_t word;
    std::memcpy(&word, static_cast<const Rgba32 *>(surface.data) + i, sizeof word);
    return word;
}

// Checked write of surface element i.
inline void WritePixel(const ChannelView &surface, int32_t i, uint32_t word) {
    CheckIndexInRange(surface, i);
    CheckWriteAccess(surface);
    std::memcpy(static_cast<Rgba32 *>(surface.data) + i, &word, sizeof word);
}

// A byte plane seen as little-endian float32 elements. It keeps the plane's
// data and safety handle; its one bound is 0 to length - 1, whatever the
// plane's minIndex and maxIndex say.
struct FloatView {
    const ChannelView *plane;
    int32_t length;
};

// Whether the plane's byte length is non-negative and a multiple of 4.
inline bool FloatSizeAllows(const ChannelView &plane) {
    return (static_cast<uint32_t>(plane.length) & 0x80000003u) == 0;
}

// Aborts with the aliasing message unless FloatSizeAllows.
inline FloatView ReinterpretAsFloat(const ChannelView &plane) {
    if (!FloatSizeAllows(plane)) AbortJob(ROWDECODE_INVALID_OPERATION, ROWDECODE_MESSAGE_ALIASING);
    return FloatView{&plane, plane.length >> 2};
}

// Read of float element k: the bound test, then CheckReadAccess on the
// plane, then the load.
inline float ReadFloat(const FloatView &view, int32_t k) {
    if (k < 0 || k >= view.length) AbortJob(ROWDECODE_INDEX_OUT_OF_RANGE, ROWDECODE_MESSAGE_LENGTH);
    CheckReadAccess(*view.plane);
    float value;
    std::memcpy(&value, static_cast<const uint8_t *>(view.plane->data) + 4 * static_cast<size_t>(k),
                sizeof value);
    return value;
}

}  // namespace rowdecode
