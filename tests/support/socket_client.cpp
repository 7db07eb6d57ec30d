/*
 * Speaks newline-delimited JSON over a Unix stream socket, with waits bounded by time-outs.
 * Received bytes gather in one buffer; read_line cuts complete lines from it, and request and
 * wait_event both read through read_line, so each consumes the lines it meets. Both append event
 * messages to one shared list, and an index marks how far wait_event has looked, which is how an
 * event that overtakes an answer can still be found later. No lock guards this state, so calls
 * from several threads must not overlap.
 */
#include "support/socket_client.h"

#include "common/private_file.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <utility>

namespace murmaline::testing {

std::optional<SocketClient> SocketClient::connect(std::filesystem::path const& path, std::chrono::milliseconds timeout, std::chrono::microseconds retry)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A refused socket is closed and the next round makes a new one. On success the descriptor
        // passes to the returned object, whose destructor closes it.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return SocketClient(fd);
        ::close(fd);
        // Tested after the attempt, so even a zero time-out tries at least once.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(retry);
    }
}

// The moved-from object is left with -1, which its destructor takes as nothing to close; otherwise
// both would close the same descriptor.
SocketClient::SocketClient(SocketClient&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_next_id(other.m_next_id)
    , m_buffer(std::move(other.m_buffer))
    , m_events(std::move(other.m_events))
    , m_events_seen(other.m_events_seen)
{
}

SocketClient::~SocketClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SocketClient::send_line(std::string const& line)
{
    return common::send_all(m_fd, line + "\n");
}

bool SocketClient::send_bytes(std::string_view bytes)
{
    return common::send_all(m_fd, bytes);
}

void SocketClient::finish_sending()
{
    ::shutdown(m_fd, SHUT_WR);
}

std::optional<std::string> SocketClient::read_line(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered lines come before the clock and the socket: with "a\nb\nc" buffered, two calls
        // return "a" and "b" without polling, and "c" stays until its newline arrives.
        if (auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Also keeps a negative value from poll, which would take it as no time limit.
        if (remaining <= 0)
            return std::nullopt;
        pollfd fd { m_fd, POLLIN, 0 };
        if (::poll(&fd, 1, static_cast<int>(remaining)) <= 0)
            return std::nullopt;
        char chunk[65536];
        ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<size_t>(count));
    }
}

std::optional<Json> SocketClient::request(std::string const& command, Json args, std::chrono::milliseconds timeout)
{
    int id = m_next_id++;
    if (!send_line(Json { { "id", id }, { "cmd", command }, { "args", std::move(args) } }.dump()))
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (!line)
            return std::nullopt;
        // Parsing without exceptions turns a malformed line into a value that is not an object, so
        // the loop skips it.
        Json message = Json::parse(*line, nullptr, false);
        if (message.is_object() && message.contains("event"))
            m_events.push_back(message);
        else if (message.is_object() && message.value("id", -1) == id)
            return message;
    }
    return std::nullopt;
}

std::optional<Json> SocketClient::wait_event(std::string const& name, std::chrono::milliseconds timeout)
{
    // Events passed over here count as seen: with A, B, C kept, waiting for B leaves the index at
    // 2, so a later wait for A needs a new A. They all stay in events().
    for (; m_events_seen < m_events.size(); ++m_events_seen)
        if (m_events[m_events_seen]["event"] == name)
            return m_events[m_events_seen++];
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (!line)
            return std::nullopt;
        Json message = Json::parse(*line, nullptr, false);
        if (message.is_object() && message.contains("event")) {
            m_events.push_back(message);
            m_events_seen = m_events.size();
            if (message["event"] == name)
                return message;
        }
    }
    return std::nullopt;
}

}
