#pragma once

// The compiled description of the application: identity, the two windows,
// the content security policy, the updater settings, the permission table of
// the shell's own page commands and the embedded front-end files.

#include "common/rgba_image.h"

#include <optional>
#include <string>
#include <vector>

namespace murmaline::lib {

struct WindowSpec {
    std::string label;
    std::string title;
    std::string url = "index.html";
    int width = 0; // logical pixels
    int height = 0;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool shadow = true;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool drag_drop = true;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey; // Base64 of the two-line minisign public-key file
    std::string windows_install_mode;
};

// Whether the pages are ever served a group's built-in commands.
enum class Exposure { Pages, Never };

struct PermissionGroup {
    std::string name;
    std::vector<std::string> allowed;
    Exposure exposure = Exposure::Pages;
};

// The built-in commands of the shell that the pages of both windows may
// call, by group.
std::vector<PermissionGroup> permission_table();

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSpec> windows;
    std::string content_security_policy;
    std::string frontend_dist;
    std::string dev_url;
    std::vector<std::string> icons;
    // The default icon of the windows and the tray (32 x 32).
    std::optional<common::RgbaImage> window_icon;
    UpdaterSettings updater;
    // Hashes added to script-src of every HTML page served.
    std::vector<std::string> script_hashes;
    std::vector<PermissionGroup> permissions;
    // The second description of the configuration, read only for the
    // updater's endpoint.
    std::string embedded_config_text;

    WindowSpec const* window(std::string_view label) const;
    // True for a built-in command the pages may call: listed in
    // `permissions`, in a group that is exposed.
    bool permits(std::string_view shell_command) const;
};

// Settings of the build (service hosts, release host, updater key).
inline constexpr char const* api_host = "api.murmaline.com";
inline constexpr char const* product_subdomains = "*.murmaline.com";
inline constexpr char const* release_host = "releases.murmaline.com";

std::string build_content_security_policy();
// Throws only on a fault of the build (the development URL or a window name
// that does not parse); start-up turns that into exit code 101.
AppConfig build_app_config();

}
