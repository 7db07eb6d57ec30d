#include "platform/session_type.h"

#include <gtest/gtest.h>

namespace murmaline::platform {
namespace {

TEST(SessionType, WaylandWinsOverTheXwaylandDisplay)
{
    struct Case {
        std::map<std::string, std::string> env;
        SessionType expected;
    };
    std::vector<Case> const cases = {
        { {}, SessionType::None },
        { { { "DISPLAY", ":0" } }, SessionType::X11 },
        { { { "DISPLAY", "  " } }, SessionType::None },
        { { { "WAYLAND_DISPLAY", "wayland-0" } }, SessionType::Wayland },
        { { { "DISPLAY", ":0" }, { "WAYLAND_DISPLAY", "wayland-0" } }, SessionType::Wayland },
        { { { "DISPLAY", ":0" }, { "XDG_SESSION_TYPE", "Wayland" } }, SessionType::Wayland },
        { { { "DISPLAY", ":0" }, { "XDG_SESSION_TYPE", "x11" } }, SessionType::X11 },
        { { { "XDG_SESSION_TYPE", "tty" } }, SessionType::None },
    };
    for (auto const& row : cases) {
        common::MapEnv env(row.env);
        EXPECT_EQ(detect_session_type(env), row.expected) << session_type_name(row.expected);
    }
}

}
}
