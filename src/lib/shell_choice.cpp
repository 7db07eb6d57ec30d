#include "lib/shell_choice.h"

#include "shell/headless_shell.h"

namespace murmaline::lib {

bool wants_headless(std::vector<std::string> const& args, common::Env const& env)
{
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--headless")
            return true;
    return !env.trimmed_non_empty("DISPLAY");
}

std::unique_ptr<shell::Shell> make_shell(std::vector<std::string> const&, common::Env const&, std::filesystem::path const& socket_path, AppConfig const&)
{
    // The desktop shell joins here once it is part of the program.
    return std::make_unique<shell::HeadlessShell>(socket_path);
}

}
