// Worker threads kept between runs.
//
// A run hands its workers 1 .. count - 1 to pool threads and runs worker 0 on
// its own thread. Each pool thread has a slot of its own, one cache line,
// whose state word says whether the thread is idle and awake, asleep,
// waking, claimed by a run, handed a task, running it or done. A run claims
// an idle slot with one compare-and-swap, writes its task into it and
// publishes the task with one store of the state word, while the line is
// still its own. A thread that is awake spins on its word and sees the store:
// handing it a task costs no system call. Neither a run nor a pool thread
// takes a lock or allocates, unless the run needs more threads than there
// are: then it starts them, under the one mutex that guards starting and
// stopping threads, so the tasks of runs that overlap never wait for one
// another's threads.
//
// Worker k of a run goes to the thread that ran worker k of the last run of
// the same PendingTasks when that thread is free, so that a host that runs a
// job again finds each share of it on the thread, and in the cache, that had
// it before; otherwise to any free thread.
//
// A waiting thread spins for a while, yielding to other runnable threads,
// and then marks its slot asleep and sleeps on its word (platform.h), bound
// to a CPU while it sleeps: the system would otherwise often wake it on the
// waker's CPU, behind worker 0's rows, where it begins only when worker 0 is
// done. It sleeps on the CPU it is on unless another thread of the pool, or
// the last run's worker 0, is there; then on another of its CPUs that none
// is on. A thread that finds a task withdrawn before it could look has been
// kept off its CPU, by another thread on it: it moves, by the same rule.
// Only a run that wakes threads claims a sleeping one: it hands tasks to the
// sleeping threads it claimed and wakes the first of them, which wakes two
// more as it begins, and so on, so that the run pays for one system call. A
// woken thread wakes the threads after it before it takes its own task: the
// run never waits for a thread's wake-ups. Tasks that no thread has begun
// when worker 0 returns are withdrawn, so the tasks of a run must not wait
// for one another unless each has a thread (Hand::kWake). A woken thread
// whose task was withdrawn still wakes the threads after it, which stay
// awake for the next run; until it is awake its slot is waking, and a run
// hands it a task as it hands one to an awake thread, without waking it
// again. A thread that cannot be started costs its run a worker, never the
// run: its task is dropped, and the others take its rows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform.h"

namespace rowdecode {

class WorkerPool {
    struct Slot;

public:
    using Work = void (*)(void *context, int index);

    // Which threads a run's tasks go to as it begins.
    enum class Hand {
        kAwake,  // threads that are awake or waking, without a system call; the others
                 // wait for PendingTasks::HandOut, or are dropped
        kWake,   // as kAwake, then sleeping threads, woken at once, then threads
                 // started for the rest
        kLater,  // none: all wait for PendingTasks::HandOut, or are dropped
    };

    // The tasks of one run, while Run runs it, and the threads that ran them
    // for the next run. Touched only by the thread of the run.
    class PendingTasks {
    public:
        // Whether tasks are still to be handed out.
        bool Pending() const { return !waiting_.empty(); }
        // How many tasks are still to be handed out.
        int Later() const { return static_cast<int>(waiting_.size()); }
        // Hands out up to tasks of the tasks still to be handed out as when
        // (kAwake or kWake) says; the others are dropped. Waking sleeping
        // threads costs one system call on this thread.
        void HandOut(int tasks, WorkerPool::Hand when);
        // Leaves them as they are for the rest of the run: Pending gives false.
        void Leave() { waiting_.clear(); }

        // How many tasks went to threads as the run began, and the index of
        // the k-th of them (k < Handed()).
        int Handed() const { return handed_; }
        int HandedIndex(int k) const { return tasks_[static_cast<size_t>(k)].index; }
        // How many of the run's tasks had no thread to run them, and the
        // system's reason (an errno value) for the first such.
        int Unstarted() const { return unstarted_; }
        int StartError() const { return startError_; }
        // How many handed tasks were withdrawn, once Run has returned.
        int Withdrawn() const { return withdrawn_; }

    private:
        friend class WorkerPool;
        // Hands the next tasks, up to tasks of them, to threads as when says
        // and wakes the first sleeping thread among them; gives how many
        // found a thread.
        int Hand(int tasks, WorkerPool::Hand when);
        // Claims for each of the first count waiting tasks its slot of the
        // last run, if that thread is awake or waking, or, with asleep,
        // sleeping; gives how many.
        int ClaimLast(int count, bool asleep);
        // Claims slots of threads that are awake or waking or, with asleep,
        // of sleeping ones, for the first count waiting tasks; gives how many.
        int ClaimAny(int count, bool asleep);
        // Writes the task of index into slot, which the run has claimed from
        // state was, and publishes it at once unless the thread sleeps.
        void Add(Slot &slot, int index, uint32_t was);
        // Drops the waiting tasks that found a thread (marked 0).
        void Compact();

        struct Task {
            Slot *slot;
            int index;
            bool asleep;  // the thread slept or was waking when the run claimed it
            bool woken;   // it slept: the run wakes it
        };
        WorkerPool *pool_ = nullptr;
        Work work_ = nullptr;
        void *context_ = nullptr;
        std::vector<Task> tasks_;   // the handed tasks, in the order they were claimed
        std::vector<int> waiting_;  // the indices still to be handed out, ascending
        std::vector<Slot *> last_;  // the slot of each index in the last run, index 1 first
        int handed_ = 0;
        int unstarted_ = 0;
        int startError_ = 0;
        int withdrawn_ = 0;
    };

    // How long a waiting thread spins before it sleeps, counted from the
    // last task it ran or saw offered: a host that runs jobs back to back
    // starts the next within this time and finds the threads of the last one
    // awake.
    static constexpr std::chrono::microseconds kSpin{100};

    WorkerPool() = default;
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    ~WorkerPool();

    // Calls work(context, 0) on this thread and hands work(context, i), for
    // each i of 1 .. count - 1, to a pool thread as when says; returns once
    // every handed task has returned or been withdrawn before it began. A
    // run of count 1 touches no pool thread. Runs may overlap. What
    // work(context, 0) throws leaves through Run once the others have
    // returned; work on a pool thread must not throw.
    void Run(int count, Work work, void *context, PendingTasks &pending, Hand when);

    // How many of the pool's threads are awake or waking.
    int Awake() const { return awake_.load(std::memory_order_relaxed); }

    // Joins every thread. No Run may be under way; the next one starts
    // threads again.
    void Stop();

private:
    // The states of a slot. A run owns its slots from claiming them until
    // they are idle or asleep again, so their task fields are written by one
    // thread at a time: the run before it publishes, then the pool thread.
    enum State : uint32_t {
        kNoThread,  // no thread; only the mutex's holder takes such a slot
        kIdle,      // the thread is awake and waits for a task
        kAsleep,    // the thread sleeps, or is about to, until a run wakes it
        kClaimed,   // a run is writing the task
        kHanded,    // the task is published and not yet begun
        kWaking,    // the thread wakes the threads after it before it begins
        kRunning,
        kAwaited,     // running, and the run sleeps until it is done
        kDone,        // the task returned; the run has not seen it yet
        kDoneAsleep,  // as kDone, and the thread sleeps until a run wakes it
        kWithdrawn,   // waking: a woken thread's task, withdrawn; the thread, once
                      // awake, wakes the threads after it and sets the slot idle
        kStopping,    // the thread is to return
    };

    struct alignas(64) Slot {
        std::atomic<uint32_t> state{kNoThread};
        // Counts the tasks handed to the thread while it was awake: one that
        // was withdrawn before the thread looked restarts its spin.
        std::atomic<uint32_t> offers{0};
        // The CPU the thread is on, or sleeps bound to, as it last said; -1: none.
        std::atomic<int> cpu{-1};
        Work work = nullptr;
        void *context = nullptr;
        int index = 0;
        // The sleeping slots of the run that this one wakes. A woken thread
        // whose task was withdrawn reads them while a run may claim the slot
        // anew; such a run leaves them as they are, so the thread still wakes
        // the threads after it.
        std::atomic<Slot *> wakes[2] = {};
        WorkerPool *pool = nullptr;
        ThreadHandle thread = 0;  // touched only under the mutex
    };
    static_assert(std::atomic<uint32_t>::is_always_lock_free);

    static constexpr int kBlockSlots = 64;
    // Slots are never moved or freed while the pool lives, so a pool thread
    // and a run may hold a slot's address without a lock. Threads occupy the
    // slots from the front: a slot without a thread has none after it.
    struct Block {
        Slot slots[kBlockSlots];
        std::atomic<Block *> next{nullptr};
    };

    // Claims slot for a task if it is free: awake or waking with awake,
    // sleeping with asleep; gives whether it did, and the state it had in was.
    static bool TryClaim(Slot &slot, bool awake, bool asleep, uint32_t &was);
    // Starts up to count threads on free slots, claimed for the next waiting
    // tasks of pending; gives how many, and the system's reason when fewer.
    int Start(int count, PendingTasks &pending, int &error);
    // Withdraws the tasks that have not begun, waits for the others to be
    // done and sets their slots idle; gives how many it withdrew.
    int Finish(const PendingTasks &pending);
    void Serve(Slot &slot);
    static void ServeSlot(void *slot);
    static void WakeAfter(const Slot &slot);
    // A CPU among cpus (those of the thread of self) that no other thread
    // of the pool, as its slot says, nor the last run's worker 0 is on: the
    // thread's own CPU when none is, else the first such; -1 when there is
    // none.
    int FreeCpu(const Slot &self, const std::vector<int> &cpus) const;

    Block first_;
    std::atomic<int> awake_{0};       // the pool's threads that are awake or waking
    std::atomic<int> callerCpu_{-1};  // the CPU of the last run's worker 0
    std::mutex starting_;             // held while threads start or stop
};

}  // namespace rowdecode
