/*
 * Runs the application's setup with the service address taken from the environment, then checks
 * the client it stored, both in its fields and in what a local service receives. Setup has to come
 * after the variables are set, since it reads them.
 */
#include "backend/backend_request.h"
#include "lib/app_state.h"
#include "lib/setup.h"
#include "support/local_service.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::backend {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;

TEST(BackendClientSetup, SetupBuildsTheClientFromTheConfigurationWithTheSession)
{
    LocalService service;
    service.on("GET", "/me", ScriptedAnswer::json({ { "client_name", "Acme" } }));
    testing::TestApp test;
    // The added slash has to be trimmed: the stored base URL is compared with the address without
    // it.
    test.env().set("MURMALINE_BACKEND_URL", service.url() + "/");
    ASSERT_TRUE(lib::setup(test.app()));
    auto state = test.app().app_state();

    BackendClient client = clone_backend_client(*state);
    EXPECT_EQ(client.base_url, service.url());
    EXPECT_EQ(client.session_id, state->session_id);
    EXPECT_EQ(client.app_version, state->app_version);
    EXPECT_TRUE(client.device_id.has_value());
    ASSERT_TRUE(backend_json_request(client, HttpMethod::Get, "/me"));
    auto request = service.last_request().value();
    EXPECT_EQ(request.header("x-session-id"), state->session_id);
    EXPECT_EQ(request.header("x-device-id"), client.device_id);
}

TEST(BackendClientSetup, InMockServiceModeTheStoredClientSendsNothingEither)
{
    LocalService service;
    testing::TestApp test;
    test.env().set("MURMALINE_BACKEND_URL", service.url());
    test.env().set("MURMALINE_MOCK_BACKEND", "yes");
    ASSERT_TRUE(lib::setup(test.app()));
    // Takes the stored client itself, not a clone, to show that mock mode holds for it too.
    auto stored = test.app().app_state()->backend_client.get();
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(backend_json_request(*stored, HttpMethod::Get, "/me"));
    EXPECT_EQ(service.request_count(), 0u);
}

}
}
