#pragma once

// One client of the automation socket.
//
// The server's thread owns the descriptor: it reads the client's requests and
// writes the queued lines whenever the socket takes them, never waiting on the
// peer. Any thread may queue a line (an answer from the main thread, an event
// from the dictation worker); queueing never blocks on the peer either. A
// client that lets its queue grow past its bound, or that takes nothing for
// the stall time while lines wait for it, is dropped, so a client that stops
// reading holds up no one else.

#include "common/private_file.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::shell {

// An eventfd that wakes the server's poll; shared with the connections so a
// late answer can wake a server that still runs without owning it.
class ServerWakeup {
public:
    explicit ServerWakeup(common::UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }
    int fd() const { return m_fd.get(); }
    void wake() const;
    void drain() const;

private:
    common::UniqueFd m_fd;
};

struct ConnectionLimits {
    size_t max_queued_bytes = 0;
    std::chrono::milliseconds stall_timeout { 0 };
};

class AutomationConnection {
public:
    using Clock = std::chrono::steady_clock;

    AutomationConnection(common::UniqueFd fd, ConnectionLimits limits, std::shared_ptr<ServerWakeup const> wakeup);
    AutomationConnection(AutomationConnection const&) = delete;
    AutomationConnection& operator=(AutomationConnection const&) = delete;

    // Any thread. Queues one line (the newline is added here). A line for a
    // closed or dropped connection is discarded.
    void queue_line(std::string_view line);
    // Any thread. Counts a request whose answer is still to come, and queues
    // that answer; a client that closed its side is closed once every answer
    // it waits for is written.
    void begin_request();
    void queue_answer(std::string_view line);

    // The rest is for the server's thread only.
    int fd() const { return m_fd.get(); }
    bool wants_read() const;
    bool wants_write() const;

    // Reads what the peer sent once and passes each complete line on. False
    // when the peer is gone for good (a read error).
    bool read(std::function<void(std::string_view)> const& on_line);
    // Writes as much of the queue as the socket takes now. False on an error
    // of the socket (the peer went away).
    bool write_pending();
    // Stops reading (a line too long) and closes once the queue is written.
    void finish_after_writing();

    // Why the connection must be dropped now (queue overflow, stall), if so.
    std::optional<std::string> drop_reason(Clock::time_point now) const;
    // When the waiting lines will count as stalled, while some wait.
    std::optional<Clock::time_point> stall_deadline() const;
    // True when nothing more will be read or written.
    bool finished() const;
    // Discards the queue and closes the descriptor; later lines are dropped.
    void close();
    bool is_closed() const;

private:
    bool queue_locked(std::string_view line);

    common::UniqueFd m_fd;
    ConnectionLimits const m_limits;
    std::shared_ptr<ServerWakeup const> m_wakeup;
    std::string m_read_buffer;
    bool m_read_closed = false;

    mutable std::mutex m_mutex;
    std::deque<std::string> m_queue;
    size_t m_queued_bytes = 0;
    size_t m_front_offset = 0;
    size_t m_unanswered = 0;
    Clock::time_point m_last_progress;
    bool m_overflowed = false;
    bool m_finishing = false;
    bool m_closed = false;
};

}
