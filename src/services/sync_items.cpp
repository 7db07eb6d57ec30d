/*
 * Decodes elements of the service's history list into typed items. Only a text id is required;
 * other missing or mistyped values become absent or take a default, so one odd field does not cost
 * the whole item. The creation time is worked out before the transcription time because it is the
 * fallback for it. The pull passes the same current time for all elements of one answer, and also
 * uses the timestamp parser on its stored last-pull time.
 */
#include "services/sync_items.h"

#include "common/text.h"

#include <cmath>

namespace murmaline::services {

using common::json_member;
using common::json_member_string;

namespace {

// A duration beyond a year is not a dictation's; it counts as absent.
constexpr double max_duration_seconds = 365.0 * 24 * 60 * 60;

Json const& object_or_empty(Json const& item, std::string_view key)
{
    // Static because the function returns a reference: a local object would be gone by the time
    // the caller reads it. Otherwise the result points into the item, which must outlive it.
    static Json const empty = Json::object();
    auto const* member = json_member(item, key);
    return member && member->is_object() ? *member : empty;
}

std::optional<double> duration_of(Json const& metadata)
{
    auto const* member = json_member(metadata, "duration_seconds");
    if (!member || !member->is_number())
        return std::nullopt;
    double value = member->get<double>();
    // The limit is 31,536,000 seconds and is itself accepted; 31,536,001 counts as absent.
    if (!std::isfinite(value) || value > max_duration_seconds)
        return std::nullopt;
    return value;
}

// The first of the metadata's time keys that is present decides, even when
// its value does not parse.
history::UtcTime transcription_time_of(Json const& metadata, history::UtcTime created_at)
{
    // With an unreadable original_date and a good timestamp, the result is created_at: the later
    // key is not tried.
    for (auto key : { "original_timestamp", "original_date", "timestamp" }) {
        auto const* member = json_member(metadata, key);
        if (!member)
            continue;
        if (auto text = common::json_string(*member)) {
            if (auto parsed = parse_sync_timestamp(*text))
                return *parsed;
        }
        return created_at;
    }
    return created_at;
}

// The texts; the engine texts only for items that are not generated reports.
void read_content(PulledItem& item, Json const& content)
{
    item.report_plain_text = json_member_string(content, "plain_text");
    // Uses the member set just above, so the order matters. Given plain_text "A" and text "B",
    // both fields hold "A"; given only "B", the transcription is "B" and the report text stays
    // absent.
    item.transcribed_text = item.report_plain_text ? item.report_plain_text : json_member_string(content, "text");
    item.report_markdown = json_member_string(content, "markdown");
    item.report_html = json_member_string(content, "html");
    // The artifact type must already be set when this runs. An item without one compares as
    // different, so it gets the engine texts too.
    if (item.artifact_type != "generated_report") {
        item.primary_stt_text = json_member_string(content, "primary_text");
        item.secondary_stt_text = json_member_string(content, "secondary_text");
        item.expected_transcription = json_member_string(content, "expected_text");
    }
}

}

std::optional<history::UtcTime> parse_sync_timestamp(std::string_view text)
{
    auto trimmed = common::trim_view(text);
    if (trimmed.empty())
        return std::nullopt;
    if (auto parsed = history::parse_rfc3339(trimmed))
        return parsed;
    if (auto parsed = history::parse_utc_datetime(trimmed, history::Fraction::None))
        return parsed;
    return history::parse_utc_datetime(trimmed, history::Fraction::Optional);
}

std::optional<PulledItem> decode_pulled_item(Json const& element, history::UtcTime now)
{
    // The pull skips an element that fails here and leaves it out of its count.
    auto id = json_member_string(element, "id");
    if (!id)
        return std::nullopt;
    Json const& content = object_or_empty(element, "content");
    Json const& metadata = object_or_empty(element, "metadata");

    PulledItem item;
    item.sync_id = *id;
    // A creation time that does not parse stays absent. The time of the pull stands in for it only
    // in the transcription time below, so it can't pass for the newest item's creation and move
    // the start of the next since pull.
    if (auto created = json_member_string(element, "created_at"))
        item.created_at = parse_sync_timestamp(*created);
    item.transcription_time = transcription_time_of(metadata, item.created_at.value_or(now));
    item.artifact_type = json_member_string(metadata, "artifact_type");
    item.report_type = json_member_string(metadata, "report_type");
    // Has to follow the artifact type, which decides whether the engine texts are read.
    read_content(item, content);
    item.stt_model_used = json_member_string(metadata, "model_used").value_or("unknown");
    item.duration_seconds = duration_of(metadata);
    if (auto const* profile = json_member(metadata, "profile_id"))
        item.profile_id = common::json_i64(*profile);
    item.expires_at = json_member_string(element, "expires_at");
    item.source_device_id = json_member_string(element, "source_device_id");
    item.has_audio = common::json_member_bool(element, "has_audio_stored");
    return item;
}

}
