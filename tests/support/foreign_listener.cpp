/*
 * Listens on a Unix socket from a forked child that runs under another user id, and counts what
 * connects and how many bytes arrive. The child signals over one pipe that it is listening and
 * sends a record per finished connection over a second one, which tally adds up. The parent object
 * owns the child and the report pipe, and its destructor ends both.
 */
#include "support/foreign_listener.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace murmaline::testing {

namespace {

// Runs in the forked child: only system calls from here on. Each accepted
// connection is read until it closes (or 3 s pass) and reported as one
// 16-byte record on `reports`.
[[noreturn]] void serve_as(uid_t uid, sockaddr_un const& address, int ready, int reports)
{
    // The user id goes last, because without root the process could no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(2);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0)
        ::_exit(3);
    char const ok = 'R';
    if (::write(ready, &ok, 1) != 1)
        ::_exit(4);
    ::close(ready);
    while (true) {
        int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        uint64_t record[2] = { 1, 0 };
        char buffer[4096];
        pollfd wait { client, POLLIN, 0 };
        // The 3 s limit starts anew after each read. A client sending 5000 bytes and closing
        // yields the record 1, 5000, however the reads split it.
        while (::poll(&wait, 1, 3000) > 0) {
            ssize_t count = ::read(client, buffer, sizeof buffer);
            if (count <= 0)
                break;
            record[1] += static_cast<uint64_t>(count);
        }
        ::close(client);
        if (::write(reports, record, sizeof record) != sizeof record)
            ::_exit(5);
    }
}

}

std::optional<ForeignListener> ForeignListener::start(std::filesystem::path const& socket_path, uid_t uid)
{
    if (!can_run())
        return std::nullopt;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string const& text = socket_path.native();
    // Leaves room for the terminating NUL that the copy below includes.
    if (text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    int ready[2];
    int reports[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(reports, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return std::nullopt;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(reports[0]);
        serve_as(uid, address, ready[1], reports[1]);
    }
    ::close(ready[1]);
    ::close(reports[1]);
    char answer = 0;
    pollfd wait { ready[0], POLLIN, 0 };
    // If the child exits early, its end of the pipe closes and read returns 0, so failure shows
    // without waiting the full 5 s.
    bool started = pid > 0 && ::poll(&wait, 1, 5000) > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'R';
    ::close(ready[0]);
    // Built before the check so that its destructor kills and reaps a child that failed to start
    // in time.
    ForeignListener listener(pid, reports[0]);
    if (!started)
        return std::nullopt;
    return listener;
}

// The source is left with -1 in both fields, so its destructor neither kills the child nor closes
// the pipe.
ForeignListener::ForeignListener(ForeignListener&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_reports(std::exchange(other.m_reports, -1))
    , m_tally(other.m_tally)
{
}

ForeignListener::~ForeignListener()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reports >= 0)
        ::close(m_reports);
}

ForeignListener::Tally ForeignListener::tally(std::chrono::milliseconds settle)
{
    pollfd wait { m_reports, POLLIN, 0 };
    // Returns once no record has arrived for the settle time. Totals build up across calls, and a
    // connection still open is not yet included.
    while (::poll(&wait, 1, static_cast<int>(settle.count())) > 0) {
        uint64_t record[2];
        if (::read(m_reports, record, sizeof record) != sizeof record)
            break;
        m_tally.connections += record[0];
        m_tally.bytes += record[1];
    }
    return m_tally;
}

}
