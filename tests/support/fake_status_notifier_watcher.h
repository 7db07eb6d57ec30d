#pragma once

#include "support/glib_loop_thread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace murmaline::testing {

// A stand-in for the desktop's StatusNotifierWatcher (what Plasma, the
// AppIndicator extension of GNOME Shell and the SNI panels run): owns
// `org.kde.StatusNotifierWatcher` on the bus, accepts registrations and
// keeps them. Destroying it is the watcher going away.
class FakeStatusNotifierWatcher {
public:
    struct Registration {
        std::string service; // as the item gave it
        std::string sender;  // the unique name of the item's connection
    };

    static std::unique_ptr<FakeStatusNotifierWatcher> start(std::string const& bus_address);
    ~FakeStatusNotifierWatcher();
    FakeStatusNotifierWatcher(FakeStatusNotifierWatcher const&) = delete;
    FakeStatusNotifierWatcher& operator=(FakeStatusNotifierWatcher const&) = delete;

    std::vector<Registration> registrations() const;
    // Waits until `count` items have registered.
    bool wait_for_registrations(size_t count, std::chrono::milliseconds timeout) const;

private:
    FakeStatusNotifierWatcher() = default;
    friend struct FakeWatcherCalls;
    void registered(Registration registration);

    GlibLoopThread m_loop;
    GDBusConnection* m_connection = nullptr;
    unsigned m_object = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Registration> m_registrations;
};

}
