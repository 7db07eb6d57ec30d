/*
 * Carries newline-terminated lines in both directions over one client socket without blocking on
 * it. Any thread appends to a queue guarded by a mutex, and an eventfd wakes the server's thread
 * when there is something new to look at. That thread uses `wants_read`, `wants_write` and
 * `stall_deadline` to know what to wait for, moves data with `read` and `write_pending`, and
 * learns from `drop_reason` and `finished` when the connection should end.
 */
#include "shell/automation_connection.h"

#include "shell/automation_request.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace murmaline::shell {

void ServerWakeup::wake() const
{
    // An eventfd takes an eight-byte integer and adds it to its counter, so several wakes before a
    // drain simply add up.
    uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_fd.get(), &one, sizeof one);
}

void ServerWakeup::drain() const
{
    uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(m_fd.get(), &count, sizeof count);
}

AutomationConnection::AutomationConnection(common::UniqueFd fd, ConnectionLimits limits, std::shared_ptr<ServerWakeup const> wakeup)
    : m_fd(std::move(fd))
    , m_limits(limits)
    , m_wakeup(std::move(wakeup))
    , m_last_progress(Clock::now())
{
}

// Needs `m_mutex` held. The result tells the caller to wake the server: when the queue stops being
// empty, or on overflow, so that `drop_reason` gets looked at.
bool AutomationConnection::queue_locked(std::string_view line)
{
    if (m_closed || m_overflowed)
        return false;
    // One line of any size is taken into an empty queue (a large answer);
    // lines piling up behind it are bounded.
    if (m_queued_bytes > 0 && m_queued_bytes + line.size() + 1 > m_limits.max_queued_bytes) {
        // With a limit of 100 and 90 bytes queued, a line of 9 characters plus its newline still
        // fits; one of 10 ends up here. The flag stays set, so later lines are discarded.
        m_overflowed = true;
        m_queue.clear();
        m_queued_bytes = 0;
        m_front_offset = 0;
        return true;
    }
    bool first = m_queue.empty();
    // Restarts the stall clock, so the time the connection sat idle with nothing to send is not
    // held against the client.
    if (first)
        m_last_progress = Clock::now();
    std::string& item = m_queue.emplace_back();
    item.reserve(line.size() + 1);
    item.append(line);
    item.push_back('\n');
    m_queued_bytes += item.size();
    return first;
}

void AutomationConnection::queue_line(std::string_view line)
{
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        wake = queue_locked(line);
    }
    if (wake)
        m_wakeup->wake();
}

void AutomationConnection::begin_request()
{
    std::lock_guard lock(m_mutex);
    ++m_unanswered;
}

void AutomationConnection::queue_answer(std::string_view line)
{
    bool wake;
    {
        // Counting down and queueing happen under one lock. Otherwise `finished` could see no
        // unanswered request and an empty queue in between, and the answer would be lost.
        std::lock_guard lock(m_mutex);
        if (m_unanswered > 0)
            --m_unanswered;
        wake = queue_locked(line);
    }
    if (wake)
        m_wakeup->wake();
}

bool AutomationConnection::wants_read() const
{
    std::lock_guard lock(m_mutex);
    return !m_closed && !m_read_closed && !m_finishing;
}

bool AutomationConnection::wants_write() const
{
    std::lock_guard lock(m_mutex);
    return !m_closed && !m_queue.empty();
}

bool AutomationConnection::read(std::function<void(std::string_view)> const& on_line)
{
    char chunk[65536];
    ssize_t count = ::recv(m_fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    // An interrupted call or an empty socket is no failure; the connection stays and is read again
    // later.
    if (count < 0)
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    if (count == 0) {
        // The peer closed its side; the answers it still waits for are
        // written before the connection closes.
        std::lock_guard lock(m_mutex);
        m_read_closed = true;
        return true;
    }
    m_read_buffer.append(chunk, static_cast<size_t>(count));
    size_t start = 0;
    for (size_t end; (end = m_read_buffer.find('\n', start)) != std::string::npos; start = end + 1) {
        // The view points into `m_read_buffer` and is valid only during the call.
        on_line(std::string_view(m_read_buffer).substr(start, end - start));
        // The callback may have closed or finished the connection. The buffer can stay unconsumed,
        // because `wants_read` never becomes true again.
        if (!wants_read())
            return true;
    }
    // Keeps the incomplete last line, to be continued by the next read.
    m_read_buffer.erase(0, start);
    if (m_read_buffer.size() > max_request_bytes) {
        m_read_buffer = {};
        queue_line(request_too_large_line());
        finish_after_writing();
    }
    return true;
}

bool AutomationConnection::write_pending()
{
    std::lock_guard lock(m_mutex);
    while (!m_queue.empty()) {
        std::array<iovec, 64> pieces {};
        size_t used = 0;
        for (auto it = m_queue.begin(); it != m_queue.end() && used < pieces.size(); ++it, ++used) {
            // Only the front line can be partly sent, so only the first piece skips bytes.
            size_t skip = used == 0 ? m_front_offset : 0;
            pieces[used] = { it->data() + skip, it->size() - skip };
        }
        msghdr message {};
        message.msg_iov = pieces.data();
        message.msg_iovlen = used;
        // MSG_NOSIGNAL turns a write to a vanished peer into an error instead of a SIGPIPE that
        // could end the process.
        ssize_t sent = ::sendmsg(m_fd.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m_last_progress = Clock::now();
        auto rest = static_cast<size_t>(sent);
        m_queued_bytes -= rest;
        // With lines of 5 and 4 bytes, an offset of 2 and 5 bytes sent, the first line's remaining
        // 3 are used up and it is popped; the other 2 become the offset into the second.
        while (rest > 0) {
            size_t front_left = m_queue.front().size() - m_front_offset;
            if (rest < front_left) {
                m_front_offset += rest;
                break;
            }
            rest -= front_left;
            m_queue.pop_front();
            m_front_offset = 0;
        }
    }
    return true;
}

void AutomationConnection::finish_after_writing()
{
    std::lock_guard lock(m_mutex);
    m_finishing = true;
}

std::optional<std::string> AutomationConnection::drop_reason(Clock::time_point now) const
{
    std::lock_guard lock(m_mutex);
    if (m_overflowed)
        return "more than " + std::to_string(m_limits.max_queued_bytes) + " bytes waited for it to read";
    // `>=` matches `stall_deadline`: a poll that wakes exactly at the deadline already finds the
    // connection stalled.
    if (!m_queue.empty() && now - m_last_progress >= m_limits.stall_timeout)
        return "it read nothing for " + std::to_string(m_limits.stall_timeout.count()) + " ms";
    return std::nullopt;
}

std::optional<AutomationConnection::Clock::time_point> AutomationConnection::stall_deadline() const
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_queue.empty())
        return std::nullopt;
    return m_last_progress + m_limits.stall_timeout;
}

bool AutomationConnection::finished() const
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return true;
    if (!m_queue.empty())
        return false;
    // A finishing connection does not wait for outstanding answers; one whose peer closed its side
    // does.
    return m_finishing || (m_read_closed && m_unanswered == 0);
}

void AutomationConnection::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_queue.clear();
    m_queued_bytes = 0;
    m_fd.reset();
}

bool AutomationConnection::is_closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}

