#pragma once

// Reading the service's answer to a transcription, and the two objects that
// describe a transcription to cloud sync. All of these are pure.

#include "common/env.h"
#include "common/json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::backend {

// Nothing unless `success` is the boolean false; then the first of `error`,
// `message`, `detail` that is a non-blank text, trimmed, or
// "Transcription service returned no result".
std::optional<std::string> parse_transcription_failure(Json const& answer);

// `final_text` alone decides when present; else the first non-blank text of
// `text`, `output_text`, `transcription`, `transcript`, `data`.`text` (a blank
// one counts when `commands_applied` is a non-empty array). Untrimmed.
std::optional<std::string> parse_transcription_text(Json const& answer);

// The entries of `warnings` whose `type` and `message` are non-blank texts,
// as {"message": trimmed, "type": trimmed}.
std::vector<Json> answer_warning(Json const& answer);

struct EngineTexts {
    std::optional<std::string> primary;
    std::optional<std::string> secondary;
};
// `primary_transcription`, or `primary_text` only when that is absent (the
// same for secondary); a text is taken as it is, blank included.
EngineTexts parse_primary_secondary_text(Json const& answer);

std::optional<std::string> parse_expected_transcription(Json const& answer);

// The first text among `model_used`, `stt_model_used`, `stt_model`, `model`,
// `model_name`, `engine`, then `metadata`.`model`.
std::optional<std::string> parse_model_used(Json const& answer);

// USERNAME when set (even empty), else USER, else nothing.
std::optional<std::string> current_username(common::Env const& env);

// {text, primary_text, secondary_text, expected_text}, each only when present
// and not blank, untrimmed.
Json sync_item_texts(std::optional<std::string> const& text, std::optional<std::string> const& primary_text,
    std::optional<std::string> const& secondary_text, std::optional<std::string> const& expected_text);

// {duration_seconds, filename?, model_used?, original_timestamp, profile_id?, source: "desktop"}.
Json sync_item_metadata(std::optional<std::string> const& file_name, std::optional<uint64_t> profile_id, std::optional<std::string> const& model,
    std::chrono::system_clock::time_point transcribed_at, double duration_seconds);

}
