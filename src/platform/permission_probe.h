#pragma once

// The port of the system's privacy permissions: the microphone, trust for
// synthetic input (paste), and access to global input events. The Linux
// implementation (platform/linux/permission_probe_x11.cpp) has no prompts:
// it reports what the session allows. The operations built on the port are
// in platform/permissions.h.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::platform {

enum class MicrophoneStatus : uint8_t {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
    Unknown = 4,
};

// "not_determined", "restricted", "denied", "authorized", "unknown".
std::string_view microphone_status_name(MicrophoneStatus status);
// Values above 3 (and below 0) are Unknown.
MicrophoneStatus microphone_status_from_value(int64_t value);

// What the user is told where no settings pane can grant a permission: the
// one step to take outside the program.
struct PermissionNotice {
    std::string title;
    std::string body;
};

class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // The system's microphone authorisation value, or nothing when the
    // system cannot be asked.
    virtual std::optional<int64_t> microphone_authorization() = 0;
    // Asks for microphone access. `completion` is called at most once, on
    // any thread, possibly late or never; dropping it without a call means
    // no answer will come. The error is a text when no request can be made.
    virtual std::expected<void, std::string> request_microphone_access(std::function<void(bool granted)> completion) = 0;

    // Whether synthetic key events may be sent to other applications.
    virtual bool accessibility_trusted() = 0;
    // The same, showing the system's prompt where one exists.
    virtual bool accessibility_trusted_prompting() = 0;

    // Whether global key events can be observed.
    virtual bool input_monitoring_granted() = 0;
    // Asks for that access without waiting for the user.
    virtual void request_input_monitoring_access() = 0;
    // Where no settings pane grants that access while it is missing, what
    // the user must do instead; nothing where the pane is the way.
    virtual std::optional<PermissionNotice> input_monitoring_notice() { return std::nullopt; }
};

// The probe of this machine, shared by the whole process.
std::shared_ptr<PermissionProbe> system_permission_probe();

}
