// Start at login through an XDG autostart entry:
// ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/com.murmaline.desktop.autostart.desktop.
// Desktop sessions that follow the Desktop Application Autostart
// Specification start it at the next login.

#include "platform/login_item.h"

#include "common/command_runner.h"
#include "common/private_file.h"
#include "common/text.h"
#include "common/xdg_dirs.h"
#include "platform/linux/desktop_entry.h"

#include <fmt/format.h>

#include <cerrno>
#include <unistd.h>

namespace murmaline::platform {

namespace {

constexpr std::string_view entry_file_name = "com.murmaline.desktop.autostart.desktop";
constexpr std::string_view autostart_argument = "--autostart";

// The Exec line is built by desktop_entry_exec_value and read back in matches() by
// desktop_entry_exec_argv. The two must stay inverses for the first argument, or a freshly written
// entry would not be recognised as ours.
std::string entry_text(std::string const& executable_path)
{
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Murmaline\n"
        "Exec={}\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        desktop_entry_exec_value({ executable_path, std::string(autostart_argument) }));
}

// An entry must name a program that is still there at the next login. Two
// kinds of places do not last: removable media, mounted by the desktop
// under /media or /run/media only while plugged in, and the private mount
// of a self-mounting package (an AppImage runs from /tmp/.mount_* or from
// $APPDIR, both gone when it ends).
bool is_passing_location(std::string_view path, common::Env const& env)
{
    for (std::string_view prefix : { "/media/", "/run/media/", "/tmp/.mount_" }) {
        if (path.starts_with(prefix))
            return true;
    }
    if (env.trimmed_non_empty("APPIMAGE")) {
        if (auto mount = env.trimmed_non_empty("APPDIR")) {
            std::string folder = *mount;
            if (!folder.ends_with('/'))
                folder += '/';
            if (path.starts_with(folder))
                return true;
        }
    }
    return false;
}

class XdgAutostartLoginItem final : public LoginItem {
public:
    explicit XdgAutostartLoginItem(LoginItemContext context)
        : m_context(std::move(context))
    {
    }

    std::expected<std::filesystem::path, std::string> entry_path() const override
    {
        auto config_home = common::xdg_config_home(m_context.env);
        if (!config_home)
            return std::unexpected(std::string("HOME is not set"));
        return std::filesystem::path(*config_home) / "autostart" / entry_file_name;
    }

    // True when the first Exec argument of the entry on disk equals this executable's path; the
    // arguments after it are not compared. An entry naming /opt/a/murmaline does not match a
    // program running from /opt/b/murmaline. Problems on the way come back as false, with no
    // reason given.
    bool matches() const override
    {
        if (m_context.identity == Identity::Development || m_context.executable_path.empty())
            return false;
        auto path = entry_path();
        if (!path)
            return false;
        // A missing or unreadable entry counts as no match, and text that is not UTF-8 is turned
        // away before the parser sees it.
        auto text = common::read_file(*path);
        if (!text || !common::is_valid_utf8(*text))
            return false;
        auto argv = desktop_entry_exec_argv(*text);
        return argv && !argv->empty() && argv->front() == m_context.executable_path;
    }

    std::expected<void, std::string> register_item() override
    {
        if (m_context.identity == Identity::Development)
            return std::unexpected(std::string("launch at login is disabled in development mode"));
        auto path = entry_path();
        if (!path)
            return std::unexpected(path.error());
        if (m_context.executable_path.empty())
            return std::unexpected(common::os_error_text(ENOENT));
        if (is_passing_location(m_context.executable_path, m_context.env))
            return std::unexpected(std::string("move Murmaline to the Applications folder before enabling launch at login"));
        if (auto created = common::create_private_dirs(path->parent_path()); !created)
            return std::unexpected(fmt::format("autostart registration failed ({})", created.error()));
        // The desktop session reads the entry; it holds no user data.
        if (auto written = common::write_file_atomic(*path, entry_text(m_context.executable_path), common::FileMode::Shared); !written)
            return std::unexpected(fmt::format("autostart registration failed ({})", written.error()));
        return {};
    }

    std::expected<void, std::string> unregister_item() override
    {
        auto path = entry_path();
        if (!path)
            return std::unexpected(path.error());
        // An entry that is already gone counts as removed, so calling this twice, or without an
        // earlier registration, succeeds.
        if (::unlink(path->c_str()) != 0 && errno != ENOENT)
            return std::unexpected(fmt::format("autostart removal failed ({})", common::os_error_text(errno)));
        return {};
    }

private:
    LoginItemContext m_context;
};

}

std::unique_ptr<LoginItem> create_login_item(LoginItemContext context)
{
    return std::make_unique<XdgAutostartLoginItem>(std::move(context));
}

}
