#pragma once

// The one door to the GLib main loop: tasks posted from any thread run on
// the thread of the default main context, in the order they were posted.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace murmaline::shell {

class MainLoopQueue {
public:
    MainLoopQueue();
    // Tasks still waiting are dropped: none runs after the queue is gone.
    ~MainLoopQueue();
    MainLoopQueue(MainLoopQueue const&) = delete;
    MainLoopQueue& operator=(MainLoopQueue const&) = delete;

    // Safe from any thread. A task that throws is logged and dropped.
    void post(std::function<void()> task);

private:
    struct Shared {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        bool scheduled = false;
        bool closed = false;
    };
    static int dispatch(void* data);
    static void release(void* data);

    std::shared_ptr<Shared> m_shared;
};

}
