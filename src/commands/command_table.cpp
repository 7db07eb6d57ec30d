#include "commands/command_table.h"

#include "common/log.h"
#include "common/panic.h"
#include "common/task_runtime.h"
#include "lib/app_handle.h"

namespace murmaline::commands {

void CommandTable::add(std::string name, Execution execution, CommandBody body)
{
    m_entries.insert_or_assign(std::move(name), Entry { execution, std::move(body) });
}

bool CommandTable::contains(std::string_view name) const
{
    // The map's transparent comparison lets a string_view be looked up without building a string.
    return m_entries.find(name) != m_entries.end();
}

std::vector<std::string> CommandTable::names() const
{
    std::vector<std::string> result;
    for (auto const& [name, entry] : m_entries)
        result.push_back(name);
    return result;
}

std::optional<Execution> CommandTable::execution(std::string_view name) const
{
    auto entry = m_entries.find(name);
    if (entry == m_entries.end())
        return std::nullopt;
    return entry->second.execution;
}

shell::CommandReply to_reply(CommandResult const& result)
{
    if (result)
        return { true, *result };
    return { false, OrderedJson(result.error()) };
}

namespace {

// Runs a body; an exception thrown inside it is reported as a panic and
// answered as an error, so the caller always gets an answer.
CommandResult run_body(CommandBody const& body, CommandContext const& context)
{
    try {
        return body(context);
    } catch (...) {
        std::string message = common::current_exception_message(std::current_exception());
        common::log_panic(message);
        return std::unexpected(message);
    }
}

}

bool CommandTable::dispatch(lib::AppHandle& app, shell::CommandCall call, shell::ReplyFunction reply) const
{
    auto it = m_entries.find(call.command);
    // The reply function has not been called at this point, so answering an unknown command is
    // left to the caller.
    if (it == m_entries.end())
        return false;
    Entry const& entry = it->second;
    if (entry.execution == Execution::Synchronous) {
        Arguments arguments(call.command, std::move(call.args));
        // The context holds only references, here to locals, so a body must not keep it after
        // returning.
        CommandContext context { app, arguments, call.window };
        reply(to_reply(run_body(entry.body, context)));
        return true;
    }
    // The task owns copies of the body and call, but app is captured by reference and must outlive
    // it. Arguments are built inside the task because the context refers to them.
    app.runtime().spawn([&app, body = entry.body, call = std::move(call), reply = std::move(reply)]() mutable {
        Arguments arguments(call.command, std::move(call.args));
        CommandContext context { app, arguments, call.window };
        reply(to_reply(run_body(body, context)));
    });
    return true;
}

CommandTable const& command_table()
{
    // Built on the first call, under the language's thread-safe static initialisation, and
    // constant afterwards.
    static CommandTable const table = [] {
        CommandTable result;
        register_all_commands(result);
        return result;
    }();
    return table;
}

}
