/*
 * Shares one Wayland connection per display name and runs its events and queued work on one
 * thread. That thread stays in `run`, taking turns between jobs and waiting in `pump`; `post`
 * queues a job under the mutex and writes to the event descriptor, which ends the wait. `m_broken`
 * has no lock, so `roundtrip` and `pump` belong on that thread. `wayland_interfaces` stands apart,
 * with a brief connection of its own.
 */
#include "platform/linux/wayland_client.h"

#include <fmt/format.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>

#include <sys/eventfd.h>
#include <unistd.h>

namespace murmaline::platform::wayland {

namespace {

// A past deadline gives 0, so poll only looks. One 90 s away gives 60000, so a wait may end before
// its deadline.
int milliseconds_until(WaylandClient::Deadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}

std::expected<std::shared_ptr<WaylandClient>, std::string> WaylandClient::shared(std::string const& display)
{
    // One connection per display for the whole process; it ends with its
    // last user.
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<WaylandClient>> clients;
    std::lock_guard lock(mutex);
    // A new name gets an empty entry here, which locks to null just as an expired one does.
    if (auto existing = clients[display].lock())
        return existing;
    wl_display* connection = wl_display_connect(display.c_str());
    if (!connection)
        return std::unexpected(fmt::format("cannot connect to the Wayland display {}", display));
    int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        // No client owns the connection yet, so it is closed by hand.
        wl_display_disconnect(connection);
        return std::unexpected(std::string("cannot create an event descriptor"));
    }
    std::shared_ptr<WaylandClient> client(new WaylandClient(connection, wake_fd));
    // On failure `client` is the sole owner, so returning stops the thread and disconnects. Only a
    // client that answered enters the map; the next call starts afresh.
    if (!client->call([&] { return client->connect_globals(); }))
        return std::unexpected(fmt::format("the Wayland display {} did not answer", display));
    clients[display] = client;
    return client;
}

WaylandClient::WaylandClient(wl_display* display, int wake_fd)
    : m_display(display)
    , m_wake_fd(wake_fd)
{
    // Started in the body, once the members exist, because `run` uses the mutex and the queue at
    // once.
    m_thread = std::thread([this] { run(); });
}

WaylandClient::~WaylandClient()
{
    {
        std::lock_guard lock(m_mutex);
        // Set before the wake-up so that the thread finds it. Jobs still queued then are not run.
        m_stopping = true;
    }
    uint64_t one = 1;
    (void)::write(m_wake_fd, &one, sizeof one);
    m_thread.join();
    // Proxies are destroyed before the connection they belong to, and after the join, when no
    // handler can run.
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
    ::close(m_wake_fd);
}

void WaylandClient::on_global(void* data, wl_registry*, uint32_t name, char const* interface, uint32_t version)
{
    static_cast<WaylandClient*>(data)->m_globals.push_back({ name, interface, version });
}

void WaylandClient::on_global_remove(void* data, wl_registry*, uint32_t name)
{
    std::erase_if(static_cast<WaylandClient*>(data)->m_globals, [name](WaylandGlobal const& global) { return global.name == name; });
}

bool WaylandClient::connect_globals()
{
    // Static because libwayland keeps the pointer, not a copy.
    static wl_registry_listener const listener { .global = on_global, .global_remove = on_global_remove };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The globals arrive during this round trip, so the seat can be looked up only afterwards. A
    // missing seat leaves `m_seat` null and is no failure.
    if (!roundtrip())
        return false;
    if (auto seat = global(wl_seat_interface.name))
        m_seat = static_cast<wl_seat*>(bind(*seat, &wl_seat_interface, 1));
    return roundtrip();
}

std::optional<WaylandGlobal> WaylandClient::global(std::string const& interface) const
{
    for (auto const& global : m_globals) {
        if (global.interface == interface)
            return global;
    }
    return std::nullopt;
}

void* WaylandClient::bind(WaylandGlobal const& global, wl_interface const* interface, uint32_t version)
{
    // Asking for more than was announced is a protocol error: 4 wanted and 2 announced binds 2.
    return wl_registry_bind(m_registry, global.name, interface, std::min(version, global.version));
}

bool WaylandClient::roundtrip()
{
    if (m_broken)
        return false;
    m_broken = wl_display_roundtrip(m_display) < 0;
    return !m_broken;
}

bool WaylandClient::pump(std::vector<pollfd>& extra, Deadline deadline)
{
    if (m_broken)
        return false;
    // Preparing fails while events wait in the queue; they are dispatched first, or poll could
    // sleep on events already read.
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    // Without this, poll could wait for answers to requests still in our buffer.
    wl_display_flush(m_display);
    std::vector<pollfd> fds { { wl_display_get_fd(m_display), POLLIN, 0 } };
    fds.insert(fds.end(), extra.begin(), extra.end());
    int ready = ::poll(fds.data(), fds.size(), milliseconds_until(deadline));
    // A prepared read must end in a read or a cancel. Reading only fills the queue; the handlers
    // run in the dispatch below.
    if (ready > 0 && (fds[0].revents & POLLIN))
        m_broken = wl_display_read_events(m_display) < 0;
    else
        wl_display_cancel_read(m_display);
    if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP)))
        m_broken = true;
    if (!m_broken && wl_display_dispatch_pending(m_display) < 0)
        m_broken = true;
    // Slot 0 is the display, so `extra` is shifted by one.
    for (size_t index = 0; index < extra.size(); ++index)
        extra[index].revents = fds[index + 1].revents;
    return !m_broken;
}

void WaylandClient::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    uint64_t one = 1;
    (void)::write(m_wake_fd, &one, sizeof one);
}

void WaylandClient::run()
{
    std::vector<pollfd> wake { { m_wake_fd, POLLIN, 0 } };
    for (;;) {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            // Swapped out so that jobs run without the mutex and may post others.
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs)
            job();
        // Looks at the queue again before sleeping. A job posted after that look has already
        // raised the counter, so the wait ends at once.
        if (!jobs.empty())
            continue;
        // `pump` returns immediately on a broken connection, so calling it here would spin.
        if (m_broken) {
            // Still answer jobs (they see the broken connection), but stop
            // reading it.
            ::poll(wake.data(), 1, -1);
        } else {
            pump(wake, std::chrono::steady_clock::now() + std::chrono::seconds(10));
        }
        // One read resets the counter, however many posts raised it. The descriptor is
        // non-blocking, so this returns even when something else ended the wait.
        uint64_t count = 0;
        (void)::read(m_wake_fd, &count, sizeof count);
    }
}

std::expected<std::vector<std::string>, std::string> wayland_interfaces(std::string const& display)
{
    std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> connection(wl_display_connect(display.c_str()), &wl_display_disconnect);
    if (!connection)
        return std::unexpected(fmt::format("cannot connect to the Wayland display {}", display));
    // One entry per global: an interface announced twice, as with two outputs, is listed twice.
    std::vector<std::string> names;
    static wl_registry_listener const listener {
        .global = [](void* data, wl_registry*, uint32_t, char const* interface, uint32_t) { static_cast<std::vector<std::string>*>(data)->push_back(interface); },
        .global_remove = [](void*, wl_registry*, uint32_t) { },
    };
    wl_registry* registry = wl_display_get_registry(connection.get());
    wl_registry_add_listener(registry, &listener, &names);
    int answered = wl_display_roundtrip(connection.get());
    wl_registry_destroy(registry);
    if (answered < 0)
        return std::unexpected(fmt::format("the Wayland display {} did not answer", display));
    return names;
}

}
