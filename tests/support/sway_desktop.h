#pragma once

// A headless sway for one test, run as an unprivileged uid (sway refuses
// root) in a private runtime folder, with native Wayland windows to paste
// into: a GTK 3 entry and the foot terminal, each writing what it receives
// to a file. No X server runs.

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

class SwayDesktop {
public:
    // The error says why sway cannot run on this machine.
    static std::expected<std::unique_ptr<SwayDesktop>, std::string> start();
    ~SwayDesktop();

    // The absolute path of the compositor's socket: WAYLAND_DISPLAY.
    std::string const& socket() const { return m_socket; }

    // Opens a GTK entry titled `title` (app_id "murmaline-test-entry"); its
    // text is what `window_text(title)` reads. Waits until it has the focus.
    bool open_entry(std::string const& title, std::string const& initial_text = {});
    // Opens foot running `cat` on a raw terminal: every byte the terminal
    // sends to its program lands in the file.
    bool open_terminal(std::string const& title);
    std::string window_text(std::string const& title) const;
    // Waits until the text of `title` equals `expected`.
    bool wait_for_text(std::string const& title, std::string const& expected, std::chrono::milliseconds timeout) const;
    // Selects the whole text of the entry `title` (its primary selection).
    bool select_all(std::string const& title);

    // Puts `file` on the clipboard as `mime_type`, held by wl-copy.
    bool hold_clipboard(std::string const& mime_type, std::filesystem::path const& file);
    // Runs a wl-clipboard tool as the desktop's user; its output.
    std::expected<std::string, std::string> run_tool(std::vector<std::string> argv, std::string const& input = {});
    // The title of the focused window, from swaymsg.
    std::optional<std::string> focused_title();
    bool wait_for_focus(std::string const& title, std::chrono::milliseconds timeout);

private:
    SwayDesktop() = default;
    std::map<std::string, std::string> client_environment() const;
    std::vector<std::string> as_desktop_user(std::vector<std::string> argv) const;
    std::filesystem::path file_of(std::string const& title) const;
    bool command(std::string const& title, std::string const& line);

    TempDir m_dir;
    std::filesystem::path m_runtime;
    std::string m_socket;
    std::optional<ChildProcess> m_sway;
    std::vector<ChildProcess> m_windows;
};

}
