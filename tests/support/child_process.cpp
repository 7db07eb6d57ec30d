/*
 * Starts programs by fork and exec and follows each one through its pid and a stored exit status.
 * `wait` does the reaping, and `running`, `kill` and the destructor all rest on what it has
 * stored. The remaining functions build environments and run commands to their end.
 */
#include "support/child_process.h"

#include "common/command_runner.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

namespace murmaline::testing {

std::optional<ChildProcess> ChildProcess::start(std::vector<std::string> argv, std::map<std::string, std::string> env, std::string log_path)
{
    // Built before the fork and kept alive here, because the child's environment array only points
    // into these strings.
    std::vector<std::string> environment_texts;
    for (auto const& [name, value] : env)
        environment_texts.push_back(name + "=" + value);
    pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    // The child never returns from this block. `execve` does not search PATH, so `argv[0]` has to
    // be a path; if it cannot be run, `start` still returns a child, and `wait` then reports 127.
    if (pid == 0) {
        int output = log_path.empty() ? ::open("/dev/null", O_WRONLY) : ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(output, 1);
        ::dup2(output, 2);
        std::vector<char*> arguments;
        for (auto& argument : argv)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        std::vector<char*> environment;
        for (auto& entry : environment_texts)
            environment.push_back(entry.data());
        environment.push_back(nullptr);
        ::execve(arguments[0], arguments.data(), environment.data());
        ::_exit(127);
    }
    return ChildProcess(pid);
}

// The source is left with pid -1, so its destructor does not kill the child that has moved on.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_status(other.m_status)
{
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && running()) {
        ::kill(m_pid, SIGKILL);
        wait(std::chrono::seconds(5));
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    // A child can be reaped only once, so later calls have to answer from the stored status.
    if (m_status)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        // Tested after `waitpid`, so a timeout of zero still polls once; `running` depends on
        // that.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::kill(int signal)
{
    // Once the child is reaped, its pid may belong to another process, so no signal is sent any
    // more.
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signal);
}

bool ChildProcess::running()
{
    return !wait(std::chrono::milliseconds(0)).has_value();
}

std::map<std::string, std::string> minimal_environment(std::map<std::string, std::string> extra)
{
    std::map<std::string, std::string> env;
    // Variables that are unset here stay unset in the child. The sanitizer options are passed on
    // too, so instrumented children follow the same settings.
    for (char const* name : { "PATH", "LANG", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" })
        if (char const* value = std::getenv(name))
            env[name] = value;
    for (auto& [name, value] : extra)
        env[name] = value;
    return env;
}

bool program_installed(std::string const& program)
{
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

std::expected<std::string, std::string> run_for_output(std::vector<std::string> argv, std::map<std::string, std::string> const& env,
    std::chrono::milliseconds timeout, std::string const& input)
{
    common::SystemCommandRunner runner;
    common::CommandRequest request { std::move(argv), std::nullopt, timeout, {}, {} };
    if (!input.empty())
        request.input = input;
    for (auto const& [name, value] : env)
        request.set_env.emplace_back(name, value);
    auto output = runner.run(request);
    if (!output)
        return std::unexpected(output.error());
    // The command ran but reported failure, as opposed to the case above, where running it gave no
    // result at all.
    if (!output->success())
        return std::unexpected(fmt::format("exit {}: {}", output->status_text(), output->stderr_text));
    return output->stdout_text;
}

}
