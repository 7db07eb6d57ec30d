/*
 * Shows notifications through libnotify, starting the library at the first show() and shutting it
 * down in the destructor only if that start succeeded.
 */
#include "shell/desktop_notifier.h"

#include "common/text.h"
#include "platform/linux/glib_ptr.h"

#include <libnotify/notify.h>

namespace murmaline::shell {

using platform::linux_desktop::GErrorPtr;
using platform::linux_desktop::GObjectPtr;

DesktopNotifier::DesktopNotifier(std::string application_name)
    : m_application_name(std::move(application_name))
{
}

DesktopNotifier::~DesktopNotifier()
{
    if (m_initialized)
        notify_uninit();
}

std::expected<void, std::string> DesktopNotifier::show(std::string const& title, std::string const& body)
{
    // Initialised on first use: the session bus is only needed once there
    // is something to show.
    if (!m_initialized) {
        // A failed start leaves m_initialized false, so the next call tries again.
        if (!notify_init(m_application_name.c_str()))
            return std::unexpected(std::string("the notification library could not start"));
        m_initialized = true;
    }
    // The repaired texts are temporaries that last until this call returns. The notification
    // object is released when show() ends.
    GObjectPtr<NotifyNotification> notification(notify_notification_new(common::utf8_lossy(title).c_str(), common::utf8_lossy(body).c_str(), nullptr));
    GErrorPtr error;
    if (!notify_notification_show(notification.get(), error.out()))
        return std::unexpected(platform::linux_desktop::error_text(error));
    return {};
}

}
