// Threads kept for the command's own parallel work beside the job: reading
// the next band ahead, and the PNG writer's packing, filtering and deflating.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rowdecode::cli {

// A pool of at most threads() threads, each started when work first finds
// no idle one, with a stack of kStackBytes rather than the process's default
// (often 8 MiB of address space each), and joined when the pool goes. Where
// the system gives no more threads, the work goes on with those it has, and
// on the calling thread when it has none.
class TaskPool {
public:
    // Room for the deepest work that runs on a pool thread (libtiff's codecs,
    // zlib, the reader's conversions, exceptions on their way out) many
    // times over, also under the sanitizers.
    static constexpr size_t kStackBytes = size_t{256} << 10;

    // `threads` 0: one for each core.
    explicit TaskPool(int threads);
    ~TaskPool();
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    int threads() const { return limit_; }

    // Runs task(i) for every i below count, on this thread and on up to
    // threads() - 1 pool threads, and returns once every call has returned;
    // then rethrows the first exception that any of them threw.
    void ParallelFor(size_t count, const std::function<void(size_t)> &task);

    // One task started on a pool thread, while this thread goes on.
    class Background {
    public:
        Background() = default;
        Background(Background &&) noexcept = default;
        Background &operator=(Background &&other) noexcept;
        ~Background();  // waits for the task, and drops what it threw

        // Returns once the task has returned, and rethrows what it threw.
        void Wait();

    private:
        friend class TaskPool;
        struct State;
        void Await() const;
        std::shared_ptr<State> state_;
    };

    // Starts task() on a pool thread; where none can be had, runs it at once.
    Background Start(std::function<void()> task);

private:
    struct Batch;
    struct Entry {
        std::function<void()> work;
        Batch *batch;  // the ParallelFor that it helps, or none
    };

    static void *Serve(void *pool);
    // Under the lock: whether a thread will take one more entry, starting
    // one if need be.
    bool ThreadForEntry();

    const int limit_;
    std::mutex lock_;
    std::condition_variable queued_;    // an entry, or stopping_
    std::condition_variable finished_;  // a helper of a ParallelFor has returned
    std::deque<Entry> queue_;
    std::vector<pthread_t> threads_;
    int idle_ = 0;
    bool stopping_ = false;
};

}  // namespace rowdecode::cli
