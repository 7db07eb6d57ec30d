/*
 * Exercises a real GTK shell and the web pages in its windows on the private desktop. Each test
 * builds a shell, wraps it in a ShellDriver and hands run() a scenario, which runs on the driver
 * thread while GTK keeps the main thread. A scenario therefore reaches windows through on_main,
 * query or wait_on_main, and page state through script(), once the page has loaded. The tests of
 * closing and of the tray add a DesktopApp around the shell and build the tray in the setup step
 * of run().
 */
#include "gtk_shell_harness.h"

#include "lib/embedded_assets.h"
#include "lib/tray.h"
#include "lib/window_events.h"
#include "shell/window_state_file.h"
#include "support/fake_status_notifier_watcher.h"
#include "support/log_capture.h"
#include "support/test_app.h"
#include "support/xembed_tray_manager.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>
#include <httplib.h>

#include <thread>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

// A macro and not a function, because ASSERT_TRUE returns from the function it is written in: that
// has to be the test body, or the test would carry on without a display.
#define REQUIRE_DESKTOP()                                                                    \
    do {                                                                                     \
        ASSERT_TRUE(GuiDesktop::instance() && GuiDesktop::instance()->ready())               \
            << "the test desktop (Xvfb, dbus-daemon) could not be started";                  \
    } while (false)

// Returns null after recording a failure, so callers must assert on the result before they use it.
// EXPECT_TRUE is used because the ASSERT macros need a function that returns void.
std::unique_ptr<shell::GtkShell> make_shell(shell::GtkShellOptions options)
{
    auto shell = shell::GtkShell::create(std::move(options));
    EXPECT_TRUE(shell) << (shell ? "" : shell.error());
    return shell ? std::move(*shell) : nullptr;
}

// A plain copy of a window's state, taken on the main thread and then compared on the driver
// thread without touching GTK there. The defaults double as the answer for a window that was not
// found, so a wrong title shows up as a width of 0.
struct WindowFacts {
    int width = 0;
    int height = 0;
    bool decorated = false;
    bool resizable = false;
    bool above = false;
    bool skip_taskbar = false;
    bool has_icon = false;
    int depth = 0;
    bool visible = false;
};

// Must run on the main thread, which is why the scenarios call it inside query.
WindowFacts facts_of(std::string const& title)
{
    WindowFacts facts;
    GtkWindow* window = toplevel_titled(title);
    if (!window)
        return facts;
    gtk_window_get_size(window, &facts.width, &facts.height);
    facts.decorated = gtk_window_get_decorated(window);
    facts.resizable = gtk_window_get_resizable(window);
    facts.above = asks_to_stay_above(window);
    facts.skip_taskbar = gtk_window_get_skip_taskbar_hint(window);
    facts.has_icon = gtk_window_get_icon(window) != nullptr;
    // A visual with an alpha channel has depth 32, 8 bits for each of red, green, blue and alpha,
    // while an opaque one commonly has 24.
    facts.depth = gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(window)));
    facts.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    return facts;
}

}

TEST(GtkShell, CreatesBothWindowsFromTheirSpecificationsAndKeepsTheMainWindowsPlace)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    auto options = test_shell_options(dir);
    options.window_state_file = dir.path() / "config" / std::string(shell::window_state_file_name);
    // Passes a copy, since the path in options is needed again after the loop to read the state
    // file.
    auto shell = make_shell(options);
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);

    int const code = driver.run([&] {
        // A failed ASSERT in here leaves the scenario lambda and not the test: run() then ends the
        // loop and the checks after it are still made.
        ASSERT_TRUE(driver.wait_loaded("main"));
        ASSERT_TRUE(driver.wait_loaded("badge"));
        auto main_window = driver.query<WindowFacts>([] { return facts_of("Murmaline"); });
        auto badge = driver.query<WindowFacts>([] { return facts_of("Murmaline Badge"); });
        ASSERT_TRUE(main_window && badge);
        EXPECT_EQ(main_window->width, 980);
        EXPECT_EQ(main_window->height, 720);
        EXPECT_TRUE(main_window->decorated);
        EXPECT_TRUE(main_window->resizable);
        EXPECT_FALSE(main_window->above);
        EXPECT_FALSE(main_window->skip_taskbar);
        EXPECT_TRUE(main_window->has_icon);
        EXPECT_TRUE(main_window->visible);

        EXPECT_EQ(badge->width, 220);
        EXPECT_EQ(badge->height, 60);
        EXPECT_FALSE(badge->decorated);
        EXPECT_FALSE(badge->resizable);
        EXPECT_TRUE(badge->above);
        EXPECT_TRUE(badge->skip_taskbar);
        EXPECT_EQ(badge->depth, 32) << "the transparent badge needs an RGBA visual";
        EXPECT_TRUE(badge->visible);

        // The answer is an optional, so comparing it with true also fails when the query could not
        // run on the main thread.
        auto both = driver.query<bool>([&] { return shell->has_window("main") && shell->has_window("badge") && !shell->has_window("other"); });
        EXPECT_EQ(both, true);

        // The scenario has to wait for the Moved event before it ends. Otherwise the loop could
        // stop before the shell has heard of the new position, and the file would not hold the 120
        // and 80 expected below.
        ASSERT_TRUE(driver.on_main([&] { shell->move_window("main", { 120, 80 }); }));
        ASSERT_TRUE(driver.wait_window_event("main", shell::WindowEventKind::Moved));
    });
    EXPECT_EQ(code, 0);

    auto saved = shell::read_window_state(*options.window_state_file, "main");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->x, 120);
    EXPECT_EQ(saved->y, 80);
    EXPECT_EQ(saved->width, 980);
    EXPECT_EQ(saved->height, 720);
    // Octal mode: read and write for the owner, nothing for the group or others.
    EXPECT_EQ(file_mode(*options.window_state_file), 0600u);
    // The state file is for main alone, so the badge must have no entry even though it was open in
    // the same run.
    EXPECT_FALSE(shell::read_window_state(*options.window_state_file, "badge"));
}

TEST(GtkShell, BothWindowsShowTheEntryPageOfTheEmbeddedTable)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir));
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);
    // value() throws if the table has no such page, which fails the test before the loop starts.
    std::string const entry_page = lib::load_embedded_asset("/index.html").value();

    driver.run([&] {
        for (std::string label : { "main", "badge" }) {
            ASSERT_TRUE(driver.wait_loaded(label));
            // The text is the body of an async function, hence the bare await and return. The
            // names in resources come from the browser's resource timing, and each one must lie on
            // the application's own scheme and host.
            auto page = driver.script(label, R"(
                const served = await (await fetch('/index.html')).text();
                const resources = performance.getEntriesByType('resource').map((entry) => entry.name);
                return { href: location.href, label: window.__MURMALINE__.label, served, resources };)");
            ASSERT_TRUE(page) << page.error();
            EXPECT_EQ((*page)["href"], "murmaline://localhost/index.html");
            EXPECT_EQ((*page)["label"], label);
            // The served text must equal the table's entry exactly, so whatever gives the page
            // window.__MURMALINE__ may not alter the HTML it is served.
            EXPECT_EQ((*page)["served"], entry_page);
            for (auto const& resource : (*page)["resources"])
                EXPECT_TRUE(resource.get<std::string>().starts_with("murmaline://localhost/")) << resource;
        }
    });
}

namespace {

// Pages of the tests' own: a classic and a module script, a style sheet,
// and an inline script that the policy must stop.
std::map<std::string, std::string> test_pages()
{
    // Order matters in the head: early.js is a classic script and comes first, so its listener is
    // in place when the inline script is stopped and that violation is recorded. app.js is a
    // module and runs after parsing. The flags moduleRan and inlineRan and the body's colour let a
    // test tell afterwards which parts took effect.
    return {
        { "/index.html", R"(<!doctype html><html><head><meta charset="utf-8"><title>test</title>
<script src="/early.js"></script>
<link rel="stylesheet" href="/style.css">
<script type="module" src="/app.js"></script>
<script>window.inlineRan = true;</script>
</head><body><p>test page</p></body></html>)" },
        { "/early.js", "window.violations = []; document.addEventListener('securitypolicyviolation', (event) => window.violations.push(event.effectiveDirective));" },
        { "/app.js", "window.moduleRan = true;" },
        { "/style.css", "body { color: rgb(1, 2, 3); }" },
    };
}

}

TEST(GtkShell, ThePolicyBlocksScriptsAndConnectionsItDoesNotAllow)
{
    REQUIRE_DESKTOP();
    // A server on every loopback address: 127.0.0.1 is allowed, 127.0.0.2 is not.
    httplib::Server server;
    std::mutex requests_mutex;
    std::vector<std::string> requests;
    server.set_logger([&](httplib::Request const& request, httplib::Response const&) {
        std::lock_guard lock(requests_mutex);
        requests.push_back(request.path + " " + request.get_header_value("Origin"));
    });
    server.Get("/.*", [](httplib::Request const&, httplib::Response& response) {
        // Lets a page of another origin read the answer. Without it the allowed fetch would fail
        // too, and a refusal could come from the cross-origin rules instead of the page's policy.
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_content("fine", "text/plain");
    });
    // The page's connection would otherwise be kept open past the test.
    server.set_keep_alive_max_count(1);
    // Binding before the thread starts makes the port known in time for the script, and the
    // wildcard address makes that one port answer on both loopback addresses.
    int const port = server.bind_to_any_port("0.0.0.0");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    TempDir dir;
    auto shell = make_shell(test_shell_options(dir, test_pages()));
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);
    driver.run([&] {
        ASSERT_TRUE(driver.wait_loaded("main"));
        // fmt fills the single {} with the port and turns doubled braces into single ones, so
        // ${{port}} reaches the page as ${port}. Both helpers turn a failure into the word
        // 'refused', so one blocked request does not end the script before the others are tried.
        auto result = driver.script("main", fmt::format(R"(
            const port = {};
            const fetched = (url) => fetch(url).then((response) => response.text(), () => 'refused');
            const loaded = (url) => new Promise((resolve) => {{
                const script = document.createElement('script');
                script.src = url;
                script.onload = () => resolve('loaded');
                script.onerror = () => resolve('refused');
                document.head.append(script);
            }});
            let evaluated = 'refused';
            try {{ evaluated = String(eval('1 + 1')); }} catch (error) {{}}
            return {{
                allowed: await fetched(`http://127.0.0.1:${{port}}/allowed`),
                otherHost: await fetched(`http://127.0.0.2:${{port}}/blocked-fetch`),
                otherScheme: await fetched('murmaline://otherhost/index.html'),
                script: await loaded(`http://127.0.0.2:${{port}}/blocked-script.js`),
                evaluated,
                inlineRan: window.inlineRan === true,
                moduleRan: window.moduleRan === true,
                color: getComputedStyle(document.body).color,
                violations: window.violations,
            }};)", port));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ((*result)["allowed"], "fine");
        EXPECT_EQ((*result)["otherHost"], "refused");
        EXPECT_EQ((*result)["otherScheme"], "refused");
        EXPECT_EQ((*result)["script"], "refused");
        EXPECT_EQ((*result)["evaluated"], "refused");
        EXPECT_EQ((*result)["inlineRan"], false);
        // The module and the style sheet come from the application's origin and must work, which
        // shows that the policy is selective and has not simply stopped everything.
        EXPECT_EQ((*result)["moduleRan"], true);
        EXPECT_EQ((*result)["color"], "rgb(1, 2, 3)");
        auto const violations = (*result)["violations"].dump();
        // The reports are searched as text, because their number and order are of no interest
        // here: script-src-elem belongs to the blocked script elements, connect-src to the blocked
        // fetches.
        EXPECT_NE(violations.find("script-src-elem"), std::string::npos) << violations;
        EXPECT_NE(violations.find("connect-src"), std::string::npos) << violations;
    });
    // stop() makes listen_after_bind return, which lets the join finish. After the join no server
    // thread is left to add an entry to the list compared below.
    server.stop();
    serving.join();
    std::lock_guard lock(requests_mutex);
    // The server's side of the story: a blocked request must never have been sent, which the page
    // cannot tell from an answer it was not allowed to read. With a single entry, neither
    // /blocked-fetch nor /blocked-script.js arrived.
    EXPECT_EQ(requests, (std::vector<std::string> { "/allowed murmaline://localhost" }));
}

TEST(GtkShell, PagesOfBothWindowsInvokeCommandsAndListenToEvents)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir, test_pages()));
    ASSERT_TRUE(shell);
    std::vector<std::string> const labels = { "main", "badge" };
    // The return value tells whether the command is known, not whether it succeeded. "fail"
    // returns true and rejects the page's promise through its reply, while returning false makes
    // the promise reject with "Command no_such_command not found".
    shell->set_command_handler([](shell::CommandCall call, shell::ReplyFunction reply) {
        if (call.command == "echo") {
            OrderedJson value = OrderedJson::object();
            value["window"] = call.window;
            value["args"] = call.args;
            reply({ true, value });
        } else if (call.command == "fail") {
            reply({ false, OrderedJson("it failed") });
        } else if (call.command == "later") {
            // Answered from another thread, after the handler returned.
            std::thread([reply] { reply({ true, OrderedJson("from a worker") }); }).detach();
        } else {
            return false;
        }
        // For "later" this may be reached before the answer is sent. The detached thread holds its
        // own copy of reply, because the handler's parameter is gone once it returns.
        return true;
    });
    ShellDriver driver(*shell);
    driver.run([&] {
        for (auto const& label : labels) {
            ASSERT_TRUE(driver.wait_loaded(label));
            // The page keeps what it hears in received, and a script that waits for more puts its
            // resolve function in waiters. splice(0) empties that list while waking it, so no
            // waiter is called twice. The second listener on test_event throws, and the exact
            // lists checked later show that this neither loses nor repeats an event.
            auto answers = driver.script(label, R"(
                const bridge = window.__MURMALINE__;
                const rejection = (promise) => promise.then(() => 'resolved', (error) => error);
                window.received = [];
                window.waiters = [];
                const note = (name) => (payload) => {
                    window.received.push([name, payload]);
                    window.waiters.splice(0).forEach((wake) => wake());
                };
                window.stopListening = bridge.listen('test_event', note('test_event'));
                bridge.listen('test_event', () => { throw new Error('a listener that fails'); });
                bridge.listen('sync_event', note('sync_event'));
                return {
                    label: bridge.label,
                    echoed: await bridge.invoke('echo', { a: [1, 'two'] }),
                    bare: await bridge.invoke('echo'),
                    later: await bridge.invoke('later'),
                    failed: await rejection(bridge.invoke('fail')),
                    missing: await rejection(bridge.invoke('no_such_command')),
                    notAnObject: await rejection(bridge.invoke('echo', [1])),
                };)");
            ASSERT_TRUE(answers) << answers.error();
            EXPECT_EQ((*answers)["label"], label);
            // The JSON library reads a list of pairs that start with a string as an object, and {
            // 1, "two" } as an array because it starts with a number.
            EXPECT_EQ((*answers)["echoed"], Json({ { "window", label }, { "args", { { "a", { 1, "two" } } } } }));
            EXPECT_EQ((*answers)["bare"], Json({ { "window", label }, { "args", nullptr } }));
            EXPECT_EQ((*answers)["later"], "from a worker");
            EXPECT_EQ((*answers)["failed"], "it failed");
            EXPECT_EQ((*answers)["missing"], "Command no_such_command not found");
            // JavaScript counts an array as an object, so this needs a check of its own. "echo" is
            // a known command, which leaves the arguments as the reason for the error.
            EXPECT_EQ((*answers)["notAnObject"], "invalid args for command echo: expected an object");
        }

        // Emitted from this (not the main) thread.
        OrderedJson payload = OrderedJson::object();
        payload["n"] = 1;
        // U+2028 is legal in a JSON string, but older JavaScript rules treat it as a line end
        // inside a string literal, so it shows up a payload that is put into script text without
        // care. The é does the same for UTF-8.
        payload["text"] = "é\u2028";
        shell->emit_all("test_event", payload);
        shell->emit_to("badge", "test_event", OrderedJson(2));
        // Waits inside the page, without polling: each wake-up checks the length again, and if
        // enough events are there already it answers at once. The result is the whole list since
        // the page began to listen, not just the newest events.
        auto const wait_for = [&](std::string const& label, int count) {
            return driver.script(label, fmt::format(R"(
                while (window.received.length < {}) await new Promise((wake) => window.waiters.push(wake));
                return window.received;)", count));
        };
        auto main_events = wait_for("main", 1);
        auto badge_events = wait_for("badge", 2);
        ASSERT_TRUE(main_events && badge_events);
        Json const first = Json::array({ "test_event", { { "n", 1 }, { "text", "é\u2028" } } });
        // The 2 was sent to the badge alone, so main must have one event where the badge has two.
        EXPECT_EQ(*main_events, Json::array({ first }));
        EXPECT_EQ(*badge_events, Json::array({ first, Json::array({ "test_event", 2 }) }));

        // After unlisten, nothing more of that event; events arrive in order,
        // so the later sync event shows that the first one was dropped.
        ASSERT_TRUE(driver.script("main", "window.stopListening(); window.stopListening(); return true;"));
        shell->emit_to("main", "test_event", OrderedJson(3));
        shell->emit_to("main", "sync_event", OrderedJson(4));
        auto after = wait_for("main", 2);
        ASSERT_TRUE(after);
        // The whole history of main: the first broadcast and the 4. The 3 is missing because it
        // was sent after stopListening, and the badge's 2 never came here.
        EXPECT_EQ(*after, Json::array({ first, Json::array({ "sync_event", 4 }) }));
    });
}

TEST(GtkShell, PagesCannotLeaveTheApplicationsOrigin)
{
    REQUIRE_DESKTOP();
    // Assigning location.href gives the page no result to check, so the refusals are read from the
    // log.
    LogCapture log;
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir, test_pages()));
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);
    driver.run([&] {
        ASSERT_TRUE(driver.wait_loaded("main"));
        // The assignment to location.href only schedules a navigation, so the script still gets to
        // return whether window.open gave null.
        auto opened = driver.script("main", R"(
            const opened = window.open('https://example.com/popup', '_blank');
            location.href = 'https://example.com/away';
            return opened === null;)");
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, true);
        EXPECT_TRUE(log.wait_for("Refused navigation of window main to https://example.com/away", ShellDriver::timeout));

        // What a dropped file or a link to another host of the scheme would do.
        ASSERT_TRUE(driver.script("badge", "location.href = 'murmaline://otherhost/index.html'; return true;"));
        EXPECT_TRUE(log.wait_for("Refused navigation of window badge to murmaline://otherhost/index.html", ShellDriver::timeout));
        // A file dropped on a view arrives as a load of the file's address.
        ASSERT_TRUE(driver.on_main([] {
            GtkWindow* window = toplevel_titled("Murmaline");
            // This load is started by the host program and not by page script, so the refusal must
            // cover that route as well. The cast relies on the web view being the window's direct
            // child.
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))), "file:///etc/hostname");
        }));
        EXPECT_TRUE(log.wait_for("Refused navigation of window main to file:///etc/hostname", ShellDriver::timeout));
        auto windows = driver.query<int>([] { return toplevel_count(); });
        EXPECT_EQ(windows, 2) << "window.open must not create a window";

        // Navigation inside the origin still works.
        ASSERT_TRUE(driver.script("main", "location.href = '/index.html#again'; return true;"));
        // Only the fragment changes, so the document is not loaded again: there is no new load to
        // wait for, and the bridge object is still in place.
        auto where = driver.script("main", "return [location.href, window.__MURMALINE__.label];");
        ASSERT_TRUE(where);
        EXPECT_EQ(*where, Json::array({ "murmaline://localhost/index.html#again", "main" }));
        // The refused navigation must have left the badge on its entry page, with its script still
        // able to run.
        auto badge = driver.script("badge", "return location.href;");
        ASSERT_TRUE(badge);
        EXPECT_EQ(*badge, "murmaline://localhost/index.html");
    });
}

namespace {

// The application around a GTK shell: the handle of a test app (its store,
// paths and seams) with the desktop shell in place of the recording one.
struct DesktopApp {
    TestApp test;
    settings::SettingsStoreRegistry stores;
    lib::AppConfig config = lib::build_app_config();
    // Built from the members above, so it is declared after them and destroyed before them.
    std::unique_ptr<lib::AppHandle> app;

    explicit DesktopApp(shell::Shell& shell)
    {
        app = std::make_unique<lib::AppHandle>(lib::AppServices { shell, test.runtime(), test.env(), test.clock(), test.sleeper(), test.runner(), stores, config,
            test.app().storage_paths(), {}, { "murmaline" }, "" });
    }
    // Unwraps twice, first the result of opening and then the handle inside it, so call it only
    // where opening the store is known to work.
    settings::SettingsStore& store() { return **app->open_settings_store(); }
};

// Listens to `event` in a page; `received(label, count)` then waits for them.
constexpr char const* listen_script = R"(
    window.received = [];
    window.waiters = [];
    window.__MURMALINE__.listen('tray_navigate', (section) => {
        window.received.push(section);
        window.waiters.splice(0).forEach((wake) => wake());
    });
    return true;)";

// The page must have run listen_script first: without window.received the loop throws and the
// result is an error, which compares unequal to any expected list. As the list is never cleared,
// count is the total since listening began.
std::expected<Json, std::string> received(ShellDriver& driver, std::string const& label, int count)
{
    return driver.script(label, fmt::format(R"(
        while (window.received.length < {}) await new Promise((wake) => window.waiters.push(wake));
        return window.received;)", count));
}

// Main thread only. The close is a request that the shell's handler may turn down, so callers wait
// for the window event that tells what became of it.
void close_window(std::string const& title)
{
    // As the window manager's close button does.
    gtk_window_close(toplevel_titled(title));
}

}

TEST(GtkShell, ClosingMainHidesItToTheTrayAndShowsTheNoticeOnce)
{
    REQUIRE_DESKTOP();
    auto& notifications = GuiDesktop::instance()->notifications();
    // The notification service is shared by all tests of the program, so its count may not start
    // at zero and later checks are relative to this one.
    size_t const shown_before = notifications.shown().size();
    auto watcher = FakeStatusNotifierWatcher::start(GuiDesktop::instance()->bus_address());
    ASSERT_TRUE(watcher);
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir, test_pages()));
    ASSERT_TRUE(shell);
    DesktopApp desktop(*shell);
    ShellDriver driver(*shell);
    // The driver records an event after this handler has seen it. Once wait_window_event returns,
    // the application has finished dealing with the close, and the window's state can be checked
    // straight away.
    driver.set_window_event_handler([&](shell::WindowEvent const& event) { lib::on_window_event(*desktop.app, event); });
    auto const build = [&]() -> std::expected<void, std::string> { return lib::build_tray(*desktop.app, desktop.app->profile()); };
    int const code = driver.run([&] {
        ASSERT_TRUE(driver.wait_loaded("main"));
        // The icon registers over the bus, independently of the page load. Closing main before the
        // tray is shown would take the path without a tray, where main is not hidden.
        ASSERT_TRUE(driver.wait_on_main([&] { return shell->tray_is_shown(); })) << "the tray icon never registered with the watcher";
        ASSERT_TRUE(driver.on_main([] { close_window("Murmaline"); }));
        ASSERT_TRUE(driver.wait_window_event("main", shell::WindowEventKind::CloseRequested));
        ASSERT_TRUE(notifications.wait_for(shown_before + 1, ShellDriver::timeout));
        auto const notice = notifications.shown().back();
        EXPECT_EQ(notice.application, "Murmaline");
        EXPECT_EQ(notice.summary, "Murmaline");
        EXPECT_EQ(notice.body, "Murmaline reste actif dans la zone de notification : vos raccourcis fonctionnent toujours. Cliquez sur son icône pour rouvrir la fenêtre.");
        // The pair is (exists, visible): hidden to the tray is (true, false), while a destroyed
        // window would give false first.
        auto state = driver.query<std::pair<bool, bool>>([&] { return std::pair { shell->has_window("main"), shell->is_window_visible("main") }; });
        EXPECT_EQ(state, std::pair(true, false));
        EXPECT_EQ(desktop.store().get("tray_hint_shown"), Json(true));

        // The page kept its state while hidden, and a second close shows no notice.
        ASSERT_TRUE(driver.on_main([&] { shell->show_window("main"); }));
        ASSERT_TRUE(driver.script("main", "window.kept = 'still here'; return true;"));
        ASSERT_TRUE(driver.on_main([] { close_window("Murmaline"); }));
        // Counts run from the start of the driver, so the first close is one of these two.
        ASSERT_TRUE(driver.wait_window_event("main", shell::WindowEventKind::CloseRequested, 2));
        EXPECT_EQ(notifications.shown().size(), shown_before + 1);
        // Read while main is hidden again: a page that had been reloaded or recreated would have
        // lost window.kept.
        auto kept = driver.script("main", "return window.kept;");
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, "still here");

        // The badge is not kept: it closes and is gone for good.
        ASSERT_TRUE(driver.on_main([] { close_window("Murmaline Badge"); }));
        ASSERT_TRUE(driver.wait_window_event("badge", shell::WindowEventKind::Destroyed));
        EXPECT_EQ(driver.query<bool>([&] { return shell->has_window("badge"); }), false);

        // Without close_to_tray, closing main ends the application.
        desktop.store().set("close_to_tray", false);
        ASSERT_TRUE(driver.on_main([] { close_window("Murmaline"); }));
        // The same close request now leads to Destroyed, where the earlier ones left main in
        // existence, and the loop must still end with code 0.
        ASSERT_TRUE(driver.wait_window_event("main", shell::WindowEventKind::Destroyed));
    }, build);
    EXPECT_EQ(code, 0);
}

TEST(GtkShell, WithoutAnyTrayClosingMainMinimisesItUntilATrayStarts)
{
    REQUIRE_DESKTOP();
    auto& notifications = GuiDesktop::instance()->notifications();
    size_t const shown_before = notifications.shown().size();
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir, test_pages()));
    ASSERT_TRUE(shell);
    DesktopApp desktop(*shell);
    ShellDriver driver(*shell);
    driver.set_window_event_handler([&](shell::WindowEvent const& event) { lib::on_window_event(*desktop.app, event); });
    // Two layers: the optional tells whether the setup ran at all, the expected how build_tray
    // ended.
    std::optional<std::expected<void, std::string>> built;
    // Declared out here but started midway through the scenario, so it stays alive until after the
    // loop has ended.
    std::unique_ptr<FakeStatusNotifierWatcher> watcher;
    auto const main_state = [&] { return driver.query<std::pair<bool, bool>>([&] { return std::pair { shell->has_window("main"), shell->is_window_visible("main") }; }); };
    driver.run(
        [&] {
            ASSERT_TRUE(built);
            ASSERT_FALSE(*built);
            EXPECT_TRUE(built->error().starts_with("no system tray is running")) << built->error();
            ASSERT_TRUE(driver.wait_loaded("main"));
            EXPECT_EQ(driver.query<bool>([&] { return shell->tray_is_shown(); }), false);

            // Nothing to come back through: main stays on the desktop, and
            // no notice points at an icon that is not there.
            ASSERT_TRUE(driver.on_main([] { close_window("Murmaline"); }));
            ASSERT_TRUE(driver.wait_window_event("main", shell::WindowEventKind::CloseRequested));
            // A minimised window still counts as visible here, which tells it apart from one
            // hidden to the tray, (true, false).
            EXPECT_EQ(main_state(), std::pair(true, true));
            EXPECT_EQ(notifications.shown().size(), shown_before);
            // The flag must stay unset, because the notice is still due at the first close that
            // really hides main, further down.
            EXPECT_FALSE(desktop.store().get("tray_hint_shown"));

            // A panel that starts later gets the icon, and closing hides again.
            watcher = FakeStatusNotifierWatcher::start(GuiDesktop::instance()->bus_address());
            ASSERT_TRUE(watcher);
            // The watcher can see the registration before the shell knows that it succeeded, so
            // the shell's own state is waited for separately.
            ASSERT_TRUE(watcher->wait_for_registrations(1, ShellDriver::timeout));
            ASSERT_TRUE(driver.wait_on_main([&] { return shell->tray_is_shown(); }));
            ASSERT_TRUE(driver.on_main([] { close_window("Murmaline"); }));
            ASSERT_TRUE(driver.wait_window_event("main", shell::WindowEventKind::CloseRequested, 2));
            EXPECT_EQ(main_state(), std::pair(true, false));
            EXPECT_TRUE(notifications.wait_for(shown_before + 1, ShellDriver::timeout));
        },
        [&]() -> std::expected<void, std::string> {
            // Keeps the error for the scenario to inspect and reports success to run(), as having
            // no tray is the expected start of this test.
            built = lib::build_tray(*desktop.app, desktop.app->profile());
            return {};
        });
}

TEST(GtkShell, TrayEntriesNavigateEveryWindowAndTheLeftClickShowsMain)
{
    REQUIRE_DESKTOP();
    // An X11 panel that hosts XEmbed icons only.
    auto manager = XembedTrayManager::start();
    ASSERT_TRUE(manager);
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir, test_pages()));
    ASSERT_TRUE(shell);
    DesktopApp desktop(*shell);
    ShellDriver driver(*shell);
    auto const main_visible = [&] { return driver.query<bool>([&] { return shell->is_window_visible("main"); }); };
    int const code = driver.run(
        [&] {
            ASSERT_TRUE(driver.wait_loaded("main"));
            ASSERT_TRUE(driver.wait_loaded("badge"));
            for (std::string label : { "main", "badge" })
                ASSERT_TRUE(driver.script(label, listen_script));
            EXPECT_EQ(driver.query<bool>([&] { return shell->tray_is_shown(); }), true);

            // Main is hidden first, so that finding it visible afterwards proves that the entry
            // showed it.
            ASSERT_TRUE(driver.on_main([&] {
                shell->hide_window("main");
                EXPECT_TRUE(shell->activate_tray_item("tray_history"));
            }));
            EXPECT_EQ(main_visible(), true);
            EXPECT_EQ(received(driver, "main", 1), Json::array({ "historique" }));
            EXPECT_EQ(received(driver, "badge", 1), Json::array({ "historique" }));
            ASSERT_TRUE(driver.on_main([&] { EXPECT_TRUE(shell->activate_tray_item("tray_settings")); }));
            // The badge's list holds both entries in order: tray_history sent "historique" and
            // tray_settings then added "avance".
            EXPECT_EQ(received(driver, "badge", 2), Json::array({ "historique", "avance" }));

            // A click takes effect on release: with main hidden, the press alone must leave it
            // hidden, and the Up delivered next must show it.
            ASSERT_TRUE(driver.on_main([&] {
                shell->hide_window("main");
                shell->deliver_tray_button(shell::MouseButton::Left, shell::MouseButtonState::Down);
            }));
            EXPECT_EQ(main_visible(), false);
            ASSERT_TRUE(driver.on_main([&] { shell->deliver_tray_button(shell::MouseButton::Left, shell::MouseButtonState::Up); }));
            EXPECT_EQ(main_visible(), true);

            ASSERT_TRUE(driver.on_main([&] { EXPECT_TRUE(shell->activate_tray_item("tray_quit")); }));
            // The loop ends with the quit; nothing after it runs.
        },
        [&]() -> std::expected<void, std::string> { return lib::build_tray(*desktop.app, desktop.app->profile()); });
    EXPECT_EQ(code, 0);
}
