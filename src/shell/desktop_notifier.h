#pragma once

// Desktop notifications through the notification service of the session
// (libnotify). Main thread.

#include <expected>
#include <string>

namespace murmaline::shell {

class DesktopNotifier {
public:
    explicit DesktopNotifier(std::string application_name);
    ~DesktopNotifier();
    DesktopNotifier(DesktopNotifier const&) = delete;
    DesktopNotifier& operator=(DesktopNotifier const&) = delete;

    // Shows one notification; the error is the service's text (no service
    // on the session bus, refused, ...).
    std::expected<void, std::string> show(std::string const& title, std::string const& body);

private:
    std::string m_application_name;
    bool m_initialized = false;
};

}
