#pragma once

#include <functional>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace murmaline::testing {

// A GLib main loop on a thread of its own, with its own context as the
// thread-default one: D-Bus objects created in `run` serve their calls, and
// run their handlers, on that thread.
class GlibLoopThread {
public:
    GlibLoopThread();
    ~GlibLoopThread();
    GlibLoopThread(GlibLoopThread const&) = delete;
    GlibLoopThread& operator=(GlibLoopThread const&) = delete;

    // Runs `task` on the loop's thread and waits for it. Everything the loop
    // had to do before (handlers of calls already answered) has run by then.
    void run(std::function<void()> task);

private:
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
};

}
