/*
 * Checks that a status code is followed by its standard phrase, and that one without a known
 * phrase, such as 299, gives the bare number.
 */
#include "backend/status_reason.h"

#include <gtest/gtest.h>

TEST(StatusReason, CodesCarryTheirStandardPhrase)
{
    std::pair<long, char const*> const cases[] = {
        { 200, "200 OK" },
        { 404, "404 Not Found" },
        { 429, "429 Too Many Requests" },
        { 422, "422 Unprocessable Entity" },
        { 500, "500 Internal Server Error" },
        { 503, "503 Service Unavailable" },
        { 299, "299" },
        { 0, "0" },
    };
    for (auto const& [status, text] : cases)
        EXPECT_EQ(murmaline::backend::status_with_reason(status), text);
}
