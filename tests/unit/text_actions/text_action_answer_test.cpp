/*
 * Checks how the output text is picked from a service answer, and what the canned answers return
 * for the two text action endpoints when no real service is used.
 */
#include "text_actions/text_action_answer.h"

#include "backend/canned_answers.h"

#include <gtest/gtest.h>

namespace murmaline::text_actions {
namespace {

TEST(TextActionAnswer, OutputIsTheFirstStringAmongTheKnownMembers)
{
    struct Case {
        char const* answer;
        std::optional<std::string> output;
    };
    // The order is output_text, text, result, then data.output_text. A member that is not a string
    // is passed over, but an empty string counts as found, so "" wins over the "b" after it.
    Case const cases[] = {
        { R"({"output_text":"a","text":"b","result":"c"})", "a" },
        { R"({"output_text":3,"text":"b"})", "b" },
        { R"({"text":null,"result":"c"})", "c" },
        { R"({"data":{"output_text":"d"}})", "d" },
        { R"({"output_text":"","text":"b"})", "" },
        { R"({"result":["c"],"data":{"output_text":5}})", std::nullopt },
        { R"({"data":"d"})", std::nullopt },
        { R"("just text")", std::nullopt },
        { R"({})", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_action_output(Json::parse(c.answer)), c.output) << c.answer;
}

TEST(TextActionAnswer, MockServiceModeHasCannedActionAnswers)
{
    auto& answers = backend::canned_answers();
    backend::CannedRequest text_action { backend::HttpMethod::Post, "/actions/text", "", {}, Json { { "profile_id", 4 }, { "text", "hi" } } };
    auto answered = answers.answer(text_action);
    ASSERT_TRUE(answered);
    // The answer repeats the profile id and text of the request. The body is compared as raw text,
    // so the order of the keys matters too.
    EXPECT_EQ(answered->body, R"({"mock":true,"profile_id":4,"result":"Mock text action","text":"hi"})");

    backend::CannedRequest feedback { backend::HttpMethod::Post, "/actions/feedback/generate-instruction", "", {}, Json::object() };
    auto suggested = answers.answer(feedback);
    ASSERT_TRUE(suggested);
    EXPECT_EQ(Json::parse(suggested->body)["suggested_instruction_title"], "Orthographe noms propres");
}

}
}
