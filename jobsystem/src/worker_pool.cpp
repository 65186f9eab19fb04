#include "worker_pool.h"

namespace rowdecode {

void WorkerPool::Run(int count, Work work, void *context) {
    Handout handout{work, context, count - 1};
    if (count > 1) {
        {
            const std::lock_guard lock(mutex_);
            const size_t tasks = queue_.size() + static_cast<size_t>(count - 1);
            while (threads_.size() - busy_ < tasks) threads_.emplace_back(&WorkerPool::Serve, this);
            for (int index = 1; index < count; ++index) queue_.push_back({&handout, index});
        }
        for (int index = 1; index < count; ++index) taskReady_.notify_one();
    }
    try {
        work(context, 0);
    } catch (...) {
        Finish(handout);
        throw;
    }
    Finish(handout);
}

void WorkerPool::Finish(Handout &handout) {
    std::unique_lock lock(mutex_);
    handout.unfinished -= static_cast<int>(
        std::erase_if(queue_, [&](const Task &task) { return task.handout == &handout; }));
    taskDone_.wait(lock, [&] { return handout.unfinished == 0; });
}

// A thread takes tasks until the pool stops. It is counted busy from taking a
// task until its run has seen it finish, so a run that returned leaves all of
// its threads idle for the next one.
void WorkerPool::Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        taskReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        const Task task = queue_.front();
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        task.handout->work(task.handout->context, task.index);
        lock.lock();
        --busy_;
        if (--task.handout->unfinished == 0) taskDone_.notify_all();
    }
}

void WorkerPool::Stop() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    taskReady_.notify_all();
    for (std::thread &thread : threads) thread.join();
    const std::lock_guard lock(mutex_);
    stopping_ = false;
}

}  // namespace rowdecode
