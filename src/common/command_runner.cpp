/*
 * Runs an external tool to its end and collects its exit status and both output streams. The
 * runner opens three pipes, spawns the tool on them, then feeds its input and reads its output in
 * one poll loop, and last reaps the process. Closing this process's copies of the child's pipe
 * ends right after the spawn is what lets the loop see the end of the output.
 */
#include "common/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <map>

extern char** environ;

namespace murmaline::common {

std::string os_error_text(int error_number)
{
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

std::string CommandOutput::status_text() const
{
    if (exit_code)
        return std::to_string(*exit_code);
    if (signal) {
        // strsignal may return null, hence the fallback. On Linux a killed tool reads "signal: 9
        // (Killed)".
        char const* description = ::strsignal(*signal);
        return fmt::format("signal: {} ({})", *signal, description ? description : "unknown");
    }
    return "unknown";
}

namespace {

// Owns both ends of a pipe. An end of -1 counts as closed, so each close can be repeated without
// effect, and the destructor covers the early returns.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    bool open()
    {
        int fds[2];
        // Close-on-exec keeps these descriptors out of other tools started at the same time; a
        // stray copy of a write end would hold back the end of the output.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read_end = fds[0];
        write_end = fds[1];
        return true;
    }
    void close_read()
    {
        if (read_end >= 0)
            ::close(read_end);
        read_end = -1;
    }
    void close_write()
    {
        if (write_end >= 0)
            ::close(write_end);
        write_end = -1;
    }
    ~Pipe()
    {
        close_read();
        close_write();
    }
};

std::vector<std::string> build_environment(CommandRequest const& request)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        // Split at the first equals sign: "A=b=c" gives the name "A" and the value "b=c".
        auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Removals come before additions, so a name in both lists ends up with its new value.
    for (auto const& name : request.unset_env)
        variables.erase(name);
    for (auto const& [name, value] : request.set_env)
        variables[name] = value;
    std::vector<std::string> result;
    for (auto const& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

}

std::expected<CommandOutput, std::string> SystemCommandRunner::run(CommandRequest const& request)
{
    if (request.argv.empty() || request.argv[0].empty())
        return std::unexpected(os_error_text(ENOENT));

    Pipe input, output, error;
    if (!input.open() || !output.open() || !error.open())
        return std::unexpected(os_error_text(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error.write_end, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    // Ignored and blocked signals are inherited across an exec; the tool starts with SIGPIPE at
    // its default and nothing blocked, whatever this process has set.
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> arguments;
    for (auto const& argument : request.argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    // Has to outlive the spawn call, as the pointer array below refers into these strings.
    auto environment_texts = build_environment(request);
    std::vector<char*> environment;
    for (auto const& entry : environment_texts)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);

    pid_t pid = -1;
    int spawn_result = ::posix_spawnp(&pid, request.argv[0].c_str(), &actions, &attributes, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (spawn_result != 0)
        return std::unexpected(os_error_text(spawn_result));

    input.close_read();
    output.close_write();
    error.close_write();

    std::string const stdin_data = request.input.value_or("");
    size_t written = 0;
    // With no input the tool sees end of file at once. Otherwise writes must not block: a tool
    // busy filling its output pipe would wait for this process while this process waited for it.
    if (stdin_data.empty())
        input.close_write();
    else
        ::fcntl(input.write_end, F_SETFL, O_NONBLOCK);

    CommandOutput result;
    auto const deadline = std::chrono::steady_clock::now() + request.timeout;
    char buffer[65536];
    while (output.read_end >= 0 || error.read_end >= 0) {
        std::vector<pollfd> fds;
        if (output.read_end >= 0)
            fds.push_back({ output.read_end, POLLIN, 0 });
        if (error.read_end >= 0)
            fds.push_back({ error.read_end, POLLIN, 0 });
        if (input.write_end >= 0)
            fds.push_back({ input.write_end, POLLOUT, 0 });
        int wait_ms = -1;
        if (request.timeout.count() > 0) {
            // A time-out of 1500 ms with 1200 ms gone leaves a poll of at most 300 ms. When that
            // poll runs out, the next round finds no time left and kills the tool.
            auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (remaining <= 0) {
                result.timed_out = true;
                ::kill(pid, SIGKILL);
                break;
            }
            wait_ms = static_cast<int>(remaining);
        }
        int ready = ::poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (auto const& entry : fds) {
            if (entry.revents == 0)
                continue;
            if (entry.fd == input.write_end) {
                ssize_t count = ::write(input.write_end, stdin_data.data() + written, stdin_data.size() - written);
                if (count > 0)
                    written += static_cast<size_t>(count);
                // An error other than these two counts the rest as sent, so the pipe is closed and
                // not polled again.
                if (count < 0 && errno != EAGAIN && errno != EINTR)
                    written = stdin_data.size();
                if (written >= stdin_data.size())
                    input.close_write();
                continue;
            }
            ssize_t count = ::read(entry.fd, buffer, sizeof buffer);
            if (count > 0) {
                (entry.fd == output.read_end ? result.stdout_text : result.stderr_text).append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
                // At the end of a stream its descriptor becomes -1, which drops it from the next
                // poll; the loop ends when both are gone.
                if (entry.fd == output.read_end)
                    output.close_read();
                else
                    error.close_read();
            }
        }
    }
    input.close_write();

    int status = 0;
    // Also reached after a kill, so the process is reaped on that path too.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

CommandRunner& system_command_runner()
{
    static SystemCommandRunner runner;
    return runner;
}

}
