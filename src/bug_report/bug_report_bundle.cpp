/*
 * Builds one bug report from start to end: checks the user's text, stages the files in a folder
 * named after a new report id and zips that folder. Two records travel through the steps: the
 * manifest input, filled piece by piece, and the BundleWork, which carries the staging path, the
 * known secrets, the inventory and the warnings. Order matters, because the manifest takes over
 * the inventory after the attachments are staged, and the descriptive files must be on disk before
 * the archive is written. A failing step ends the run with its error text, while lesser problems
 * come back as warnings in the result.
 */
#include "bug_report/bug_report_bundle.h"

#include "backend/backend_client.h"
#include "bug_report/bug_report_manifest.h"
#include "bug_report/bundle_attachments.h"
#include "bug_report/bundle_files.h"
#include "bug_report/bundle_snapshots.h"
#include "bug_report/zip_writer.h"
#include "common/ids.h"
#include "common/rfc3339.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/backend_config.h"
#include "telemetry/telemetry.h"

#include <fmt/format.h>

#include <algorithm>

namespace murmaline::bug_report {

namespace fs = std::filesystem;

OrderedJson to_json(CreateBugReportBundleResult const& result)
{
    // Keys come out in the order of these assignments, so moving a line changes the answer's field
    // order.
    OrderedJson value = OrderedJson::object();
    value["reportId"] = result.report_id;
    value["zipPath"] = result.zip_path;
    value["zipSizeBytes"] = result.zip_size_bytes;
    value["subject"] = result.subject;
    value["bodyText"] = result.body_text;
    value["warnings"] = result.warnings;
    return value;
}

std::expected<void, std::string> check_bundle_size(uint64_t zip_size_bytes)
{
    // The limit itself still passes: 18 * 1024 * 1024 = 18,874,368 bytes are accepted, 18,874,369
    // are refused. The upload applies this same check to the file it is given.
    if (zip_size_bytes > max_bundle_zip_bytes)
        return std::unexpected(fmt::format("Bug report bundle is too large ({} bytes). Remove audio samples or screenshots and try again.", zip_size_bytes));
    return {};
}

namespace {

using Step = std::expected<void, std::string>;

// The rows among the newest of the history whose ids were chosen, by id.
std::expected<std::map<int64_t, history::HistoryRecord>, std::string> chosen_rows(history::HistoryContext const& context,
    std::vector<BugReportSelectedTranscriptionInput> const& selections)
{
    std::map<int64_t, history::HistoryRecord> rows;
    // An empty choice skips the query, so a report without dictations cannot fail on it.
    if (selections.empty())
        return rows;
    history::HistoryFilters filters;
    filters.limit = selectable_history_rows;
    filters.offset = 0;
    auto records = history::query_history(context, filters);
    if (!records)
        return std::unexpected(records.error());
    // An id that is not among the rows the query returns is simply absent from the map;
    // add_selected_transcriptions later turns that gap into a warning.
    for (auto& record : *records) {
        bool chosen = std::any_of(selections.begin(), selections.end(), [&](auto const& selection) { return selection.id == record.id; });
        if (chosen)
            rows.emplace(record.id, std::move(record));
    }
    return rows;
}

// The archive lies beside the staging folder, not in it, so it cannot pack itself. The result of
// finish() is passed on, so an archive that could not be completed counts as a failure.
Step write_zip(fs::path const& zip_path, fs::path const& staging)
{
    auto writer = ZipWriter::create(zip_path);
    if (!writer)
        return std::unexpected(writer.error());
    if (auto added = add_dir_to_zip(**writer, staging, staging, std::chrono::system_clock::now()); !added)
        return added;
    return (*writer)->finish();
}

// Needs the finished manifest input. The inventory has been copied into it by now, so the
// manifest's attachment lists name neither these three files nor transcriptions/selected.json.
Step write_descriptions(fs::path const& staging, BugReportManifestInput const& manifest)
{
    if (auto written = write_json_file(staging / "manifest.json", build_bug_report_manifest(manifest)); !written)
        return written;
    if (auto written = write_text_file(staging / "user_description.txt", user_description_text(manifest.description)); !written)
        return written;
    return write_text_file(staging / "report.md", bug_report_markdown(manifest.title, manifest.created_at_utc, manifest.description, manifest.selected_transcriptions));
}

// Clears anything left under the same name first, because the whole folder goes into the ZIP and
// stale files would go with it. A failed removal is not reported; what counts is whether the
// folder can be created afterwards.
std::expected<fs::path, std::string> fresh_staging_folder(fs::path const& root, std::string const& report_id)
{
    fs::path staging = root / fmt::format("murmaline-bug-report-{}", report_id);
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    if (auto created = create_bundle_dir(staging); !created)
        return std::unexpected(created.error());
    return staging;
}

// The stored key (or device token) and the one the live client uses, which
// may differ for a moment after the user changed it.
KnownSecrets known_secrets(lib::AppHandle const& app, lib::AppState& state)
{
    // Both values are collected so that the settings copy can be checked against either one.
    // Without a live client the list holds the stored value alone.
    std::vector<std::string> values { lib::load_backend_config(app).api_key };
    if (auto client = state.backend_client.get())
        values.push_back(client->api_key);
    return KnownSecrets(std::move(values));
}

// What the manifest says about this run before anything is copied.
void describe_run(lib::AppHandle const& app, lib::AppState& state, BugReportManifestInput& manifest)
{
    // The backend snapshot made from this config also supplies the version object that the mail
    // subject needs later.
    lib::BackendConfig config = lib::load_backend_config(app);
    manifest.runtime_identity = lib::runtime_identity(state.app_version);
    manifest.session_id = state.session_id;
    manifest.storage_paths = app.storage_paths();
    manifest.system = system_snapshot(app.env());
    manifest.settings = settings_snapshot(app);
    manifest.backend = backend_snapshot(state, config);
}

// The live diagnostics, read after the copies so they are as fresh as the
// files beside them.
void describe_diagnostics(lib::AppHandle const& app, lib::AppState const& state, BugReportManifestInput& manifest)
{
    // Loaded again instead of being handed on from describe_run, so a setting changed during the
    // copying shows up in the trigger diagnostics.
    lib::BackendConfig config = lib::load_backend_config(app);
    manifest.trigger_mappings = trigger_diagnostics(app, config);
    manifest.audio_input = audio_input_diagnostics(app, state);
    manifest.runtime = runtime_diagnostics(state);
}

// Screenshots, chosen dictations, logs, telemetry and settings, in that order.
Step stage_attachments(lib::AppHandle const& app, CreateBugReportBundleInput const& input, BundleWork& work, BugReportManifestInput& manifest)
{
    // The history is read before the first attachment is copied, so a failing query ends the run
    // early.
    auto history_context = history::history_context(app);
    auto rows = chosen_rows(history_context, input.selected_transcriptions);
    if (!rows)
        return std::unexpected(rows.error());
    if (auto added = add_screenshots(work, input.clipboard_images); !added)
        return added;
    // Created even when nothing was chosen, because selected.json is written there for an empty
    // selection too.
    if (auto created = create_bundle_dir(work.staging / "transcriptions"); !created)
        return created;
    auto snapshots = add_selected_transcriptions(work, input.selected_transcriptions, *rows);
    if (!snapshots)
        return std::unexpected(snapshots.error());
    // The snapshots come back with their audio flags settled. Moving them into the manifest first
    // lets selected.json, report.md and manifest.json all draw on the same list.
    manifest.selected_transcriptions = std::move(*snapshots);
    if (auto written = write_json_file(work.staging / "transcriptions" / "selected.json", selection_snapshots_to_json(manifest.selected_transcriptions)); !written)
        return written;
    if (auto added = add_logs(work, bug_report_log_folder(app)); !added)
        return added;
    if (auto added = add_telemetry(work, telemetry::telemetry_file_path(app.env(), app.storage_paths())); !added)
        return added;
    return add_settings_store(work, app.storage_paths().store_path);
}

std::string mail_body_of(BugReportManifestInput const& manifest)
{
    // The ids come from the snapshots that were found, not from the user's input: with 5 and 9
    // chosen and only 9 in the rows, the mail lists 9 alone.
    MailBodyInput mail { manifest.report_id, manifest.title, manifest.description, manifest.created_at_utc, {} };
    for (auto const& snapshot : manifest.selected_transcriptions)
        mail.selected_transcription_ids.push_back(snapshot.row.id);
    return bug_report_mail_body(mail);
}

// Zips the staging folder and answers the archive's size within the limit.
std::expected<uint64_t, std::string> write_checked_zip(fs::path const& zip_path, fs::path const& staging)
{
    if (auto zipped = write_zip(zip_path, staging); !zipped)
        return std::unexpected(zipped.error());
    // The size is read only after the archive has been finished, when the file has its final
    // length.
    std::error_code error;
    uint64_t size = fs::file_size(zip_path, error);
    if (error)
        return std::unexpected(error.message());
    if (auto fits = check_bundle_size(size); !fits)
        return std::unexpected(fits.error());
    return size;
}

}

std::expected<CreateBugReportBundleResult, std::string> create_bug_report_bundle(lib::AppHandle const& app, CreateBugReportBundleInput const& input)
{
    BugReportManifestInput manifest;
    // Trimming comes before the check, so a title of spaces counts as missing. Both texts are
    // checked before an id is made or a folder is touched, and the trimmed forms are what the
    // manifest, report.md and the mail show.
    manifest.title = common::trim(input.title);
    if (manifest.title.empty())
        return std::unexpected(std::string("Bug report title is required"));
    manifest.description = common::trim(input.description);
    if (manifest.description.empty())
        return std::unexpected(std::string("Bug report description is required"));
    manifest.locale = input.locale;
    // One id ties the parts together: it names the staging folder and the ZIP and stands in the
    // manifest, the mail body and the result.
    manifest.report_id = common::uuid_v4();
    manifest.created_at_utc = common::format_rfc3339(app.clock().wall_now());

    auto root = private_bug_report_root(app.env());
    if (!root)
        return std::unexpected(root.error());
    auto staging = fresh_staging_folder(*root, manifest.report_id);
    if (!staging)
        return std::unexpected(staging.error());
    BundleWork work { *staging, {}, {}, {} };

    auto state = app.app_state();
    // Must be set before stage_attachments, whose last step hands these values to the redaction of
    // the settings copy.
    work.secrets = known_secrets(app, *state);
    describe_run(app, *state, manifest);
    if (auto staged = stage_attachments(app, input, work, manifest); !staged)
        return std::unexpected(staged.error());
    describe_diagnostics(app, *state, manifest);
    // This is a copy, so an item added to the work after this point would be missing from the
    // manifest.
    manifest.attachments = work.inventory;
    if (auto written = write_descriptions(work.staging, manifest); !written)
        return std::unexpected(written.error());

    CreateBugReportBundleResult result;
    result.report_id = manifest.report_id;
    result.subject = bug_report_subject(manifest.title, state->app_version, manifest.backend.version);
    result.body_text = mail_body_of(manifest);
    fs::path zip_path = *root / fmt::format("murmaline-bug-report-{}.zip", manifest.report_id);
    auto size = write_checked_zip(zip_path, work.staging);
    if (!size)
        return std::unexpected(size.error());
    result.zip_path = zip_path.string();
    result.zip_size_bytes = *size;
    // These warnings reach the caller only through the result; the manifest input has no field for
    // them, so the manifest does not list them.
    result.warnings = std::move(work.warnings);
    return result;
}

}
