#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GVariant GVariant;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace murmaline::testing {

// One object on a bus under a well-known name, served from a thread of its
// own (so that the code under test may call it synchronously from any
// thread, the main one included).
class FakeDbusService {
public:
    // Answers a method call: the reply tuple (may be floating), or null to
    // answer with an error.
    using Handler = std::function<GVariant*(std::string const& method, GVariant* parameters)>;

    static std::unique_ptr<FakeDbusService> start(std::string const& bus_address, std::string name, std::string object_path,
        std::string introspection_xml, Handler handler);
    ~FakeDbusService();
    FakeDbusService(FakeDbusService const&) = delete;
    FakeDbusService& operator=(FakeDbusService const&) = delete;

private:
    FakeDbusService() = default;
    void serve(std::string bus_address);

    std::string m_name;
    std::string m_object_path;
    std::string m_introspection_xml;
    Handler m_handler;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready_changed;
    bool m_ready = false;
    bool m_failed = false;
};

}
