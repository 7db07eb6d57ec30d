/*
 * Builds the application's fixed description in memory: identity, windows, content security
 * policy, updater settings and permissions. build_app_config fills one AppConfig from the helpers
 * here, then writes part of it out again as JSON text and checks the result before returning it.
 * The lookups window() and permits() are linear searches over the finished object and change
 * nothing.
 */
#include "lib/app_config.h"

#include "lib/window_icon.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

#ifndef MURMALINE_VERSION
// Applies only when the build defines no version of its own.
#    define MURMALINE_VERSION "0.2.67"
#endif
#ifndef MURMALINE_UPDATER_PUBKEY
// Base64 of the two-line minisign public-key file of the release key.
#    define MURMALINE_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRFNkU3NTcyNkQ0QzY5NEUKUldST2FVeHRjblZ1VGlqNlRzR1FXN3JXZGVqOFFoWWlBZDJ2WXVxbmx6d1ZvOE95QTRPRExyQUsK"
#endif

namespace murmaline::lib {

namespace {

// Puts one space between sources and none at the ends: 'self' and data: become "'self' data:". An
// empty list gives an empty string.
std::string join_sources(std::vector<std::string> const& sources)
{
    std::string text;
    for (auto const& source : sources) {
        if (!text.empty())
            text += ' ';
        text += source;
    }
    return text;
}

std::vector<WindowSpec> window_specs()
{
    WindowSpec main_spec;
    main_spec.label = "main";
    main_spec.title = "Murmaline";
    main_spec.width = 980;
    main_spec.height = 720;

    WindowSpec badge;
    badge.label = "badge";
    badge.title = "Murmaline Badge";
    badge.width = 220;
    badge.height = 60;
    badge.resizable = false;
    badge.decorations = false;
    badge.transparent = true;
    badge.always_on_top = true;
    badge.shadow = false;
    badge.skip_taskbar = true;
    return { main_spec, badge };
}

// Reads its values from config, so it must be called after those fields are set. The ordered JSON
// type keeps the keys in the order they are assigned here.
std::string embedded_config_text(AppConfig const& config)
{
    nlohmann::ordered_json text;
    text["productName"] = config.product_name;
    text["version"] = config.version;
    text["identifier"] = config.identifier;
    // Within array(), a braced list of pairs that each begin with a string becomes an object, so
    // this yields an array of two window objects.
    text["app"]["windows"] = nlohmann::ordered_json::array({
        { { "label", "main" }, { "title", "Murmaline" }, { "width", 1080 }, { "height", 720 }, { "minWidth", 940 }, { "minHeight", 620 }, { "center", true } },
        { { "label", "badge" }, { "title", "Murmaline Badge" }, { "width", 220 }, { "height", 60 }, { "resizable", false }, { "decorations", false }, { "transparent", true }, { "alwaysOnTop", true }, { "skipTaskbar", true }, { "shadow", false } },
    });
    text["app"]["security"]["csp"] = config.content_security_policy;
    text["plugins"]["updater"]["endpoints"] = config.updater.endpoints;
    text["plugins"]["updater"]["pubkey"] = config.updater.pubkey;
    text["plugins"]["updater"]["windows"]["installMode"] = config.updater.windows_install_mode;
    return text.dump();
}

}

std::string build_content_security_policy()
{
    std::string const api = fmt::format("https://{}", api_host);
    std::string const products = fmt::format("https://{}", product_subdomains);
    // WebSocket addresses need entries of their own, since an https source does not match a wss
    // connection. The wildcard host covers subdomains but not the bare domain.
    std::string const api_ws = fmt::format("wss://{}", api_host);
    std::string const products_ws = fmt::format("wss://{}", product_subdomains);
    // The port wildcard is needed because a source without a port matches only the default port of
    // its scheme.
    std::vector<std::string> const local_http = { "http://127.0.0.1:*", "http://localhost:*", "https://127.0.0.1:*", "https://localhost:*" };

    // Serves both img-src and media-src below, so a source added here is opened for audio and
    // video too.
    std::vector<std::string> images = { "'self'", "murmaline-asset:", "data:", "blob:", api, products };
    images.insert(images.end(), local_http.begin(), local_http.end());
    std::vector<std::string> connect = { "'self'", api, products };
    connect.insert(connect.end(), local_http.begin(), local_http.end());
    connect.insert(connect.end(), { "ws://127.0.0.1:*", "ws://localhost:*", api_ws, products_ws, "wss://127.0.0.1:*", "wss://localhost:*" });

    // A vector of pairs keeps the directives in this order. A fetch type without a directive of
    // its own falls back to default-src, while one that is listed replaces default-src instead of
    // adding to it.
    std::vector<std::pair<std::string, std::vector<std::string>>> const directives = {
        { "default-src", { "'self'", "murmaline:", "murmaline-asset:" } },
        { "img-src", images },
        { "style-src", { "'self'", "'unsafe-inline'" } },
        { "script-src", { "'self'" } },
        { "connect-src", connect },
        { "font-src", { "'self'", "data:" } },
        { "media-src", images },
    };
    std::string policy;
    for (auto const& [name, sources] : directives) {
        if (!policy.empty())
            policy += ' ';
        // Each directive ends in a semicolon and the next follows after a space, as in "script-src
        // 'self'; connect-src 'self' ...".
        policy += name + ' ' + join_sources(sources) + ';';
    }
    return policy;
}

// Compares the label exactly and returns null when no window has it. The pointer leads into the
// windows vector, so it is valid only while this config lives and the vector is not changed.
WindowSpec const* AppConfig::window(std::string_view label) const
{
    for (auto const& spec : windows)
        if (spec.label == label)
            return &spec;
    return nullptr;
}

bool AppConfig::permits(std::string_view shell_command) const
{
    for (auto const& group : permissions) {
        // Skips the group, not the command: a command that also stands in an exposed group is
        // still permitted.
        if (group.exposure == Exposure::Never)
            continue;
        for (auto const& allowed : group.allowed)
            if (allowed == shell_command)
                return true;
    }
    return false;
}

AppConfig build_app_config()
{
    AppConfig config;
    config.product_name = "Murmaline";
    config.version = MURMALINE_VERSION;
    config.identifier = "com.murmaline.desktop";
    config.windows = window_specs();
    config.content_security_policy = build_content_security_policy();
    config.frontend_dist = "../dist";
    // Must keep an explicit port, or the check below throws. That check looks for a colon from
    // index 7, just past the scheme and its slashes, so the scheme's own colon does not count;
    // here it finds the one at index 16.
    config.dev_url = "http://localhost:5173/";
    config.icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns" };
    config.window_icon = default_window_icon();
    config.updater.endpoints = { fmt::format("https://{}/murmaline/updates/stable.json", release_host) };
    config.updater.pubkey = MURMALINE_UPDATER_PUBKEY;
    config.updater.windows_install_mode = "passive";
    config.permissions = permission_table();
    // Has to follow the assignments of identity, policy and updater settings: a field not yet set
    // would go into the text empty.
    config.embedded_config_text = embedded_config_text(config);

    // The only checks: the development address and the window names that the
    // permission table applies to.
    if (!config.dev_url.starts_with("http://") || config.dev_url.find(':', 7) == std::string::npos)
        throw std::runtime_error("invalid development server URL");
    if (!config.window("main") || !config.window("badge"))
        throw std::runtime_error("invalid window label in the capability");
    return config;
}

}
