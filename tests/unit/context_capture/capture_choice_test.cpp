#include "common/env.h"
#include "context_capture/accessibility_context_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace murmaline::testing {
namespace {

TEST(ContextCaptureChoice, WithoutAReachableAccessibilityBusCapturesReportTheMissingPermission)
{
    ManualClock clock;
    TempDir dir;
    common::MapEnv no_bus;
    common::MapEnv dead_bus { { "AT_SPI_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-such-socket").string() } };
    common::MapEnv dead_session { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-session").string() } };
    for (common::Env const* env : { static_cast<common::Env const*>(&no_bus), static_cast<common::Env const*>(&dead_bus),
             static_cast<common::Env const*>(&dead_session) }) {
        auto capture = context_capture::choose_context_capture(*env, clock);
        ASSERT_TRUE(capture);
        EXPECT_NE(dynamic_cast<context_capture::UntrustedContextCapture*>(capture.get()), nullptr);
        EXPECT_EQ(capture->capture_focused_document_text()["reason"], context_capture::context_permission_required);
    }
}

}
}
