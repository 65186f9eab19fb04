// Worker threads kept between runs.
//
// A run hands its workers 1 .. count - 1 to the pool as tasks and runs worker
// 0 on its own thread. The pool keeps at least one idle thread for every task
// waiting to be taken, starting threads when it has too few, so the tasks of
// runs that overlap never wait for one another's threads and every worker of
// a run can run at the same time. When worker 0 returns, the tasks of its run
// that no thread has taken yet are withdrawn: they would find no batch left.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace rowdecode {

class WorkerPool {
public:
    using Work = void (*)(void *context, int index);

    WorkerPool() = default;
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    ~WorkerPool() { Stop(); }

    // Calls work(context, 0) on this thread and work(context, i) for each i
    // of 1 .. count - 1 on a pool thread, and returns once every one of those
    // calls has returned or been withdrawn before it began. Runs may overlap.
    // What work(context, 0) throws leaves through Run once the others have
    // returned; work on a pool thread must not throw.
    // Throws std::system_error, before any work runs, when a thread that the
    // tasks need cannot be started.
    void Run(int count, Work work, void *context);

    // Joins every thread. No Run may be under way; the next one starts
    // threads again.
    void Stop();

private:
    // The tasks of one run, on the stack of its Run.
    struct Handout {
        Work work;
        void *context;
        int unfinished;  // tasks handed out and neither finished nor withdrawn
    };
    struct Task {
        Handout *handout;
        int index;
    };

    void Serve();
    // Withdraws the run's tasks that no thread has taken and waits for the
    // others to finish.
    void Finish(Handout &handout);

    std::mutex mutex_;
    std::condition_variable taskReady_;  // a task was queued, or the pool stops
    std::condition_variable taskDone_;
    std::deque<Task> queue_;
    std::vector<std::thread> threads_;
    size_t busy_ = 0;  // threads running a task
    bool stopping_ = false;
};

}  // namespace rowdecode
