#pragma once

// The automation socket: a Unix stream socket that carries newline-delimited
// JSON between the running program and scripts, tests or a second launch
// (the lines are described in automation_request.h).
//
// The folder is 0700 and the socket 0600; every peer's user id is checked
// and peers of other users are refused. It also serves as the single-instance
// guard: a second launch hands over its arguments with the internal request
// "__second_instance" and exits (single_instance.h).
//
// One thread serves every client with non-blocking sockets. Answers and
// events are queued per client and written by that thread, so the threads
// that produce them never wait on a client; see automation_connection.h.

#include "shell/shell.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murmaline::shell {

class AutomationConnection;
class ServerWakeup;

// $XDG_RUNTIME_DIR/<identifier>/ipc.sock, or /tmp/<identifier>-<uid>/ipc.sock.
std::filesystem::path automation_socket_path(std::string const& identifier, std::optional<std::string> const& xdg_runtime_dir);

struct AutomationLimits {
    // Scripts and tests use a handful of clients; the cap keeps a flood of
    // connections far from the descriptor limit that the store, the
    // database and recordings need too. It is lowered further when the
    // process may open few descriptors.
    size_t max_clients = 64;
    // Lines waiting for one client beyond a first one of any size. Twice the
    // longest request: far above what a reading client ever has waiting.
    size_t max_queued_bytes = 8 * 1024 * 1024;
    // A client that takes nothing for this long while lines wait for it is
    // dropped. The kernel buffers some 200 KB before anything waits here, so
    // a client that reads now and then is never dropped.
    std::chrono::milliseconds stall_timeout { 10000 };
    // The pause in accepting while the process is out of descriptors.
    std::chrono::milliseconds accept_backoff { 250 };
};

class AutomationServer {
public:
    // Called on the server's thread for every request; the reply may be sent
    // from any thread, at any later time.
    using CallSink = std::function<void(CommandCall, ReplyFunction)>;

    AutomationServer(std::filesystem::path socket_path, CallSink on_call, SecondInstanceHandler on_second_instance, AutomationLimits limits = {});
    ~AutomationServer();
    AutomationServer(AutomationServer const&) = delete;
    AutomationServer& operator=(AutomationServer const&) = delete;

    // Creates the folder and the socket and starts serving. Fails when the
    // folder is unsafe or the socket cannot be bound.
    std::expected<void, std::string> start();
    void stop();

    // Queues an event for every connected client. Any thread; never waits on
    // a client.
    void broadcast_event(EventTarget const& target, std::string_view name, OrderedJson const& payload);

    std::filesystem::path const& socket_path() const { return m_socket_path; }
    size_t client_count() const;

private:
    void serve();
    void serve_once();
    std::optional<std::chrono::steady_clock::time_point> next_deadline() const;
    void accept_clients();
    void refuse_client(int fd, std::string_view message);
    void service_client(std::shared_ptr<AutomationConnection> const& client, short revents);
    void drop_finished_clients();
    void handle_line(std::shared_ptr<AutomationConnection> const& client, std::string_view line);

    std::filesystem::path m_socket_path;
    CallSink m_on_call;
    SecondInstanceHandler m_on_second_instance;
    AutomationLimits m_limits;
    int m_listen_fd = -1;
    std::shared_ptr<ServerWakeup> m_wakeup;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;

    // The server's thread alone: accepting paused until then (out of
    // descriptors), and whether the cap or the pause was already logged.
    std::optional<std::chrono::steady_clock::time_point> m_accept_paused_until;
    bool m_logged_descriptor_shortage = false;
    bool m_logged_client_cap = false;

    mutable std::mutex m_clients_mutex;
    std::vector<std::shared_ptr<AutomationConnection>> m_clients;
};

// The answer for a command name that no command has.
CommandReply command_not_found(std::string_view name);

}
