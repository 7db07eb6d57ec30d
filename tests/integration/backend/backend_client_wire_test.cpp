/*
 * Sends requests through the backend client to a local scripted HTTP service and checks both
 * sides: what arrived on the wire and how each answer or failure is turned into a value or an
 * error. Each test scripts answers by method and path, sends with a client from the fixture or
 * from the application state, then reads back the requests and connections the service counted.
 * Time-outs are divided by the client's divisor, so cases that would take a minute end within
 * milliseconds.
 */
#include "backend/backend_request.h"
#include "lib/app_state.h"
#include "support/deep_json.h"
#include "support/local_service.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace murmaline::backend {
namespace {

using namespace std::chrono_literals;
using testing::LocalService;
using testing::ScriptedAnswer;

// A key that starts with this prefix travels as a bearer token; another key, such as "legacy-key",
// goes into x-api-key.
std::string const prefix = MURMALINE_API_KEY_PREFIX;

class BackendClientWire : public ::testing::Test {
protected:
    BackendClient client(std::string key = "legacy-key")
    {
        // The base URL gets a trailing slash on purpose: joined with "/actions/feedback" it must
        // still reach the service as that path, without a double slash.
        auto built = backend_client_with_session(backend_client_with_device(backend_client_new(service.url() + "/", std::move(key)), "dev-1", "desktop-linux", "Laptop"), "sess-1", "0.2.67");
        // A 60 s time-out is 600 ms here.
        built.timeout_divisor = 100;
        return built;
    }

    // gtest builds a new fixture for each test, so request and connection counts start at zero.
    LocalService service;
};

TEST_F(BackendClientWire, SendsTheServiceHeadersAndOneJsonContentType)
{
    service.on("POST", "/actions/feedback", ScriptedAnswer::json({ { "ok", true } }));
    auto answer = backend_json_request(client(prefix + "token"), HttpMethod::Post, "/actions/feedback", Json { { "text", "hé" } });
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(*answer, (Json { { "ok", true } }));

    auto request = service.last_request().value();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/actions/feedback");
    EXPECT_EQ(request.header("authorization"), "Bearer " + prefix + "token");
    // The two ways to send the key exclude each other: a bearer token leaves no x-api-key behind.
    EXPECT_EQ(request.header_count("x-api-key"), 0u);
    EXPECT_EQ(request.header("x-device-id"), "dev-1");
    EXPECT_EQ(request.header("x-device-platform"), "desktop-linux");
    EXPECT_EQ(request.header("x-device-label"), "Laptop");
    EXPECT_EQ(request.header("x-session-id"), "sess-1");
    EXPECT_EQ(request.header("x-app-version"), "0.2.67");
    EXPECT_EQ(request.header_count("x-workflow-id"), 0u);
    EXPECT_EQ(request.header_count("content-type"), 1u);
    EXPECT_EQ(request.header("content-type"), "application/json");
    // No Expect header means the body does not wait for a 100 Continue from the service.
    EXPECT_EQ(request.header_count("expect"), 0u);
    EXPECT_EQ(request.json(), (Json { { "text", "hé" } }));
}

TEST_F(BackendClientWire, LeavesOutAnInvalidLabelAndNeverAddsAContentTypeOfItsOwn)
{
    service.on("POST", "/transcriptions/context/complete", ScriptedAnswer::json(Json::object()));
    auto with_bad_label = client();
    // A line break would end the header line early. The label is dropped and the request still
    // goes out with the other device headers.
    with_bad_label.device_label = "Work\nLaptop";
    ASSERT_TRUE(backend_json_request(with_bad_label, HttpMethod::Post, "/transcriptions/context/complete"));
    auto request = service.last_request().value();
    EXPECT_EQ(request.header_count("x-device-label"), 0u);
    EXPECT_EQ(request.header("x-device-id"), "dev-1");
    EXPECT_EQ(request.header("x-api-key"), "legacy-key");
    // The request has no body, so there is no type to declare.
    EXPECT_EQ(request.header_count("content-type"), 0u);

    auto own_type = backend_post(with_bad_label, with_bad_label.base_url + "/transcriptions/context/complete");
    // The header is added before the JSON body, which has to find it there and keep it instead of
    // adding a second one.
    own_type.headers.push_back({ "Content-Type", "text/plain" });
    request_json_body(own_type, Json { { "a", 1 } });
    ASSERT_TRUE(decode_backend_answer(backend_send(with_bad_label, own_type)));
    EXPECT_EQ(service.last_request()->header_count("content-type"), 1u);
    EXPECT_EQ(service.last_request()->header("content-type"), "text/plain");
}

TEST_F(BackendClientWire, MapsAnswersToErrorsWithTheRequestId)
{
    service.on("GET", "/me", ScriptedAnswer::json({ { "detail", "Invalid API key" } }, 401).with_header("x-request-id", "req-42"));
    service.on("GET", "/missing", ScriptedAnswer::empty(404));
    service.on("GET", "/html", ScriptedAnswer::text("<html>ok</html>", 200, "text/html"));
    service.on("GET", "/blank", ScriptedAnswer::empty(200));
    service.on("DELETE", "/me/macros/1", ScriptedAnswer::empty(204));

    auto me = backend_json_request(client(), HttpMethod::Get, "/me");
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().text(), R"({"message":"Invalid API key","request_id":"req-42","status":401,"type":"backend_response"})");
    // Without a body or a request id the fields stay in the text as null; they are not left out.
    EXPECT_EQ(backend_json_request(client(), HttpMethod::Get, "/missing").error().text(), R"({"message":null,"request_id":null,"status":404,"type":"backend_response"})");

    // Both answers have status 200 but hold no JSON. They count as decoding failures, and the
    // error carries no status, unlike the 401 and 404 above.
    for (auto path : { "/html", "/blank" }) {
        auto answer = backend_json_request(client(), HttpMethod::Get, path);
        ASSERT_FALSE(answer) << path;
        EXPECT_EQ(answer.error().type(), BackendError::Type::RequestError) << path;
        EXPECT_EQ(answer.error().status(), std::nullopt) << path;
        EXPECT_TRUE(answer.error().message()->starts_with("error decoding response body: ")) << path;
    }
    // A 204 has no body by definition, so it becomes an empty object, whereas the empty 200 above
    // is an error.
    EXPECT_EQ(backend_json_request(client(), HttpMethod::Delete, "/me/macros/1").value(), Json::object());
}

TEST_F(BackendClientWire, AnswersNestedTooDeeplyAreRequestErrors)
{
    using testing::nested_json;
    using testing::Nesting;
    // The limit is inclusive: 256 levels decode, 257 are refused.
    std::string const within = nested_json(256);
    service.on("GET", "/within", ScriptedAnswer::text(within, 200, "application/json"));
    service.on("GET", "/arrays", ScriptedAnswer::text(nested_json(257), 200, "application/json"));
    // Depths like these could exhaust the stack of code that recurses once per level, so the
    // refusal must not depend on descending all the way.
    service.on("GET", "/objects", ScriptedAnswer::text(R"({"macros":)" + nested_json(400'000, Nesting::Objects) + "}", 200, "application/json"));
    // The brackets are never closed, yet the expected error names the depth and not the syntax:
    // the limit is met before the missing end.
    service.on("GET", "/unclosed", ScriptedAnswer::text(std::string(2'000'000, '['), 200, "application/json"));
    service.on("GET", "/error", ScriptedAnswer::text(R"({"detail":)" + nested_json(400'000) + "}", 422, "application/json"));

    auto answer = backend_json_request(client(), HttpMethod::Get, "/within");
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->dump(), within);
    for (auto path : { "/arrays", "/objects", "/unclosed" }) {
        auto refused = backend_json_request(client(), HttpMethod::Get, path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().type(), BackendError::Type::RequestError) << path;
        EXPECT_EQ(refused.error().message(), "error decoding response body: JSON nested deeper than 256 levels") << path;
    }
    // An error answer that deep keeps its status and carries no message.
    auto failed = backend_json_request(client(), HttpMethod::Get, "/error");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().type(), BackendError::Type::BackendResponse);
    // The body is refused as in the cases above, but here the status already tells that the
    // request failed, so the error stays a backend response.
    EXPECT_EQ(failed.error().status(), 422);
}

TEST_F(BackendClientWire, TransportFailuresAndTimeOutsAreRequestErrors)
{
    std::string closed_port_url;
    {
        LocalService gone;
        // The service is destroyed at the end of the block, which leaves a well-formed address
        // where nothing listens any more.
        closed_port_url = gone.url();
    }
    auto unreachable = backend_json_request(backend_client_new(closed_port_url, "k"), HttpMethod::Get, "/version");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().type(), BackendError::Type::RequestError);
    EXPECT_FALSE(unreachable.error().message().value_or("").empty());

    service.on("GET", "/hang-up", ScriptedAnswer::closed());
    EXPECT_EQ(backend_json_request(client(), HttpMethod::Get, "/hang-up").error().type(), BackendError::Type::RequestError);

    testing::LogCapture logs;
    service.on("GET", "/slow", ScriptedAnswer::json(Json::object()).after(2s));
    auto impatient = client();
    // The 60 s time-out becomes 60 ms, well before the answer due after 2 s and below the 1 s
    // bound checked next.
    impatient.timeout_divisor = 1000;
    auto started = std::chrono::steady_clock::now();
    auto slow = backend_json_request(impatient, HttpMethod::Get, "/slow");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_FALSE(slow);
    // Outside the transcription upload a time-out is a plain request error.
    EXPECT_EQ(slow.error().type(), BackendError::Type::RequestError);
    // Counted before the second slow request, so both numbers belong to the first one alone.
    EXPECT_EQ(logs.count_prefix("Backend request error: "), 1u);
    EXPECT_EQ(logs.count_prefix("Backend request timed out: "), 0u);
    // The same slow path, but TimeoutAware makes the decoder report the time-out as its own type.
    auto timed = decode_backend_answer(backend_send(impatient, backend_get(impatient, service.url() + "/slow")), SendFailure::TimeoutAware);
    EXPECT_EQ(timed.error().type(), BackendError::Type::Timeout);
}

TEST_F(BackendClientWire, FollowsNoRedirect)
{
    service.on("GET", "/version", ScriptedAnswer::empty(302).with_header("Location", service.url() + "/elsewhere"));
    service.on("GET", "/elsewhere", ScriptedAnswer::json({ { "version", "wrong" } }));
    auto answer = backend_json_request(client(), HttpMethod::Get, "/version");
    ASSERT_FALSE(answer);
    // The 302 itself comes back as the error, so the caller sees the status, and the scripted
    // target is never asked.
    EXPECT_EQ(answer.error().status(), 302);
    EXPECT_EQ(service.request_count(), 1u);
    EXPECT_EQ(service.request_count("GET", "/elsewhere"), 0u);
}

TEST_F(BackendClientWire, SequentialRequestsReuseOneConnection)
{
    service.on("GET", "/health", ScriptedAnswer::json({ { "status", "ok" } }));
    auto one = client();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(backend_json_request(one, HttpMethod::Get, "/health"));
    EXPECT_EQ(service.request_count(), 20u);
    // Twenty requests over one accepted connection show that it is kept and used again after each
    // answer.
    EXPECT_EQ(service.accepted_connections(), 1u);
}

TEST_F(BackendClientWire, AReplacedClientLetsTheCloneInFlightFinishAndKeepsThePool)
{
    lib::AppState state;
    replace_backend_client(state, backend_client_new(service.url(), "old-key"));
    service.on("GET", "/slow", ScriptedAnswer::json({ { "done", true } }).after(300ms));
    service.on("GET", "/me", ScriptedAnswer::json({ { "client_name", "n" } }));

    BackendClient in_flight = clone_backend_client(state);
    // The clone is captured by value, so replacing the stored client cannot change the key of the
    // request under way.
    auto pending = std::async(std::launch::async, [in_flight] { return backend_json_request(in_flight, HttpMethod::Get, "/slow"); });
    // Holds the replacement back until the slow request has arrived. That also fixes the order
    // checked below: index 0 carries the old key, index 1 the new one.
    ASSERT_TRUE(service.wait_for_requests(1, 2s));
    replace_backend_client(state, backend_client_new(service.url(), "new-key"));

    auto finished = pending.get();
    ASSERT_TRUE(finished) << finished.error().text();
    EXPECT_EQ(*finished, (Json { { "done", true } }));
    ASSERT_TRUE(backend_json_request(clone_backend_client(state), HttpMethod::Get, "/me"));
    auto requests = service.requests();
    EXPECT_EQ(requests.at(0).header("x-api-key"), "old-key");
    EXPECT_EQ(requests.at(1).header("x-api-key"), "new-key");
    // The second request starts only after the first has finished, so one connection is enough,
    // provided that the new client shares the old one's pool.
    EXPECT_EQ(service.accepted_connections(), 1u);
}

TEST_F(BackendClientWire, MockServiceModeSendsNothing)
{
    lib::AppState state;
    // Set before a client is stored or cloned; the clients taken from this state below must all
    // answer without the network.
    state.mock_backend = true;
    replace_backend_client(state, client());
    std::vector<uint8_t> audio(1000, 7);

    auto clone = clone_backend_client(state);
    EXPECT_EQ(backend_json_request(clone, HttpMethod::Get, "/unknown/endpoint").value(), Json::object());
    EXPECT_EQ(backend_json_request(clone, HttpMethod::Post, "/transcriptions/context/begin", Json { { "a", 1 } }).value(), Json::object());
    // The upload is built by hand and sent with backend_send, so the mock has to work below the
    // JSON helper too.
    auto upload = backend_post(clone, clone.base_url + "/transcriptions");
    upload.body = MultipartForm().add_bytes("file", audio, "recording.ogg", "audio/ogg");
    EXPECT_TRUE(decode_backend_answer(backend_send(clone, upload)));
    // A client built anew from the state, with a real address, is mocked as well; its version
    // answer says so.
    EXPECT_EQ(backend_json_request(fresh_backend_client(state, service.url()), HttpMethod::Get, "/version").value()["mock"], true);
    // Without any stored client, still nothing leaves.
    lib::AppState empty;
    empty.mock_backend = true;
    EXPECT_TRUE(backend_json_request(clone_backend_client(empty), HttpMethod::Get, "/me"));

    EXPECT_EQ(service.request_count(), 0u);
    // Not even a connection was opened, which the request count alone would not show.
    EXPECT_EQ(service.accepted_connections(), 0u);
}

}
}
