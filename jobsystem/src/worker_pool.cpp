#include "worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace rowdecode {
namespace {

// After the first kSpinAlone a spinning thread yields at every look, so that
// it holds no core that a runnable thread, of this process or another, could
// use.
constexpr std::chrono::microseconds kSpinAlone{5};

// The stack of a pool thread: the job system's frames, the library's and an
// abort's unwinding through them need a few KiB; the build gives
// sanitized builds more.
constexpr size_t kStackBytes = ROWDECODE_POOL_STACK_BYTES;

// Waits until word holds a value for which wanted gives true, and gives it:
// spins for kSpin, then sleeps until woken, and spins again after a wake-up
// that brought nothing, since a run woke the thread and the next run of a
// stream may follow at once. A count of the threads awake, if given, leaves
// out this one while it sleeps.
template <class Wanted>
uint32_t Await(const std::atomic<uint32_t> &word, Wanted wanted,
               std::atomic<int> *awake = nullptr) {
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const uint32_t state = word.load(std::memory_order_acquire);
            if (wanted(state)) return state;
            const auto spun = std::chrono::steady_clock::now() - start;
            if (spun >= WorkerPool::kSpin) break;
            if (spun >= kSpinAlone) std::this_thread::yield();
        }
        const uint32_t state = word.load(std::memory_order_acquire);
        if (wanted(state)) return state;
        if (awake) awake->fetch_sub(1, std::memory_order_relaxed);
        SleepWhileEqual(word, state);
        if (awake) awake->fetch_add(1, std::memory_order_relaxed);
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

bool WorkerPool::PendingTasks::Pending() const {
    return later_ > 0 || (first_ && first_->state.load(std::memory_order_relaxed) == kHanded);
}

void WorkerPool::PendingTasks::Wake(int tasks) {
    if (later_ > 0) {
        Slot *head = nullptr;
        pool_->Claim(std::min(tasks, later_), head, *this);
        later_ = 0;
        first_ = HandOut(head, work_, context_);
        handed_ = head;
    }
    if (Pending()) WakeAll(first_->state);
    first_ = nullptr;
}

void WorkerPool::Run(int count, Work work, void *context, PendingTasks &pending, Hand when) {
    pending = PendingTasks();
    if (when == Hand::kWhenWoken && count > 1) {
        pending.later_ = count - 1;
        pending.pool_ = this;
        pending.work_ = work;
        pending.context_ = context;
    } else if (count > 1) {
        Claim(count - 1, pending.handed_, pending);
        pending.first_ = HandOut(pending.handed_, work, context);
    }
    try {
        work(context, 0);
    } catch (...) {
        pending.Leave();
        pending.withdrawn_ = Finish(pending.handed_);
        throw;
    }
    pending.Leave();
    pending.withdrawn_ = Finish(pending.handed_);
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

void WorkerPool::Claim(int count, Slot *&head, PendingTasks &pending) {
    const int idle = ClaimIdle(count, head);
    if (idle == count) return;
    int error = 0;
    const int started = Start(count - idle, head, error);
    if (idle + started < count) {
        if (pending.unstarted_ == 0) pending.startError_ = error;
        pending.unstarted_ += count - idle - started;
    }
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
// waits for this run's task; a slot whose thread cannot start is left free,
// and so is every slot after it.
int WorkerPool::Start(int count, Slot *&head, int &error) {
    const std::lock_guard lock(starting_);
    int started = 0;
    for (Block *block = &first_; started < count;) {
        for (Slot &slot : block->slots) {
            if (started == count) return started;
            if (slot.state.load(std::memory_order_relaxed) != kNoThread) continue;
            slot.state.store(kClaimed, std::memory_order_relaxed);
            slot.pool = this;
            try {
                slot.thread = StartThread(&WorkerPool::ServeSlot, &slot, kStackBytes);
            } catch (const std::system_error &failure) {
                error = failure.code().value();
            } catch (...) {
                error = ENOMEM;
            }
            if (slot.thread == 0) {
                slot.state.store(kNoThread, std::memory_order_relaxed);
                return started;
            }
            slot.next = head;
            head = &slot;
            ++started;
        }
        Block *next = block->next.load(std::memory_order_acquire);
        if (!next) {
            next = new (std::nothrow) Block;
            if (!next) {
                error = ENOMEM;
                return started;
            }
            block->next.store(next, std::memory_order_release);
        }
        block = next;
    }
    return started;
}

// A task that has not begun is withdrawn by setting its slot idle; its
// thread, should it look, finds no task. The slot's next is read before the
// slot goes back to the pool, where another run may claim it and rewrite it.
int WorkerPool::Finish(Slot *head) {
    int withdrawn = 0;
    for (Slot *slot = head; slot;) {
        Slot *const next = slot->next;
        uint32_t state = kHanded;
        if (slot->state.compare_exchange_strong(state, kIdle, std::memory_order_acq_rel)) {
            ++withdrawn;
        } else {
            Await(slot->state, [](uint32_t s) { return s == kDone; });
            slot->state.store(kIdle, std::memory_order_release);
        }
        slot = next;
    }
    return withdrawn;
}

// The thread spins and then sleeps until a task is handed to it, takes it
// unless the run withdrew it first, wakes its two slots of the run and
// reports when its task has returned. A slot to wake may have been withdrawn
// and claimed by another run meanwhile: it is then woken for nothing, which
// a wait takes as it takes any wake-up, by looking at its word again.
void WorkerPool::ServeSlot(void *slot) {
    Slot &served = *static_cast<Slot *>(slot);
    served.pool->Serve(served);
}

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
                if (slot.thread == 0) continue;
                if (pass == 0) {
                    slot.state.store(kStopping);
                    WakeAll(slot.state);
                } else {
                    JoinThread(slot.thread);
                    slot.thread = 0;
                    slot.state.store(kNoThread, std::memory_order_relaxed);
                }
            }
        }
    }
}

}  // namespace rowdecode
