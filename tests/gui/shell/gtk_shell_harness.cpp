/*
 * Provides the desktop that the GTK shell tests run on and drives a shell from a second thread.
 * The global environment sets up folders, a session bus and an X server before the tests run and
 * takes them down afterwards. ShellDriver::run keeps the shell's main loop on the calling thread
 * while the scenario runs on its own; the scenario hands GTK work over with post_to_main and waits
 * for the answer. Page loads and window events are collected under a mutex for the waiting
 * methods. The free functions at the end call GTK directly and belong on the main thread.
 */
#include "gtk_shell_harness.h"

#include "lib/app_config.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace murmaline::testing {

namespace {

// Not an owner: it is set between SetUp and TearDown and null otherwise.
GuiDesktop* the_desktop = nullptr;

// Runs during static initialization, so linking this code in is enough to get the desktop.
// GoogleTest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new GuiDesktop);

}

void GuiDesktop::SetUp()
{
    the_desktop = this;
    m_folder = std::make_unique<TempDir>();
    for (auto const* name : { "cache", "data", "config", "runtime" })
        std::filesystem::create_directories(m_folder->path() / name);
    std::filesystem::permissions(m_folder->path() / "runtime", std::filesystem::perms::owner_all);
    // Nothing of the web engine or of Mesa may land in the real home.
    ::setenv("XDG_CACHE_HOME", (m_folder->path() / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_folder->path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_folder->path() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_folder->path() / "runtime").c_str(), 1);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");

    // The bus first: starting it clears DISPLAY.
    m_bus = PrivateSessionBus::start();
    // A part that fails to start stays null and setup goes on; tests ask ready() before they rely
    // on the desktop.
    if (m_bus)
        m_notifications = FakeNotificationService::start(m_bus->address());
    if (auto server = XvfbServer::start())
        m_xvfb = std::make_unique<XvfbServer>(std::move(*server));
    if (m_xvfb)
        ::setenv("DISPLAY", m_xvfb->display().c_str(), 1);
}

void GuiDesktop::TearDown()
{
    // The notification service is a client of the bus, so it goes first; the folder goes last
    // because the others may still use it.
    m_notifications.reset();
    m_bus.reset();
    m_xvfb.reset();
    m_folder.reset();
    the_desktop = nullptr;
}

GuiDesktop* GuiDesktop::instance()
{
    return the_desktop;
}

shell::GtkShellOptions test_shell_options(TempDir const& dir, std::map<std::string, std::string> pages)
{
    shell::GtkShellOptions options;
    options.config = lib::build_app_config();
    options.web_data_dir = dir.path() / "web-data";
    options.web_cache_dir = dir.path() / "web-cache";
    if (!pages.empty()) {
        // The pages move into the function, so the options do not depend on the caller's map. A
        // path has to match a key exactly; any other yields nothing. With no pages given, `assets`
        // keeps its default.
        options.assets = [pages = std::move(pages)](std::string_view path) -> std::optional<std::string> {
            auto it = pages.find(std::string(path));
            if (it == pages.end())
                return std::nullopt;
            return it->second;
        };
    }
    return options;
}

ShellDriver::ShellDriver(shell::GtkShell& shell)
    : m_shell(shell)
{
    // Both handlers capture `this`, so the driver has to live as long as the shell can call them.
    m_shell.set_page_load_observer([this](std::string const& label) {
        {
            std::lock_guard lock(m_mutex);
            ++m_loads[label];
        }
        m_changed.notify_all();
    });
    m_shell.set_window_event_handler([this](shell::WindowEvent const& event) {
        // Called before the lock is taken, so the handler may use the driver's waiting methods'
        // data without a deadlock. The event is recorded afterwards, so whoever waits for it finds
        // the handler finished.
        if (m_window_handler)
            m_window_handler(event);
        {
            std::lock_guard lock(m_mutex);
            m_window_events.push_back(event);
        }
        m_changed.notify_all();
    });
}

int ShellDriver::run(std::function<void()> scenario, std::function<std::expected<void, std::string>()> setup)
{
    std::thread driver;
    // Blocks until the shell exits. If `setup` fails, its error goes back to the shell and no
    // thread is started, which is why the join below is conditional.
    int const code = m_shell.run([&]() -> std::expected<void, std::string> {
        if (setup)
            if (auto ready = setup(); !ready)
                return ready;
        driver = std::thread([this, scenario] {
            scenario();
            // Also reached when a fatal assertion ends the scenario early, since that merely
            // returns from the scenario function.
            m_shell.exit(0);
        });
        return {};
    });
    if (driver.joinable())
        driver.join();
    return code;
}

// Must not be called on the main thread, which would then block the loop that has to run the task.
// After a timeout the task may still run, so what it refers to has to outlive the wait.
bool ShellDriver::on_main(std::function<void()> task)
{
    // Shared with the posted task, so a late one still finds a valid promise.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    m_shell.post_to_main([task, done] {
        task();
        done->set_value();
    });
    bool const ran = finished.wait_for(timeout) == std::future_status::ready;
    EXPECT_TRUE(ran) << "the main thread did not run the task in time";
    return ran;
}

std::expected<Json, std::string> ShellDriver::script(std::string const& label, std::string const& body)
{
    auto answer = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
    auto result = answer->get_future();
    // Every script runs once the page has completely loaded, its deferred
    // and module scripts included.
    std::string const after_load = "await new Promise((loaded) => document.readyState === 'complete' ? loaded() : addEventListener('load', loaded, { once: true }));\n" + body;
    // The script is started on the main thread and its callback fulfils the promise. The caller
    // gets an error for a timeout, for a failed script and for an answer that is not JSON.
    m_shell.post_to_main([this, label, after_load, answer] {
        m_shell.run_script(label, after_load, [answer](std::expected<std::string, std::string> value) { answer->set_value(std::move(value)); });
    });
    if (result.wait_for(timeout) != std::future_status::ready)
        return std::unexpected(std::string("the script did not finish in time"));
    auto text = result.get();
    if (!text)
        return std::unexpected(text.error());
    Json value = Json::parse(*text, nullptr, false);
    if (value.is_discarded())
        return std::unexpected("not JSON: " + *text);
    return value;
}

bool ShellDriver::wait_loaded(std::string const& label, int count)
{
    // The count covers all loads since the driver was made, so a reload after the first load is
    // awaited with 2. A label not seen yet counts as 0.
    return wait([&] { return m_loads[label] >= count; });
}

bool ShellDriver::wait_window_event(std::string const& label, shell::WindowEventKind kind, int count)
{
    // Goes through the whole record, so events from before the call count too.
    return wait([&] {
        int seen = 0;
        for (auto const& event : m_window_events)
            if (event.label == label && event.kind == kind)
                ++seen;
        return seen >= count;
    });
}

bool ShellDriver::wait_on_main(std::function<bool()> predicate)
{
    // Shared by the waiting thread and the main loop: the predicate is evaluated on the main loop,
    // `held` carries the success back, and `abandoned` tells the timer that nobody waits any more.
    struct Poll {
        std::function<bool()> predicate;
        std::promise<void> held;
        std::atomic<bool> abandoned = false;
    };
    auto poll = std::make_shared<Poll>();
    poll->predicate = std::move(predicate);
    auto held = poll->held.get_future();
    m_shell.post_to_main([poll] {
        if (poll->predicate()) {
            poll->held.set_value();
            return;
        }
        // Checked again each time the loop has been idle for a moment.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT_IDLE, 10,
            [](gpointer data) -> gboolean {
                // The timer has its own shared_ptr on the heap, which GLib frees through the
                // destroy function when the source is removed. The poll therefore stays valid
                // after the waiting thread has given up.
                auto& poll = *static_cast<std::shared_ptr<Poll>*>(data);
                if (poll->abandoned)
                    return G_SOURCE_REMOVE;
                if (!poll->predicate())
                    return G_SOURCE_CONTINUE;
                poll->held.set_value();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Poll>(poll), [](gpointer data) { delete static_cast<std::shared_ptr<Poll>*>(data); });
    });
    bool const ready = held.wait_for(timeout) == std::future_status::ready;
    // After a timeout the timer removes itself at its next tick without asking the predicate
    // again.
    poll->abandoned = !ready;
    return ready;
}

GtkWindow* toplevel_titled(std::string const& title)
{
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        // Windows without a title are skipped, and the last match wins. The result is borrowed
        // from GTK, and freeing the list leaves the windows alone.
        if (char const* text = gtk_window_get_title(window); text && title == text)
            found = window;
    }
    g_list_free(windows);
    return found;
}

int toplevel_count()
{
    int count = 0;
    GList* windows = gtk_window_list_toplevels();
    // Popup windows such as menus and tooltips are in GTK's list too, but are not counted.
    for (GList* item = windows; item; item = item->next)
        if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL)
            ++count;
    g_list_free(windows);
    return count;
}

// Whether the X window of `window` asks to stay above others.
bool asks_to_stay_above(GtkWindow* window)
{
    // The window has to be realized, because before that it has no X window to ask.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
    Atom const state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom const above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads at most 64 entries. A window without the property yields no data, and the answer is
    // then false.
    if (XGetWindowProperty(display, GDK_WINDOW_XID(surface), state, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining, &data) == Success && data) {
        // Xlib delivers 32-bit properties as an array of longs, which has the same layout as an
        // array of Atom.
        auto const* atoms = reinterpret_cast<Atom const*>(data);
        for (unsigned long index = 0; index < count; ++index)
            found = found || atoms[index] == above;
        XFree(data);
    }
    return found;
}

}
