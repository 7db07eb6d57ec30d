#pragma once

// A bug-report bundle: the user's description, screenshots, chosen
// dictations (with their recordings when asked), the newest logs, the tail
// of the telemetry file, a redacted copy of the settings, the manifest and a
// short report, staged in a private folder and zipped beside it. Only the
// two read-only service calls of the backend snapshot leave the process.

#include "bug_report/bug_report_input.h"
#include "common/json.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::bug_report {

inline constexpr uint64_t max_bundle_zip_bytes = 18'874'368;
inline constexpr int64_t selectable_history_rows = 200;

struct CreateBugReportBundleResult {
    std::string report_id;
    std::string zip_path;
    uint64_t zip_size_bytes = 0;
    std::string subject;
    std::string body_text;
    std::vector<std::string> warnings;
};

// The answer in field order: reportId, zipPath, zipSizeBytes, subject,
// bodyText, warnings.
OrderedJson to_json(CreateBugReportBundleResult const& result);

// Refuses a ZIP of more than 18 MiB with the text the user sees.
std::expected<void, std::string> check_bundle_size(uint64_t zip_size_bytes);

// Any thread (a task of its own). Whatever was written before a failure
// stays on disk, and so do the staging folder and the ZIP after a success.
std::expected<CreateBugReportBundleResult, std::string> create_bug_report_bundle(lib::AppHandle const& app, CreateBugReportBundleInput const& input);

}
