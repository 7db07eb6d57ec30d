#pragma once

// The upload of one recording to the service's transcription endpoint.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "backend/multipart_form.h"
#include "common/env.h"
#include "common/json.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace murmaline::backend {

// What the transcription form carries. The audio is borrowed bytes (kept
// alive by the caller until the answer is in) or a file streamed while
// sending; it is never copied.
struct TranscriptionForm {
    std::variant<std::span<uint8_t const>, std::filesystem::path> audio;
    std::string file_name;
    std::optional<uint64_t> profile_id;
    std::optional<std::string> audio_input_device;
    std::optional<double> duration_seconds;
};

// Parts in this order: "file" (the file name, the content type guessed from
// it), "profile_id" in decimal when given, "audio_input_device" trimmed when
// given and not blank, "duration_seconds" in shortest decimal form when
// finite and above 0.
MultipartForm build_transcription_form(TranscriptionForm const& form);

// MURMALINE_TRANSCRIBE_TIMEOUT_SECS, trimmed, as an unsigned integer: 1..59
// as given, 60 and more give 60, missing, unparsable or 0 give 30 seconds.
std::chrono::seconds transcribe_timeout(common::Env const& env);

// POST {base}/transcriptions with the form, the client's headers and
// x-workflow-id when given, and the time-out above (not the client's). A
// failure to send and a 2xx answer that is not JSON are "request_error", or
// "timeout" for a time-out; another status is "backend_response".
std::expected<Json, BackendError> transcribe_upload(BackendClient const& client, common::Env const& env, std::span<uint8_t const> audio, std::string_view file_name,
    std::optional<uint64_t> profile_id, std::optional<std::string_view> workflow_id, std::optional<std::string_view> audio_input_device);

}
