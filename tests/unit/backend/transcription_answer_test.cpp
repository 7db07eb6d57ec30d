/*
 * Covers the functions that read texts, failures, warnings and model names out of a transcription
 * answer, and those that build the JSON for sync items. The readers accept JSON of the wrong shape
 * and return nullopt or an empty list for it. They differ in what counts as present: some need
 * text that is not blank, some accept an empty string, and some stop at the first member that
 * exists, whatever it holds. The builders leave out blank values and write sorted keys.
 */
#include "backend/transcription_answer.h"

#include <gtest/gtest.h>

namespace murmaline::backend {
namespace {

using Text = std::optional<std::string>;

struct AnswerCase {
    char const* answer;
    Text expected;
};

TEST(ParseTranscriptionFailure, ReadsAFailureOnlyWhenSuccessIsFalse)
{
    // Only the boolean false marks a failure; the string "false" and the number 0 do not. The
    // reason is the first non-blank string among error, message and detail, trimmed, with a fixed
    // sentence if there is none.
    AnswerCase const cases[] = {
        { R"({"text":"hi"})", std::nullopt },
        { R"({"success":true,"error":"x"})", std::nullopt },
        { R"({"success":"false","error":"x"})", std::nullopt },
        { R"({"success":0,"error":"x"})", std::nullopt },
        { R"({"success":false})", "Transcription service returned no result" },
        { R"({"success":false,"error":"  Audio too short  "})", "Audio too short" },
        { R"({"success":false,"error":"   ","detail":" Quota exceeded "})", "Quota exceeded" },
        { R"({"success":false,"error":5,"message":"Bad audio"})", "Bad audio" },
        { R"({"success":false,"message":"m","detail":"d"})", "m" },
        { R"({"success":false,"error":null,"message":"","detail":[]})", "Transcription service returned no result" },
        { R"([1,2])", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_transcription_failure(Json::parse(c.answer)), c.expected) << c.answer;
}

TEST(ParseTranscriptionText, FinalTextDecidesThenTheFallbacksInOrder)
{
    // Once final_text exists it decides alone, so null or blank gives no text even though text
    // says "other". Otherwise the first usable fallback is returned untrimmed. A blank fallback
    // counts only if commands_applied is a non-empty array, since a spoken "new line" can leave
    // nothing but whitespace. A false success rules out any text.
    AnswerCase const cases[] = {
        { R"({"final_text":" Hello. ","text":"other"})", " Hello. " },
        { R"({"final_text":"","text":"other"})", std::nullopt },
        { R"({"final_text":null,"text":"other"})", std::nullopt },
        { R"({"final_text":"  ","commands_applied":["x"],"text":"other"})", std::nullopt },
        { R"({"text":"a","output_text":"b"})", "a" },
        { R"({"text":"  ","output_text":"b"})", "b" },
        { R"({"text":5,"transcription":"c"})", "c" },
        { R"({"transcript":"d"})", "d" },
        { R"({"data":{"text":"e"}})", "e" },
        { R"({"data":"e"})", std::nullopt },
        { R"({"text":" "})", std::nullopt },
        { R"({"text":" ","commands_applied":["new line"]})", " " },
        { R"({"text":" ","commands_applied":[]})", std::nullopt },
        { R"({"text":" ","commands_applied":{"a":1}})", std::nullopt },
        { R"({"success":false,"final_text":"x"})", std::nullopt },
        { R"({"success":true,"text":"ok"})", "ok" },
        { R"({})", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_transcription_text(Json::parse(c.answer)), c.expected) << c.answer;
}

TEST(AnswerWarning, KeepsEntriesWithNonBlankTypeAndMessageTrimmed)
{
    // Two of the six entries survive. The others have a blank message, no message, a number as
    // type, or are not objects at all. Extra members are not copied.
    auto warnings = answer_warning(Json::parse(R"({"warnings":[
        {"type":" low_volume ","message":" Speak up "},
        {"type":"clipped","message":"   "},
        {"type":"x"},
        {"type":1,"message":"m"},
        "text",
        {"message":"Second","type":"late","extra":true}
    ]})"));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].dump(), R"({"message":"Speak up","type":"low_volume"})");
    EXPECT_EQ(warnings[1].dump(), R"({"message":"Second","type":"late"})");
    // An object under warnings is not read as a single warning; it has to be an array.
    EXPECT_TRUE(answer_warning(Json::parse(R"({"warnings":{"type":"a","message":"b"}})")).empty());
    EXPECT_TRUE(answer_warning(Json::parse(R"({})")).empty());
}

TEST(ParsePrimarySecondaryText, UsesTheFallbackOnlyWhenThePreferredMemberIsAbsent)
{
    // The preferred member is there, so its blank text is kept and primary_text is ignored. The
    // secondary has no preferred member and takes the fallback.
    auto both = parse_primary_secondary_text(Json::parse(R"({"primary_transcription":" ","primary_text":"p","secondary_text":"s"})"));
    EXPECT_EQ(both.primary, " ");
    EXPECT_EQ(both.secondary, "s");
    // Being present is enough to block the fallback: null hides primary_text and gives nullopt,
    // not "p".
    auto not_text = parse_primary_secondary_text(Json::parse(R"({"primary_transcription":null,"primary_text":"p","secondary_transcription":3})"));
    EXPECT_EQ(not_text.primary, std::nullopt);
    EXPECT_EQ(not_text.secondary, std::nullopt);
    EXPECT_EQ(parse_primary_secondary_text(Json::parse(R"({"primary_text":""})")).primary, "");
}

TEST(ParseExpectedAndModel, TakeTheFirstTextInOrder)
{
    EXPECT_EQ(parse_expected_transcription(Json::parse(R"({"expected_transcription":" e "})")), " e ");
    EXPECT_EQ(parse_expected_transcription(Json::parse(R"({"expected_transcription":1})")), std::nullopt);
    // Unlike the pair above, a member of the wrong type is skipped here: the number 7 leads on to
    // "m3", and a null model leads on to the one inside metadata. An empty string is still text
    // and ends the search.
    AnswerCase const models[] = {
        { R"({"model_used":"m1","stt_model":"m3"})", "m1" },
        { R"({"model_used":7,"stt_model":"m3"})", "m3" },
        { R"({"stt_model_used":"m2","model":"m4"})", "m2" },
        { R"({"model_name":"m5","engine":"m6"})", "m5" },
        { R"({"engine":"m6","metadata":{"model":"m7"}})", "m6" },
        { R"({"model":null,"metadata":{"model":"m7"}})", "m7" },
        { R"({"metadata":"m7"})", std::nullopt },
        { R"({"model_used":""})", "" },
    };
    for (auto const& c : models)
        EXPECT_EQ(parse_model_used(Json::parse(c.answer)), c.expected) << c.answer;
}

TEST(CurrentUsername, PrefersUsernameEvenWhenEmpty)
{
    // A USERNAME that is set but empty hides USER. The variables are passed in as a map, so the
    // result does not depend on who runs the test.
    EXPECT_EQ(current_username(common::MapEnv(std::map<std::string, std::string> { { "USERNAME", "" }, { "USER", "ada" } })), "");
    EXPECT_EQ(current_username(common::MapEnv(std::map<std::string, std::string> { { "USER", "ada" } })), "ada");
    EXPECT_EQ(current_username(common::MapEnv()), std::nullopt);
}

TEST(SyncItemTexts, KeepsNonBlankTextsUntrimmedWithSortedKeys)
{
    // Blankness decides whether a text is kept, but what is kept retains its spaces. With nothing
    // to keep, the result is an empty object, not null.
    EXPECT_EQ(sync_item_texts(" Hello ", "  ", "second", std::nullopt).dump(), R"({"secondary_text":"second","text":" Hello "})");
    EXPECT_EQ(sync_item_texts(std::nullopt, std::nullopt, std::nullopt, "exp").dump(), R"({"expected_text":"exp"})");
    EXPECT_EQ(sync_item_texts(std::nullopt, std::nullopt, std::nullopt, std::nullopt).dump(), "{}");
}

TEST(SyncItemMetadata, WritesEveryKeyInSortedOrder)
{
    // The time is built in UTC, and the extra 250 milliseconds must show up as .250 before the
    // +00:00 offset.
    auto at = std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + std::chrono::hours(12) + std::chrono::milliseconds(250);
    EXPECT_EQ(sync_item_metadata("recording-1.ogg", 7, "whisper-1", at, 12.5).dump(),
        R"({"duration_seconds":12.5,"filename":"recording-1.ogg","model_used":"whisper-1","original_timestamp":"2024-05-01T12:00:00.250+00:00","profile_id":7,"source":"desktop"})");
    // A blank file name, an empty model and a missing profile drop their keys. The duration keeps
    // its key, and NaN or infinity becomes 0 because JSON has no way to write either.
    EXPECT_EQ(sync_item_metadata(" ", std::nullopt, "", at, std::nan("")).dump(),
        R"({"duration_seconds":0,"original_timestamp":"2024-05-01T12:00:00.250+00:00","source":"desktop"})");
    EXPECT_EQ(sync_item_metadata(std::nullopt, std::nullopt, std::nullopt, at, INFINITY)["duration_seconds"], Json(0));
}

}
}
