/*
 * Runs a private D-Bus daemon through GLib's GTestDBus for as long as the object lives; start
 * returns null when the bus has no address.
 */
#include "support/private_session_bus.h"

#include <gio/gio.h>

namespace murmaline::testing {

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::start()
{
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    char const* address = g_test_dbus_get_bus_address(bus);
    if (!address) {
        g_object_unref(bus);
        return nullptr;
    }
    return std::unique_ptr<PrivateSessionBus>(new PrivateSessionBus(bus, address));
}

PrivateSessionBus::~PrivateSessionBus()
{
    g_test_dbus_down(m_bus);
    g_object_unref(m_bus);
}

}
