/*
 * Checks the names derived from a transcription request, the mock answer built from one, the
 * one-line description of a backend answer, and the reading of such an answer into typed fields.
 * Reading is lenient: a field of the wrong type counts as absent, and where several keys can hold
 * the same value there is a fixed order of preference.
 */
#include "services/file_transcription_answer.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

TEST(FileTranscriptionNames, DisplayUploadAndSyncNames)
{
    struct Case {
        std::string path;
        std::optional<std::string> filename;
        std::string display;
        std::string upload;
        std::string sync;
    };
    // The three names treat the filename differently. Display ignores it, upload takes it as given
    // even when blank, and sync falls back to the path's last part when it is blank. A path with
    // no usable last part, or one that is not valid UTF-8, gives a fixed fallback, which for
    // uploads is audio.bin.
    Case const cases[] = {
        { "/home/u/rec.wav", std::nullopt, "rec.wav", "rec.wav", "rec.wav" },
        { "/home/u/rec.wav", "Meeting.m4a", "rec.wav", "Meeting.m4a", "Meeting.m4a" },
        { "/home/u/rec.wav", "   ", "rec.wav", "   ", "rec.wav" },
        { "/home/u/rec.wav", "", "rec.wav", "", "rec.wav" },
        { "/home/u/dir/", std::nullopt, "dir", "dir", "dir" },
        { "/", std::nullopt, "unknown", "audio.bin", "unknown" },
        { "/home/u/..", std::nullopt, "unknown", "audio.bin", "unknown" },
        { "/home/u/bad\xff.wav", std::nullopt, "unknown", "audio.bin", "unknown" },
        { "", std::nullopt, "unknown", "audio.bin", "unknown" },
    };
    for (auto const& c : cases) {
        FileTranscriptionRequest request { c.path, c.filename, std::nullopt };
        EXPECT_EQ(file_display_name(c.path), c.display) << c.path;
        EXPECT_EQ(upload_file_name(request), c.upload) << c.path;
        EXPECT_EQ(sync_file_name(request), c.sync) << c.path;
    }
}

TEST(FileTranscriptionAnswer, MockAnswerNamesTheRequest)
{
    // An absent filename or profile id is written as null, not left out, so the answer has the
    // same keys either way.
    EXPECT_EQ(mock_file_transcription_answer({ "/a/b.wav", std::nullopt, std::nullopt }).dump(),
        R"({"file_path":"/a/b.wav","filename":null,"mock":true,"profile_id":null,"text":"Mock transcription result"})");
    EXPECT_EQ(mock_file_transcription_answer({ "/a/b.wav", "x.wav", 7 }).dump(),
        R"({"file_path":"/a/b.wav","filename":"x.wav","mock":true,"profile_id":7,"text":"Mock transcription result"})");
}

TEST(FileTranscriptionAnswer, ShapeLines)
{
    // Lengths are in bytes of UTF-8: "héllo" has five letters, but é takes two bytes, giving 6.
    // Object keys are listed in sorted order, and a missing text counts as length 0.
    std::pair<Json, std::string> const cases[] = {
        { nullptr, "Backend transcribe_file response null" },
        { false, "Backend transcribe_file response bool=false" },
        { 12.5, "Backend transcribe_file response number=12.5" },
        { 3, "Backend transcribe_file response number=3" },
        { "héllo", "Backend transcribe_file response string_len=6" },
        { Json::array({ 1, 2 }), "Backend transcribe_file response array_len=2" },
        { Json { { "text", "Hi there" }, { "model", "m" } }, R"(Backend transcribe_file response keys=["model", "text"] text_len=8)" },
        { Json::object(), "Backend transcribe_file response keys=[] text_len=0" },
    };
    for (auto const& [answer, line] : cases)
        EXPECT_EQ(describe_file_transcription_answer(answer), line) << answer.dump();
}

TEST(FileTranscriptionAnswer, ReadsTextsModelAndDuration)
{
    // Both model keys and both duration keys are present here, which shows that stt_model beats
    // model and duration_seconds beats duration.
    auto full = read_file_transcription_answer(Json::parse(R"({"text":"Hello","primary_stt_text":"p","secondary_stt_text":"s",
        "expected_transcription":"e","stt_model":"second","model":"third","duration_seconds":12.5,"duration":3})"));
    EXPECT_EQ(full.failure, std::nullopt);
    EXPECT_EQ(full.text, "Hello");
    EXPECT_EQ(full.primary_text, "p");
    EXPECT_EQ(full.secondary_text, "s");
    EXPECT_EQ(full.expected_text, "e");
    EXPECT_EQ(full.model, "second");
    EXPECT_EQ(full.duration_seconds, 12.5);

    // The error text is trimmed, and stt_model_used beats model.
    auto failed = read_file_transcription_answer(Json::parse(R"({"success":false,"error":" busy ","primary_stt_text":5,"stt_model_used":"first","model":"x"})"));
    EXPECT_EQ(failed.failure, "busy");
    EXPECT_EQ(failed.primary_text, std::nullopt);
    EXPECT_EQ(failed.model, "first");

    struct DurationCase {
        char const* answer;
        std::optional<double> seconds;
    };
    // A duration has to be a positive number below some upper bound. Zero therefore falls through
    // to duration and gives 4, while the text "12" followed by -1 leaves nothing.
    DurationCase const durations[] = {
        { R"({"duration_seconds":0,"duration":4})", 4.0 },
        { R"({"duration_seconds":"12","duration":-1})", std::nullopt },
        { R"({"duration":7})", 7.0 },
        { R"({"duration_seconds":1e12})", std::nullopt },
        { R"({})", std::nullopt },
    };
    for (auto const& c : durations)
        EXPECT_EQ(read_file_transcription_answer(Json::parse(c.answer)).duration_seconds, c.seconds) << c.answer;
}

}
}
