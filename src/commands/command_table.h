#pragma once

// The table of IPC commands and their dispatch. Each subsystem registers the
// commands whose bodies it holds (see command_registry.cpp). Synchronous
// commands run inline on the main thread; asynchronous ones become tasks on
// the task runtime that run to their end even when the caller goes away.

#include "commands/arguments.h"
#include "common/json.h"
#include "shell/shell.h"

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::commands {

enum class Execution { Synchronous, Asynchronous };

struct CommandContext {
    lib::AppHandle& app;
    Arguments const& args;
    std::string const& window;
};

// The body's answer: a JSON value (null for no result) or an error text.
using CommandResult = std::expected<OrderedJson, std::string>;
using CommandBody = std::function<CommandResult(CommandContext const&)>;

class CommandTable {
public:
    void add(std::string name, Execution execution, CommandBody body);
    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;
    // How the command of that name runs; none for an unknown name.
    std::optional<Execution> execution(std::string_view name) const;

    // Runs one call. Returns false when no command has that name. Must be
    // called on the main thread (synchronous bodies run inline).
    bool dispatch(lib::AppHandle& app, shell::CommandCall call, shell::ReplyFunction reply) const;

private:
    struct Entry {
        Execution execution;
        CommandBody body;
    };
    std::map<std::string, Entry, std::less<>> m_entries;
};

// The answer sent for a result.
shell::CommandReply to_reply(CommandResult const& result);

// The table of every command of the program.
CommandTable const& command_table();
// Fills `table` with every registered command (called once by `command_table`).
void register_all_commands(CommandTable& table);

}
