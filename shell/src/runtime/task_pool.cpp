/*
 * Runs queued tasks on detached threads that sleep on m_ready until spawn() adds work, oldest
 * first and outside the lock.
 */
#include "runtime/task_pool.h"

#include <algorithm>
#include <thread>

namespace tessaryn::runtime {

TaskPool::TaskPool() {
    // hardware_concurrency() may return 0 when the count is unknown.
    const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) {
        // The threads use `this` for ever, so the pool must never be destroyed.
        std::thread([this] { work(); }).detach();
    }
}

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return !m_tasks.empty(); });
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

}  // namespace tessaryn::runtime
