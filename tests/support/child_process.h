#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

// A program started by a test, with its own environment; killed on
// destruction if still running. Output goes to `log_path` when given.
class ChildProcess {
public:
    static std::optional<ChildProcess> start(std::vector<std::string> argv, std::map<std::string, std::string> env, std::string log_path = {});
    ChildProcess(ChildProcess&& other) noexcept;
    ~ChildProcess();

    int pid() const { return m_pid; }
    // The exit code, or nothing on time-out (or for a signal: 128 + signal).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill(int signal);
    bool running();

private:
    explicit ChildProcess(int pid)
        : m_pid(pid)
    {
    }
    int m_pid = -1;
    std::optional<int> m_status;
};

// The environment for a child: PATH, LANG and TZ of this process plus `extra`.
std::map<std::string, std::string> minimal_environment(std::map<std::string, std::string> extra);

// Whether `program` (a name on PATH or a path) can be run.
bool program_installed(std::string const& program);

// Runs `argv` to its end with `env` added to this process's environment and
// `input` on its standard input: its standard output, or why it failed
// (its exit status and error output).
std::expected<std::string, std::string> run_for_output(std::vector<std::string> argv, std::map<std::string, std::string> const& env,
    std::chrono::milliseconds timeout, std::string const& input = {});

}
