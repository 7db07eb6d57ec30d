/*
 * Converts between JSON and the history list's C++ structs: a filters object coming in, a result
 * row going out. Reading is driven by two tables that pair a key with a struct member, and the
 * first bad value ends it with an error instead of partly filled filters. Writing names its keys
 * by hand, one after another. Neither direction keeps state or touches the database.
 */
#include "history/history_query.h"

namespace murmaline::history {

namespace {

using TextField = std::optional<std::string> HistoryFilters::*;
using NumberField = std::optional<int64_t> HistoryFilters::*;

// A key found in neither table is never looked up, so a new filter has no effect until it has an
// entry here or in the number table.
constexpr std::pair<std::string_view, TextField> text_fields[] = {
    { "start_date", &HistoryFilters::start_date },
    { "end_date", &HistoryFilters::end_date },
    { "username_contains", &HistoryFilters::username_contains },
    { "text_contains", &HistoryFilters::text_contains },
    { "device_scope", &HistoryFilters::device_scope },
    { "device_id", &HistoryFilters::device_id },
    { "local_device_id", &HistoryFilters::local_device_id },
};

constexpr std::pair<std::string_view, NumberField> number_fields[] = {
    { "limit", &HistoryFilters::limit },
    { "offset", &HistoryFilters::offset },
};

}

// Errors follow the order of the tables, not that of the input: {"limit": "x", "start_date": 5}
// fails on start_date, because all texts are read before the numbers.
std::expected<HistoryFilters, std::string> parse_history_filters(Json const& value)
{
    // A null in place of the whole object is refused here, although a null member further down
    // counts as absent.
    if (!value.is_object())
        return std::unexpected("invalid type: " + common::describe_json_value(value) + ", expected struct HistoryFilters");
    HistoryFilters filters;
    for (auto const& [key, field] : text_fields) {
        auto const* member = common::json_member(value, key);
        if (!member || member->is_null())
            continue;
        auto text = common::expect_string(*member);
        if (!text)
            return std::unexpected(text.error());
        // No trimming happens at this point, so a text of spaces is still set in the result.
        filters.*field = *text;
    }
    for (auto const& [key, field] : number_fields) {
        auto const* member = common::json_member(value, key);
        if (!member || member->is_null())
            continue;
        auto number = common::expect_i64(*member);
        if (!number)
            return std::unexpected(number.error());
        // There is no range check here; whoever uses the limit and offset must bound them.
        filters.*field = *number;
    }
    return filters;
}

// Every key is written for every record, with null for an absent value, so a reader can rely on
// the full set of keys.
OrderedJson to_json(HistoryRecord const& record)
{
    OrderedJson json = OrderedJson::object();
    json["id"] = record.id;
    json["timestamp"] = record.timestamp;
    json["audio_path"] = common::json_or_null<OrderedJson>(record.audio_path);
    json["duration_seconds"] = record.duration_seconds;
    json["profile_id"] = common::json_or_null<OrderedJson>(record.profile_id);
    json["transcription_latency_seconds"] = common::json_or_null<OrderedJson>(record.transcription_latency_seconds);
    json["transcribed_text"] = common::json_or_null<OrderedJson>(record.transcribed_text);
    json["report_markdown"] = common::json_or_null<OrderedJson>(record.report_markdown);
    json["report_plain_text"] = common::json_or_null<OrderedJson>(record.report_plain_text);
    json["report_html"] = common::json_or_null<OrderedJson>(record.report_html);
    json["artifact_type"] = common::json_or_null<OrderedJson>(record.artifact_type);
    json["report_type"] = common::json_or_null<OrderedJson>(record.report_type);
    json["expected_transcription"] = common::json_or_null<OrderedJson>(record.expected_transcription);
    json["stt_model_used"] = common::json_or_null<OrderedJson>(record.stt_model_used);
    json["windows_username"] = common::json_or_null<OrderedJson>(record.windows_username);
    json["primary_stt_text"] = common::json_or_null<OrderedJson>(record.primary_stt_text);
    json["secondary_stt_text"] = common::json_or_null<OrderedJson>(record.secondary_stt_text);
    json["sync_id"] = common::json_or_null<OrderedJson>(record.sync_id);
    json["sync_status"] = common::json_or_null<OrderedJson>(record.sync_status);
    json["sync_expires_at"] = common::json_or_null<OrderedJson>(record.sync_expires_at);
    json["sync_source_device_id"] = common::json_or_null<OrderedJson>(record.sync_source_device_id);
    // This has three outcomes: true, false, or null when the row does not say.
    json["sync_has_audio"] = common::json_or_null<OrderedJson>(record.sync_has_audio);
    json["transcription_status"] = record.transcription_status;
    json["transcription_error"] = common::json_or_null<OrderedJson>(record.transcription_error);
    return json;
}

}
