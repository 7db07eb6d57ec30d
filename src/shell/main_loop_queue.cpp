/*
 * Hands tasks from any thread to the GLib main loop through mutex-guarded state that the queue
 * shares with its pending idle source. Posting adds a source only if none is pending; the source
 * takes the whole list and runs it unlocked, stopping once the queue is closed.
 */
#include "shell/main_loop_queue.h"

#include "common/panic.h"

#include <glib.h>

namespace murmaline::shell {

MainLoopQueue::MainLoopQueue()
    : m_shared(std::make_shared<Shared>())
{
}

MainLoopQueue::~MainLoopQueue()
{
    // Declared outside the lock so the dropped tasks are destroyed after it is released; a
    // captured destructor that posts would otherwise deadlock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
        dropped.swap(m_shared->tasks);
    }
}

void MainLoopQueue::post(std::function<void()> task)
{
    bool schedule = false;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->closed)
            return;
        m_shared->tasks.push_back(std::move(task));
        schedule = !m_shared->scheduled;
        m_shared->scheduled = true;
    }
    // One idle source at a time runs every task posted until it fires; the
    // source keeps the shared state alive, so it may outlive the queue.
    if (schedule)
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::dispatch, new std::shared_ptr<Shared>(m_shared), &MainLoopQueue::release);
}

int MainLoopQueue::dispatch(void* data)
{
    auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(shared->mutex);
        batch.swap(shared->tasks);
        // Cleared under the same lock as the swap, so a task posted while the batch runs gets a
        // new source.
        shared->scheduled = false;
    }
    for (auto& task : batch) {
        {
            std::lock_guard lock(shared->mutex);
            // Checked before each task, since an earlier one may have destroyed the queue.
            if (shared->closed)
                return G_SOURCE_REMOVE;
        }
        common::run_guarded(task);
    }
    return G_SOURCE_REMOVE;
}

void MainLoopQueue::release(void* data)
{
    delete static_cast<std::shared_ptr<Shared>*>(data);
}

}
