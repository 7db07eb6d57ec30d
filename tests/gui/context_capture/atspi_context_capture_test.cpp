// The captures against a real GTK application over AT-SPI: a private X
// server, session bus and accessibility bus per test, and a GTK entry in a
// child process (this test program, running the disabled host test below).

#include "common/env.h"
#include "common/log.h"
#include "context_capture/accessibility_context_capture.h"
#include "platform/linux/accessibility_bus.h"
#include "support/child_process.h"
#include "support/manual_clock.h"
#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace murmaline::testing {
namespace {

using namespace std::chrono_literals;

// Doubles as the switch for the host test: without it that test skips itself, so a plain run with
// disabled tests turned on opens no window.
char const* host_text_variable = "MURMALINE_TEST_ENTRY_TEXT";

// The GTK side: one window holding one entry with the given text and
// selection, focused once the window is. Runs until SIGTERM (at most a
// minute), then ends like any test, so its own desktop is torn down.
TEST(AtspiCaptureHost, DISABLED_ShowsAFocusedEntry)
{
    char const* text = std::getenv(host_text_variable);
    if (!text)
        GTEST_SKIP();
    // The test program's own desktop replaced these before any test ran.
    ::unsetenv("NO_AT_BRIDGE");
    ::setenv("DISPLAY", std::getenv("MURMALINE_TEST_HOST_DISPLAY"), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", std::getenv("MURMALINE_TEST_HOST_BUS"), 1);
    // GTK reads the display and the bus addresses from the environment as it starts, so the
    // variables above have to be set before this call.
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Capture target");
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    // Only the presence of the variable counts, not its value.
    if (std::getenv("MURMALINE_TEST_ENTRY_PASSWORD"))
        gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_container_add(GTK_CONTAINER(window), entry);
    // The fixture starts no window manager that would hand out the focus, so the window takes it
    // itself. It waits for the map event because X refuses the focus to a window that is not yet
    // viewable.
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
        gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
        return FALSE;
    }), nullptr);
    // Connected after the default handler, so that the entry has finished its own focus handling
    // before the selection is set. GTK counts these offsets in characters, and equal ones leave
    // just a caret.
    g_signal_connect_after(entry, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
        gtk_editable_select_region(GTK_EDITABLE(widget), std::atoi(std::getenv("MURMALINE_TEST_SELECTION_START")),
            std::atoi(std::getenv("MURMALINE_TEST_SELECTION_END")));
        return FALSE;
    }), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    // One callback serves both sources below; the plus sign turns the lambda into the plain
    // function pointer that GLib expects.
    auto quit = +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, nullptr);
    g_timeout_add_seconds(60, quit, nullptr);
    gtk_main();
}

// Each test builds its desktop in a fixed order: X server, session bus, accessibility bus on that
// session bus, and then the capture that reads from it. show_entry adds the host process, and
// capture_when_focused waits until the capture sees it.
class AtspiContextCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto server = XvfbServer::start();
        ASSERT_TRUE(server) << server.error();
        xvfb.emplace(std::move(*server));
        bus = PrivateSessionBus::start();
        ASSERT_TRUE(bus);
        auto started = ChildProcess::start({ "/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1" },
            minimal_environment({ { "DBUS_SESSION_BUS_ADDRESS", bus->address() }, { "HOME", home.path().string() },
                { "XDG_RUNTIME_DIR", home.path().string() } }),
            (home.path() / "launcher.log").string());
        ASSERT_TRUE(started);
        launcher.emplace(std::move(*started));
        common::MapEnv session { { "DBUS_SESSION_BUS_ADDRESS", bus->address() } };
        // The launcher needs some time to bring up its bus, so the address is asked for repeatedly
        // for about 10 s. If that runs out, a11y_address stays empty and the assertion below stops
        // the test.
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
            if (auto address = platform::linux_desktop::reach_accessibility_bus(session, 1000ms)) {
                a11y_address = *address;
                break;
            }
        }
        ASSERT_FALSE(a11y_address.empty()) << "the accessibility bus did not start";
        // libatspi reads the process environment; the bus named here wins
        // over any X server's.
        setenv("AT_SPI_BUS_ADDRESS", a11y_address.c_str(), 1);
        common::MapEnv env { { "AT_SPI_BUS_ADDRESS", a11y_address } };
        capture = context_capture::choose_context_capture(env, clock);
        // The chooser can also hand back the untrusted variant. Failing here names the cause,
        // rather than leaving each test to fail on missing text.
        ASSERT_EQ(dynamic_cast<context_capture::UntrustedContextCapture*>(capture.get()), nullptr);
    }

    void TearDown() override
    {
        // The host goes first, while the accessibility bus it is connected to still runs. The
        // session bus and the X server follow when the members are destroyed.
        stop_host();
        if (launcher) {
            launcher->kill(SIGTERM);
            (void)launcher->wait(5s);
        }
    }

    // The selection offsets are in characters, not bytes. The call only starts the host; the
    // window may appear later, so callers go on with capture_when_focused.
    void show_entry(std::string const& text, int selection_start, int selection_end, bool password = false)
    {
        std::map<std::string, std::string> extra {
            { "MURMALINE_TEST_HOST_DISPLAY", xvfb->display() },
            { "MURMALINE_TEST_HOST_BUS", bus->address() },
            { "AT_SPI_BUS_ADDRESS", a11y_address },
            { "HOME", home.path().string() },
            { "XDG_CACHE_HOME", (home.path() / "cache").string() },
            { "XDG_RUNTIME_DIR", home.path().string() },
            { host_text_variable, text },
            { "MURMALINE_TEST_SELECTION_START", std::to_string(selection_start) },
            { "MURMALINE_TEST_SELECTION_END", std::to_string(selection_end) },
        };
        if (password)
            extra["MURMALINE_TEST_ENTRY_PASSWORD"] = "1";
        // The earlier host must be gone before the next one starts, or two windows would compete
        // for the focus.
        stop_host();
        // The child runs this same test binary. The filter picks the host test alone, and the flag
        // is needed because gtest otherwise leaves out tests named DISABLED_.
        auto started = ChildProcess::start({ "/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=AtspiCaptureHost.DISABLED_ShowsAFocusedEntry" },
            minimal_environment(extra), (home.path() / "host.log").string());
        ASSERT_TRUE(started);
        host.emplace(std::move(*started));
    }

    // Does nothing without a host, so both show_entry and TearDown can call it at any time.
    // SIGTERM makes the host leave its main loop and end normally.
    void stop_host()
    {
        if (host) {
            host->kill(SIGTERM);
            (void)host->wait(10s);
        }
        host.reset();
    }

    // Captures until the focused control is the host's entry.
    Json capture_when_focused()
    {
        Json snapshot;
        for (auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            snapshot = capture->capture_focused_text_context(std::string("debug"), "1.0");
            // Both conditions are needed: the process id rules out any other window, and the
            // control may become available later than its window. A missing id reads as null,
            // which never equals a number.
            if (snapshot["foregroundWindow"].value("processId", Json()) == Json(host->pid()) && snapshot["focusedControl"]["available"] == true)
                return snapshot;
        }
        // This records a failure but does not stop the test; the caller goes on with the last
        // snapshot.
        ADD_FAILURE() << "the entry never had the focus: " << snapshot.dump();
        return snapshot;
    }

    // Declared first and therefore destroyed last, so the folder outlasts the processes that use
    // it as their home.
    TempDir home;
    ManualClock clock;
    std::optional<XvfbServer> xvfb;
    std::unique_ptr<PrivateSessionBus> bus;
    std::optional<ChildProcess> launcher;
    std::optional<ChildProcess> host;
    std::string a11y_address;
    std::shared_ptr<context_capture::ContextCapture> capture;
};

TEST_F(AtspiContextCaptureTest, ReadsTheFocusedEntryInCharactersAndNeverAPassword)
{
    // The emoji is selected: offsets count it as one character.
    show_entry("héllo 😀 wörld", 6, 7);
    Json snapshot = capture_when_focused();
    EXPECT_EQ(snapshot["foregroundWindow"]["title"], "Capture target");
    EXPECT_EQ(snapshot["foregroundWindow"]["windowTitle"], "Capture target");
    Json const context = snapshot["uiAutomation"]["textContext"];
    EXPECT_EQ(context["beforeText"], "héllo ");
    EXPECT_EQ(context["selectedText"], "😀");
    EXPECT_EQ(context["afterText"], " wörld");
    EXPECT_EQ(context["caretStart"], 6);
    EXPECT_EQ(context["caretEnd"], 7);
    // Counted in characters: 6 before the selection, 1 selected and 6 after it make 13. In UTF-8
    // the same text takes 18 bytes, since é and ö need two each and the emoji four, so a byte
    // count would show up here.
    EXPECT_EQ(context["windowEnd"], 13);
    // The source labels keep their macOS names although the text comes over AT-SPI; the test pins
    // them as they are.
    EXPECT_EQ(context["source"], "macosAccessibilityRange");
    EXPECT_EQ(context["selectionSource"], "axSelectedTextRange");
    EXPECT_EQ(context["insertionKind"], "replace_selection");
    EXPECT_EQ(snapshot["inspection"]["sourceRole"], snapshot["focusedControl"]["role"]);

    Json document = capture->capture_focused_document_text();
    EXPECT_EQ(document["text"], "héllo 😀 wörld");
    EXPECT_EQ(document["charCount"], 13);
    EXPECT_EQ(document["truncated"], false);
    EXPECT_EQ(document["source"], "macosAccessibilityRange");

    show_entry("secret-passphrase", 0, 0, true);
    snapshot = capture_when_focused();
    EXPECT_EQ(snapshot["focusedControl"]["role"], "password text");
    EXPECT_EQ(snapshot["uiAutomation"]["available"], false);
    document = capture->capture_focused_document_text();
    EXPECT_EQ(document["available"], false);
    // The whole dump is searched, so the password may not turn up in a field that was not checked
    // above. Looking for its first word also catches a shortened copy.
    EXPECT_EQ(snapshot.dump().find("secret"), std::string::npos);
    EXPECT_EQ(document.dump().find("secret"), std::string::npos);
}

}
}
