/*
 * Checks the pieces that go into a transcription upload: the timeout read from the environment,
 * the content type guessed from a file name, and the multipart form built from both audio and
 * metadata. The form tests read parts back by index, so the order of the parts is checked along
 * with their contents.
 */
#include "backend/content_type.h"
#include "backend/transcription_upload.h"

#include <gtest/gtest.h>

namespace murmaline::backend {
namespace {

TEST(TranscribeTimeout, ReadsTheVariableWithinOneToSixtySeconds)
{
    // Numbers above 60 are capped rather than refused. The largest unsigned 64-bit value,
    // 18446744073709551615, still parses and gives 60; one more no longer fits and falls back to
    // 30, like zero, negatives, fractions and text.
    std::pair<std::optional<std::string>, int> const cases[] = {
        { std::nullopt, 30 },
        { " 45 ", 45 },
        { "1", 1 },
        { "59", 59 },
        { "60", 60 },
        { "600", 60 },
        { "18446744073709551615", 60 },
        { "18446744073709551616", 30 },
        { "0", 30 },
        { "-5", 30 },
        { "abc", 30 },
        { "4.5", 30 },
        { "", 30 },
    };
    for (auto const& [value, seconds] : cases) {
        common::MapEnv env;
        if (value)
            env.set("MURMALINE_TRANSCRIBE_TIMEOUT_SECS", *value);
        EXPECT_EQ(transcribe_timeout(env), std::chrono::seconds(seconds)) << value.value_or("(unset)");
    }
}

TEST(GuessContentType, UsesTheStandardExtensionTable)
{
    EXPECT_EQ(guess_content_type("recording.ogg"), "audio/ogg");
    EXPECT_EQ(guess_content_type("recording.mp3"), "audio/mpeg");
    EXPECT_EQ(guess_content_type("RECORDING.OGG"), "audio/ogg");
    EXPECT_EQ(guess_content_type("notes.zzunknown"), "application/octet-stream");
    EXPECT_EQ(guess_content_type("recording"), "application/octet-stream");
    EXPECT_EQ(guess_content_type("recording."), "application/octet-stream");
}

std::vector<std::string> part_names(MultipartForm const& form)
{
    std::vector<std::string> names;
    for (auto const& part : form.parts())
        names.push_back(part.name);
    return names;
}

TEST(BuildTranscriptionForm, PutsThePartsInOrderAndLeavesOutWhatIsMissingOrBlank)
{
    std::vector<uint8_t> audio { 1, 2, 3 };
    auto full = build_transcription_form({ std::span<uint8_t const>(audio), "recording.mp3", 7, "  USB Mic  ", 12.5 });
    EXPECT_EQ(part_names(full), (std::vector<std::string> { "file", "profile_id", "audio_input_device", "duration_seconds" }));
    EXPECT_EQ(full.parts()[0].file_name, "recording.mp3");
    EXPECT_EQ(full.parts()[0].content_type, "audio/mpeg");
    // Comparing pointers shows that the part refers to the caller's bytes without copying them, so
    // the audio buffer must outlive the form.
    EXPECT_EQ(std::get<std::span<uint8_t const>>(full.parts()[0].source).data(), audio.data());
    EXPECT_EQ(std::get<std::string>(full.parts()[1].source), "7");
    EXPECT_EQ(std::get<std::string>(full.parts()[2].source), "USB Mic");
    EXPECT_EQ(std::get<std::string>(full.parts()[3].source), "12.5");

    auto bare = build_transcription_form({ std::span<uint8_t const>(audio), "recording.ogg", std::nullopt, " \t", std::nullopt });
    EXPECT_EQ(part_names(bare), (std::vector<std::string> { "file" }));
    // Durations that are zero, negative or not finite are left out, which leaves the file part
    // alone.
    for (double duration : { 0.0, -1.0, std::nan(""), double(INFINITY) })
        EXPECT_EQ(part_names(build_transcription_form({ std::filesystem::path("/tmp/a.wav"), "a.wav", std::nullopt, std::nullopt, duration })).size(), 1u);
    // With no profile or device the duration moves up to index 1, and 3.0 is written without a
    // fraction.
    EXPECT_EQ(std::get<std::string>(build_transcription_form({ std::filesystem::path("/tmp/a.wav"), "a.wav", std::nullopt, std::nullopt, 3.0 }).parts()[1].source), "3");
}

}
}
