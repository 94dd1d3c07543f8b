// The asynchronous task pool: one worker thread per processor core, started on first use.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tessaryn::runtime {

class TaskPool {
  public:
    TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `task`; nobody waits for it. Workers are detached: a task still running when the
    // process exits is abandoned with it.
    void spawn(std::function<void()> task);

  private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace tessaryn::runtime
