#pragma once

// The upload of a finished bug-report ZIP to the service: one multipart POST
// to {base}/bug-reports (parts bundle_zip, report_id, title), 120 s.

#include "backend/backend_client.h"
#include "common/json.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::bug_report {

inline constexpr std::chrono::seconds bug_report_upload_timeout { 120 };

struct BackendBugReportUploadResult {
    std::string report_id;
    std::string status;
    std::optional<std::string> received_at;
};

// reportId, status, receivedAt, in this order.
OrderedJson to_json(BackendBugReportUploadResult const& result);

struct BugReportUpload {
    std::string zip_path;
    std::string report_id;
    std::optional<std::string> title;
};

// The checks every upload passes first, also in mock-service mode:
// "report_id is required", then "zip_path is required".
std::expected<void, std::string> check_bug_report_upload(BugReportUpload const& upload);

// Sends the ZIP with the clone. The file must be an existing regular file of
// at most 18 MiB (the bundle's own limit); it is streamed, never checked
// further and never deleted. Errors are the BackendError text, or
// "Backend response missing report_id".
std::expected<BackendBugReportUploadResult, std::string> upload_bug_report(backend::BackendClient const& client, BugReportUpload const& upload);

// Mock-service mode: POST /bug-reports answers a received report.
void register_bug_report_canned_answers(backend::CannedAnswers& answers);

}
