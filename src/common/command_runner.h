#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmaline::common {

// One run of an external tool. The tool is found on PATH by name and gets its
// arguments as a list; no shell ever sees them. Secrets go through `input`
// (standard input), never through the arguments or the environment.
struct CommandRequest {
    std::vector<std::string> argv;
    std::optional<std::string> input;
    // Zero means no time-out. On time-out the tool is killed.
    std::chrono::milliseconds timeout { 0 };
    std::vector<std::string> unset_env;
    std::vector<std::pair<std::string, std::string>> set_env;
};

struct CommandOutput {
    std::optional<int> exit_code;
    std::optional<int> signal;
    bool timed_out = false;
    std::string stdout_text;
    std::string stderr_text;

    bool success() const { return exit_code && *exit_code == 0; }
    // The exit code as text, or the signal's description for a tool ended by
    // a signal: the placeholder of "(exit status: {})" texts.
    std::string status_text() const;
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Fails only when the tool could not be started; the text is the system's
    // error. A tool that ran and failed is a successful run with its status.
    virtual std::expected<CommandOutput, std::string> run(CommandRequest const& request) = 0;
};

class SystemCommandRunner final : public CommandRunner {
public:
    std::expected<CommandOutput, std::string> run(CommandRequest const& request) override;
};

CommandRunner& system_command_runner();

// The system's text for an errno value, in the form "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}
