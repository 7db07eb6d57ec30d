#include "platform/linux/permission_probe_x11.h"

#include "common/env.h"
#include "hotkeys/modifier_event_source.h"
#include "platform/linux/keyboard_access_notice.h"
#include "platform/linux/remote_desktop_portal.h"
#include "platform/linux/wayland_client.h"
#include "platform/session_type.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <regex>
#include <system_error>

namespace murmaline::platform {

namespace {

bool default_can_open(std::filesystem::path const& node)
{
    // ALSA opens capture devices for reading and writing.
    return ::access(node.c_str(), R_OK | W_OK) == 0;
}

}

// Refusal needs proof: a capture node must exist and none may open. With only pcmC0D0p present the
// result is 3; with pcmC0D0c that cannot be opened it is 2; if pcmC1D0c beside it can be opened,
// it is 3 again.
int64_t microphone_value_from_capture_nodes(std::filesystem::path const& directory,
    std::function<bool(std::filesystem::path const&)> const& can_open)
{
    // regex_match tests the whole name, so pcmC0D0c matches while pcmC0D0p and controlC0 do not.
    static std::regex const capture_node("pcmC[0-9]+D[0-9]+c");
    constexpr int64_t authorized = 3;
    constexpr int64_t denied = 2;
    std::error_code error;
    // The error_code form keeps a missing or unreadable directory from throwing here; it then
    // counts as authorised, like a machine without capture devices.
    std::filesystem::directory_iterator entries(directory, error);
    if (error)
        return authorized;
    bool any_capture = false;
    for (auto const& entry : entries) {
        if (!std::regex_match(entry.path().filename().string(), capture_node))
            continue;
        any_capture = true;
        if (can_open(entry.path()))
            return authorized;
    }
    return any_capture ? denied : authorized;
}

X11PermissionProbe::X11PermissionProbe()
    : X11PermissionProbe(Options {})
{
}

X11PermissionProbe::X11PermissionProbe(Options options)
    : m_options(std::move(options))
{
    if (!m_options.can_open)
        m_options.can_open = default_can_open;
    if (!m_options.keyboard_access)
        m_options.keyboard_access = hotkeys::keyboard_device_access;
}

std::optional<int64_t> X11PermissionProbe::microphone_authorization()
{
    return microphone_value_from_capture_nodes(m_options.sound_devices, m_options.can_open);
}

// The completion runs on the caller's thread before this returns, so the caller must not hold a
// lock that the completion needs.
std::expected<void, std::string> X11PermissionProbe::request_microphone_access(std::function<void(bool granted)> completion)
{
    // Nothing to ask: the answer is what the device nodes allow.
    completion(microphone_authorization() == 3);
    return {};
}

std::optional<std::string> X11PermissionProbe::display() const
{
    return m_options.display ? m_options.display : common::system_env().trimmed_non_empty("DISPLAY");
}

bool X11PermissionProbe::accessibility_trusted()
{
    // In a Wayland session X11 keys would reach only X11 windows: the paste
    // is possible where the compositor takes keys from a virtual keyboard,
    // or the desktop portal sends them.
    auto const& env = common::system_env();
    if (!m_options.display && detect_session_type(env) == SessionType::Wayland) {
        auto interfaces = wayland::wayland_interfaces(env.trimmed_non_empty("WAYLAND_DISPLAY").value_or("wayland-0"));
        if (interfaces && std::ranges::find(*interfaces, "zwp_virtual_keyboard_manager_v1") != interfaces->end())
            return true;
        // GNOME and KDE send keys for us through their desktop portal.
        return user_session_bus_exists(env) && linux_desktop::RemoteDesktopPortal::connect({}, {}).has_value();
    }
    // The paste is trusted exactly when the display can take synthetic keys.
    auto name = display();
    if (!name)
        return false;
    std::unique_ptr<Display, decltype(&XCloseDisplay)> connection(XOpenDisplay(name->c_str()), &XCloseDisplay);
    if (!connection)
        return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return XTestQueryExtension(connection.get(), &event_base, &error_base, &major, &minor);
}

SessionType X11PermissionProbe::session() const
{
    return m_options.session ? *m_options.session : detect_session_type(common::system_env());
}

bool X11PermissionProbe::input_monitoring_granted()
{
    // The same tests the modifier listener makes before it starts.
    if (session() == SessionType::Wayland)
        return m_options.keyboard_access() == hotkeys::KeyboardAccess::Readable;
    auto name = display();
    return name && hotkeys::modifier_events_available(name);
}

std::optional<PermissionNotice> X11PermissionProbe::input_monitoring_notice()
{
    // An X display grants global keys to every client: there the settings
    // pane stays the way.
    if (session() != SessionType::Wayland)
        return std::nullopt;
    return keyboard_access_notice(m_options.keyboard_access(), current_user_name());
}

std::shared_ptr<PermissionProbe> system_permission_probe()
{
    // Built on the first call and shared by later callers until the process ends.
    static auto const probe = std::make_shared<X11PermissionProbe>();
    return probe;
}

}
