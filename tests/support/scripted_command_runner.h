#pragma once

#include "common/command_runner.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace murmaline::testing {

// A tool runner for tests: records every request and answers from a script
// (a function of the request), or success with empty output by default.
class ScriptedCommandRunner final : public common::CommandRunner {
public:
    using Script = std::function<std::expected<common::CommandOutput, std::string>(common::CommandRequest const&)>;

    std::expected<common::CommandOutput, std::string> run(common::CommandRequest const& request) override;

    void set_script(Script script);
    // Convenience: every run answers this exit code and output.
    void answer(int exit_code, std::string stdout_text = "", std::string stderr_text = "");
    // Every run fails to start with this text.
    void fail_to_start(std::string message);

    std::vector<common::CommandRequest> requests() const;

private:
    mutable std::mutex m_mutex;
    Script m_script;
    std::vector<common::CommandRequest> m_requests;
};

}
