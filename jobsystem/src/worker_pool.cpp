#include "worker_pool.h"

#include "platform.h"

#include <chrono>
#include <thread>

namespace rowdecode {
namespace {

// How long a wait spins before it sleeps. A thread that has slept takes tens
// of microseconds to run again once woken; a host that runs small jobs back
// to back starts the next within this time and finds its threads awake.
// After the first kSpinAlone of it the spinning thread yields at every look,
// so that on a machine with more threads to run than cores it does not hold
// a core that a worker still decoding could use.
constexpr std::chrono::microseconds kSpin{100};
constexpr std::chrono::microseconds kSpinAlone{5};

// Waits until word holds a value for which wanted gives true, and gives it.
// A count of the threads awake, if given, leaves out this one while it sleeps.
template <class Wanted>
uint32_t Await(const std::atomic<uint32_t> &word, Wanted wanted,
               std::atomic<int> *awake = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const uint32_t state = word.load(std::memory_order_acquire);
        if (wanted(state)) return state;
        const auto spun = std::chrono::steady_clock::now() - start;
        if (spun >= kSpin) break;
        if (spun >= kSpinAlone) std::this_thread::yield();
    }
    if (awake) awake->fetch_sub(1, std::memory_order_relaxed);
    for (;;) {
        const uint32_t state = word.load(std::memory_order_acquire);
        if (wanted(state)) {
            if (awake) awake->fetch_add(1, std::memory_order_relaxed);
            return state;
        }
        SleepWhileEqual(word, state);
    }
}

}  // namespace

WorkerPool::~WorkerPool() {
    Stop();
    for (Block *block = first_.next.load(); block;) {
        Block *next = block->next.load();
        delete block;
        block = next;
    }
}

bool WorkerPool::Sleepers::Waiting() const {
    return later_ > 0 || (first_ && first_->state.load(std::memory_order_relaxed) == kHanded);
}

void WorkerPool::Sleepers::Wake() {
    if (later_ > 0) {
        Slot *head = nullptr;
        const int idle = pool_->ClaimIdle(later_, head);
        try {
            if (idle < later_) pool_->Start(later_ - idle, head);
        } catch (...) {
            // The tasks without a thread are withdrawn; the others run.
        }
        later_ = 0;
        first_ = HandOut(head, work_, context_);
        handed_ = head;
    }
    if (Waiting()) WakeAll(first_->state);
    first_ = nullptr;
}

void WorkerPool::Run(int count, Work work, void *context, Sleepers &sleepers, Hand when) {
    sleepers = Sleepers();
    if (when == Hand::kWhenWoken && count > 1) {
        sleepers.later_ = count - 1;
        sleepers.pool_ = this;
        sleepers.work_ = work;
        sleepers.context_ = context;
    } else {
        sleepers.handed_ = count > 1 ? Claim(count - 1) : nullptr;
        sleepers.first_ = HandOut(sleepers.handed_, work, context);
    }
    try {
        work(context, 0);
    } catch (...) {
        sleepers.LetSleep();
        Finish(sleepers.handed_);
        throw;
    }
    sleepers.LetSleep();
    Finish(sleepers.handed_);
}

// The k-th slot of the chain (from 1) wakes the slots 2k and 2k + 1, so that
// the last of n threads is woken after about log2(n) wake-ups. A slot must be
// handed its task before the slot that wakes it can begin, or the wake-up
// would find it still claimed and be lost: the chain is turned around and
// handed out from its end, and the first slot last. The stores that a
// wake-up follows are sequentially consistent, so that a wait that has not
// yet gone to sleep when the wake-up finds no sleeper sees them.
WorkerPool::Slot *WorkerPool::HandOut(Slot *&head, Work work, void *context) {
    Slot *wakes = head ? head->next : nullptr;
    int index = 1;
    for (Slot *slot = head; slot; slot = slot->next) {
        for (Slot *&wake : slot->wakes) {
            wake = wakes;
            if (wakes) wakes = wakes->next;
        }
        slot->work = work;
        slot->context = context;
        slot->index = index++;
    }
    Slot *const first = head;
    Slot *reversed = nullptr;
    while (head) {
        Slot *const next = head->next;
        head->next = reversed;
        reversed = head;
        head = next;
    }
    head = reversed;
    for (Slot *slot = head; slot; slot = slot->next) slot->state.store(kHanded);
    return first;
}

WorkerPool::Slot *WorkerPool::Claim(int count) {
    Slot *head = nullptr;
    const int idle = ClaimIdle(count, head);
    if (idle == count) return head;
    try {
        Start(count - idle, head);
    } catch (...) {
        for (Slot *slot = head; slot; slot = slot->next)
            slot->state.store(kIdle, std::memory_order_release);
        throw;
    }
    return head;
}

int WorkerPool::ClaimIdle(int count, Slot *&head) {
    int claimed = 0;
    for (Block *block = &first_; block; block = block->next.load(std::memory_order_acquire)) {
        for (Slot &slot : block->slots) {
            if (claimed == count) return claimed;
            uint32_t state = slot.state.load(std::memory_order_relaxed);
            if (state == kNoThread) return claimed;
            if (state == kIdle &&
                slot.state.compare_exchange_strong(state, kClaimed, std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
                slot.next = head;
                head = &slot;
                ++claimed;
            }
        }
    }
    return claimed;
}

// A new thread's slot is claimed before the thread starts, so the thread
// waits for this run's task; a slot whose thread cannot start is left free.
void WorkerPool::Start(int count, Slot *&head) {
    const std::lock_guard lock(starting_);
    for (Block *block = &first_; count > 0;) {
        for (Slot &slot : block->slots) {
            if (count == 0) return;
            if (slot.state.load(std::memory_order_relaxed) != kNoThread) continue;
            slot.state.store(kClaimed, std::memory_order_relaxed);
            try {
                slot.thread = std::thread(&WorkerPool::Serve, this, std::ref(slot));
            } catch (...) {
                slot.state.store(kNoThread, std::memory_order_relaxed);
                throw;
            }
            threads_.fetch_add(1, std::memory_order_relaxed);
            slot.next = head;
            head = &slot;
            --count;
        }
        Block *next = block->next.load(std::memory_order_acquire);
        if (!next) {
            next = new Block;
            block->next.store(next, std::memory_order_release);
        }
        block = next;
    }
}

// A task that has not begun is withdrawn by setting its slot idle; its
// thread, should it look, finds no task. The slot's next is read before the
// slot goes back to the pool, where another run may claim it and rewrite it.
void WorkerPool::Finish(Slot *head) {
    for (Slot *slot = head; slot;) {
        Slot *const next = slot->next;
        uint32_t state = kHanded;
        if (!slot->state.compare_exchange_strong(state, kIdle, std::memory_order_acq_rel)) {
            Await(slot->state, [](uint32_t s) { return s == kDone; });
            slot->state.store(kIdle, std::memory_order_release);
        }
        slot = next;
    }
}

// The thread spins and then sleeps until a task is handed to it, takes it
// unless the run withdrew it first, wakes its two slots of the run and
// reports when its task has returned. A slot to wake may have been withdrawn
// and claimed by another run meanwhile: it is then woken for nothing, which
// a wait takes as it takes any wake-up, by looking at its word again.
void WorkerPool::Serve(Slot &slot) {
    awake_.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        uint32_t state = Await(
            slot.state, [](uint32_t s) { return s == kHanded || s == kStopping; }, &awake_);
        if (state == kStopping) {
            awake_.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        if (!slot.state.compare_exchange_strong(state, kRunning)) continue;
        for (Slot *wake : slot.wakes)
            if (wake) WakeAll(wake->state);
        slot.work(slot.context, slot.index);
        slot.state.store(kDone);
        WakeAll(slot.state);
    }
}

void WorkerPool::Stop() {
    const std::lock_guard lock(starting_);
    for (int pass = 0; pass < 2; ++pass) {
        for (Block *block = &first_; block; block = block->next.load(std::memory_order_acquire)) {
            for (Slot &slot : block->slots) {
                if (!slot.thread.joinable()) continue;
                if (pass == 0) {
                    slot.state.store(kStopping);
                    WakeAll(slot.state);
                } else {
                    slot.thread.join();
                    slot.state.store(kNoThread, std::memory_order_relaxed);
                    threads_.fetch_sub(1, std::memory_order_relaxed);
                }
            }
        }
    }
}

}  // namespace rowdecode
