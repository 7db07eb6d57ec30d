/*
 * Stands in for the desktop shell without a display: windows are just records of visibility and
 * position, and whatever needs a screen answers with an error. Work arrives as tasks in a queue
 * that `run` empties on its own thread, one at a time, until an exit code is set. One mutex guards
 * the queue, the window records and the exit code, and a condition variable wakes the loop for new
 * tasks and for the exit.
 */
#include "shell/headless_shell.h"

#include "common/log.h"
#include "common/panic.h"

namespace murmaline::shell {

using logging::Target;

// The thread recorded here is provisional: `run` replaces it with the thread it is called on.
HeadlessShell::HeadlessShell(std::filesystem::path socket_path)
    : m_socket_path(std::move(socket_path))
    , m_main_thread(std::this_thread::get_id())
{
    // These two labels are the only windows; setters ignore other labels and queries answer false
    // or nothing.
    m_windows["main"] = {};
    m_windows["badge"] = {};
}

HeadlessShell::~HeadlessShell()
{
    if (m_server)
        m_server->stop();
}

void HeadlessShell::post_to_main(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    // Notified after the lock is released, so the woken loop does not immediately block on the
    // mutex.
    m_task_ready.notify_one();
}

bool HeadlessShell::is_main_thread() const
{
    return std::this_thread::get_id() == m_main_thread;
}

void HeadlessShell::emit(EventTarget const& target, std::string_view event, OrderedJson const& payload)
{
    // There are no pages to deliver to, so without a server the event is dropped.
    if (m_server)
        m_server->broadcast_event(target, event, payload);
}

bool HeadlessShell::has_window(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    return m_windows.find(label) != m_windows.end();
}

void HeadlessShell::show_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end())
        it->second.visible = true;
}

void HeadlessShell::hide_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end())
        it->second.visible = false;
}

bool HeadlessShell::is_window_visible(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it != m_windows.end() && it->second.visible;
}

void HeadlessShell::move_window(std::string_view label, WindowPosition position)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end())
        it->second.position = position;
}

std::optional<WindowPosition> HeadlessShell::window_position(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_windows.find(label); it != m_windows.end())
        return it->second.position;
    return std::nullopt;
}

std::expected<void, std::string> HeadlessShell::start_window_drag(std::string_view)
{
    return std::unexpected(std::string("window dragging needs a display"));
}

std::expected<void, std::string> HeadlessShell::create_tray(TraySpec const&, TrayMenuHandler, TrayClickHandler)
{
    return std::unexpected(std::string("no tray without a display"));
}

std::expected<void, std::string> HeadlessShell::notify(std::string const& title, std::string const& body)
{
    // The log line takes the place of the notification, and the call counts as a success.
    logging::info(Target::App, "Notification: {}: {}", title, body);
    return {};
}

void HeadlessShell::show_dialog(std::string_view, DialogRequest, DialogAnswer answer)
{
    answer(std::unexpected(std::string("dialogs need a display")));
}

void HeadlessShell::exit(int code)
{
    {
        std::lock_guard lock(m_mutex);
        // The first code wins, and 0 counts as set because the optional is tested, not its value.
        // After `exit(2)` and then `exit(5)`, `run` returns 2.
        if (!m_exit_code)
            m_exit_code = code;
    }
    m_task_ready.notify_one();
}

int HeadlessShell::run(std::function<std::expected<void, std::string>()> setup)
{
    m_main_thread = std::this_thread::get_id();
    if (!m_socket_path.empty()) {
        m_server = std::make_unique<AutomationServer>(
            m_socket_path,
            [this](CommandCall call, ReplyFunction reply) {
                // Moves the command from the server's callback to the loop, so handlers run on the
                // main thread.
                post_to_main([this, call = std::move(call), reply = std::move(reply)]() mutable {
                    std::string name = call.command;
                    if (!m_command_handler || !m_command_handler(std::move(call), reply))
                        reply(command_not_found(name));
                });
            },
            [this](std::vector<std::string> const& args, std::string const& cwd) {
                // The arguments come in as references, so the task captures copies.
                post_to_main([this, args, cwd] {
                    if (m_second_instance_handler)
                        m_second_instance_handler(args, cwd);
                });
            });
        if (auto started = m_server->start(); !started) {
            logging::warn(Target::App, "Automation socket unavailable: {}", started.error());
            m_server.reset();
        }
    }

    // Setup runs before any queued request is handled.
    if (auto ready = setup(); !ready) {
        // A failed setup ends the process the way a crash does.
        logging::error(Target::App, "Failed to setup app: {}", ready.error());
        // Queued tasks are left unrun, and the destructor stops the server.
        return 101;
    }

    std::unique_lock lock(m_mutex);
    while (!m_exit_code) {
        // The condition is tested before sleeping, so tasks queued during setup are not missed,
        // and again after each wake-up.
        m_task_ready.wait(lock, [this] { return !m_tasks.empty() || m_exit_code.has_value(); });
        // Once a task calls `exit`, the tasks behind it stay in the queue and are not run.
        while (!m_tasks.empty() && !m_exit_code) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Tasks may call back into methods that take this mutex, such as `show_window` or
            // `post_to_main`; holding it here would deadlock.
            lock.unlock();
            common::run_guarded(task);
            lock.lock();
        }
    }
    int code = *m_exit_code;
    // Released before the server stops, so a callback that is just posting a task can still take
    // the mutex and finish.
    lock.unlock();
    if (m_server)
        m_server->stop();
    return code;
}

}
