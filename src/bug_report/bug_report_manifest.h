#pragma once

// The three descriptive files of every bug-report bundle: manifest.json (a
// machine-readable snapshot, every object with sorted keys), report.md (a
// short summary) and user_description.txt (the user's own words), plus the
// prepared mail subject and body.

#include "bug_report/bundle_records.h"

#include <string>
#include <string_view>
#include <vector>

namespace murmaline::bug_report {

inline constexpr std::string_view bug_report_schema_version = "murmaline_bug_report_v1";

struct BugReportManifestInput {
    std::string report_id;
    // Both trimmed.
    std::string title;
    std::string description;
    std::string locale;
    // RFC 3339 in UTC.
    std::string created_at_utc;
    lib::RuntimeIdentity runtime_identity;
    std::string session_id;
    lib::RuntimeStoragePaths storage_paths;
    SystemSnapshot system;
    BackendSnapshot backend;
    AppSettingsSnapshot settings;
    TriggerDiagnosticsSnapshot trigger_mappings;
    AudioInputDiagnosticsSnapshot audio_input;
    RuntimeDiagnosticsSnapshot runtime;
    std::vector<TranscriptionSelectionSnapshot> selected_transcriptions;
    BundleInventory attachments;
};

Json build_bug_report_manifest(BugReportManifestInput const& input);

// report.md.
std::string bug_report_markdown(std::string_view title, std::string_view created_at_utc, std::string_view description,
    std::vector<TranscriptionSelectionSnapshot> const& snapshots);
// user_description.txt: the trimmed description and one line feed.
std::string user_description_text(std::string_view description);

// The backend version text of the subject: the version object's `version`
// when it is text, else its `git_ref` when it is text, else "unknown".
std::string backend_version_text(Json const& version);
// "[Murmaline Desktop][Bug] {title} | app {version} | backend {backend}".
std::string bug_report_subject(std::string_view title, std::string_view app_version, Json const& backend_version);

struct MailBodyInput {
    std::string report_id;
    std::string title;
    std::string description;
    std::string created_at_utc;
    std::vector<int64_t> selected_transcription_ids;
};

// The prepared mail text with the tagged JSON block for support tools.
std::string bug_report_mail_body(MailBodyInput const& input);

// Pretty-printed with two-space indentation. Text that is not valid UTF-8 is
// written with replacement characters instead of failing.
std::string pretty_json(Json const& value);

}
