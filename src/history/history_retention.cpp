/*
 * Records a failed transcription as a history row and purges rows that have outlived the retention
 * period. The history switch and, when asked for, the minimum length are checked before anything
 * is built or opened. Only a successful insert leads on to the event and then the purge. Insert
 * and purge errors end in the log, so a caller needs no error handling of its own.
 */
#include "history/history_retention.h"

#include "common/log.h"
#include "common/text.h"
#include "history/history_purge.h"
#include "history/history_records.h"
#include "lib/app_handle.h"

#include <charconv>
#include <cmath>

namespace murmaline::history {

namespace chr = std::chrono;

namespace {

constexpr double default_min_history_seconds = 0.5;

// 0001-01-01T00:00:00Z.
constexpr chr::sys_seconds first_representable = chr::sys_days(chr::year(1) / chr::January / 1);

// Accepts the text only when all of it is one number. std::from_chars takes no leading plus sign,
// so one is dropped first: "+2" gives 2, while "0.5s" stops at the "s" and gives nothing.
std::optional<double> parse_number(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}

double min_history_seconds(common::Env const& env)
{
    auto value = env.get("MURMALINE_MIN_HISTORY_SECONDS");
    if (!value)
        return default_min_history_seconds;
    auto number = parse_number(common::trim_view(*value));
    // The negated comparison also catches NaN, which from_chars can parse; a plain "less than 0"
    // test would let it through.
    if (!number || !(*number >= 0))
        return default_min_history_seconds;
    return *number;
}

std::optional<chr::sys_seconds> retention_cutoff(chr::system_clock::time_point now, uint32_t days)
{
    // The fraction of a second is dropped first, and a day is exactly 86400 seconds: 12:00:05.9
    // UTC with 30 days gives 12:00:05 UTC thirty days earlier.
    auto cutoff = chr::floor<chr::seconds>(now) - chr::days(days);
    // A huge setting, such as 1000000 days (about 2738 years), ends here and so purges nothing.
    if (cutoff < first_representable)
        return std::nullopt;
    return chr::sys_seconds(cutoff);
}

void apply_history_retention(HistoryContext const& context, settings::HistorySettings const& settings)
{
    if (!settings.enabled || !settings.retention_days)
        return;
    auto cutoff = retention_cutoff(context.clock.wall_now(), *settings.retention_days);
    if (!cutoff)
        return;
    if (auto purged = history_purge_before(context, *cutoff); !purged)
        logging::warn(logging::Target::Commands, "Failed to apply history retention: {}", purged.error());
}

RecordedHistory record_transcription_history(lib::AppHandle const& app, settings::HistorySettings const& settings, MinimumLengthCheck check, FailedTranscription const& failed)
{
    if (!settings.enabled)
        return {};
    // Only strictly shorter recordings are dropped; with the default, one of exactly 0.5 seconds
    // is kept.
    if (check == MinimumLengthCheck::Apply && failed.duration_seconds < min_history_seconds(app.env()))
        return {};
    NewHistoryRecord record;
    record.audio_path = failed.audio_path;
    record.profile_id = failed.profile_id;
    record.transcription_latency_seconds = failed.latency_seconds;
    record.duration_seconds = failed.duration_seconds;
    record.audio_timestamp_start = failed.audio_timestamp_start;
    record.timestamp = failed.timestamp;
    record.windows_username = app.env().get("USERNAME");
    // USER is consulted only when USERNAME is not set; with neither, the name stays absent.
    if (!record.windows_username)
        record.windows_username = app.env().get("USER");
    record.sync_status = std::string(sync_status_local);
    record.transcription_status = "failed";
    record.transcription_error = failed.error_message;

    auto context = history_context(app);
    auto row_id = history_insert_transcription(context, record);
    if (!row_id) {
        logging::warn(logging::Target::Commands, "Failed to log failed transcription history: {}", row_id.error());
        return {};
    }
    app.emit_all("history_updated", OrderedJson { { "source", "failed" } });
    // A purge that fails does not change the answer, since the row is already written.
    apply_history_retention(context, settings);
    return { true, *row_id };
}

}
