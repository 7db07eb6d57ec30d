/*
 * Plays the desktop's notification daemon on the bus a test names, answering the interface's four
 * methods and keeping the application, summary and body of each Notify call. The D-Bus handler and
 * the methods a test calls meet in one shared record: the handler appends under its mutex and then
 * signals, which wakes a test blocked in `wait_for`.
 */
#include "support/fake_notification_service.h"

#include <gio/gio.h>

namespace murmaline::testing {

namespace {

// The argument order here fixes the child indexes that the handler reads from a Notify call: 0 is
// the application, 3 the summary and 4 the body. The reply built for each method has to match the
// "out" types.
constexpr char const* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

}

std::unique_ptr<FakeNotificationService> FakeNotificationService::start(std::string const& bus_address)
{
    auto fake = std::unique_ptr<FakeNotificationService>(new FakeNotificationService());
    fake->m_record = std::make_shared<Record>();
    // The handler captures its own reference, so the record lives as long as either side needs it.
    auto record = fake->m_record;
    fake->m_service = FakeDbusService::start(bus_address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", introspection,
        [record](std::string const& method, GVariant* parameters) -> GVariant* {
            if (method == "GetCapabilities") {
                char const* capabilities[] = { "body", nullptr };
                return g_variant_new("(^as)", capabilities);
            }
            if (method == "GetServerInformation")
                return g_variant_new("(ssss)", "fake", "murmaline-tests", "1.0", "1.2");
            if (method == "CloseNotification")
                return g_variant_new("()");
            char const* application = nullptr;
            char const* summary = nullptr;
            char const* body = nullptr;
            // "&s" borrows the string from `parameters` without copying; the copy is made when the
            // entry is pushed into the record.
            g_variant_get_child(parameters, 0, "&s", &application);
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            guint id = 0;
            {
                std::lock_guard lock(record->mutex);
                record->shown.push_back({ application, summary, body });
                // Taken after the push, so ids run 1, 2, 3 and an id of 0 is not handed out.
                id = static_cast<guint>(record->shown.size());
            }
            record->changed.notify_all();
            return g_variant_new("(u)", id);
        });
    if (!fake->m_service)
        return nullptr;
    return fake;
}

std::vector<ShownNotification> FakeNotificationService::shown() const
{
    std::lock_guard lock(m_record->mutex);
    return m_record->shown;
}

bool FakeNotificationService::wait_for(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_record->mutex);
    return m_record->changed.wait_for(lock, timeout, [&] { return m_record->shown.size() >= count; });
}

}
