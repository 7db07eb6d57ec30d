#pragma once

// What the GTK shell's tests run on: a desktop of their own (a private X
// server, a session bus with a notification service, temporary XDG folders)
// and a driver that runs a scenario on a thread of its own while the shell's
// event loop runs on the main thread.

#include "common/json.h"
#include "shell/gtk_shell.h"
#include "support/fake_notification_service.h"
#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace murmaline::testing {

// Started once per test program, before the first test.
class GuiDesktop : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    static GuiDesktop* instance();
    bool ready() const { return m_xvfb && m_bus && m_notifications; }
    FakeNotificationService& notifications() { return *m_notifications; }
    std::filesystem::path const& folder() const { return m_folder->path(); }
    std::string const& bus_address() const { return m_bus->address(); }

private:
    std::unique_ptr<TempDir> m_folder;
    std::unique_ptr<XvfbServer> m_xvfb;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<FakeNotificationService> m_notifications;
};

// Options for a shell of the test: the built configuration, web storage in
// the test's folder, and the given pages (none: the embedded table).
shell::GtkShellOptions test_shell_options(TempDir const& dir, std::map<std::string, std::string> pages = {});

class ShellDriver {
public:
    static constexpr std::chrono::seconds timeout { 20 };

    explicit ShellDriver(shell::GtkShell& shell);

    // Runs the event loop here and `scenario` on a driver thread, then ends
    // the loop; returns the loop's exit code.
    int run(std::function<void()> scenario, std::function<std::expected<void, std::string>()> setup = {});

    // Driver thread: runs `task` on the main thread and waits for it.
    bool on_main(std::function<void()> task);
    template<typename T>
    std::optional<T> query(std::function<T()> task)
    {
        auto result = std::make_shared<std::optional<T>>();
        if (!on_main([result, task] { *result = task(); }))
            return std::nullopt;
        return *result;
    }

    // Driver thread: runs the body of an async function in a window's page
    // and answers its result.
    std::expected<Json, std::string> script(std::string const& label, std::string const& body);
    // Driver thread: waits until the page of `label` has loaded `count` times.
    bool wait_loaded(std::string const& label, int count = 1);
    // Driver thread: waits until `count` window events of that kind arrived.
    bool wait_window_event(std::string const& label, shell::WindowEventKind kind, int count = 1);
    // Driver thread: waits until `predicate`, checked on the main thread
    // between the loop's other work, holds.
    bool wait_on_main(std::function<bool()> predicate);

    // Every window event, after `handler` (if any) has seen it.
    void set_window_event_handler(shell::WindowEventHandler handler) { m_window_handler = std::move(handler); }

private:
    template<typename Predicate>
    bool wait(Predicate predicate)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, predicate);
    }

    shell::GtkShell& m_shell;
    shell::WindowEventHandler m_window_handler;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_loads;
    std::vector<shell::WindowEvent> m_window_events;
};

// The toplevel window whose title is `title` (main thread).
GtkWindow* toplevel_titled(std::string const& title);
// How many toplevel windows exist (main thread).
int toplevel_count();
// Whether the X window of `window` asks to stay above others (main thread).
bool asks_to_stay_above(GtkWindow* window);

}
