/*
 * Turns one recording into a multipart POST and hands back the decoded JSON answer or an error.
 * The upload call gathers its arguments into a form description, has it converted to named parts,
 * and sets those parts and a time-out read from the environment on the request before sending it.
 * The audio stays borrowed throughout, so the caller's bytes must outlive the call.
 */
#include "backend/transcription_upload.h"

#include "backend/backend_request.h"
#include "backend/content_type.h"
#include "common/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace murmaline::backend {

namespace {

constexpr char const* timeout_variable = "MURMALINE_TRANSCRIBE_TIMEOUT_SECS";
constexpr std::chrono::seconds default_upload_timeout { 30 };
constexpr std::chrono::seconds longest_upload_timeout { 60 };

// The whole text must be digits after at most one '+', which std::from_chars would not accept
// itself. So "+45" gives 45, while "-5", "45s" and "" give nothing. A number too big for 64 bits
// also gives nothing, so as a time-out it ends up as 30 seconds, not 60.
std::optional<uint64_t> parse_unsigned(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}

MultipartForm build_transcription_form(TranscriptionForm const& form)
{
    MultipartForm result;
    std::string content_type = guess_content_type(form.file_name);
    if (auto const* bytes = std::get_if<std::span<uint8_t const>>(&form.audio))
        result.add_bytes("file", *bytes, form.file_name, content_type);
    else
        result.add_file("file", std::get<std::filesystem::path>(form.audio), form.file_name, content_type);
    if (form.profile_id)
        result.add_text("profile_id", std::to_string(*form.profile_id));
    if (auto device = common::non_blank(form.audio_input_device))
        result.add_text("audio_input_device", std::move(*device));
    // The finite check stops infinity, which passes the test against 0 and would be written as
    // "inf".
    if (form.duration_seconds && std::isfinite(*form.duration_seconds) && *form.duration_seconds > 0)
        result.add_text("duration_seconds", fmt::format("{}", *form.duration_seconds));
    return result;
}

std::chrono::seconds transcribe_timeout(common::Env const& env)
{
    auto value = env.get(timeout_variable);
    auto seconds = value ? parse_unsigned(common::trim_view(*value)) : std::nullopt;
    if (!seconds || *seconds == 0)
        return default_upload_timeout;
    // Compared while still unsigned, so a huge value is capped before the cast to a signed count.
    if (*seconds >= static_cast<uint64_t>(longest_upload_timeout.count()))
        return longest_upload_timeout;
    return std::chrono::seconds(static_cast<int64_t>(*seconds));
}

std::expected<Json, BackendError> transcribe_upload(BackendClient const& client, common::Env const& env, std::span<uint8_t const> audio, std::string_view file_name,
    std::optional<uint64_t> profile_id, std::optional<std::string_view> workflow_id, std::optional<std::string_view> audio_input_device)
{
    // The last field is the duration: it stays unset, so this upload sends no "duration_seconds"
    // part.
    TranscriptionForm form { audio, std::string(file_name), profile_id, std::nullopt, std::nullopt };
    if (audio_input_device)
        form.audio_input_device = std::string(*audio_input_device);
    HttpRequest request = backend_post(client, client.base_url + "/transcriptions");
    apply_backend_headers(request, client, workflow_id);
    request.body = build_transcription_form(form);
    request.timeout = transcribe_timeout(env);
    return decode_backend_answer(backend_send(client, std::move(request)), SendFailure::TimeoutAware);
}

}
