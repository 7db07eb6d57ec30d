#pragma once

// One connection to the Wayland compositor, with a thread of its own that
// reads and dispatches its events. Every protocol object of the clipboard
// and the desktop layers lives on that thread: other threads hand it work
// with `call` and wait for the answer, so no two threads ever touch the
// connection. The clipboard and the desktop of a run share one connection.

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

namespace murmaline::platform::wayland {

struct WaylandGlobal {
    uint32_t name = 0;
    std::string interface;
    uint32_t version = 0;
};

class WaylandClient {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // The shared connection to `display` (a socket name or an absolute
    // path), connected on first use; the error is a text for logs.
    static std::expected<std::shared_ptr<WaylandClient>, std::string> shared(std::string const& display);

    ~WaylandClient();
    WaylandClient(WaylandClient const&) = delete;
    WaylandClient& operator=(WaylandClient const&) = delete;

    // The compositor's global of `interface`, as announced at connection.
    std::optional<WaylandGlobal> global(std::string const& interface) const;

    // Runs `work` on the connection's thread and waits for its answer. From
    // the thread itself it runs at once.
    template<typename Work>
    auto call(Work&& work) -> decltype(work())
    {
        using Answer = decltype(work());
        if (std::this_thread::get_id() == m_thread.get_id())
            return work();
        auto task = std::make_shared<std::packaged_task<Answer()>>(std::forward<Work>(work));
        auto answer = task->get_future();
        post([task] { (*task)(); });
        return answer.get();
    }

    // On the connection's thread only: binds `global` at `version`.
    void* bind(WaylandGlobal const& global, wl_interface const* interface, uint32_t version);
    wl_display* display() const { return m_display; }
    // The first seat; every input protocol works on it.
    wl_seat* seat() const { return m_seat; }
    // Sends what is queued and waits until the compositor has handled it,
    // dispatching the events that arrive meanwhile.
    bool roundtrip();
    // Reads and dispatches events until `deadline`, also watching `extra`
    // (their revents are filled in); returns early when one of them is
    // ready. False when the connection broke.
    bool pump(std::vector<pollfd>& extra, Deadline deadline);

private:
    WaylandClient(wl_display* display, int wake_fd);
    void post(std::function<void()> job);
    void run();
    bool connect_globals();

    static void on_global(void* data, wl_registry* registry, uint32_t name, char const* interface, uint32_t version);
    static void on_global_remove(void* data, wl_registry* registry, uint32_t name);

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::vector<WaylandGlobal> m_globals;
    int m_wake_fd;
    bool m_broken = false;

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

// The interface names the compositor of `display` announces, for probes
// that must not keep a connection.
std::expected<std::vector<std::string>, std::string> wayland_interfaces(std::string const& display);

}
