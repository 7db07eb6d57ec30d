#pragma once

#include "support/fake_dbus_service.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace murmaline::testing {

struct ShownNotification {
    std::string application;
    std::string summary;
    std::string body;
};

// The desktop's notification service (org.freedesktop.Notifications) on a
// test bus, recording what it is asked to show.
class FakeNotificationService {
public:
    static std::unique_ptr<FakeNotificationService> start(std::string const& bus_address);

    std::vector<ShownNotification> shown() const;
    // Returns true once at least `count` notifications are recorded in total, including those from
    // before the call, and false if the time-out passes first.
    bool wait_for(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Record {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        std::vector<ShownNotification> shown;
    };
    // Shared with the D-Bus handler, which fills it.
    std::shared_ptr<Record> m_record;
    std::unique_ptr<FakeDbusService> m_service;
};

}
