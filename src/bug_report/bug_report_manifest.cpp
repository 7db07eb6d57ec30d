/*
 * Turns the gathered report data into text: the JSON manifest, the Markdown summary, the user's
 * own words, and the subject and body of the mail. The functions work on their arguments alone,
 * touch no files and share no state, so they may run in any order once the input is complete. The
 * mail body carries its key facts twice, as plain lines for people and as a JSON block between two
 * tags for programs.
 */
#include "bug_report/bug_report_manifest.h"

#include "common/text.h"

#include <fmt/format.h>

namespace murmaline::bug_report {

Json build_bug_report_manifest(BugReportManifestInput const& input)
{
    // In this JSON library a braced list whose elements are all pairs starting with a string
    // becomes an object, not an array. An entry that breaks the pair form would turn the whole
    // group into an array.
    Json attachments {
        { "screenshots", inventory_items_to_json(input.attachments.screenshots) },
        { "audio", inventory_items_to_json(input.attachments.audio) },
        { "logs", inventory_items_to_json(input.attachments.logs) },
        { "telemetry", inventory_items_to_json(input.attachments.telemetry) },
        { "settings", inventory_items_to_json(input.attachments.settings) },
    };
    // to_sorted brings the identity object into the sorted form used by the rest of the manifest;
    // the storage paths below get the same treatment.
    Json app {
        { "runtimeIdentity", common::to_sorted(lib::to_json(input.runtime_identity)) },
        { "isPackaged", false },
        { "sessionId", input.session_id },
    };
    Json diagnostics {
        { "triggerMappings", to_json(input.trigger_mappings) },
        { "audioInput", to_json(input.audio_input) },
        { "runtime", to_json(input.runtime) },
    };
    return Json {
        { "schemaVersion", bug_report_schema_version },
        { "reportId", input.report_id },
        { "createdAtUtc", input.created_at_utc },
        { "locale", input.locale },
        { "summary", Json { { "title", input.title }, { "description", input.description } } },
        { "app", std::move(app) },
        { "system", to_json(input.system) },
        { "runtimeStoragePaths", common::to_sorted(lib::to_json(input.storage_paths)) },
        { "backend", to_json(input.backend) },
        { "settingsSnapshot", to_json(input.settings) },
        { "diagnostics", std::move(diagnostics) },
        { "selectedTranscriptions", selection_snapshots_to_json(input.selected_transcriptions) },
        { "attachments", std::move(attachments) },
    };
}

namespace {

char const* flag(bool value)
{
    return value ? "true" : "false";
}

}

std::string bug_report_markdown(std::string_view title, std::string_view created_at_utc, std::string_view description,
    std::vector<TranscriptionSelectionSnapshot> const& snapshots)
{
    std::string text = "# Murmaline Desktop Bug Report\n\n";
    text += fmt::format("- Title: {}\n", title);
    text += fmt::format("- Created at (UTC): {}\n", created_at_utc);
    text += fmt::format("- Selected transcriptions: {}\n", snapshots.size());
    text += "\n## Description\n\n";
    text += description;
    text += "\n";
    // Without snapshots the section is left out, while the count above still says 0. In a row,
    // "audio included: false | audio requested: true" marks a recording that was asked for but not
    // copied.
    if (!snapshots.empty()) {
        text += "\n## Selected Transcriptions\n\n";
        for (auto const& snapshot : snapshots)
            text += fmt::format("- #{} | {} | audio included: {} | audio requested: {}\n", snapshot.row.id, snapshot.row.timestamp, flag(snapshot.audio_included), flag(snapshot.include_audio));
    }
    return text;
}

std::string user_description_text(std::string_view description)
{
    return std::string(description) + "\n";
}

std::string backend_version_text(Json const& version)
{
    // A member that is not text falls through to the next choice: { "version": 3, "git_ref":
    // "main" } gives "main".
    if (auto text = common::json_member_string(version, "version"))
        return *text;
    if (auto text = common::json_member_string(version, "git_ref"))
        return *text;
    return "unknown";
}

std::string bug_report_subject(std::string_view title, std::string_view app_version, Json const& backend_version)
{
    // Only the app version is trimmed here; the title is expected to arrive trimmed, as
    // create_bug_report_bundle passes it.
    return fmt::format("[Murmaline Desktop][Bug] {} | app {} | backend {}", title, common::trim_view(app_version), backend_version_text(backend_version));
}

std::string pretty_json(Json const& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string bug_report_mail_body(MailBodyInput const& input)
{
    // Ids are written as text, 12 as "12", which keeps every digit for readers that hold numbers
    // as doubles.
    Json ids = Json::array();
    for (auto id : input.selected_transcription_ids)
        ids.push_back(std::to_string(id));
    // The count is taken from the input, since the id array has already been moved into the block
    // by then.
    Json block {
        { "schemaVersion", bug_report_schema_version },
        { "reportId", input.report_id },
        { "createdAtUtc", input.created_at_utc },
        { "title", input.title },
        { "description", input.description },
        { "selectedTranscriptionIds", std::move(ids) },
        { "selectedTranscriptionCount", input.selected_transcription_ids.size() },
    };
    std::string block_text;
    // Unlike pretty_json, this dump uses the strict handler and throws on text that is not valid
    // UTF-8. The block then shrinks to "{}", and the rest of the mail is still written between and
    // around the same tags.
    try {
        block_text = block.dump(2);
    } catch (Json::exception const&) {
        block_text = "{}";
    }
    std::string text = "Murmaline Desktop bug report\n\n";
    text += fmt::format("Title: {}\n", input.title);
    text += fmt::format("Report ID: {}\n", input.report_id);
    text += fmt::format("Created at (UTC): {}\n", input.created_at_utc);
    text += "\nDescription:\n";
    text += input.description;
    text += "\n\n[MURMALINE_BUG_REPORT_V1]\n";
    text += block_text;
    text += "\n[/MURMALINE_BUG_REPORT_V1]\n\nThe full diagnostic bundle is attached as a ZIP file.\n";
    return text;
}

}
