#include "backend/backend_request.h"
#include "backend/canned_answers.h"

#include <gtest/gtest.h>

#include <set>

namespace murmaline::backend {
namespace {

TEST(CannedTransport, TheProcessAnswersIncludeTheServiceInformation)
{
    auto client = backend_client_new("https://api.example.com", "", canned_transport());
    EXPECT_EQ(backend_json_request(client, HttpMethod::Get, "/version").value().dump(), R"({"mock":true,"version":"mock-backend-v0.0.0"})");
    EXPECT_EQ(backend_json_request(client, HttpMethod::Get, "/profiles").value().dump(), R"([{"id":1,"name":"Mock Profile A"},{"id":2,"name":"Mock Profile B"}])");
    EXPECT_EQ(backend_json_request(client, HttpMethod::Get, "/profiles/default").value().dump(), R"({"profile":null,"status":"unset"})");
}

// A route registered twice leaves the earlier answer unreachable: either two
// subsystems claim the same endpoint or the process answers were filled
// twice. Both hide an answer without any request failing.
TEST(CannedAnswerRegistry, TheProcessAnswersRegisterEachRouteOnce)
{
    auto routes = canned_answers().routes();
    ASSERT_FALSE(routes.empty());
    std::set<CannedAnswers::Route> seen;
    for (auto const& route : routes)
        EXPECT_TRUE(seen.insert(route).second) << method_name(route.method) << " " << route.pattern << " is registered twice";
}

}
}
