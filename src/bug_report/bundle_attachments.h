#pragma once

// The attachment steps of a bug-report bundle. Each writes into the staging
// folder, adds what it wrote to the inventory and turns whatever is merely
// missing into a warning; a file-system error ends the bundle with its text.

#include "bug_report/bug_report_input.h"
#include "bug_report/bundle_records.h"
#include "bug_report/secret_values.h"
#include "history/history_paths.h"
#include "history/history_query.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::bug_report {

inline constexpr uint64_t max_log_files = 3;
inline constexpr uint64_t max_log_tail_bytes = 1'048'576;
inline constexpr uint64_t max_telemetry_tail_bytes = 524'288;

// The staging folder of one bundle and what has been written into it.
struct BundleWork {
    std::filesystem::path staging;
    BundleInventory inventory;
    std::vector<std::string> warnings;
    // Credentials of this program that no copied setting may show.
    KnownSecrets secrets;
};

using StepResult = std::expected<void, std::string>;

StepResult add_screenshots(BundleWork& work, std::vector<BugReportImageInput> const& images);

// Builds the snapshot of every selected row that `rows` holds (the others
// become warnings) and copies the requested audio: the regular file the
// row names, never through a link, and only when it fits into a bundle.
std::expected<std::vector<TranscriptionSelectionSnapshot>, std::string> add_selected_transcriptions(BundleWork& work,
    std::vector<BugReportSelectedTranscriptionInput> const& selections, std::map<int64_t, history::HistoryRecord> const& rows);

StepResult add_logs(BundleWork& work, std::optional<std::filesystem::path> const& log_folder);
StepResult add_telemetry(BundleWork& work, std::filesystem::path const& telemetry_file);
StepResult add_settings_store(BundleWork& work, std::string_view store_path);

}
