/*
 * Runs the self test's input permission probe three times against one app, changing the fake
 * permission between the runs through the pointer it shares with the app's state.
 */
#include "lib/self_test.h"
#include "support/fake_permission_probe.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::lib {
namespace {

TEST(SelfTestInputPermission, ReportsTheRequestsAnswerOrItsError)
{
    testing::TestApp app;
    auto state = app.register_state();
    auto probe = std::make_shared<testing::FakePermissionProbe>();
    state->permission_probe = probe;
    app.env().set("MURMALINE_SELF_TEST_MODE", "input_permission");
    app.env().set("MURMALINE_SELF_TEST_RECORD_MS", "0");
    // No settings tool on PATH.
    app.env().set("PATH", app.dir().path().string());
    EXPECT_EQ(run_self_test_probe(app.app()), "permission_error:failed to open Input Monitoring settings: No such file or directory (os error 2)");

    probe->set_input_monitoring_notice(platform::PermissionNotice { "Title", "Body" });
    // With a notice to show, the request no longer ends in the settings tool's error; the
    // permission is still missing, so the answer is false.
    EXPECT_EQ(run_self_test_probe(app.app()), "ok:false");
    EXPECT_EQ(app.shell().notifications().size(), 1u);

    probe->set_input_monitoring(true, true);
    EXPECT_EQ(run_self_test_probe(app.app()), "ok:true");
}

}
}
