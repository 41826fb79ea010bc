// A small pool of worker threads for short background tasks (the protective
// stop after each order). Tasks run in the order posted; the pool is joined
// when it is destroyed, dropping tasks that have not started.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class TaskExecutor {
public:
    explicit TaskExecutor(int threads = 2);
    ~TaskExecutor();
    TaskExecutor(const TaskExecutor&) = delete;
    TaskExecutor& operator=(const TaskExecutor&) = delete;

    // Queues `task`; an exception it throws is swallowed. Ignored once the
    // pool is shutting down.
    void post(std::function<void()> task);
    // Blocks until no task is queued or running.
    void wait_until_idle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace velmora
