#pragma once

// The automation socket: a Unix stream socket that carries newline-delimited
// JSON between the running program and scripts, tests or a second launch.
//
//   request  {"id":N,"cmd":"history_list","args":{...},"window":"main"}
//   answer   {"id":N,"ok":true,"value":...} or {"id":N,"ok":false,"error":...}
//   event    {"event":"recording_state","target":"*","payload":...}
//
// The folder is 0700 and the socket 0600; every peer's user id is checked
// and peers of other users are refused. It also serves as the single-instance
// guard: a second launch hands over its arguments with the internal request
// "__second_instance" and exits.

#include "shell/shell.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace murmaline::shell {

// $XDG_RUNTIME_DIR/<identifier>/ipc.sock, or /tmp/<identifier>-<uid>/ipc.sock.
std::filesystem::path automation_socket_path(std::string const& identifier, std::optional<std::string> const& xdg_runtime_dir);

// Longest request line accepted; a longer one is answered with an error and
// the connection is closed.
inline constexpr size_t max_request_bytes = 4 * 1024 * 1024;

class AutomationServer {
public:
    // Called on the server's thread for every request; the reply may be sent
    // from any thread, at any later time.
    using CallSink = std::function<void(CommandCall, ReplyFunction)>;

    AutomationServer(std::filesystem::path socket_path, CallSink on_call, SecondInstanceHandler on_second_instance);
    ~AutomationServer();
    AutomationServer(AutomationServer const&) = delete;
    AutomationServer& operator=(AutomationServer const&) = delete;

    // Creates the folder and the socket and starts serving. Fails when the
    // folder is unsafe or the socket cannot be bound.
    std::expected<void, std::string> start();
    void stop();

    // Pushes an event to every connected client. Any thread.
    void broadcast_event(EventTarget const& target, std::string_view name, OrderedJson const& payload);

    std::filesystem::path const& socket_path() const { return m_socket_path; }
    size_t client_count() const;

private:
    struct Client;
    void serve();
    void accept_client();
    // Returns false when the client must be closed.
    bool read_from(std::shared_ptr<Client> const& client);
    void handle_line(std::shared_ptr<Client> const& client, std::string_view line);

    std::filesystem::path m_socket_path;
    CallSink m_on_call;
    SecondInstanceHandler m_on_second_instance;
    int m_listen_fd = -1;
    int m_wake_fd = -1;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
    mutable std::mutex m_clients_mutex;
    std::vector<std::shared_ptr<Client>> m_clients;
};

// Tries to reach a running instance at `socket_path` and hand it this
// launch's arguments. True when an instance answered.
bool hand_over_to_running_instance(std::filesystem::path const& socket_path, std::vector<std::string> const& args, std::string const& cwd);

// The answer for a command name that no command has.
CommandReply command_not_found(std::string_view name);

}
