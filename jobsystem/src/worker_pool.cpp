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

// Looks at word for up to WorkerPool::kSpin while it holds a value for which
// waiting gives true, and gives the last value seen. With offers, the time
// counts from the last change of that word, and a change seen while word
// holds idle, as it did at the last look, returns at once with missed set:
// an offer came and went while this thread did not look.
template <class Waiting>
uint32_t Spin(const std::atomic<uint32_t> &word, Waiting waiting,
              const std::atomic<uint32_t> *offers = nullptr, uint32_t idle = 0,
              bool *missed = nullptr) {
    auto start = std::chrono::steady_clock::now();
    uint32_t offered = offers ? offers->load(std::memory_order_acquire) : 0;
    uint32_t last = word.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t state = word.load(std::memory_order_acquire);
        if (!waiting(state)) return state;
        if (offers && offers->load(std::memory_order_acquire) != offered) {
            if (state == last && state == idle) {
                *missed = true;
                return state;
            }
            offered = offers->load(std::memory_order_acquire);
            start = std::chrono::steady_clock::now();
        }
        last = state;
        const auto spun = std::chrono::steady_clock::now() - start;
        if (spun >= WorkerPool::kSpin) return state;
        if (spun >= kSpinAlone) std::this_thread::yield();
    }
}

// Sleeps while word holds one of the two values, whichever it holds, and
// gives the value that woke it.
uint32_t SleepWhile(const std::atomic<uint32_t> &word, uint32_t a, uint32_t b) {
    for (;;) {
        const uint32_t state = word.load(std::memory_order_acquire);
        if (state != a && state != b) return state;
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

void WorkerPool::PendingTasks::HandOut(int tasks, WorkerPool::Hand when) {
    const int count = std::min(tasks, Later());
    if (count > 0) Hand(count, when);
    waiting_.clear();
}

// Each task's thread of the last run comes first, then threads that are
// awake or waking: they need no wake-up. The sleeping threads form a tree,
// the k-th (from 0) waking the (2k + 1)-th and (2k + 2)-th, so that the last
// of n is woken after about log2(n) wake-ups; the first is woken once every
// one of them has its task, so that the threads it wakes find theirs. Their
// tasks are published with sequentially consistent stores, so that a wait
// that has not yet gone to sleep when its wake-up finds no sleeper sees them.
// The sleeping threads claimed count as awake from now on: they are woken,
// whatever becomes of their tasks.
int WorkerPool::PendingTasks::Hand(int tasks, WorkerPool::Hand when) {
    const bool wake = when == WorkerPool::Hand::kWake;
    const size_t first = tasks_.size();
    tasks_.reserve(first + static_cast<size_t>(tasks));
    int handed = ClaimLast(tasks, wake);
    handed += ClaimAny(tasks - handed, false);
    if (wake) handed += ClaimAny(tasks - handed, true);
    const auto sleepers =
        std::stable_partition(tasks_.begin() + static_cast<ptrdiff_t>(first), tasks_.end(),
                              [](const Task &t) { return !t.woken; });
    const size_t from = static_cast<size_t>(sleepers - tasks_.begin());
    const size_t count = tasks_.size() - from;
    pool_->awake_.fetch_add(static_cast<int>(count), std::memory_order_relaxed);
    for (size_t k = 0; k < count; ++k)
        for (size_t c = 0; c < 2; ++c) {
            const size_t child = 2 * k + 1 + c;
            tasks_[from + k].slot->wakes[c].store(
                child < count ? tasks_[from + child].slot : nullptr, std::memory_order_relaxed);
        }
    for (size_t k = from; k < tasks_.size(); ++k) tasks_[k].slot->state.store(kHanded);
    if (count > 0) WakeAll(tasks_[from].slot->state);
    if (wake && handed < tasks) {
        int error = 0;
        handed += pool_->Start(tasks - handed, *this, error);
        if (handed < tasks) {
            if (unstarted_ == 0) startError_ = error;
            unstarted_ += tasks - handed;
        }
    }
    return handed;
}

int WorkerPool::PendingTasks::ClaimLast(int count, bool asleep) {
    count = std::min(count, Later());
    int claimed = 0;
    for (int k = 0; k < count; ++k) {
        const int index = waiting_[static_cast<size_t>(k)];
        Slot *slot = last_[static_cast<size_t>(index - 1)];
        uint32_t was = 0;
        if (slot && TryClaim(*slot, true, asleep, was)) {
            Add(*slot, index, was);
            waiting_[static_cast<size_t>(k)] = 0;
            ++claimed;
        }
    }
    Compact();
    return claimed;
}

int WorkerPool::PendingTasks::ClaimAny(int count, bool asleep) {
    count = std::min(count, Later());
    int claimed = 0;
    for (Block *block = &pool_->first_; block && claimed < count;
         block = block->next.load(std::memory_order_acquire)) {
        for (Slot &slot : block->slots) {
            if (claimed == count || slot.state.load(std::memory_order_relaxed) == kNoThread) {
                block = nullptr;
                break;
            }
            uint32_t was = 0;
            if (TryClaim(slot, !asleep, asleep, was)) {
                Add(slot, waiting_[static_cast<size_t>(claimed)], was);
                ++claimed;
            }
        }
        if (!block) break;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + claimed);
    return claimed;
}

// The task goes into the slot while the run holds it claimed, before any
// thread may look at it; an awake or waking thread's is published at once,
// while the slot's line is still in this thread's cache. A waking thread's
// wake-ups are left to it.
void WorkerPool::PendingTasks::Add(Slot &slot, int index, uint32_t was) {
    slot.work = work_;
    slot.context = context_;
    slot.index = index;
    if (was != kWithdrawn)
        for (std::atomic<Slot *> &wake : slot.wakes) wake.store(nullptr, std::memory_order_relaxed);
    tasks_.push_back({&slot, index, was == kAsleep || was == kWithdrawn, was == kAsleep});
    if (was == kAsleep) return;
    if (was == kIdle)
        slot.offers.store(slot.offers.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
    slot.state.store(kHanded, std::memory_order_release);
}

void WorkerPool::PendingTasks::Compact() {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), 0), waiting_.end());
}

void WorkerPool::Run(int count, Work work, void *context, PendingTasks &pending, Hand when) {
    pending.pool_ = this;
    pending.work_ = work;
    pending.context_ = context;
    pending.tasks_.clear();
    pending.waiting_.clear();
    for (int index = 1; index < count; ++index) pending.waiting_.push_back(index);
    if (pending.last_.size() < pending.waiting_.size())
        pending.last_.resize(pending.waiting_.size(), nullptr);
    pending.handed_ = pending.unstarted_ = pending.startError_ = pending.withdrawn_ = 0;
    if (count > 1) callerCpu_.store(CurrentCpu(), std::memory_order_relaxed);
    if (count > 1 && when != Hand::kLater) pending.handed_ = pending.Hand(count - 1, when);
    if (when == Hand::kWake) pending.Leave();
    const auto finish = [&] {
        pending.Leave();
        pending.withdrawn_ = Finish(pending);
        for (const PendingTasks::Task &task : pending.tasks_)
            pending.last_[static_cast<size_t>(task.index - 1)] = task.slot;
    };
    try {
        work(context, 0);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool WorkerPool::TryClaim(Slot &slot, bool awake, bool asleep, uint32_t &was) {
    uint32_t state = slot.state.load(std::memory_order_relaxed);
    const bool free =
        (awake && (state == kIdle || state == kWithdrawn)) || (asleep && state == kAsleep);
    if (!free || !slot.state.compare_exchange_strong(state, kClaimed, std::memory_order_acquire,
                                                     std::memory_order_relaxed))
        return false;
    was = state;
    return true;
}

// A new thread's slot is claimed before the thread starts, so the thread
// waits for this run's task; a slot whose thread cannot start is left free,
// and so is every slot after it.
int WorkerPool::Start(int count, PendingTasks &pending, int &error) {
    const std::lock_guard lock(starting_);
    count = std::min(count, pending.Later());
    int started = 0;
    for (Block *block = &first_; started < count;) {
        for (Slot &slot : block->slots) {
            if (started == count) break;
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
                count = started;
                break;
            }
            pending.Add(slot, pending.waiting_[static_cast<size_t>(started)], kNoThread);
            ++started;
        }
        if (started == count) break;
        Block *next = block->next.load(std::memory_order_acquire);
        if (!next) {
            next = new (std::nothrow) Block;
            if (!next) {
                error = ENOMEM;
                break;
            }
            block->next.store(next, std::memory_order_release);
        }
        block = next;
    }
    pending.waiting_.erase(pending.waiting_.begin(), pending.waiting_.begin() + started);
    return started;
}

// A task that has not begun is withdrawn: the slot of an awake thread goes
// back to idle, that of a sleeping or waking thread to withdrawn, for the
// thread to wake the threads after it and set it idle. A task that has begun
// is waited for: by spinning, then by sleeping until the thread, finding the
// run waiting, wakes it. The slot of a thread that has gone to sleep after
// its task goes back as asleep.
int WorkerPool::Finish(const PendingTasks &pending) {
    int withdrawn = 0;
    for (size_t k = 0; k < pending.tasks_.size(); ++k) {
        const PendingTasks::Task &task = pending.tasks_[k];
        std::atomic<uint32_t> &word = task.slot->state;
        uint32_t state = word.load(std::memory_order_acquire);
        for (;;) {
            if (state == kHanded || state == kWaking) {
                const uint32_t to = task.asleep || state == kWaking ? kWithdrawn : kIdle;
                if (word.compare_exchange_strong(state, to, std::memory_order_acq_rel)) {
                    ++withdrawn;
                    break;
                }
            } else if (state == kDone) {
                if (word.compare_exchange_strong(state, kIdle, std::memory_order_acq_rel)) break;
            } else if (state == kDoneAsleep) {
                word.store(kAsleep, std::memory_order_release);
                break;
            } else {
                state = Spin(word, [](uint32_t s) { return s == kRunning; });
                if (state == kRunning &&
                    word.compare_exchange_strong(state, kAwaited, std::memory_order_acq_rel))
                    state = SleepWhile(word, kAwaited, kAwaited);
            }
        }
    }
    return withdrawn;
}

void WorkerPool::ServeSlot(void *slot) {
    Slot &served = *static_cast<Slot *>(slot);
    served.pool->Serve(served);
}

void WorkerPool::WakeAfter(const Slot &slot) {
    for (const std::atomic<Slot *> &link : slot.wakes)
        if (Slot *wake = link.load(std::memory_order_relaxed)) WakeAll(wake->state);
}

int WorkerPool::FreeCpu(const Slot &self, const std::vector<int> &cpus) const {
    // The CPUs that others are on, of the first kTracked.
    constexpr int kTracked = 1024;
    uint64_t taken[kTracked / 64] = {};
    const auto mark = [&](int cpu) {
        if (cpu >= 0 && cpu < kTracked) taken[cpu / 64] |= uint64_t{1} << (cpu % 64);
    };
    mark(callerCpu_.load(std::memory_order_relaxed));
    for (const Block *block = &first_; block; block = block->next.load(std::memory_order_acquire))
        for (const Slot &slot : block->slots)
            if (&slot != &self) mark(slot.cpu.load(std::memory_order_relaxed));
    const auto free = [&](int cpu) {
        return cpu >= kTracked || (cpu >= 0 && !(taken[cpu / 64] >> (cpu % 64) & 1));
    };
    const int here = CurrentCpu();
    if (free(here) && std::find(cpus.begin(), cpus.end(), here) != cpus.end()) return here;
    for (const int cpu : cpus)
        if (free(cpu)) return cpu;
    return -1;
}

// The thread spins until a task is handed to it, and sleeps when none comes
// within kSpin, bound to a CPU of its own until it has done what it was woken
// for; it moves to another when an offer came and went unseen. A handed task
// is first taken as waking, while the thread wakes the threads after it, and
// only then begun: the run may withdraw it until then. Once the task has
// returned, the thread spins, and then sleeps, until the run has seen it
// done. A thread counts itself awake when it starts and asleep when it
// sleeps; the run that claims it asleep counts it awake again.
void WorkerPool::Serve(Slot &slot) {
    const std::vector<int> cpus = ThreadCpus();
    bool bound = false;
    const auto unbind = [&] {
        if (bound) BindToCpu(-1);
        bound = false;
        slot.cpu.store(CurrentCpu(), std::memory_order_relaxed);
    };
    slot.cpu.store(CurrentCpu(), std::memory_order_relaxed);
    awake_.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        bool missed = false;
        uint32_t state = Spin(
            slot.state, [](uint32_t s) { return s == kIdle || s == kClaimed || s == kDone; },
            &slot.offers, kIdle, &missed);
        if (missed) {
            const int cpu = FreeCpu(slot, cpus);
            if (cpu >= 0 && cpu != CurrentCpu() && BindToCpu(cpu)) {
                bound = true;
                unbind();
            }
            continue;
        }
        switch (state) {
            case kIdle:
            case kDone: {
                if (!bound) {
                    const int cpu = FreeCpu(slot, cpus);
                    bound = cpu >= 0 && BindToCpu(cpu);
                    if (bound) slot.cpu.store(cpu, std::memory_order_relaxed);
                }
                const uint32_t asleep = state == kIdle ? kAsleep : kDoneAsleep;
                if (!slot.state.compare_exchange_strong(state, asleep)) break;
                awake_.fetch_sub(1, std::memory_order_relaxed);
                SleepWhile(slot.state, kAsleep, kDoneAsleep);
                break;
            }
            case kStopping:
                slot.cpu.store(-1, std::memory_order_relaxed);
                return;
            case kWithdrawn:
                WakeAfter(slot);
                slot.state.compare_exchange_strong(state, kIdle, std::memory_order_acq_rel);
                unbind();
                break;
            case kHanded:
                if (!slot.state.compare_exchange_strong(state, kWaking, std::memory_order_acquire))
                    break;
                WakeAfter(slot);
                state = kWaking;
                if (!slot.state.compare_exchange_strong(state, kRunning, std::memory_order_acq_rel))
                    break;  // withdrawn meanwhile
                slot.work(slot.context, slot.index);
                if (slot.state.exchange(kDone, std::memory_order_acq_rel) == kAwaited)
                    WakeAll(slot.state);
                unbind();
                break;
            default:  // kClaimed: the run is writing the task
                break;
        }
    }
}

// No run is under way: every thread has stopped counting itself once all
// are joined.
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
    awake_.store(0, std::memory_order_relaxed);
}

}  // namespace rowdecode
