/*
 * Checks how backend requests are put together and sent: the base address, the authentication and
 * device headers, JSON bodies, timeouts, empty answers, and the warning about a key sent
 * unencrypted. Tests of pure building call the functions directly and look at the request; those
 * that send use a FakeHttpTransport, which records requests and returns queued responses. Header
 * checks mostly compare the full list, so order, letter case and extra headers all matter.
 */
#include "backend/backend_request.h"
#include "services/service_info.h"
#include "support/fake_http_transport.h"
#include "support/log_capture.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace murmaline::backend {
namespace {

// Taken from the build's macro, so the expectations follow the configured prefix instead of
// repeating it.
std::string const prefix = MURMALINE_API_KEY_PREFIX;

// Keeps order, duplicates and the case of the names, so a comparison with the result notices each
// of these.
std::vector<std::pair<std::string, std::string>> header_pairs(HttpRequest const& request)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto const& header : request.headers)
        pairs.emplace_back(header.name, header.value);
    return pairs;
}

TEST(NormalizeBaseUrl, TrimsDropsTrailingSlashesAndAddsHttpsUnlessTheSchemeIsExactlyLowerCase)
{
    std::pair<char const*, char const*> const cases[] = {
        { "  api.example.com/  ", "https://api.example.com" },
        { "https://api.example.com///", "https://api.example.com" },
        { "http://localhost:8000/", "http://localhost:8000" },
        { "\t https://api.example.com/v1/ \n", "https://api.example.com/v1" },
        { "HTTPS://api.example.com", "https://HTTPS://api.example.com" },
        { "Http://api.example.com", "https://Http://api.example.com" },
        { "ftp://files.example.com", "https://ftp://files.example.com" },
        { "https:/api.example.com", "https://https:/api.example.com" },
        { "", "https://" },
        { "///", "https://" },
    };
    // Both normalize functions and the client constructor must agree on every case.
    for (auto const& [typed, stored] : cases) {
        EXPECT_EQ(normalize_base_url(typed), stored) << typed;
        EXPECT_EQ(services::normalize_base_url(typed), stored) << typed;
        EXPECT_EQ(backend_client_new(typed, "").base_url, stored) << typed;
    }
    // The stored base has no trailing slash, so a path that begins with one can be appended
    // directly.
    EXPECT_EQ(backend_client_new("api.example.com/", "").base_url + "/version", "https://api.example.com/version");
}

TEST(BackendClientNew, StartsWithTheKeyAsGivenNoOptionalFieldsAndSixtySeconds)
{
    auto client = backend_client_new("api.example.com", "  key  ");
    // The key is held untrimmed. Trimming happens when the headers are built, as the padded keys
    // in the ApplyBackendHeaders cases show.
    EXPECT_EQ(client.api_key, "  key  ");
    EXPECT_FALSE(client.device_id || client.device_platform || client.device_label || client.session_id || client.app_version);
    EXPECT_EQ(client.timeout_secs, 60u);
    EXPECT_NE(client.transport, nullptr);

    auto with_device = backend_client_with_device(client, "dev-1", "desktop-linux", "Laptop");
    auto with_session = backend_client_with_session(with_device, "sess-1", "0.2.67");
    EXPECT_EQ(with_session.device_label, "Laptop");
    EXPECT_EQ(with_session.app_version, "0.2.67");
    // Setting the device replaces all of its fields: passing nullopt clears the "dev-1" set
    // before.
    EXPECT_FALSE(backend_client_with_device(with_session, std::nullopt, std::nullopt, std::nullopt).device_id);
    // A clone shares the pool.
    BackendClient clone = with_session;
    // Compares the pointers, so the transport must also have survived the device and session steps
    // unchanged.
    EXPECT_EQ(clone.transport, client.transport);
}

TEST(ApplyBackendHeaders, ChoosesTheAuthenticationHeaderByTheKey)
{
    // The case below that cuts the prefix to 5 characters relies on this length.
    ASSERT_EQ(prefix.size(), 6u);
    struct Case {
        std::string key;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The key is trimmed first, and nothing is sent if that leaves it empty. A key that starts
    // with the prefix in its exact case goes out as a bearer token, others as x-api-key. A line
    // break inside the key cannot stand in a header value, so the whole header is left out, not a
    // shortened key.
    Case const cases[] = {
        { "", {} },
        { "   ", {} },
        { prefix + "abc123", { { "authorization", "Bearer " + prefix + "abc123" } } },
        { "  " + prefix + "abc123 \n", { { "authorization", "Bearer " + prefix + "abc123" } } },
        { common::ascii_upper(prefix) + "abc123", { { "x-api-key", common::ascii_upper(prefix) + "abc123" } } },
        { "legacy-key", { { "x-api-key", "legacy-key" } } },
        // All six characters of the prefix count, not a shorter start of it.
        { prefix.substr(0, 5) + "abc123", { { "x-api-key", prefix.substr(0, 5) + "abc123" } } },
        { " legacy-key\t", { { "x-api-key", "legacy-key" } } },
        { "bad\nkey", {} },
        { prefix + "bad\rkey", {} },
    };
    for (auto const& c : cases) {
        auto client = backend_client_new("https://api.example.com", c.key);
        auto request = backend_get(client, client.base_url + "/me");
        apply_backend_headers(request, client);
        EXPECT_EQ(header_pairs(request), c.expected) << common::json_quote(c.key);
    }
}

TEST(ApplyBackendHeaders, SendsDeviceAndSessionHeadersInOrderAndLeavesOutInvalidValues)
{
    // The line break in the label makes that one value invalid. The expected list lacks
    // x-device-label, while the headers around it are still sent.
    auto client = backend_client_with_session(backend_client_with_device(backend_client_new("https://api.example.com", "legacy"), "dev-1", "desktop-linux", "My\nLaptop"), "sess-1", "0.2.67");
    auto request = backend_post(client, client.base_url + "/x");
    apply_backend_headers(request, client, "wf-9");
    std::vector<std::pair<std::string, std::string>> expected {
        { "x-api-key", "legacy" },
        { "x-device-id", "dev-1" },
        { "x-device-platform", "desktop-linux" },
        { "x-session-id", "sess-1" },
        { "x-app-version", "0.2.67" },
        { "x-workflow-id", "wf-9" },
    };
    EXPECT_EQ(header_pairs(request), expected);

    // Values are sent as held, not trimmed; an empty one is still a value.
    client.device_label = " Laptop ";
    // An empty string differs from an unset field: the header is sent with an empty value.
    client.device_id = "";
    auto second = backend_get(client, client.base_url + "/x");
    apply_backend_headers(second, client);
    EXPECT_EQ(find_header(second.headers, "x-device-label"), " Laptop ");
    EXPECT_EQ(find_header(second.headers, "x-device-id"), "");
    EXPECT_FALSE(has_header(second.headers, "x-workflow-id"));
}

TEST(RequestJsonBody, AddsOneJsonContentTypeUnlessOneIsThere)
{
    auto client = backend_client_new("https://api.example.com", "");
    auto request = backend_post(client, client.base_url + "/a");
    // Json sorts its keys, so "a" comes out before "b" although it was added second. OrderedJson
    // below keeps the order of insertion.
    request_json_body(request, Json { { "b", 1 }, { "a", 2 } });
    EXPECT_EQ(std::get<std::string>(request.body), R"({"a":2,"b":1})");
    EXPECT_EQ(header_pairs(request), (std::vector<std::pair<std::string, std::string>> { { "Content-Type", "application/json" } }));

    auto ordered = backend_post(client, client.base_url + "/a");
    // The lower-case name shows that the search for an existing content type ignores case;
    // otherwise a second header would be added.
    ordered.headers.push_back({ "content-type", "application/merge-patch+json" });
    request_json_body(ordered, OrderedJson { { "b", 1 }, { "a", 2 } });
    EXPECT_EQ(std::get<std::string>(ordered.body), R"({"b":1,"a":2})");
    EXPECT_EQ(header_pairs(ordered), (std::vector<std::pair<std::string, std::string>> { { "content-type", "application/merge-patch+json" } }));
}

TEST(RequestJsonBody, AValueThatCannotBeWrittenFailsWhenSentAndSendsNothing)
{
    auto transport = std::make_shared<testing::FakeHttpTransport>();
    auto client = backend_client_new("https://api.example.com", "", transport);
    auto request = backend_post(client, client.base_url + "/a");
    // The byte 0xFF never occurs in UTF-8, so the value cannot be written as JSON. The failure is
    // kept in the request and reported by backend_send. The space after \xFF must stay, because a
    // following "b" would be read as part of the escape.
    request_json_body(request, Json { { "text", "bad \xFF byte" } });
    ASSERT_TRUE(request.build_failure);
    auto answer = decode_backend_answer(backend_send(client, request));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().type(), BackendError::Type::RequestError);
    // The error alone would not prove that the request was held back.
    EXPECT_TRUE(transport->requests().empty());
}

TEST(BackendJsonRequest, BuildsTheAddressFromBaseAndPathWithTheClientTimeOut)
{
    auto transport = std::make_shared<testing::FakeHttpTransport>();
    // The base has a path and a trailing slash: /v2 must stay in the address and the slash must
    // not be doubled. service_path holds only the part given to the call.
    auto client = backend_client_new("https://api.example.com/v2/", prefix + "k", transport);
    client.timeout_secs = 42;
    ASSERT_TRUE(backend_json_request(client, HttpMethod::Put, "/me/macros/5", Json { { "enabled", true } }));
    auto sent = transport->requests().at(0);
    EXPECT_EQ(sent.url, "https://api.example.com/v2/me/macros/5");
    EXPECT_EQ(sent.service_path, "/me/macros/5");
    EXPECT_EQ(sent.method, HttpMethod::Put);
    EXPECT_EQ(sent.timeout, std::chrono::seconds(42));
    EXPECT_FALSE(has_header(sent.headers, "x-workflow-id"));

    // The divisor shortens the timeout when a request is built: 42 s / 1000 = 42 ms.
    client.timeout_divisor = 1000;
    ASSERT_TRUE(backend_json_request(client, HttpMethod::Get, "/x"));
    EXPECT_EQ(transport->requests().at(1).timeout, std::chrono::milliseconds(42));
}

TEST(BackendJsonRequest, AnEmptySuccessIsAnEmptyObjectForDeleteOnly)
{
    auto transport = std::make_shared<testing::FakeHttpTransport>();
    auto client = backend_client_new("https://api.example.com", "", transport);
    // One empty 204 for each of the three calls below.
    for (int i = 0; i < 3; ++i)
        transport->queue(HttpResponse { 204, {}, "" });
    auto deleted = backend_json_request(client, HttpMethod::Delete, "/me/macros/1");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(*deleted, Json::object());
    // The same empty answer is an error here, because GET by default expects a JSON body.
    auto got = backend_json_request(client, HttpMethod::Get, "/me");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().type(), BackendError::Type::RequestError);
    JsonRequestOptions empty_is_object;
    // The option overrides the default of the method, so this PUT accepts what the GET above did
    // not.
    empty_is_object.empty = EmptyAnswer::EmptyObject;
    auto updated = backend_json_request(client, HttpMethod::Put, "/me/macros/1", Json::object(), empty_is_object);
    ASSERT_TRUE(updated);
    EXPECT_EQ(*updated, Json::object());
}

TEST(BackendSend, WarnsOnceWhenAKeyGoesInTheClearToAnotherHost)
{
    testing::LogCapture logs;
    auto transport = std::make_shared<testing::FakeHttpTransport>();
    // Each call makes a new client and returns it, so that a test can send again through the same
    // one.
    auto send = [&](std::string const& base, std::string const& key) {
        auto client = backend_client_new(base, key, transport);
        (void)backend_json_request(client, HttpMethod::Get, "/me");
        return client;
    };
    std::string const warning = "Sending the service key over unencrypted http:// to api.example.com; use an https:// address";
    auto client = send("http://api.example.com", "key");
    (void)backend_json_request(client, HttpMethod::Get, "/me");
    // Copied after the warning was given. Three requests through the client and its copy must
    // still leave one log line.
    BackendClient clone = client;
    (void)backend_json_request(clone, HttpMethod::Get, "/me");
    EXPECT_EQ(logs.count(warning), 1u);

    // None of these may warn: the first is encrypted, the second has a key that trims to nothing
    // and so is not sent, and the rest stay on this machine, including names below localhost.
    send("https://api.example.com", "key");
    send("http://api.example.com", "   ");
    send("http://127.0.0.1:8000", "key");
    send("http://localhost:8000", "key");
    send("http://[::1]:8000", "key");
    send("http://app.localhost", "key");
    // Counts by prefix, since a wrong warning would name a different host and escape a count of
    // the full text.
    EXPECT_EQ(logs.count_prefix("Sending the service key over unencrypted"), 1u);
    // A new client (a new configuration) warns again.
    send("http://api.example.com", "key");
    EXPECT_EQ(logs.count(warning), 2u);
}

TEST(BackendClientPrintableForm, NeverShowsTheKey)
{
    auto client = backend_client_with_device(backend_client_new("api.example.com", prefix + "s3cr3t-value"), "dev", std::nullopt, "Laptop");
    std::ostringstream stream;
    stream << client;
    // Searches for the part after the prefix, so the test does not depend on whether the prefix
    // itself is shown.
    EXPECT_EQ(stream.str().find("s3cr3t-value"), std::string::npos);
    EXPECT_NE(stream.str().find("<redacted>"), std::string::npos);
    EXPECT_NE(stream.str().find(R"(device_label: Some("Laptop"))"), std::string::npos);
    // An empty key is printed differently from a hidden one, so a log can tell a missing key from
    // a present one.
    EXPECT_NE(describe(backend_client_new("x", "")).find("api_key: <empty>"), std::string::npos);
}

}
}
