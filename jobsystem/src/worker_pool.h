// Worker threads kept between runs.
//
// A run hands its workers 1 .. count - 1 to idle pool threads and runs
// worker 0 on its own thread. Each pool thread has a slot of its own, one
// cache line, whose state word says whether the thread is idle, claimed by a
// run, handed a task, running it or done. A run claims idle slots with one
// compare-and-swap each, writes its task into them and publishes it with a
// store of the state word; the thread takes the task with a compare-and-swap
// and reports with a store. Waiting on a word spins for a short while and
// then sleeps (platform.h), so that the threads of back-to-back runs
// are still awake when the next run comes. Waking a sleeping thread costs
// the waker a system call, and the thread begins tens of microseconds later,
// so a run wakes no thread itself: the threads that are awake take their
// tasks at once, and the sleeping ones begin only if the run's work on the
// calling thread, having found the job long enough, wakes them through its
// Sleepers. Then the first wakes two more as it begins, and so on: the run
// pays for one wake-up however many threads it has. A task left asleep may
// never begin, so the tasks of a run must not wait for one another unless
// the work on the calling thread wakes them. Neither a run nor a pool thread
// takes a lock or allocates, unless the run needs more threads than are
// idle: then it starts them, under the one mutex that guards starting and
// stopping threads. So the tasks of runs that overlap never wait for one
// another's threads, and every worker of a run, once awake, can run at the
// same time as the others.
// A run that would have to wake every thread it hands a task (Asleep) may
// leave its tasks to be handed out only when its Sleepers are woken, so
// that a run which wakes nobody claims no slot either.
// When worker 0 returns, the tasks of its run that no thread has begun are
// withdrawn: they would find no batch left, and waiting for a sleeping
// thread to wake up would only delay the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace rowdecode {

class WorkerPool {
    struct Slot;

public:
    using Work = void (*)(void *context, int index);

    // The tasks of one run whose threads had not begun them when the run
    // began: they were asleep, or about to look, or the run left them to be
    // handed out later. Touched only by the run's work on the calling
    // thread, while Run calls it.
    class Sleepers {
    public:
        // Whether the run's tasks are still to be handed out, or its first
        // task has not begun: its thread and those that it would wake may be
        // asleep.
        bool Waiting() const;
        // Hands out the tasks still to be handed out, to idle threads and
        // to threads that it starts; a task for which no thread can be
        // started is withdrawn. Then wakes the first task's thread, if it
        // has not begun, which wakes two more as it begins, and so on: one
        // system call on this thread.
        void Wake();
        // Leaves them as they are for the rest of the run: Waiting gives false.
        void LetSleep() { first_ = nullptr; later_ = 0; }

    private:
        friend class WorkerPool;
        Slot *first_ = nullptr;
        int later_ = 0;  // tasks 1 .. later_ are to be handed out by Wake
        WorkerPool *pool_ = nullptr;
        Work work_ = nullptr;
        void *context_ = nullptr;
        Slot *handed_ = nullptr;  // the chain of the run's slots
    };

    // When a run hands its tasks to the pool's threads.
    enum class Hand {
        kAtOnce,     // as the run begins
        kWhenWoken,  // when the work on the calling thread wakes its Sleepers
    };

    WorkerPool() = default;
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    ~WorkerPool();

    // Calls work(context, 0) on this thread and hands work(context, i), for
    // each i of 1 .. count - 1, to a pool thread, at once or when sleepers
    // is woken; returns once every one of those calls has returned or been
    // withdrawn before it began. A thread that sleeps begins its task only
    // once sleepers, which Run sets for the time of work(context, 0), is
    // woken; tasks handed out only then never touch a thread unless it is
    // woken. Runs may overlap. A run of count 1 touches no pool thread.
    // What work(context, 0) throws leaves through Run once the others have
    // returned; work on a pool thread must not throw. Handing out at once
    // throws std::system_error, before any work runs, when a thread that the
    // tasks need cannot be started.
    void Run(int count, Work work, void *context, Sleepers &sleepers, Hand when);

    // Whether the pool has threads enough for count tasks and every one of
    // them sleeps, as far as it has told: a run of count tasks would have to
    // wake each thread that it hands a task.
    bool Asleep(int count) const {
        return awake_.load(std::memory_order_relaxed) == 0 &&
               threads_.load(std::memory_order_relaxed) >= count - 1;
    }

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
        std::thread thread;    // touched only under the mutex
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

    // Claims count slots, idle ones first, then slots for threads that it
    // starts; chains them through next and gives the first.
    Slot *Claim(int count);
    // Hands the chain at head its tasks, with indices from 1 on, and gives
    // the slot of index 1. The chain is then in the opposite order.
    static Slot *HandOut(Slot *&head, Work work, void *context);
    // Claims up to count idle slots onto the chain at head; gives how many.
    int ClaimIdle(int count, Slot *&head);
    // Starts count threads on free slots, claimed onto the chain at head.
    void Start(int count, Slot *&head);
    // Withdraws the tasks of the chain that have not begun, waits for the
    // others to be done and sets every slot of the chain idle.
    static void Finish(Slot *head);
    void Serve(Slot &slot);

    Block first_;
    std::atomic<int> awake_{0};    // the pool's threads that are not asleep waiting for a task
    std::atomic<int> threads_{0};  // the pool's threads; written under the mutex
    std::mutex starting_;  // held while threads start or stop
};

}  // namespace rowdecode
