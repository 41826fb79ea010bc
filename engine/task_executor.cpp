/*
 * Runs posted tasks on a set of threads that share one queue, one mutex and one condition
 * variable, which signals new work, idleness and shutdown alike.
 */
#include "engine/task_executor.h"

namespace velmora {

TaskExecutor::TaskExecutor(int threads)
{
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskExecutor::~TaskExecutor()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskExecutor::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void TaskExecutor::wait_until_idle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskExecutor::work()
{
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        // Counted under the same lock as the pop, so wait_until_idle cannot take an empty queue
        // for idleness while this task is pending.
        ++running_;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A background task reports its own failures; nothing reaches the pool.
        }
        // Destroys the task's captures before the lock is retaken, so their destructors may call
        // post without deadlock.
        task = nullptr;
        lock.lock();
        --running_;
        changed_.notify_all();
    }
}

}  // namespace velmora
