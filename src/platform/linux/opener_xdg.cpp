/*
 * Opens targets with the desktop's default program and shows files in the file manager. Opening
 * runs `xdg-open` through the shared command runner and turns its outcome into an OpenError.
 * Revealing first asks the file manager over the session bus, and falls back to opening the
 * containing folder when there is no bus or the request fails.
 */
#include "platform/opener.h"

#include "common/log.h"
#include "platform/linux/file_manager_dbus.h"

#include <filesystem>

namespace murmaline::platform {

namespace {

// How long the file manager may take to answer (it may have to start first).
constexpr std::chrono::milliseconds file_manager_timeout { 5000 };

// `xdg-open` by name, the target as its only argument, waited for.
class XdgOpener final : public Opener {
public:
    // Both references are kept, not copied, so the runner and the environment must outlive the
    // opener.
    XdgOpener(common::CommandRunner& runner, common::Env const& env)
        : m_runner(runner)
        , m_env(env)
    {
    }

    std::expected<void, OpenError> open(std::string const& target) override
    {
        common::CommandRequest request;
        request.argv = { "xdg-open", target };
        auto output = m_runner.run(request);
        // The two error kinds separate a command that gave no result from one that ran and
        // reported failure, which carries its exit status text.
        if (!output)
            return std::unexpected(OpenError { OpenError::Kind::NotStarted, output.error() });
        if (!output->success())
            return std::unexpected(OpenError { OpenError::Kind::Failed, output->status_text() });
        return {};
    }

    std::expected<void, OpenError> reveal(std::string const& path) override
    {
        if (auto bus = linux_desktop::session_bus_address(m_env)) {
            auto shown = linux_desktop::show_items_in_file_manager(*bus, path, file_manager_timeout);
            if (shown)
                return {};
            logging::debug(logging::Target::App, "File manager could not show {}: {}; opening its folder", path, shown.error());
        }
        // The fallback opens the folder without selecting the file: /home/a/note.wav opens
        // /home/a. A bare name such as note.wav has an empty parent, so the path itself is opened.
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        return open(parent.empty() ? path : parent.string());
    }

private:
    common::CommandRunner& m_runner;
    common::Env const& m_env;
};

}

std::unique_ptr<Opener> make_desktop_opener(common::CommandRunner& runner, common::Env const& env)
{
    return std::make_unique<XdgOpener>(runner, env);
}

}
