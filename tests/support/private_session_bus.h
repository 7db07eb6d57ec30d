#pragma once

#include <memory>
#include <string>

typedef struct _GTestDBus GTestDBus;

namespace murmaline::testing {

// A D-Bus session bus of the test's own (a private dbus-daemon), stopped on
// destruction. Starting it points DBUS_SESSION_BUS_ADDRESS of this process
// at it, so start it before anything connects to the session bus.
class PrivateSessionBus {
public:
    static std::unique_ptr<PrivateSessionBus> start();
    ~PrivateSessionBus();
    PrivateSessionBus(PrivateSessionBus const&) = delete;
    PrivateSessionBus& operator=(PrivateSessionBus const&) = delete;

    std::string const& address() const { return m_address; }

private:
    PrivateSessionBus(GTestDBus* bus, std::string address)
        : m_bus(bus)
        , m_address(std::move(address))
    {
    }
    GTestDBus* m_bus;
    std::string m_address;
};

}
