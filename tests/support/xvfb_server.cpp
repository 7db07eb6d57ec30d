/*
 * Runs an Xvfb child process for a test and ties its lifetime to one object. `start` gives the
 * child the write end of a pipe, waits for a display number on the read end, and returns a server
 * holding the pid and display name. The pid marks ownership: a move takes it from the source, and
 * `stop`, which the destructor also runs, terminates and reaps the child before clearing it.
 */
#include "support/xvfb_server.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace murmaline::testing {

namespace {

// Reads the display number Xvfb writes once it accepts connections.
std::expected<std::string, std::string> read_display_number(int fd)
{
    std::string number;
    while (true) {
        pollfd descriptor { fd, POLLIN, 0 };
        // The 10 seconds apply to each wait, so an interruption or a number arriving in pieces
        // starts them again.
        int ready = ::poll(&descriptor, 1, 10'000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::unexpected("Xvfb did not report its display in time");
        char buffer[32];
        ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::unexpected("Xvfb ended before reporting its display");
        number.append(buffer, static_cast<size_t>(count));
        if (number.find('\n') != std::string::npos)
            return number.substr(0, number.find('\n'));
    }
}

}

std::expected<XvfbServer, std::string> XvfbServer::start()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    std::string fd_text = std::to_string(fds[1]);
    // -noreset: without it the server resets whenever its last client leaves,
    // and connections opened during the reset fail.
    std::vector<std::string> args = { "Xvfb", "-displayfd", fd_text, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" };
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::unexpected(std::string("cannot start Xvfb: ") + std::strerror(spawned));
    }
    // The parent's write end is closed by now; if it were still open, a child that died early
    // would cause no end of file here, only the timeout.
    auto number = read_display_number(fds[0]);
    ::close(fds[0]);
    // Built before the check so that on failure its destructor still ends and reaps the child.
    XvfbServer server(pid, number ? ":" + *number : std::string());
    if (!number)
        return std::unexpected(number.error());
    return server;
}

XvfbServer::XvfbServer(XvfbServer&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_display(std::move(other.m_display))
{
}

XvfbServer::~XvfbServer()
{
    stop();
}

void XvfbServer::stop()
{
    // A pid of 0 or -1 would make kill signal many processes, so a moved-from or already stopped
    // server returns here.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

}
