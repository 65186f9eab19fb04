// Worker threads kept between runs.
//
// A run hands its workers 1 .. count - 1 to idle pool threads and runs
// worker 0 on its own thread. Each pool thread has a slot of its own, one
// cache line, whose state word says whether the thread is idle, claimed by a
// run, handed a task, running it or done. A run claims idle slots with one
// compare-and-swap each, writes its task into them and publishes it with a
// store of the state word; the thread takes the task with a compare-and-swap
// and reports with a store. Neither takes a lock or allocates, unless the
// run needs more threads than are idle: then it starts them, under the one
// mutex that guards starting and stopping threads, so the tasks of runs
// that overlap never wait for one another's threads.
//
// A waiting thread spins for a while, yielding to other runnable threads,
// and then sleeps (platform.h). A run does not wake sleeping threads by
// itself: its work on the calling thread decides, through the run's
// PendingTasks, whether to wake them (the first woken wakes two more, and so
// on: one system call on the calling thread), or leaves them asleep. A task
// left asleep may never begin, so the tasks of a run must not wait for one
// another unless the work on the calling thread wakes them. When worker 0
// returns, the tasks that no thread has begun are withdrawn. A thread that
// cannot be started costs its run a worker, never the run: its task is
// dropped, and the others take its rows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform.h"

namespace rowdecode {

class WorkerPool {
    struct Slot;

public:
    using Work = void (*)(void *context, int index);

    // The tasks of one run that no thread has begun when the run begins:
    // those still to be handed out, and the first handed task, whose thread
    // may be asleep with those that it would wake. Touched only by the run's
    // work on the calling thread, while Run calls it.
    class PendingTasks {
    public:
        // Whether tasks are still to be handed out, or the first handed task
        // has not begun.
        bool Pending() const;
        // How many tasks are still to be handed out.
        int Later() const { return later_; }
        // Hands out the first tasks of those still to be handed out, up to
        // tasks in all (the others are dropped), to idle threads and to
        // threads that it starts. Then wakes the first task's thread, if it
        // has not begun: one system call on this thread.
        void Wake(int tasks);
        // Leaves them as they are for the rest of the run: Pending gives false.
        void Leave() { first_ = nullptr; later_ = 0; }

        // How many of the run's tasks had no thread to run them, and the
        // system's reason (an errno value) for the first such.
        int Unstarted() const { return unstarted_; }
        int StartError() const { return startError_; }
        // How many handed tasks were withdrawn, once Run has returned.
        int Withdrawn() const { return withdrawn_; }

    private:
        friend class WorkerPool;
        Slot *first_ = nullptr;
        int later_ = 0;  // tasks 1 .. later_ are to be handed out by Wake
        WorkerPool *pool_ = nullptr;
        Work work_ = nullptr;
        void *context_ = nullptr;
        Slot *handed_ = nullptr;  // the chain of the run's slots
        int unstarted_ = 0;
        int startError_ = 0;
        int withdrawn_ = 0;
    };

    // How long a waiting thread spins before it sleeps: a host that runs
    // jobs back to back starts the next within this time and finds the
    // threads of the last one awake.
    static constexpr std::chrono::microseconds kSpin{100};

    // When a run hands its tasks to the pool's threads.
    enum class Hand {
        kAtOnce,     // as the run begins
        kWhenWoken,  // when the work on the calling thread wakes its PendingTasks
    };

    WorkerPool() = default;
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    ~WorkerPool();

    // Calls work(context, 0) on this thread and hands work(context, i), for
    // each i of 1 .. count - 1, to a pool thread, at once or when pending
    // is woken; returns once every one of those calls has returned, been
    // withdrawn before it began or found no thread. A thread that sleeps
    // begins its task only once pending, which Run sets for the time of
    // work(context, 0), is woken; tasks handed out only then never touch a
    // thread unless it is woken. Runs may overlap. A run of count 1 touches
    // no pool thread. What work(context, 0) throws leaves through Run once
    // the others have returned; work on a pool thread must not throw.
    void Run(int count, Work work, void *context, PendingTasks &pending, Hand when);

    // How many of the pool's threads are not asleep, as far as they have told.
    int Awake() const { return awake_.load(std::memory_order_relaxed); }

    // Joins every thread. No Run may be under way; the next one starts
    // threads again.
    void Stop();

private:
    // The states of a slot. A run owns its slots from claiming them until it
    // sets them idle again, so their task fields are written by one thread
    // at a time: the run before it publishes, then the pool thread.
    enum State : uint32_t {
        kNoThread,  // no thread; only the mutex's holder takes such a slot
        kIdle,      // the thread waits for a task
        kClaimed,   // a run is writing the task
        kHanded,    // the task is published and not yet begun
        kRunning,
        kDone,      // the task returned; the run has not seen it yet
        kStopping,  // the thread is to return
    };

    struct alignas(64) Slot {
        std::atomic<uint32_t> state{kNoThread};
        Work work = nullptr;
        void *context = nullptr;
        int index = 0;
        Slot *next = nullptr;      // the run's next slot
        Slot *wakes[2] = {};       // the run's slots that this one wakes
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

    // Claims up to count slots, idle ones first, then slots for threads that
    // it starts, onto the chain at head; counts in pending the tasks for
    // which no thread could be started.
    void Claim(int count, Slot *&head, PendingTasks &pending);
    // Hands the chain at head its tasks, with indices from 1 on, and gives
    // the slot of index 1. The chain is then in the opposite order.
    static Slot *HandOut(Slot *&head, Work work, void *context);
    // Claims up to count idle slots onto the chain at head; gives how many.
    int ClaimIdle(int count, Slot *&head);
    // Starts up to count threads on free slots, claimed onto the chain at
    // head; gives how many, and the system's reason when fewer.
    int Start(int count, Slot *&head, int &error);
    // Withdraws the tasks of the chain that have not begun, waits for the
    // others to be done and sets every slot of the chain idle; gives how
    // many it withdrew.
    static int Finish(Slot *head);
    void Serve(Slot &slot);
    static void ServeSlot(void *slot);

    Block first_;
    std::atomic<int> awake_{0};    // the pool's threads that are not asleep waiting for a task
    std::mutex starting_;  // held while threads start or stop
};

}  // namespace rowdecode
