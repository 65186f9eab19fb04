/*
 * Runs queued work on threads that are started on demand, up to a limit. ParallelFor and Start
 * both ask ThreadForEntry for a thread and push entries under the pool's lock; Serve, the loop of
 * each pool thread, pops them and runs them unlocked. ParallelFor also works on the calling
 * thread, so it finishes even when no helper begins. Start hands back a Background, whose state
 * the task shares and signals when done.
 */
#include "bands/task_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace rowdecode::cli {

struct TaskPool::Batch {
    int running = 0;  // helpers that have begun and not returned, under the pool's lock
};

struct TaskPool::Background::State {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;

    void Run(const std::function<void()> &task) {
        std::exception_ptr thrown;
        try {
            task();
        } catch (...) {
            thrown = std::current_exception();
        }
        const std::lock_guard hold(lock);
        error = thrown;
        done = true;
        ended.notify_all();
    }
};

TaskPool::TaskPool(int threads)
    : limit_(threads > 0 ? threads
                         : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))) {}

TaskPool::~TaskPool() {
    {
        const std::lock_guard hold(lock_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (pthread_t thread : threads_) ::pthread_join(thread, nullptr);
}

bool TaskPool::ThreadForEntry() {
    // Each queued entry claims one idle thread: with 2 idle and 1 queued the new entry has a
    // thread left, with 2 queued another is started. At the limit it waits for a busy one.
    if (static_cast<size_t>(idle_) > queue_.size()) return true;
    if (threads_.size() == static_cast<size_t>(limit_)) return !threads_.empty();
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return !threads_.empty();
    pthread_t thread;
    const bool started = ::pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
                         ::pthread_create(&thread, &attributes, &Serve, this) == 0;
    ::pthread_attr_destroy(&attributes);
    if (started) {
        threads_.push_back(thread);
        // Counted idle from birth, since Serve subtracts one on taking its first entry.
        ++idle_;
    }
    return !threads_.empty();
}

void *TaskPool::Serve(void *p) {
    TaskPool &pool = *static_cast<TaskPool *>(p);
    std::unique_lock hold(pool.lock_);
    for (;;) {
        pool.queued_.wait(hold, [&] { return pool.stopping_ || !pool.queue_.empty(); });
        // Stopping ends the loop only once the queue is empty, so entries already queued still
        // run.
        if (pool.queue_.empty()) return nullptr;
        Entry entry = std::move(pool.queue_.front());
        pool.queue_.pop_front();
        --pool.idle_;
        // Counted under the same hold as the pop, so ParallelFor finds a helper either in the
        // queue or in running.
        if (entry.batch) ++entry.batch->running;
        hold.unlock();
        entry.work();
        hold.lock();
        ++pool.idle_;
        if (entry.batch && --entry.batch->running == 0) pool.finished_.notify_all();
    }
}

void TaskPool::ParallelFor(size_t count, const std::function<void(size_t)> &task) {
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::mutex errorLock;
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                task(i);
            } catch (...) {
                const std::lock_guard hold(errorLock);
                if (!error) error = std::current_exception();
            }
        }
    };
    Batch batch;
    // The caller is one of the workers: count 3 with limit 16 gives 2 helpers, and count 0 gives 0
    // without wrapping.
    const size_t helpers = std::min(count, static_cast<size_t>(limit_)) - (count > 0);
    {
        const std::lock_guard hold(lock_);
        for (size_t h = 0; h < helpers && ThreadForEntry(); ++h) queue_.push_back({work, &batch});
    }
    queued_.notify_all();
    work();
    // Helpers that have not begun have nothing left to do.
    std::unique_lock hold(lock_);
    // Entries refer to this call's locals, so none may outlive it. Dropping them also lets a
    // ParallelFor inside a pool task return while every other thread is busy.
    std::erase_if(queue_, [&](const Entry &entry) { return entry.batch == &batch; });
    finished_.wait(hold, [&] { return batch.running == 0; });
    hold.unlock();
    if (error) std::rethrow_exception(error);
}

TaskPool::Background TaskPool::Start(std::function<void()> task) {
    Background background;
    background.state_ = std::make_shared<Background::State>();
    std::unique_lock hold(lock_);
    if (!ThreadForEntry()) {
        // The task may itself use the pool, whose lock is not recursive.
        hold.unlock();
        background.state_->Run(task);
        return background;
    }
    queue_.push_back(
        {[state = background.state_, task = std::move(task)] { state->Run(task); }, nullptr});
    hold.unlock();
    queued_.notify_one();
    return background;
}

void TaskPool::Background::Await() const {
    if (!state_) return;
    std::unique_lock hold(state_->lock);
    state_->ended.wait(hold, [&] { return state_->done; });
}

TaskPool::Background &TaskPool::Background::operator=(Background &&other) noexcept {
    if (this != &other) {
        Await();
        state_ = std::move(other.state_);
    }
    return *this;
}

TaskPool::Background::~Background() { Await(); }

void TaskPool::Background::Wait() {
    Await();
    // Taking the error out makes a second Wait return normally.
    if (state_ && state_->error) std::rethrow_exception(std::exchange(state_->error, nullptr));
}

}  // namespace rowdecode::cli
