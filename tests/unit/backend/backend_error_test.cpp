/*
 * Pins down the texts and log lines that failed requests turn into. backend_response_error takes
 * the status, body and headers of an answer that arrived; backend_request_error and
 * with_request_timeout take a transport error, where there was none. Both ways end in a
 * BackendError whose text is a JSON object with the same four sorted keys, null where nothing is
 * known. Building the error also writes the log line, so the log checks call these functions and
 * then look at what was captured.
 */
#include "backend/backend_error.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace murmaline::backend {
namespace {

// A null expected marks the row whose text is put together in the loop, and an absent request_id
// sends no such header.
struct ResponseCase {
    char const* label;
    long status;
    std::string body;
    std::optional<std::string> request_id;
    char const* expected;
};

TEST(BackendResponseError, MapsStatusBodyAndRequestIdToTheDetailsText)
{
    // These two lengths stand on either side of the limit for plain text: 280 bytes are kept
    // whole, 281 give a null message, not a shortened one.
    std::string long_plain(281, 'x');
    std::string longest_plain(280, 'y');
    ResponseCase const cases[] = {
        { "no body, no id", 404, "", std::nullopt, R"({"message":null,"request_id":null,"status":404,"type":"backend_response"})" },
        { "detail text", 500, R"({"detail":"Model overloaded"})", "req-1", R"({"message":"Model overloaded","request_id":"req-1","status":500,"type":"backend_response"})" },
        { "detail number, message text", 500, R"({"detail":5,"message":"Bad key"})", std::nullopt, R"({"message":"Bad key","request_id":null,"status":500,"type":"backend_response"})" },
        { "empty detail counts", 422, R"({"detail":"","message":"later"})", std::nullopt, R"({"message":"","request_id":null,"status":422,"type":"backend_response"})" },
        { "error text", 400, R"({"error":"invalid"})", std::nullopt, R"({"message":"invalid","request_id":null,"status":400,"type":"backend_response"})" },
        { "JSON without the members", 502, R"({"a":1})", std::nullopt, R"({"message":"{\"a\":1}","request_id":null,"status":502,"type":"backend_response"})" },
        { "JSON detail object", 500, R"( {"detail":{"code":1}} )", std::nullopt, R"({"message":"{\"detail\":{\"code\":1}}","request_id":null,"status":500,"type":"backend_response"})" },
        { "plain text trimmed", 503, "  Service down \n", std::nullopt, R"({"message":"Service down","request_id":null,"status":503,"type":"backend_response"})" },
        { "280 bytes kept", 500, longest_plain, std::nullopt, nullptr },
        { "281 bytes dropped", 500, long_plain, std::nullopt, R"({"message":null,"request_id":null,"status":500,"type":"backend_response"})" },
        { "only spaces", 500, "   \t ", std::nullopt, R"({"message":null,"request_id":null,"status":500,"type":"backend_response"})" },
        { "id not visible ASCII", 500, "", "r\xC3\xA9q", R"({"message":null,"request_id":null,"status":500,"type":"backend_response"})" },
        { "quotes and UTF-8 in message", 400, R"({"detail":"say \"hi\" \u00e9"})", "a b", R"({"message":"say \"hi\" é","request_id":"a b","status":400,"type":"backend_response"})" },
        { "redirect is an answer", 302, "", std::nullopt, R"({"message":null,"request_id":null,"status":302,"type":"backend_response"})" },
    };
    for (auto const& c : cases) {
        // Each row claims text/plain, so the JSON bodies have to be recognised by their content
        // and not by this header.
        std::vector<HttpHeader> headers { { "content-type", "text/plain" } };
        if (c.request_id)
            headers.push_back({ "x-request-id", *c.request_id });
        BackendError error = backend_response_error(c.status, c.body, headers);
        std::string expected = c.expected ? c.expected : R"({"message":")" + longest_plain + R"(","request_id":null,"status":500,"type":"backend_response"})";
        EXPECT_EQ(error.text(), expected) << c.label;
        EXPECT_EQ(error.to_string(), error.text()) << c.label;
        EXPECT_EQ(error.kind(), BackendError::Kind::Response) << c.label;
    }
}

TEST(BackendResponseError, LogsStatusIdAndMessageAsOptionalValues)
{
    testing::LogCapture logs;
    // The returned errors are dropped, as creating them is what logs. Values that are there print
    // quoted inside Some(...), missing ones as None.
    backend_response_error(500, R"({"detail":"Model overloaded"})", { { "x-request-id", "req-1" } });
    backend_response_error(404, "", {});
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", R"(Backend response error status=500 request_id=Some("req-1") message=Some("Model overloaded"))"));
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend response error status=404 request_id=None message=None"));
}

TEST(BackendRequestError, TimeOutsAreTimeoutsOnlyWhereAskedFor)
{
    testing::LogCapture logs;
    HttpError refused { HttpError::Kind::Failed, "Failed to connect to 127.0.0.1 port 9: Connection refused" };
    HttpError timed_out { HttpError::Kind::TimedOut, "Operation timed out after 30001 milliseconds" };

    EXPECT_EQ(backend_request_error(refused).text(), R"({"message":"Failed to connect to 127.0.0.1 port 9: Connection refused","request_id":null,"status":null,"type":"request_error"})");
    // The same time-out gets two types: backend_request_error reports request_error, and
    // with_request_timeout reports timeout. A refused connection is a request_error from both, so
    // callers see a timeout type just where they chose the second function.
    EXPECT_EQ(backend_request_error(timed_out).text(), R"({"message":"Operation timed out after 30001 milliseconds","request_id":null,"status":null,"type":"request_error"})");
    EXPECT_EQ(with_request_timeout(timed_out).text(), R"({"message":"Operation timed out after 30001 milliseconds","request_id":null,"status":null,"type":"timeout"})");
    EXPECT_EQ(with_request_timeout(refused).type(), BackendError::Type::RequestError);
    // The kind stays Request for a time-out; the type alone tells it apart.
    EXPECT_EQ(with_request_timeout(timed_out).kind(), BackendError::Kind::Request);

    // The refused error went once through each function, which makes 2. The time-out line also
    // counts 2, both from with_request_timeout; the call to backend_request_error with the same
    // error does not log it as a time-out.
    EXPECT_EQ(logs.count("Backend request error: Failed to connect to 127.0.0.1 port 9: Connection refused"), 2u);
    EXPECT_EQ(logs.count("Backend request timed out: Operation timed out after 30001 milliseconds"), 2u);
}

}
}
