/*
 * Each run stores its request under the mutex and then answers from the script installed at that
 * moment; `answer` and `fail_to_start` only build scripts for `set_script`.
 */
#include "support/scripted_command_runner.h"

namespace murmaline::testing {

std::expected<common::CommandOutput, std::string> ScriptedCommandRunner::run(common::CommandRequest const& request)
{
    Script script;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        script = m_script;
    }
    // Calls a copy of the script after the lock is released, so a script may itself call
    // `requests` or `set_script` without deadlocking.
    if (script)
        return script(request);
    common::CommandOutput output;
    output.exit_code = 0;
    return output;
}

void ScriptedCommandRunner::set_script(Script script)
{
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

void ScriptedCommandRunner::answer(int exit_code, std::string stdout_text, std::string stderr_text)
{
    // Captures by value, since the lambda runs long after these parameters are gone.
    set_script([=](common::CommandRequest const&) -> std::expected<common::CommandOutput, std::string> {
        common::CommandOutput output;
        output.exit_code = exit_code;
        output.stdout_text = stdout_text;
        output.stderr_text = stderr_text;
        return output;
    });
}

void ScriptedCommandRunner::fail_to_start(std::string message)
{
    set_script([=](common::CommandRequest const&) -> std::expected<common::CommandOutput, std::string> { return std::unexpected(message); });
}

std::vector<common::CommandRequest> ScriptedCommandRunner::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

}
