// A job library with the rowdecode ABI whose job aborts at once, as the real
// one does on an index out of range.
#include <rowdecode.h>

namespace {
BurstAbortFn gAbort = nullptr;
}

extern "C" {

void BurstInitialize(ServiceResolver resolver) {
    gAbort = reinterpret_cast<BurstAbortFn>(resolver(ROWDECODE_SERVICE_ABORT));
    // The other four services are asked for as the real library asks.
    resolver(ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE);
    resolver(ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES);
    resolver(ROWDECODE_SERVICE_CHECK_READ);
    resolver(ROWDECODE_SERVICE_CHECK_WRITE);
}

void BurstInitializeExternals(ServiceResolver resolver) { BurstInitialize(resolver); }

void BurstInitializeStatics(void) {}

void RowDecodeJobEntry(RowDecodeJob *, void *, void *, void *, int32_t) {
    gAbort(ROWDECODE_INDEX_OUT_OF_RANGE, ROWDECODE_MESSAGE_LENGTH);
}

}  // extern "C"
