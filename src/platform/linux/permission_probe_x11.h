#pragma once

// The permissions of a Linux X11 session, where no prompt exists:
// - microphone: authorised unless capture devices exist and none of them
//   can be opened by this user (the sound device nodes decide);
// - trust for paste: an X display with the XTEST extension; in a Wayland
//   session, a compositor that takes keys from a virtual keyboard;
// - global key events: an X display with XInput 2; in a Wayland session,
//   a keyboard's evdev node that this user may read (the group "input").

#include "hotkeys/modifier_event_source.h"
#include "platform/permission_probe.h"
#include "platform/session_type.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace murmaline::platform {

// 3 (authorised) or 2 (denied) from the capture device nodes in `directory`
// (pcmC<card>D<device>c); `can_open` tells whether this user may open one.
int64_t microphone_value_from_capture_nodes(std::filesystem::path const& directory,
    std::function<bool(std::filesystem::path const&)> const& can_open);

class X11PermissionProbe final : public PermissionProbe {
public:
    struct Options {
        // The X display to ask; nothing means DISPLAY of the process.
        std::optional<std::string> display;
        std::filesystem::path sound_devices = "/dev/snd";
        std::function<bool(std::filesystem::path const&)> can_open;
        // The session whose global key events count; nothing means the
        // session of the process's environment.
        std::optional<SessionType> session = std::nullopt;
        // Whether the keyboards can be read (Wayland sessions); nothing
        // means this machine's /dev/input.
        std::function<hotkeys::KeyboardAccess()> keyboard_access = {};
    };

    X11PermissionProbe();
    explicit X11PermissionProbe(Options options);

    std::optional<int64_t> microphone_authorization() override;
    std::expected<void, std::string> request_microphone_access(std::function<void(bool granted)> completion) override;
    bool accessibility_trusted() override;
    bool accessibility_trusted_prompting() override { return accessibility_trusted(); }
    bool input_monitoring_granted() override;
    void request_input_monitoring_access() override { }
    std::optional<PermissionNotice> input_monitoring_notice() override;

private:
    std::optional<std::string> display() const;
    SessionType session() const;

    Options m_options;
};

}
