#include "runtime/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tessaryn::runtime {
namespace {

using namespace std::chrono_literals;

// Every test shares one pool that is never destroyed: its workers are detached and wait on it
// for as long as the process lives, as the program's own pool does.
TaskPool& pool() {
    static auto* const shared = new TaskPool();
    return *shared;
}

// Counts finished tasks; a test waits for the number it spawned, for a bounded time. Tasks hold
// it through a shared_ptr, so that one still running after a test gave up finds it alive.
class Completions {
  public:
    void add() {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    bool wait_for(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_count >= count; });
    }
    int count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(TaskPool, RunsEveryTaskOnce) {
    constexpr int tasks = 1000;
    struct State {
        std::array<std::atomic<int>, tasks> runs{};
        Completions done;
    };
    auto state = std::make_shared<State>();
    for (int i = 0; i < tasks; ++i) {
        pool().spawn([state, i] {
            state->runs[i].fetch_add(1);
            state->done.add();
        });
    }
    ASSERT_TRUE(state->done.wait_for(tasks))
        << state->done.count() << " of " << tasks << " tasks ran";
    for (int i = 0; i < tasks; ++i) {
        EXPECT_EQ(state->runs[i].load(), 1) << "task " << i;
    }
}

TEST(TaskPool, RunsTasksOnItsWorkersOnly) {
    constexpr int tasks = 64;
    struct State {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        Completions done;
    };
    auto state = std::make_shared<State>();
    for (int i = 0; i < tasks; ++i) {
        pool().spawn([state] {
            {
                std::lock_guard lock(state->mutex);
                state->threads.insert(std::this_thread::get_id());
            }
            state->done.add();
        });
    }
    ASSERT_TRUE(state->done.wait_for(tasks));
    std::lock_guard lock(state->mutex);
    EXPECT_FALSE(state->threads.contains(std::this_thread::get_id()));
    EXPECT_LE(state->threads.size(), std::max(1U, std::thread::hardware_concurrency()));
}

TEST(TaskPool, RunsATaskSpawnedByATask) {
    auto done = std::make_shared<Completions>();
    pool().spawn([done] { pool().spawn([done] { done->add(); }); });
    EXPECT_TRUE(done->wait_for(1));
}

// One worker per core: with two cores or more, two tasks that each wait for the other finish.
TEST(TaskPool, RunsTasksSideBySide) {
    if (std::thread::hardware_concurrency() < 2) {
        GTEST_SKIP() << "one processor core: the pool has one worker";
    }
    auto started = std::make_shared<Completions>();
    auto done = std::make_shared<Completions>();
    for (int i = 0; i < 2; ++i) {
        pool().spawn([started, done] {
            started->add();
            if (started->wait_for(2)) {
                done->add();
            }
        });
    }
    EXPECT_TRUE(done->wait_for(2));
}

}  // namespace
}  // namespace tessaryn::runtime
