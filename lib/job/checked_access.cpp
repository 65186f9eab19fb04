#include "job/checked_access.h"

namespace rowdecode {

void FailIndexInRange(const ChannelView &view, int32_t i) {
    // length - 1 in wrapping arithmetic: a host's length is never negative,
    // but the test must not overflow when it is.
    const int32_t last = static_cast<int32_t>(static_cast<uint32_t>(view.length) - 1u);
    const bool unrestricted = view.minIndex == 0 && view.maxIndex == last;
    const char *message = (i >= view.length || unrestricted) ? ROWDECODE_MESSAGE_LENGTH
                                                             : ROWDECODE_MESSAGE_RESTRICTED;
    AbortJob(ROWDECODE_INDEX_OUT_OF_RANGE, message);
}

void AskHostForAccess(const ChannelView &view, CheckAccessFn hostCheck) {
    AtomicSafetyHandle copy;
    std::memcpy(&copy, &view.safety, sizeof copy);
    hostCheck(&copy);
}

}  // namespace rowdecode
