/*
 * Runs a Unix stream socket server on one thread: start() binds the socket and launches the
 * thread, which repeats serve_once() until stop() wakes and joins it. Each pass copies the client
 * list, polls the listener, the wakeup descriptor and the clients, then accepts, reads and writes,
 * and finally drops clients that are done. handle_line() passes a request to the call sink with a
 * reply function that may outlive the connection. Other threads broadcast and count clients, so
 * m_clients is guarded by m_clients_mutex; the accept pause and the logging flags belong to the
 * serving thread and have no lock.
 */
#include "shell/automation_server.h"

#include "common/command_runner.h"
#include "common/log.h"
#include "common/panic.h"
#include "common/private_file.h"
#include "shell/automation_connection.h"
#include "shell/automation_request.h"
#include "shell/socket_folder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace murmaline::shell {

namespace fs = std::filesystem;
using logging::Target;
using SteadyClock = std::chrono::steady_clock;

fs::path automation_socket_path(std::string const& identifier, std::optional<std::string> const& xdg_runtime_dir)
{
    // A relative folder counts as unset: it would depend on the working directory, and two
    // launches could miss each other's socket. For identifier "app" and user 1000 the fallback is
    // /tmp/app-1000/ipc.sock.
    if (xdg_runtime_dir && !xdg_runtime_dir->empty() && xdg_runtime_dir->starts_with('/'))
        return fs::path(*xdg_runtime_dir) / identifier / "ipc.sock";
    return fs::path("/tmp") / (identifier + "-" + std::to_string(::getuid())) / "ipc.sock";
}

CommandReply command_not_found(std::string_view name)
{
    return { false, OrderedJson("Command " + std::string(name) + " not found") };
}

namespace {

// A quarter of the descriptors this process may open, so that a flood of
// clients never takes those the store, the database and recordings need.
size_t client_cap(size_t wanted)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    // With 64 wanted, a soft limit of 1024 gives 256 and 64 stands; a limit of 100 gives 25; a
    // limit of 3 gives 0, raised to 1. `wanted` must be at least 1, since std::clamp needs ordered
    // bounds.
    return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur) / 4, 1, wanted);
}

bool out_of_descriptors(int error)
{
    // The process limit, the system-wide limit and kernel memory: shortages that can end once
    // something else is closed or freed.
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}

AutomationServer::AutomationServer(fs::path socket_path, CallSink on_call, SecondInstanceHandler on_second_instance, AutomationLimits limits)
    : m_socket_path(std::move(socket_path))
    , m_on_call(std::move(on_call))
    , m_on_second_instance(std::move(on_second_instance))
    , m_limits(limits)
{
}

AutomationServer::~AutomationServer()
{
    // Destroying a std::thread that is still joinable terminates the process, so the thread is
    // joined before the members go.
    stop();
}

std::expected<void, std::string> AutomationServer::start()
{
    if (auto prepared = prepare_socket_folder(m_socket_path.parent_path()); !prepared)
        return prepared;
    sockaddr_un address {};
    // The path must fit the fixed array of sockaddr_un, about 108 bytes on Linux.
    if (!fill_socket_address(m_socket_path, address))
        return std::unexpected("socket path too long: " + m_socket_path.string());
    // A socket file left by an instance that died is replaced; a live one
    // means another instance runs (the caller tried to hand over first).
    if (connect_to_socket(m_socket_path).valid())
        return std::unexpected("another instance is serving " + m_socket_path.string());
    ::unlink(m_socket_path.c_str());

    // Non-blocking, so that accept_clients() gets EAGAIN from an empty queue instead of hanging
    // the only serving thread.
    common::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid())
        return std::unexpected(common::os_error_text(errno));
    // bind() creates the file with the umask applied, so 0177 leaves no moment at which another
    // user could open it. The mask is process-wide and is put back right after.
    mode_t previous = ::umask(0177);
    int bound = ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0 || ::listen(listener.get(), 64) != 0)
        return std::unexpected("cannot listen on " + m_socket_path.string() + ": " + common::os_error_text(errno));
    ::chmod(m_socket_path.c_str(), 0600);
    common::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid())
        return std::unexpected("cannot serve " + m_socket_path.string() + ": " + common::os_error_text(errno));
    m_limits.max_clients = client_cap(m_limits.max_clients);
    // What the thread reads is set before it starts; constructing the std::thread makes these
    // writes visible to it.
    m_wakeup = std::make_shared<ServerWakeup>(std::move(wake));
    m_listen_fd = listener.release();
    m_stopping = false;
    m_thread = std::thread([this] { common::run_guarded([this] { serve(); }); });
    return {};
}

void AutomationServer::stop()
{
    // True when start() never succeeded or stop() already ran, so a repeated call does nothing.
    if (!m_thread.joinable())
        return;
    // The flag is set before the wakeup. The other way round, the thread could wake, still read
    // false and go back to a poll without a timeout.
    m_stopping = true;
    m_wakeup->wake();
    m_thread.join();
    {
        // Nothing is accepted after the join, but a broadcast may still be copying the list.
        // Clients are closed explicitly because such a copy can keep a connection object alive
        // past clear().
        std::lock_guard lock(m_clients_mutex);
        for (auto& client : m_clients)
            client->close();
        m_clients.clear();
    }
    ::close(m_listen_fd);
    m_listen_fd = -1;
    ::unlink(m_socket_path.c_str());
}

size_t AutomationServer::client_count() const
{
    std::lock_guard lock(m_clients_mutex);
    return m_clients.size();
}

void AutomationServer::serve()
{
    while (!m_stopping)
        serve_once();
}

std::optional<SteadyClock::time_point> AutomationServer::next_deadline() const
{
    // The earliest of the accept pause's end and the clients' stall deadlines. Without either the
    // result is empty, and poll sleeps until a descriptor is ready.
    std::optional<SteadyClock::time_point> next = m_accept_paused_until;
    std::lock_guard lock(m_clients_mutex);
    for (auto const& client : m_clients)
        if (auto deadline = client->stall_deadline(); deadline && (!next || *deadline < *next))
            next = deadline;
    return next;
}

void AutomationServer::serve_once()
{
    // The copied pointers keep connections alive for the whole pass without holding the mutex, so
    // a callback reached from handle_line() can call broadcast_event() or client_count() without
    // deadlock.
    std::vector<std::shared_ptr<AutomationConnection>> clients;
    {
        std::lock_guard lock(m_clients_mutex);
        clients = m_clients;
    }
    if (m_accept_paused_until && SteadyClock::now() >= *m_accept_paused_until)
        m_accept_paused_until.reset();
    // A negative descriptor is skipped by poll: the listener while paused.
    std::vector<pollfd> fds { { m_accept_paused_until ? -1 : m_listen_fd, POLLIN, 0 }, { m_wakeup->fd(), POLLIN, 0 } };
    for (auto const& client : clients) {
        // A client that wants neither still gets an entry: poll reports POLLHUP and POLLERR even
        // with no events asked for.
        short events = static_cast<short>((client->wants_read() ? POLLIN : 0) | (client->wants_write() ? POLLOUT : 0));
        fds.push_back({ client->fd(), events, 0 });
    }
    int timeout = -1;
    if (auto deadline = next_deadline()) {
        // Rounded up: 0.4 ms left waits 1 ms, where 0 would spin until the deadline. A passed
        // deadline gives 0, and one beyond a minute merely costs an extra pass.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
        timeout = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 60000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno != EINTR) {
            logging::error(Target::App, "Automation socket poll failed: {}", common::os_error_text(errno));
            ::usleep(100 * 1000);
        }
        return;
    }
    // Drained before any client is written, so a wakeup that comes during the writes stays pending
    // for the next poll.
    bool woken = fds[1].revents != 0;
    if (woken)
        m_wakeup->drain();
    if (fds[0].revents & POLLIN)
        accept_clients();
    // Entries 0 and 1 are the listener and the wakeup, so client i is at i + 2. Clients accepted
    // just now wait for the next pass. After a wakeup every client is tried for writing, as lines
    // may have been queued after its events were chosen.
    for (size_t i = 0; i < clients.size(); ++i)
        service_client(clients[i], static_cast<short>(fds[i + 2].revents | (woken ? POLLOUT : 0)));
    drop_finished_clients();
}

void AutomationServer::service_client(std::shared_ptr<AutomationConnection> const& client, short revents)
{
    // A hang-up also leads to a read, because lines sent before it may still be in the socket's
    // buffer.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && client->wants_read()) {
        bool open = client->read([&](std::string_view line) { handle_line(client, line); });
        if (!open) {
            client->close();
            return;
        }
    }
    // wants_write() is asked again: a wakeup adds POLLOUT for clients with nothing queued too.
    if ((revents & POLLOUT) && client->wants_write() && !client->write_pending()) {
        client->close();
        return;
    }
    // Hung up for good: nothing more can be read, and nothing written.
    if ((revents & (POLLHUP | POLLERR)) && !client->wants_read())
        client->close();
}

void AutomationServer::drop_finished_clients()
{
    auto now = SteadyClock::now();
    // Reasons are collected under the lock and logged after it, so that logging does not hold up a
    // broadcast.
    std::vector<std::string> dropped;
    {
        std::lock_guard lock(m_clients_mutex);
        std::erase_if(m_clients, [&](std::shared_ptr<AutomationConnection> const& client) {
            if (auto reason = client->drop_reason(now)) {
                dropped.push_back(std::move(*reason));
                client->close();
                return true;
            }
            if (!client->finished())
                return false;
            client->close();
            return true;
        });
    }
    for (auto const& reason : dropped)
        logging::warn(Target::App, "Dropped an automation client: {}", reason);
}

void AutomationServer::accept_clients()
{
    // A bounded number per pass, so a flood of connections cannot keep the
    // clients already connected waiting.
    for (int round = 0; round < 16; ++round) {
        int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            int error = errno;
            // These errors concern one connection or a signal, not the listener. They still use up
            // a round, which keeps the loop bounded.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            // The waiting connection stays queued and the listener stays
            // readable: without a pause the loop would spin at full speed.
            m_accept_paused_until = SteadyClock::now() + m_limits.accept_backoff;
            // A shortage is logged at its first failure and then stays quiet through the following
            // pauses until an accept succeeds; other errors are logged each time.
            if (!m_logged_descriptor_shortage || !out_of_descriptors(error))
                logging::warn(Target::App, "Automation socket cannot accept clients: {}; retrying every {} ms", common::os_error_text(error), m_limits.accept_backoff.count());
            m_logged_descriptor_shortage = out_of_descriptors(error);
            return;
        }
        m_logged_descriptor_shortage = false;
        // Owned from here on, so each `continue` below closes the descriptor.
        common::UniqueFd owner(fd);
        // An empty result compares unequal to every uid, so a peer whose user cannot be determined
        // is refused too.
        if (auto peer = peer_uid(fd); peer != ::getuid()) {
            logging::warn(Target::App, "Refused an automation client of another user (uid {})", peer ? std::to_string(*peer) : std::string("unknown"));
            continue;
        }
        // Only this thread adds clients, so the count cannot grow before the push below.
        // client_count() locks the mutex itself and must not be called while it is held here.
        if (client_count() >= m_limits.max_clients) {
            if (!m_logged_client_cap)
                logging::warn(Target::App, "Automation socket refuses clients beyond {} at once", m_limits.max_clients);
            m_logged_client_cap = true;
            refuse_client(fd, "too many clients: at most " + std::to_string(m_limits.max_clients) + " at once");
            continue;
        }
        m_logged_client_cap = false;
        auto client = std::make_shared<AutomationConnection>(std::move(owner), ConnectionLimits { m_limits.max_queued_bytes, m_limits.stall_timeout }, m_wakeup);
        std::lock_guard lock(m_clients_mutex);
        m_clients.push_back(std::move(client));
    }
}

void AutomationServer::refuse_client(int fd, std::string_view message)
{
    std::string line = automation_error_line("null", message) + "\n";
    // One attempt, without waiting for a client that may never read. MSG_NOSIGNAL keeps a closed
    // peer from raising SIGPIPE.
    [[maybe_unused]] auto sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void AutomationServer::handle_line(std::shared_ptr<AutomationConnection> const& client, std::string_view line)
{
    if (line.empty())
        return;
    if (line.size() > max_request_bytes) {
        client->queue_line(request_too_large_line());
        return;
    }
    auto request = parse_automation_request(line);
    if (!request) {
        client->queue_line(request.error());
        return;
    }
    // The hand-over request never reaches the call sink; it is answered as soon as the handler
    // returns.
    if (request->call.command == second_instance_command) {
        auto handed_over = read_second_instance_request(request->call.args);
        if (m_on_second_instance)
            m_on_second_instance(handed_over.args, handed_over.cwd);
        client->queue_line(automation_answer_line(request->id_json, { true, nullptr }));
        return;
    }
    // Comes before the sink is called, which may answer at once or from another thread: no answer
    // may precede its begin_request().
    client->begin_request();
    std::weak_ptr<AutomationConnection> weak_client = client;
    // The weak pointer lets a slow command finish without keeping a closed connection alive; an
    // answer for a client that is gone is discarded.
    ReplyFunction reply = [weak_client, id = std::move(request->id_json)](CommandReply answer) {
        if (auto target = weak_client.lock())
            target->queue_answer(automation_answer_line(id, answer));
    };
    m_on_call(std::move(request->call), std::move(reply));
}

void AutomationServer::broadcast_event(EventTarget const& target, std::string_view name, OrderedJson const& payload)
{
    // Built once for all clients, then queued outside the lock on a copy of the list.
    std::string line = automation_event_line(target, name, payload);
    std::vector<std::shared_ptr<AutomationConnection>> clients;
    {
        std::lock_guard lock(m_clients_mutex);
        clients = m_clients;
    }
    for (auto const& client : clients)
        client->queue_line(line);
}

}
