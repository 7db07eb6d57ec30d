/*
 * Checks how the shared HTTP transport treats a response when the request carries a body sink. A
 * GET goes to a local scripted service, and the sink collects the pieces and the length reported
 * with each. A 2xx body goes to the sink, an error body stays in the response, and a refusing sink
 * turns the send into an error.
 */
#include "backend/curl_transport.h"

#include "support/local_service.h"

#include <gtest/gtest.h>

namespace murmaline::backend {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;

// The sink holds references to both collectors, so they must outlive the send.
HttpRequest streamed_get(std::string url, std::string& received, std::vector<std::optional<uint64_t>>& lengths, size_t refuse_after = SIZE_MAX)
{
    HttpRequest request;
    request.url = std::move(url);
    request.body_sink = [&received, &lengths, refuse_after](std::string_view piece, std::optional<uint64_t> length) {
        received += piece;
        lengths.push_back(length);
        // False asks for an abort. With refuse_after 1 the first non-empty piece already refuses,
        // since 1 < 1 is false; the SIZE_MAX default accepts everything here.
        return received.size() < refuse_after;
    };
    return request;
}

TEST(CurlTransportStream, HandsA2xxBodyToTheSinkWithItsLength)
{
    LocalService service;
    std::string body(200 * 1024, 'x');
    service.on("GET", "/file", ScriptedAnswer::text(body, 200, "application/octet-stream"));
    std::string received;
    std::vector<std::optional<uint64_t>> lengths;
    auto response = shared_http_transport()->send(streamed_get(service.url() + "/file", received, lengths));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(received, body);
    ASSERT_FALSE(lengths.empty());
    // Each piece must come with the whole length, 204800 bytes, not its own size; an absent length
    // fails too.
    for (auto const& length : lengths)
        EXPECT_EQ(length, body.size());
}

TEST(CurlTransportStream, KeepsAnErrorPageInTheResponse)
{
    LocalService service;
    service.on("GET", "/file", ScriptedAnswer::json(Json { { "detail", "gone" } }, 410));
    std::string received;
    std::vector<std::optional<uint64_t>> lengths;
    auto response = shared_http_transport()->send(streamed_get(service.url() + "/file", received, lengths));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 410);
    EXPECT_EQ(Json::parse(response->body), (Json { { "detail", "gone" } }));
    EXPECT_TRUE(received.empty());
}

TEST(CurlTransportStream, ASinkThatRefusesAbortsTheTransfer)
{
    LocalService service;
    service.on("GET", "/file", ScriptedAnswer::text(std::string(4 * 1024 * 1024, 'y'), 200, "application/octet-stream"));
    std::string received;
    std::vector<std::optional<uint64_t>> lengths;
    auto response = shared_http_transport()->send(streamed_get(service.url() + "/file", received, lengths, 1));
    ASSERT_FALSE(response);
    // One entry proves that the sink was not called again after it refused.
    EXPECT_EQ(lengths.size(), 1u);
    EXPECT_LT(received.size(), 4u * 1024 * 1024);
}

}
}
