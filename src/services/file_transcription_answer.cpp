/*
 * Turns a request into file names and a service answer into a log line and a typed result, without
 * touching any shared state. The name functions share one path helper and differ in their fallback
 * and in how they treat a blank name. Reading an answer is tolerant: a field that is missing or
 * unusable becomes an empty optional, so the caller chooses the fallback.
 */
#include "services/file_transcription_answer.h"

#include "backend/transcription_answer.h"
#include "common/text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <filesystem>

namespace murmaline::services {

namespace {

// A duration the service names that is longer than this is not believed.
constexpr double longest_believable_seconds = 366.0 * 24 * 3600;

// The last named component ("/a/b/" names "b"); nothing for "/", "." or
// "..", and nothing when it is not valid UTF-8.
std::optional<std::string> last_component(std::string const& file_path)
{
    std::string_view path = file_path;
    // A trailing slash would make the file name empty, so "/a/b/" is first cut to "/a/b". Stopping
    // at one character keeps the root path from becoming an empty string.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "/" || name == "." || name == ".." || !common::is_valid_utf8(name))
        return std::nullopt;
    return name;
}

std::optional<std::string> text_member(Json const& answer, char const* key)
{
    return common::json_member_string(answer, key);
}

// Zero, negative, non-finite and overlong values count as absent, because the caller subtracts the
// duration from a timestamp. A number sent as a string, such as "12.5", is not converted.
std::optional<double> positive_seconds(Json const& answer, char const* key)
{
    auto const* member = common::json_member(answer, key);
    if (!member || !member->is_number())
        return std::nullopt;
    double seconds = member->get<double>();
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > longest_believable_seconds)
        return std::nullopt;
    return seconds;
}

}

std::string file_display_name(std::string const& file_path)
{
    return last_component(file_path).value_or("unknown");
}

std::string upload_file_name(FileTranscriptionRequest const& request)
{
    // A blank name is used as it stands here, unlike in the sync name below, which falls back to
    // the path.
    if (request.filename)
        return *request.filename;
    return last_component(request.file_path).value_or("audio.bin");
}

std::string sync_file_name(FileTranscriptionRequest const& request)
{
    if (request.filename && !common::trim_view(*request.filename).empty())
        return *request.filename;
    return file_display_name(request.file_path);
}

Json mock_file_transcription_answer(FileTranscriptionRequest const& request)
{
    return Json {
        { "file_path", request.file_path },
        { "filename", common::json_or_null(request.filename) },
        { "mock", true },
        { "profile_id", common::json_or_null(request.profile_id) },
        { "text", "Mock transcription result" },
    };
}

std::string describe_file_transcription_answer(Json const& answer)
{
    constexpr char const* prefix = "Backend transcribe_file response";
    if (answer.is_null())
        return fmt::format("{} null", prefix);
    if (answer.is_boolean())
        return fmt::format("{} bool={}", prefix, answer.get<bool>());
    if (answer.is_number())
        return fmt::format("{} number={}", prefix, answer.dump());
    if (answer.is_string())
        return fmt::format("{} string_len={}", prefix, answer.get_ref<std::string const&>().size());
    if (answer.is_array())
        return fmt::format("{} array_len={}", prefix, answer.size());
    // Only an object is left at this point. Its keys are logged but not its values, and the text
    // appears only as its length in bytes, so the dictated words stay out of this line.
    std::vector<std::string> keys;
    for (auto const& [key, value] : answer.items())
        keys.push_back(common::json_quote(key));
    auto text = text_member(answer, "text");
    return fmt::format("{} keys=[{}] text_len={}", prefix, fmt::join(keys, ", "), text ? text->size() : 0);
}

FileTranscriptionResult read_file_transcription_answer(Json const& answer)
{
    FileTranscriptionResult result;
    result.failure = backend::parse_transcription_failure(answer);
    result.text = backend::parse_transcription_text(answer);
    result.primary_text = text_member(answer, "primary_stt_text");
    result.secondary_text = text_member(answer, "secondary_stt_text");
    result.expected_text = text_member(answer, "expected_transcription");
    // The first key that yields a string wins, so "stt_model_used" takes precedence over "model"
    // when both are present.
    for (auto const* key : { "stt_model_used", "stt_model", "model" }) {
        if (auto model = text_member(answer, key)) {
            result.model = std::move(model);
            break;
        }
    }
    result.duration_seconds = positive_seconds(answer, "duration_seconds");
    // The second key is also tried when the first one was rejected: a "duration_seconds" of 0 with
    // a "duration" of 12.5 gives 12.5.
    if (!result.duration_seconds)
        result.duration_seconds = positive_seconds(answer, "duration");
    return result;
}

}
