/*
 * Checks the X11 permission probe on a live Xvfb display, where pasting and key monitoring are
 * both granted, and on a display number that no server is expected to answer, where both are
 * refused.
 */
#include "platform/linux/permission_probe_x11.h"
#include "platform/permissions.h"

#include "support/xvfb_server.h"

#include <gtest/gtest.h>

namespace murmaline::platform {
namespace {

TEST(X11PermissionProbe, AnXDisplayWithXtestAndXInput2GrantsPasteAndKeyEvents)
{
    auto server = testing::XvfbServer::start();
    ASSERT_TRUE(server);
    X11PermissionProbe probe({ server->display(), "/nonexistent", {} });
    EXPECT_TRUE(probe.accessibility_trusted());
    EXPECT_TRUE(accessibility_trusted_with_prompt(probe));
    EXPECT_TRUE(probe.input_monitoring_granted());

    X11PermissionProbe elsewhere({ std::string(":9873"), "/nonexistent", {} });
    EXPECT_FALSE(elsewhere.accessibility_trusted());
    EXPECT_FALSE(elsewhere.input_monitoring_granted());
}

}
}
