#include "gtk_shell_harness.h"

#include "lib/embedded_assets.h"
#include "shell/window_state_file.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fmt/format.h>

#include <thread>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

#define REQUIRE_DESKTOP()                                                                    \
    do {                                                                                     \
        ASSERT_TRUE(GuiDesktop::instance() && GuiDesktop::instance()->ready())               \
            << "the test desktop (Xvfb, dbus-daemon) could not be started";                  \
    } while (false)

std::unique_ptr<shell::GtkShell> make_shell(shell::GtkShellOptions options)
{
    auto shell = shell::GtkShell::create(std::move(options));
    EXPECT_TRUE(shell) << (shell ? "" : shell.error());
    return shell ? std::move(*shell) : nullptr;
}

// Whether the X window of `window` asks to stay above others.
bool asks_to_stay_above(GtkWindow* window)
{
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
    if (XGetWindowProperty(display, GDK_WINDOW_XID(surface), state, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining, &data) == Success && data) {
        auto const* atoms = reinterpret_cast<Atom const*>(data);
        for (unsigned long index = 0; index < count; ++index)
            found = found || atoms[index] == above;
        XFree(data);
    }
    return found;
}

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
    auto shell = make_shell(options);
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);

    int const code = driver.run([&] {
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

        auto both = driver.query<bool>([&] { return shell->has_window("main") && shell->has_window("badge") && !shell->has_window("other"); });
        EXPECT_EQ(both, true);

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
    EXPECT_EQ(file_mode(*options.window_state_file), 0600u);
    EXPECT_FALSE(shell::read_window_state(*options.window_state_file, "badge"));
}

TEST(GtkShell, BothWindowsShowTheEntryPageOfTheEmbeddedTable)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir));
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);
    std::string const entry_page = lib::load_embedded_asset("/index.html").value();

    driver.run([&] {
        for (std::string label : { "main", "badge" }) {
            ASSERT_TRUE(driver.wait_loaded(label));
            auto page = driver.script(label, R"(
                const served = await (await fetch('/index.html')).text();
                const resources = performance.getEntriesByType('resource').map((entry) => entry.name);
                return { href: location.href, label: window.__MURMALINE__.label, served, resources };)");
            ASSERT_TRUE(page) << page.error();
            EXPECT_EQ((*page)["href"], "murmaline://localhost/index.html");
            EXPECT_EQ((*page)["label"], label);
            EXPECT_EQ((*page)["served"], entry_page);
            for (auto const& resource : (*page)["resources"])
                EXPECT_TRUE(resource.get<std::string>().starts_with("murmaline://localhost/")) << resource;
        }
    });
}
