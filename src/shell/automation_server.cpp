/*
 * Runs a Unix stream socket on which one thread accepts same-user clients, cuts their bytes into
 * lines and passes each valid request on with a reply function that may be used later from another
 * thread. The serving thread does the polling, reading and dropping of clients, while replies and
 * events are written by whichever thread calls send_line. The client list and each client's output
 * have their own mutex, and where both are held the list mutex is taken first. A program start
 * calls hand_over_to_running_instance before start(), because start() refuses a socket that still
 * answers. stop() ends the thread before it closes the descriptors the thread polls.
 */
#include "shell/automation_server.h"

#include "common/command_runner.h"
#include "common/log.h"
#include "common/panic.h"
#include "common/private_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace murmaline::shell {

namespace fs = std::filesystem;
using logging::Target;

// Shared by the serving thread and by senders on other threads. The buffer belongs to the serving
// thread alone and needs no lock; closed, and the closing of fd, go under write_mutex, so that no
// sender can write to a descriptor number the system has already reused.
struct AutomationServer::Client {
    int fd = -1;
    std::string buffer;
    std::mutex write_mutex;
    bool closed = false;

    // Sends one line; a client that stopped reading is dropped rather than
    // blocking the sender for long (the socket has a send time-out).
    void send_line(std::string const& line)
    {
        // Held for the whole line, since a send may be partial and two threads could otherwise mix
        // their pieces within one line.
        std::lock_guard lock(write_mutex);
        if (closed)
            return;
        std::string data = line + "\n";
        std::string_view rest = data;
        while (!rest.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
            // would end the process.
            ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            // On failure, which includes the send time-out, the socket is shut down but not
            // closed. The shutdown wakes the poll in serve(), whose next read sees the end of the
            // stream and does the close.
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                ::shutdown(fd, SHUT_RDWR);
                closed = true;
                return;
            }
            rest.remove_prefix(static_cast<size_t>(sent));
        }
    }
};

// An unset, empty or relative runtime folder falls back to /tmp, where the user id keeps users
// apart: identifier "app" and uid 1000 give /tmp/app-1000/ipc.sock.
fs::path automation_socket_path(std::string const& identifier, std::optional<std::string> const& xdg_runtime_dir)
{
    if (xdg_runtime_dir && !xdg_runtime_dir->empty() && xdg_runtime_dir->starts_with('/'))
        return fs::path(*xdg_runtime_dir) / identifier / "ipc.sock";
    return fs::path("/tmp") / (identifier + "-" + std::to_string(::getuid())) / "ipc.sock";
}

CommandReply command_not_found(std::string_view name)
{
    return { false, OrderedJson("Command " + std::string(name) + " not found") };
}

namespace {

// The socket folder must be ours, a real folder and private; a folder in a
// shared place (/tmp) that someone else prepared is refused.
std::expected<void, std::string> prepare_socket_directory(fs::path const& directory)
{
    if (auto created = common::create_private_dirs(directory); !created)
        return std::unexpected("cannot create " + directory.string() + ": " + created.error());
    struct stat info {};
    // lstat does not follow links, so a symbolic link at this path fails the folder test below
    // even when it points to a folder of this user.
    if (::lstat(directory.c_str(), &info) != 0)
        return std::unexpected("cannot inspect " + directory.string() + ": " + common::os_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::unexpected(directory.string() + " is not a folder owned by this user");
    // Any group or other bit triggers the change: mode 0755 & 0077 is 0055, so the folder becomes
    // 0700, while one that is 0700 already is left alone.
    if ((info.st_mode & 0077) != 0 && ::chmod(directory.c_str(), 0700) != 0)
        return std::unexpected("cannot make " + directory.string() + " private: " + common::os_error_text(errno));
    return {};
}

// Returns false when the path and its closing zero do not fit. sun_path holds 108 bytes on Linux,
// so the longest path accepted has 107; a longer one is refused, not cut, as a cut path would name
// another file.
bool fill_address(fs::path const& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Gives a connected descriptor that the caller must close, or -1 for every kind of failure, so
// callers can't tell a missing socket from a refused connection.
int connect_to(fs::path const& path)
{
    sockaddr_un address {};
    if (!fill_address(path, address))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string error_line(OrderedJson const& id, std::string const& message)
{
    OrderedJson answer = OrderedJson::object();
    answer["id"] = id;
    answer["ok"] = false;
    answer["error"] = message;
    return answer.dump();
}

}

AutomationServer::AutomationServer(fs::path socket_path, CallSink on_call, SecondInstanceHandler on_second_instance)
    : m_socket_path(std::move(socket_path))
    , m_on_call(std::move(on_call))
    , m_on_second_instance(std::move(on_second_instance))
{
}

AutomationServer::~AutomationServer()
{
    stop();
}

std::expected<void, std::string> AutomationServer::start()
{
    if (auto prepared = prepare_socket_directory(m_socket_path.parent_path()); !prepared)
        return prepared;
    // Checked before anything is probed or unlinked, so a path that is too long leaves the file
    // system as the folder step left it.
    sockaddr_un address {};
    if (!fill_address(m_socket_path, address))
        return std::unexpected("socket path too long: " + m_socket_path.string());
    // A socket file left by an instance that died is replaced; a live one
    // means another instance runs (the caller tried to hand over first).
    int live = connect_to(m_socket_path);
    if (live >= 0) {
        ::close(live);
        return std::unexpected("another instance is serving " + m_socket_path.string());
    }
    ::unlink(m_socket_path.c_str());

    // Non-blocking because a client may vanish between poll and accept; a blocking accept would
    // then hold up the whole serving thread.
    m_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen_fd < 0)
        return std::unexpected(common::os_error_text(errno));
    // bind creates the socket file with the mode left by the umask: 0777 without 0177 is 0600, so
    // the file is never open to others, not even before the chmod below. The umask belongs to the
    // whole process and is put back at once.
    mode_t previous = ::umask(0177);
    int bound = ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0 || ::listen(m_listen_fd, 16) != 0) {
        // Read before close, which may overwrite errno.
        std::string error = common::os_error_text(errno);
        ::close(m_listen_fd);
        m_listen_fd = -1;
        return std::unexpected("cannot listen on " + m_socket_path.string() + ": " + error);
    }
    ::chmod(m_socket_path.c_str(), 0600);
    m_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { common::run_guarded([this] { serve(); }); });
    return {};
}

// Does nothing unless the thread was started and not yet joined, so a second call, or the
// destructor after an explicit stop, is harmless. It joins the serving thread and so must not be
// called from it, which rules out the call sink and the second-instance handler.
void AutomationServer::stop()
{
    if (!m_thread.joinable())
        return;
    // Set before the write below, so that the loop finds the flag set once the event wakes it from
    // poll, which has no time-out.
    m_stopping = true;
    uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake_fd, &one, sizeof one);
    m_thread.join();
    {
        std::lock_guard lock(m_clients_mutex);
        for (auto& client : m_clients) {
            // Waits for a send in progress. Reply functions still held elsewhere then find the
            // client closed or gone and send nothing.
            std::lock_guard write_lock(client->write_mutex);
            client->closed = true;
            ::close(client->fd);
        }
        m_clients.clear();
    }
    ::close(m_listen_fd);
    ::close(m_wake_fd);
    ::unlink(m_socket_path.c_str());
    m_listen_fd = m_wake_fd = -1;
}

size_t AutomationServer::client_count() const
{
    std::lock_guard lock(m_clients_mutex);
    return m_clients.size();
}

void AutomationServer::serve()
{
    while (!m_stopping) {
        // A copy of the list for this round: its order ties clients to poll entries, and the
        // shared pointers keep the clients alive without holding the lock during poll.
        std::vector<std::shared_ptr<Client>> clients;
        {
            std::lock_guard lock(m_clients_mutex);
            clients = m_clients;
        }
        // Entries 0 and 1 are the listening socket and the wake event, so client i sits at entry i
        // + 2. The wake event is never read; its only task is to end the wait so the loop
        // condition is tested again.
        std::vector<pollfd> fds { { m_listen_fd, POLLIN, 0 }, { m_wake_fd, POLLIN, 0 } };
        for (auto const& client : clients)
            fds.push_back({ client->fd, POLLIN, 0 });
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            logging::error(Target::App, "Automation socket poll failed: {}", common::os_error_text(errno));
            return;
        }
        // A client accepted here is not in this round's copy. Bytes it has already sent stay
        // readable and are reported by the next poll.
        if (fds[0].revents & POLLIN)
            accept_client();
        for (size_t i = 0; i < clients.size(); ++i) {
            // Tests for any event, not just POLLIN, so hang-ups and errors also reach read_from,
            // where recv reports them and the client is dropped.
            if (fds[i + 2].revents == 0)
                continue;
            if (!read_from(clients[i])) {
                std::lock_guard lock(m_clients_mutex);
                std::erase(m_clients, clients[i]);
                std::lock_guard write_lock(clients[i]->write_mutex);
                clients[i]->closed = true;
                ::close(clients[i]->fd);
            }
        }
    }
}

void AutomationServer::accept_client()
{
    int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ucred peer {};
    socklen_t length = sizeof peer;
    // The kernel supplies the peer's user id, so it does not depend on anything the client sends.
    // A failed query is treated as a refusal.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        logging::warn(Target::App, "Refused an automation client of another user (uid {})", peer.uid);
        ::close(fd);
        return;
    }
    // Limits a blocked send to two seconds; the accepted socket itself stays blocking, which suits
    // reading because recv is called only after poll reports the client.
    timeval send_timeout { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    auto client = std::make_shared<Client>();
    client->fd = fd;
    std::lock_guard lock(m_clients_mutex);
    m_clients.push_back(std::move(client));
}

bool AutomationServer::read_from(std::shared_ptr<Client> const& client)
{
    char chunk[65536];
    ssize_t count = ::recv(client->fd, chunk, sizeof chunk, 0);
    // Zero means the peer closed its side and ends the client; an interrupted or empty read keeps
    // it for the next round.
    if (count <= 0)
        return count < 0 && (errno == EINTR || errno == EAGAIN);
    client->buffer.append(chunk, static_cast<size_t>(count));
    // Handles every complete line in the buffer and removes them together afterwards. With
    // "a\nb\nc" the lines "a" and "b" are handled, start ends at 4 and "c" stays for the next
    // read. The views passed on point into the buffer, so it must not change inside the loop.
    size_t start = 0;
    while (true) {
        size_t end = client->buffer.find('\n', start);
        if (end == std::string::npos)
            break;
        handle_line(client, std::string_view(client->buffer).substr(start, end - start));
        start = end + 1;
    }
    client->buffer.erase(0, start);
    // Only the unfinished rest is measured here, which stops a client that never sends a newline
    // from growing the buffer without end.
    if (client->buffer.size() > max_request_bytes) {
        client->send_line(error_line(nullptr, "request too large: lines are limited to " + std::to_string(max_request_bytes) + " bytes"));
        return false;
    }
    return true;
}

void AutomationServer::handle_line(std::shared_ptr<Client> const& client, std::string_view line)
{
    if (line.empty())
        return;
    // Reached when a line passes the limit and ends within the same chunk: 4194304 bytes waiting,
    // then ten more and a newline, make a line of 4194314. It is answered with an error and the
    // connection stays open.
    if (line.size() > max_request_bytes) {
        client->send_line(error_line(nullptr, "request too large: lines are limited to " + std::to_string(max_request_bytes) + " bytes"));
        return;
    }
    // The false argument makes bad JSON come back as a discarded value instead of an exception.
    Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        client->send_line(error_line(nullptr, "invalid request: not a JSON object"));
        return;
    }
    OrderedJson id = request.contains("id") ? common::to_ordered(request["id"]) : OrderedJson(nullptr);
    auto command = request.find("cmd");
    if (command == request.end() || !command->is_string()) {
        client->send_line(error_line(id, "invalid request: missing cmd"));
        return;
    }
    Json args = request.contains("args") ? request["args"] : Json::object();
    if (!args.is_object() && !args.is_null()) {
        client->send_line(error_line(id, "invalid request: args must be an object"));
        return;
    }
    std::string window = "main";
    if (auto it = request.find("window"); it != request.end() && it->is_string())
        window = it->get<std::string>();

    // A weak pointer, so a command that answers late does not keep a departed client alive; its
    // answer is then dropped.
    std::weak_ptr<Client> weak_client = client;
    ReplyFunction reply = [weak_client, id](CommandReply answer) {
        auto target = weak_client.lock();
        if (!target)
            return;
        OrderedJson line = OrderedJson::object();
        line["id"] = id;
        line["ok"] = answer.ok;
        line[answer.ok ? "value" : "error"] = std::move(answer.value);
        // Invalid UTF-8 in an answer is replaced; the default handling would throw on the thread
        // that replies.
        target->send_line(line.dump(-1, ' ', false, Json::error_handler_t::replace));
    };

    std::string name = command->get<std::string>();
    if (name == "__second_instance") {
        std::vector<std::string> arguments;
        std::string cwd;
        if (args.is_object()) {
            if (auto it = args.find("args"); it != args.end() && it->is_array())
                for (auto const& item : *it)
                    if (item.is_string())
                        arguments.push_back(item.get<std::string>());
            if (auto it = args.find("cwd"); it != args.end() && it->is_string())
                cwd = it->get<std::string>();
        }
        // Runs before the reply, because the second launch waits for that reply before it goes on.
        if (m_on_second_instance)
            m_on_second_instance(arguments, cwd);
        reply({ true, nullptr });
        return;
    }
    // A null args is passed on as an empty object, so the sink always receives an object.
    m_on_call(CommandCall { std::move(name), args.is_null() ? Json::object() : std::move(args), std::move(window) }, std::move(reply));
}

void AutomationServer::broadcast_event(EventTarget const& target, std::string_view name, OrderedJson const& payload)
{
    OrderedJson line = OrderedJson::object();
    line["event"] = std::string(name);
    line["target"] = target.label;
    line["payload"] = payload;
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Sends go to a copied list without the list lock, so a slow client does not hold up accepting
    // or dropping others. The clients are served in turn, so each stalled one can delay the caller
    // by its send time-out.
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard lock(m_clients_mutex);
        clients = m_clients;
    }
    for (auto const& client : clients)
        client->send_line(text);
}

bool hand_over_to_running_instance(fs::path const& socket_path, std::vector<std::string> const& args, std::string const& cwd)
{
    int fd = connect_to(socket_path);
    if (fd < 0)
        return false;
    common::UniqueFd owner(fd);
    timeval timeout { 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Json request = { { "id", 0 }, { "cmd", "__second_instance" }, { "args", { { "args", args }, { "cwd", cwd } } } };
    std::string line = request.dump() + "\n";
    if (!common::send_all(fd, line))
        return false;
    // Wait for the answer so the first instance has acted before we exit;
    // events pushed meanwhile are skipped.
    std::string buffer;
    char chunk[4096];
    while (true) {
        ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        // A closed connection, an error or the five-second time-out also counts as handed over,
        // since the request has been sent in full by then.
        if (count <= 0)
            return true;
        buffer.append(chunk, static_cast<size_t>(count));
        size_t end;
        // One read may hold several lines or part of one; the part stays in the buffer until its
        // newline arrives.
        while ((end = buffer.find('\n')) != std::string::npos) {
            Json answer = Json::parse(buffer.substr(0, end), nullptr, false);
            buffer.erase(0, end + 1);
            if (answer.is_object() && answer.contains("id") && answer.contains("ok"))
                return true;
        }
    }
}

}
