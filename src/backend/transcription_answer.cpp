/*
 * Picks the texts, warnings and model name out of a transcription answer whose member names vary,
 * and builds the JSON objects that describe a transcription to cloud sync.
 * parse_transcription_failure and parse_transcription_text both ask reports_failure, so one answer
 * can yield a failure message or a text but not both. When nothing fits, the readers give an empty
 * result instead of an error. They keep no state, so they can be called in any order.
 */
#include "backend/transcription_answer.h"

#include "common/rfc3339.h"
#include "common/text.h"

#include <cmath>

namespace murmaline::backend {

namespace {

using common::json_member;
using common::json_member_string;

bool is_blank(std::string_view text)
{
    return common::trim_view(text).empty();
}

bool reports_failure(Json const& answer)
{
    auto success = common::json_member_bool(answer, "success");
    // An empty optional means no boolean was found, which does not count as a failure; only a
    // stored false does.
    return success && !*success;
}

// The member's text when it is present, a text and not blank.
std::optional<std::string> non_blank_member(Json const& object, std::string_view key)
{
    auto text = json_member_string(object, key);
    if (text && !is_blank(*text))
        return text;
    return std::nullopt;
}

// The member `preferred`, or `fallback` only when `preferred` is absent; its
// value when it is a text.
std::optional<std::string> member_or_fallback(Json const& answer, std::string_view preferred, std::string_view fallback)
{
    Json const* chosen = json_member(answer, preferred);
    // Only absence opens the fallback: a `preferred` member that is present but not a text still
    // blocks it, so {"primary_transcription": 5, "primary_text": "a"} gives nothing.
    if (!chosen)
        chosen = json_member(answer, fallback);
    return chosen ? common::json_string(*chosen) : std::nullopt;
}

}

std::optional<std::string> parse_transcription_failure(Json const& answer)
{
    if (!reports_failure(answer))
        return std::nullopt;
    // A blank or non-text `error` does not end the search: {"error": " ", "message": "busy"} gives
    // "busy".
    for (auto key : { "error", "message", "detail" })
        if (auto text = non_blank_member(answer, key))
            return common::trim(*text);
    return std::string("Transcription service returned no result");
}

std::optional<std::string> parse_transcription_text(Json const& answer)
{
    if (reports_failure(answer))
        return std::nullopt;
    // Returns even when `final_text` is blank or not a text, so {"final_text": "", "text": "hi"}
    // gives nothing and the candidates below are not tried.
    if (json_member(answer, "final_text"))
        return non_blank_member(answer, "final_text");
    Json const* commands = json_member(answer, "commands_applied");
    bool commands_applied = commands && commands->is_array() && !commands->empty();
    Json const* data = json_member(answer, "data");
    std::optional<std::string> const candidates[] = {
        json_member_string(answer, "text"),
        json_member_string(answer, "output_text"),
        json_member_string(answer, "transcription"),
        json_member_string(answer, "transcript"),
        data ? json_member_string(*data, "text") : std::nullopt,
    };
    // Order decides. For {"text": " ", "transcript": "hi"} the blank is skipped and "hi" returned,
    // but with a non-empty `commands_applied` the first text present wins and the result is " ".
    for (auto const& candidate : candidates)
        if (candidate && (commands_applied || !is_blank(*candidate)))
            return candidate;
    return std::nullopt;
}

std::vector<Json> answer_warning(Json const& answer)
{
    std::vector<Json> warnings;
    Json const* entries = json_member(answer, "warnings");
    if (!entries || !entries->is_array())
        return warnings;
    // An entry lacking either text is dropped, and the others are kept in their order.
    for (auto const& entry : *entries) {
        auto type = non_blank_member(entry, "type");
        auto message = non_blank_member(entry, "message");
        if (type && message)
            warnings.push_back(Json { { "message", common::trim(*message) }, { "type", common::trim(*type) } });
    }
    return warnings;
}

EngineTexts parse_primary_secondary_text(Json const& answer)
{
    return {
        member_or_fallback(answer, "primary_transcription", "primary_text"),
        member_or_fallback(answer, "secondary_transcription", "secondary_text"),
    };
}

std::optional<std::string> parse_expected_transcription(Json const& answer)
{
    return json_member_string(answer, "expected_transcription");
}

std::optional<std::string> parse_model_used(Json const& answer)
{
    // Blank texts count here, so an empty `model_used` ends the search before the later keys and
    // `metadata`.
    for (auto key : { "model_used", "stt_model_used", "stt_model", "model", "model_name", "engine" })
        if (auto text = json_member_string(answer, key))
            return text;
    if (Json const* metadata = json_member(answer, "metadata"))
        return json_member_string(*metadata, "model");
    return std::nullopt;
}

std::optional<std::string> current_username(common::Env const& env)
{
    if (auto name = env.get("USERNAME"))
        return name;
    return env.get("USER");
}

Json sync_item_texts(std::optional<std::string> const& text, std::optional<std::string> const& primary_text,
    std::optional<std::string> const& secondary_text, std::optional<std::string> const& expected_text)
{
    Json texts = Json::object();
    std::pair<char const*, std::optional<std::string> const*> const members[] = {
        { "text", &text },
        { "primary_text", &primary_text },
        { "secondary_text", &secondary_text },
        { "expected_text", &expected_text },
    };
    // The pointers refer to the arguments, which spares copying them; the first star reaches the
    // optional, the second its text.
    for (auto const& [key, value] : members)
        if (*value && !is_blank(**value))
            texts[key] = **value;
    return texts;
}

Json sync_item_metadata(std::optional<std::string> const& file_name, std::optional<uint64_t> profile_id, std::optional<std::string> const& model,
    std::chrono::system_clock::time_point transcribed_at, double duration_seconds)
{
    Json metadata = Json::object();
    // JSON has no number for NaN or infinity, so such a duration is written as 0.
    metadata["duration_seconds"] = std::isfinite(duration_seconds) ? Json(duration_seconds) : Json(0);
    if (file_name && !is_blank(*file_name))
        metadata["filename"] = *file_name;
    if (model && !is_blank(*model))
        metadata["model_used"] = *model;
    metadata["original_timestamp"] = common::format_rfc3339(transcribed_at);
    if (profile_id)
        metadata["profile_id"] = *profile_id;
    metadata["source"] = "desktop";
    return metadata;
}

}
