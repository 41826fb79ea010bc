/*
 * Checks the engine's background threads and what a task sees while it runs. The pool tests cover
 * exceptions and shutdown, and the engine tests check that a task posted through run_in_background
 * works with the engine that posted it, even while another engine is installed on the posting
 * thread. The last test covers a mutex that knows which thread holds it.
 */
#include "engine/task_executor.h"

#include <atomic>
#include <thread>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/checked_mutex.h"
#include "tests/engine/engine_fixture.h"

namespace velmora {
namespace task_executor_test {

TEST(TaskExecutorTest, RunsEveryTaskAndSurvivesOneThatThrows)
{
    TaskExecutor pool(2);
    std::atomic<int> done{0};
    // Posted first, so the 20 counting tasks come after the failure and show that the pool kept
    // working.
    pool.post([] { throw std::runtime_error("task failed"); });
    for (int i = 0; i < 20; ++i) pool.post([&done] { ++done; });
    pool.wait_until_idle();
    EXPECT_EQ(done.load(), 20);
}

TEST(TaskExecutorTest, DestructionJoinsTheRunningTaskAndDropsQueuedOnes)
{
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    {
        std::jthread releaser;  // joined after the pool
        // A single worker, so the five tasks behind the first cannot start while it spins.
        TaskExecutor pool(1);
        pool.post([&] {
            ++started;
            while (!release) std::this_thread::yield();
        });
        for (int i = 0; i < 5; ++i) pool.post([&] { ++started; });
        while (started == 0) std::this_thread::yield();
        // Started only once the first task is running; a task still in the queue could be dropped,
        // leaving the count at 0. The 20 ms delay lets this thread enter the pool's destructor
        // before the task is released.
        releaser = std::jthread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
    }
    EXPECT_EQ(started.load(), 1);
}

using EngineTaskTest = testing::EngineTest;

TEST_F(EngineTaskTest, BackgroundTasksSeeTheirEngine)
{
    std::atomic<Engine*> seen{nullptr};
    state->run_in_background([&] { seen = &engine(); });
    state->tasks.wait_until_idle();
    EXPECT_EQ(seen.load(), state.get());
}

// The terminal belongs to the engine: another engine starts without one and
// keeps what is attached to it, and the first engine's pool tasks still talk
// to the first engine's terminal while the other is installed.
TEST_F(EngineTaskTest, EachEngineTalksToItsOwnTerminal)
{
    {
        Engine other(clock, folder / "other");
        // Declared after the other engine, so it is undone first and the fixture's engine is
        // current again before the other is destroyed.
        const ScopedEngine scope(other);
        EXPECT_EQ(mt5::attached_terminal(), nullptr);
        EXPECT_FALSE(mt5::account_info());

        std::atomic<bool> task_saw_first{false};
        state->run_in_background([&] { task_saw_first = mt5::attached_terminal() == terminal; });
        // Also keeps task_saw_first alive for the task, which holds it by reference.
        state->tasks.wait_until_idle();
        EXPECT_TRUE(task_saw_first);

        auto second = std::make_shared<sim::SimTerminal>(clock, market, testing::engine_test_accounts());
        EXPECT_TRUE(mt5::attach_terminal(second));
        EXPECT_EQ(mt5::attached_terminal(), second);
    }
    EXPECT_EQ(mt5::attached_terminal(), terminal);
    EXPECT_TRUE(mt5::account_info());
}

TEST(CheckedMutexTest, RelockOnTheHoldingThreadThrowsInsteadOfDeadlocking)
{
    CheckedMutex m;
    std::lock_guard lock(m);
    EXPECT_TRUE(m.held_by_this_thread());
    // A plain mutex would hang or be undefined here. try_lock reports the same situation by
    // returning false instead of throwing.
    EXPECT_THROW(m.lock(), std::logic_error);
    EXPECT_FALSE(m.try_lock());
    // Ownership is per thread: the mutex is locked at this moment, yet another thread must not be
    // told that it holds it.
    std::thread other([&] { EXPECT_FALSE(m.held_by_this_thread()); });
    other.join();
}

}  // namespace task_executor_test
}  // namespace velmora
