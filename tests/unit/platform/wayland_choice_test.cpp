#include "common/env.h"
#include "platform/clipboard_backend.h"
#include "platform/desktop_automation.h"
#include "platform/terminal_apps.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace murmaline::testing {
namespace {

TEST(WaylandChoice, ACompositorWeCannotReachGivesNoPasteAndSaysWhy)
{
    TempDir dir;
    // A Wayland session whose compositor socket does not exist; the X11
    // display of Xwayland must not be taken for a way to paste.
    common::MapEnv env { { "WAYLAND_DISPLAY", (dir / "wayland-9").string() }, { "DISPLAY", ":9999" } };

    auto desktop = platform::choose_desktop_automation(env);

    EXPECT_FALSE(desktop->can_send_keystrokes());
    auto reason = desktop->paste_unavailable_reason();
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->starts_with("the compositor offers no virtual keyboard")) << *reason;
    EXPECT_FALSE(platform::UnavailableDesktopAutomation().paste_unavailable_reason());

    // Without data control and without an X display the clipboard is kept in
    // memory, and still works.
    common::MapEnv no_x { { "WAYLAND_DISPLAY", (dir / "wayland-9").string() } };
    auto clipboard = platform::choose_clipboard_backend(no_x);
    ASSERT_TRUE(clipboard->set_text("kept"));
    EXPECT_EQ(clipboard->get_text(), "kept");
}

TEST(WaylandChoice, TerminalsAreKnownByTheirApplicationIds)
{
    struct Case {
        char const* id;
        bool terminal;
    };
    Case const cases[] = {
        { "foot", true }, { "org.gnome.Terminal", true }, { "Alacritty", true }, { "org.kde.konsole", true }, { "XTerm", true },
        { "kitty", true }, { "xfce4-terminal", true },
        { "gedit", false }, { "org.gnome.TextEditor", false }, { "firefox", false }, { "", false }, { "footnote", false },
    };
    for (auto const& test : cases)
        EXPECT_EQ(platform::is_terminal_app(test.id), test.terminal) << test.id;
}

}
}
