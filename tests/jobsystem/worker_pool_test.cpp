// The worker pool on its own, with work that records where and when it ran.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "live_threads.h"

namespace rowdecode::testing {
namespace {

constexpr int kMaxTasks = 16;

// What one run's work saw: for each index, how often it began and ended and
// on which thread; with meet set, index 0 wakes the sleeping threads and
// every index waits until all have begun, so the run completes only if every
// task has a thread of its own at once.
struct Record {
    int count = 0;
    bool meet = false;
    WorkerPool::PendingTasks pending;
    std::atomic<int> began[kMaxTasks] = {};
    std::atomic<int> ended[kMaxTasks] = {};
    std::atomic<ThreadId> thread[kMaxTasks] = {};
    std::atomic<int> arrived{0};

    static void Work(void *context, int index) {
        Record &record = *static_cast<Record *>(context);
        if (index == 0 && record.meet) record.pending.HandOut(kMaxTasks, WorkerPool::Hand::kWake);
        record.began[index].fetch_add(1);
        record.thread[index].store(ThisThreadId());
        record.arrived.fetch_add(1);
        // Long enough that a run returning early would see began without ended.
        for (int spin = 0; spin < 200 || (record.meet && record.arrived.load() < record.count);
             ++spin)
            std::this_thread::yield();
        record.ended[index].fetch_add(1);
    }
};

// Longer than a pool thread spins before it sleeps.
void LetThePoolSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

constexpr WorkerPool::Hand kHands[] = {WorkerPool::Hand::kAwake, WorkerPool::Hand::kWake,
                                       WorkerPool::Hand::kLater};

// Index 0 runs on the caller; every other index runs at most once, on a pool
// thread, and has ended when Run returns. A task that no thread took before
// index 0 ended may be withdrawn, but with meet set none can be. The threads
// are awake when runs follow one another, and asleep after a pause. Tasks
// handed out at once all have a thread; of those handed to awake threads,
// the first indices, as many as found one, begin; the others, and those
// handed out only when woken, never begin unless woken.
TEST(WorkerPool, EachIndexRunsOnceAndHasEndedWhenRunReturns) {
    WorkerPool pool;
    for (const WorkerPool::Hand when : kHands) {
        for (const int count : {1, 2, 16}) {
            for (const bool meet : {false, true}) {
                for (int repeat = 0; repeat < 20; ++repeat) {
                    const bool asleep = repeat % 4 == 3;
                    const bool wake = when == WorkerPool::Hand::kWake;
                    SCOPED_TRACE(
                        "count " + std::to_string(count) + (meet ? ", meeting" : "") +
                        (asleep ? ", after a pause" : "") +
                        (when == WorkerPool::Hand::kAwake ? ", to awake threads" : "") +
                        (when == WorkerPool::Hand::kLater ? ", handed out when woken" : ""));
                    if (asleep) LetThePoolSleep();
                    Record record;
                    record.count = count;
                    record.meet = meet;
                    pool.Run(count, &Record::Work, &record, record.pending, when);
                    const int handed = record.pending.Handed();
                    if (wake) {
                        EXPECT_EQ(handed, count - 1);
                    } else {
                        EXPECT_LE(handed, when == WorkerPool::Hand::kAwake ? count - 1 : 0);
                    }
                    EXPECT_EQ(record.began[0].load(), 1);
                    EXPECT_EQ(record.thread[0].load(), ThisThreadId());
                    for (int index = 1; index < kMaxTasks; ++index) {
                        EXPECT_EQ(record.began[index].load(), record.ended[index].load());
                        EXPECT_LE(record.began[index].load(), index < count ? 1 : 0);
                        if (meet) {
                            EXPECT_EQ(record.began[index].load(), index < count ? 1 : 0);
                        } else if (!wake) {
                            EXPECT_LE(record.began[index].load(), index <= handed ? 1 : 0);
                        }
                        if (record.began[index].load() == 1) {
                            EXPECT_NE(record.thread[index].load(), ThisThreadId());
                        }
                    }
                }
            }
        }
    }
}

// A run of one is the caller's alone: it starts no thread.
TEST(WorkerPool, ARunOfOneStartsNoThread) {
    WorkerPool pool;
    const size_t before = ThreadCount();
    Record record;
    record.count = 1;
    pool.Run(1, &Record::Work, &record, record.pending, WorkerPool::Hand::kWake);
    EXPECT_EQ(record.thread[0].load(), ThisThreadId());
    EXPECT_EQ(ThreadCount(), before);
}

// Many short runs back to back, of changing sizes, some after a pause: each
// index of each run runs once when all must meet, and the pool never needs
// more threads than the largest run.
TEST(WorkerPool, ManyRunsBackToBack) {
    WorkerPool pool;
    std::set<ThreadId> threads;
    for (int repeat = 0; repeat < 3000; ++repeat) {
        const int count = 1 + repeat % 9;
        if (repeat % 500 == 499) LetThePoolSleep();
        Record record;
        record.count = count;
        record.meet = true;
        pool.Run(count, &Record::Work, &record, record.pending, WorkerPool::Hand::kWake);
        int wrong = 0;
        for (int index = 0; index < kMaxTasks; ++index)
            wrong += record.ended[index].load() != (index < count ? 1 : 0);
        ASSERT_EQ(wrong, 0) << "run " << repeat << " of " << count;
        for (int index = 1; index < count; ++index) threads.insert(record.thread[index].load());
    }
    EXPECT_EQ(threads.size(), 8u);
}

// Runs one after another need no more threads than one of them: across many
// runs of 8 whose tasks all run at once, the pool's threads are the same 7.
TEST(WorkerPool, RunsInARowReuseTheSameThreads) {
    WorkerPool pool;
    std::set<ThreadId> threads;
    for (int repeat = 0; repeat < 50; ++repeat) {
        Record record;
        record.count = 8;
        record.meet = true;
        pool.Run(8, &Record::Work, &record, record.pending, WorkerPool::Hand::kWake);
        for (int index = 1; index < 8; ++index) threads.insert(record.thread[index].load());
    }
    EXPECT_EQ(threads.size(), 7u);
}

// A host that runs its tasks again, with PendingTasks of its own: index 0
// may run something else before its tasks meet, which all have threads.
struct Host {
    static constexpr int kCount = 4;
    WorkerPool::PendingTasks pending;
    std::function<void()> first;  // run by index 0 while the others hold their threads
    std::atomic<int> arrived{0};
    std::atomic<ThreadId> thread[kCount] = {};

    static void Work(void *context, int index) {
        Host &host = *static_cast<Host *>(context);
        host.thread[index].store(ThisThreadId());
        if (index == 0 && host.first) host.first();
        host.arrived.fetch_add(1);
        while (host.arrived.load() < kCount) std::this_thread::yield();
    }

    std::vector<ThreadId> RunOn(WorkerPool &pool) {
        arrived.store(0);
        pool.Run(kCount, &Work, this, pending, WorkerPool::Hand::kWake);
        std::vector<ThreadId> threads;
        for (int index = 1; index < kCount; ++index) threads.push_back(thread[index].load());
        return threads;
    }
};

// Index k of a run goes to the thread that ran index k of the last run of
// the same tasks while that thread is free, awake or asleep: two hosts, the
// second of which first ran while the first held its threads, keep their
// own threads whichever runs next.
TEST(WorkerPool, EachIndexGoesBackToItsThread) {
    WorkerPool pool;
    Host a, b;
    std::vector<ThreadId> ofB;
    a.first = [&] { ofB = b.RunOn(pool); };
    const std::vector<ThreadId> ofA = a.RunOn(pool);
    a.first = nullptr;
    EXPECT_EQ(std::set<ThreadId>(ofA.begin(), ofA.end()).size(), 3u);
    EXPECT_EQ(std::set<ThreadId>(ofB.begin(), ofB.end()).size(), 3u);
    for (const ThreadId id : ofB) EXPECT_EQ(std::count(ofA.begin(), ofA.end(), id), 0);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 2 == 1) LetThePoolSleep();
        EXPECT_EQ(b.RunOn(pool), ofB);
        EXPECT_EQ(a.RunOn(pool), ofA);
    }
}

// Overlapping runs of changing sizes, up to 16, whose tasks all wait for
// one another: they complete only if every run gets a thread for every task
// it hands out, however the runs of the other callers come and go, and
// whether they hand out their tasks at once or when woken.
TEST(WorkerPool, OverlappingRunsEachGetAThreadPerTask) {
    WorkerPool pool;
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 4; ++caller)
        callers.emplace_back([&pool, caller] {
            constexpr int kCounts[] = {16, 5, 2, 11};
            for (int repeat = 0; repeat < 40; ++repeat) {
                const int count = kCounts[(caller + repeat) % 4];
                Record record;
                record.count = count;
                record.meet = true;
                pool.Run(count, &Record::Work, &record, record.pending, kHands[1 + repeat % 2]);
                for (int index = 0; index < count; ++index)
                    EXPECT_EQ(record.ended[index].load(), 1);
            }
        });
}

// Index 0 throwing leaves the run through Run, after the tasks that began
// have ended.
TEST(WorkerPool, AThrowOnTheCallerWaitsForTheStartedTasks) {
    struct Throwing : Record {
        static void Work(void *context, int index) {
            Record::Work(context, index);
            if (index == 0) throw std::runtime_error("index 0");
        }
    };
    WorkerPool pool;
    Throwing record;
    record.count = 8;
    record.meet = true;
    EXPECT_THROW(pool.Run(8, &Throwing::Work, &record, record.pending, WorkerPool::Hand::kWake),
                 std::runtime_error);
    for (int index = 0; index < 8; ++index) EXPECT_EQ(record.ended[index].load(), 1);
}

TEST(WorkerPool, StopJoinsEveryThreadAndThePoolStartsAgain) {
    WorkerPool pool;
    for (int round = 0; round < 2; ++round) {
        Record record;
        record.count = 8;
        record.meet = true;
        pool.Run(8, &Record::Work, &record, record.pending, WorkerPool::Hand::kWake);
        std::set<ThreadId> threads;
        for (int index = 1; index < 8; ++index) threads.insert(record.thread[index].load());
        EXPECT_EQ(threads.size(), 7u);
        for (const ThreadId tid : threads) EXPECT_TRUE(IsLiveThread(tid)) << "thread " << tid;
        pool.Stop();
        EXPECT_TRUE(NoneLeft(threads));
    }
}

}  // namespace
}  // namespace rowdecode::testing
