/*
 * Checks the JSON bodies sent for sign-in, the text shown when sign-in fails, the two HTTP
 * requests themselves, and the handling of listener tickets. The body and text helpers are tested
 * as plain functions. The requests run through a backend client on a fake transport that hands out
 * queued results in order and keeps what was sent.
 */
#include "services/account_device.h"
#include "services/account_sign_in.h"
#include "support/fake_http_transport.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

TEST(AccountSignIn, BodiesAreSortedWithTrimmedTextsAndBlankOptionalsAsNull)
{
    // Blank and absent optionals both become null, so the keys are present in either case.
    EXPECT_EQ(login_code_body({ "  ada@example.com \n", "  ", std::nullopt }).dump(), R"({"device_label":null,"email":"ada@example.com","platform":null})");
    EXPECT_EQ(login_code_body({ "ada@example.com", " Ada's laptop ", "desktop-linux" }).dump(),
        R"({"device_label":"Ada's laptop","email":"ada@example.com","platform":"desktop-linux"})");
    EXPECT_EQ(redemption_body({ " 123456 ", "\tdev-1 ", std::nullopt, " \t", " 1.4.0" }).dump(),
        R"({"app_version":"1.4.0","code":"123456","device_id":"dev-1","device_label":null,"platform":null})");
    EXPECT_EQ(redemption_body({ "123456", "dev-1", "Desk", " desktop-linux ", "1.4.0" }).dump(),
        R"({"app_version":"1.4.0","code":"123456","device_id":"dev-1","device_label":"Desk","platform":"desktop-linux"})");
}

TEST(AccountSignIn, FailureTextPrefersDetailThenBodyThenStatus)
{
    struct Case {
        long status;
        char const* body;
        char const* text;
    };
    // Detail is used when it is a string with text left after trimming. A blank or non-string
    // detail falls back to the whole body, and a blank body to the prefix with the status. 599 has
    // no reason phrase, so the number ends the text.
    Case const cases[] = {
        { 404, R"({"detail":"  Unknown e-mail address  "})", "Unknown e-mail address" },
        { 400, "  code expired\n", "code expired" },
        { 422, R"({"detail":"   "})", R"({"detail":"   "})" },
        { 422, R"({"detail":{"field":"email"}})", R"({"detail":{"field":"email"}})" },
        { 500, "", "Activation failed with HTTP 500 Internal Server Error" },
        { 503, " \n ", "Activation failed with HTTP 503 Service Unavailable" },
        { 599, "", "Activation failed with HTTP 599" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sign_in_failure_text(c.status, c.body, "Activation failed with HTTP"), c.text) << c.body;
}

TEST(AccountSignIn, RequestsWaitTwentySecondsAndAnswerTransportErrorsVerbatim)
{
    auto transport = std::make_shared<testing::FakeHttpTransport>();
    // The base ends in a slash, yet the URLs expected below contain no double slash after the
    // host.
    auto client = backend::backend_client_new("https://accounts.example.com/", "", transport);
    // Results are consumed in queue order, so the timeout belongs to the login request and the 201
    // to the redemption.
    transport->queue(backend::HttpError { backend::HttpError::Kind::TimedOut, "Timeout was reached" });
    auto login = request_account_login_code(client, { "ada@example.com", std::nullopt, std::nullopt });
    EXPECT_EQ(login.error(), "Timeout was reached");
    transport->queue(backend::HttpResponse { 201, {}, R"({"status":"sent"})" });
    auto redeemed = redeem_activation_code(client, { "123456", "dev-1", std::nullopt, std::nullopt, "1.0.0" });
    EXPECT_EQ(redeemed.value().dump(), R"({"status":"sent"})");
    auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "https://accounts.example.com/public/account-login-requests");
    EXPECT_EQ(requests[1].url, "https://accounts.example.com/activation/redeem");
    for (auto const& request : requests) {
        EXPECT_EQ(request.method, backend::HttpMethod::Post);
        EXPECT_EQ(request.timeout, std::chrono::seconds(20));
    }
}

TEST(ListenerTicket, TicketMustBeANonBlankStringAndIsKeptAsReceived)
{
    // Blankness is judged on the content, but the ticket comes back with its spaces untouched.
    EXPECT_EQ(listener_ticket_of(Json { { "ticket", "  tk-1  " } }), "  tk-1  ");
    // Blank strings, other value types, a missing key and answers that are not objects give no
    // ticket, without an exception.
    for (Json answer : { Json { { "ticket", "" } }, Json { { "ticket", " \t" } }, Json { { "ticket", 42 } }, Json { { "ticket", nullptr } }, Json::object(), Json::array({ "tk" }), Json("tk") })
        EXPECT_EQ(listener_ticket_of(answer), std::nullopt) << answer.dump();
}

TEST(ListenerTicket, ReaderMessagesLoseTheTextTheyRead)
{
    std::string message = "error decoding response body: [json.exception.parse_error.101] parse error at line 1, column 14: "
                          "syntax error while parsing value - invalid literal; last read: '{\"ticket\":sec'";
    EXPECT_EQ(without_read_text(message),
        "error decoding response body: [json.exception.parse_error.101] parse error at line 1, column 14: syntax error while parsing value - invalid literal");
    // The quoted text itself contains a quote. The cut runs to the quote before the next
    // semicolon, so no part of the read text stays behind and the expectation after it survives.
    EXPECT_EQ(without_read_text("x - invalid literal; last read: 'sec'ret'; expected end of input"), "x - invalid literal; expected end of input");
    // A message without a last read part passes through unchanged.
    EXPECT_EQ(without_read_text("syntax error - unexpected end of input"), "syntax error - unexpected end of input");
}

}
}
