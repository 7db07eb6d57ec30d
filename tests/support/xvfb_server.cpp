#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace murmaline::testing {

namespace {

// Reads the display number that Xvfb writes once it accepts connections.
std::optional<std::string> read_display_number(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[32];
        ssize_t const count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return std::nullopt;
        text.append(buffer, static_cast<size_t>(count));
    }
    text.erase(text.find('\n'));
    if (text.empty())
        return std::nullopt;
    return ":" + text;
}

}

std::unique_ptr<XvfbServer> XvfbServer::start(std::chrono::milliseconds timeout)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return nullptr;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    pid_t const pid = ::fork();
    if (pid < 0)
        return nullptr;
    if (pid == 0) {
        int const quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        std::string const fd_text = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    auto display = read_display_number(fds[0], timeout);
    ::close(fds[0]);
    if (!display) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return std::unique_ptr<XvfbServer>(new XvfbServer(pid, *display));
}

XvfbServer::~XvfbServer()
{
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

}
