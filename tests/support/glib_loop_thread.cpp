/*
 * Runs a GLib main loop on a thread of its own: `run` queues a task into the loop's context and
 * blocks on a future until that thread has executed it.
 */
#include "support/glib_loop_thread.h"

#include <gio/gio.h>

#include <future>

namespace murmaline::testing {

GlibLoopThread::GlibLoopThread()
    : m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context, FALSE))
{
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        // What the objects left behind when they were destroyed.
        while (g_main_context_iteration(m_context, FALSE)) { }
        g_main_context_pop_thread_default(m_context);
    });
}

GlibLoopThread::~GlibLoopThread()
{
    // Quitting from inside a task means the loop is already running; a quit that came before
    // `g_main_loop_run` would be lost and the join would hang.
    run([this] { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void GlibLoopThread::run(std::function<void()> task)
{
    struct Call {
        std::function<void()> task;
        std::promise<void> done;
    };
    Call call { std::move(task), {} };
    auto finished = call.done.get_future();
    g_main_context_invoke(m_context, [](gpointer data) -> gboolean {
        auto& call = *static_cast<Call*>(data);
        call.task();
        call.done.set_value();
        return G_SOURCE_REMOVE;
    }, &call);
    finished.wait();
}

}
