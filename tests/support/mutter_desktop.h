#pragma once

// A headless GNOME desktop for one test: mutter (Wayland, with Xwayland)
// and the desktop portal (xdg-desktop-portal with its GNOME and GTK
// backends) on a private session bus, all run as an unprivileged uid. The
// bus also lets root in, so the test process can talk to the portal. The
// portal's approval dialog is answered through AT-SPI, as a user would.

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

class MutterDesktop {
public:
    // The error says why the desktop cannot run on this machine.
    static std::expected<std::unique_ptr<MutterDesktop>, std::string> start();
    ~MutterDesktop();

    std::string const& bus_address() const { return m_bus; }
    // Xwayland's DISPLAY and its XAUTHORITY file.
    std::string const& x_display() const { return m_display; }
    std::string const& x_authority() const { return m_authority; }

    // Opens a native Wayland GTK entry titled `title`; true once it runs.
    bool open_entry(std::string const& title);
    std::string window_text(std::string const& title) const;
    bool wait_for_text(std::string const& title, std::string const& expected, std::chrono::milliseconds timeout) const;
    // Starts answering the portal's dialog: ticks "Allow remote
    // interaction" and presses Share when it shows, within `timeout`.
    bool approve_remote_control(std::chrono::seconds timeout);
    // Whether the dialog was answered; the approver logs what it saw.
    bool remote_control_approved() const;
    // What the portal and the other services of the session bus wrote.
    std::string portal_log() const;

    // Starts `argv` as the desktop's user with the session's environment
    // plus `extra`; the desktop stops it at the end.
    bool start_as_user(std::vector<std::string> argv, std::map<std::string, std::string> extra, std::string const& log_name);
    // Runs `argv` as the desktop's user and answers its standard output.
    std::expected<std::string, std::string> run_as_user(std::vector<std::string> argv, std::chrono::seconds timeout);
    // What a program started by `start_as_user` wrote.
    std::string log(std::string const& log_name) const;
    std::filesystem::path const& runtime_dir() const { return m_runtime; }
    std::filesystem::path const& home_dir() const { return m_home; }

private:
    MutterDesktop() = default;
    std::vector<std::string> as_desktop_user(std::vector<std::string> argv) const;
    std::map<std::string, std::string> client_environment() const;
    std::filesystem::path file_of(std::string const& title) const;
    bool find_xwayland();

    TempDir m_dir;
    std::filesystem::path m_home;
    std::filesystem::path m_runtime;
    std::string m_bus;
    std::string m_display;
    std::string m_authority;
    std::optional<ChildProcess> m_session;
    std::vector<ChildProcess> m_clients;
};

}
