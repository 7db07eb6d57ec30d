/*
 * Sends one finished bundle ZIP to the service and turns the answer into a result. The upload
 * looks at the file on disk first, then builds the multipart form, sends it with the client's
 * headers and reads the body only after a success status. File, transport and status failures all
 * come back as the text of a backend error. The check for a blank id or path is a separate step
 * that the upload does not repeat, so callers must run it first.
 */
#include "bug_report/bug_report_upload.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"
#include "backend/status_reason.h"
#include "bug_report/bug_report_bundle.h"
#include "common/command_runner.h"
#include "common/log.h"
#include "common/text.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fmt/format.h>

namespace murmaline::bug_report {

namespace fs = std::filesystem;

OrderedJson to_json(BackendBugReportUploadResult const& result)
{
    OrderedJson value = OrderedJson::object();
    value["reportId"] = result.report_id;
    value["status"] = result.status;
    // A missing time is written as null, so the key is present either way.
    value["receivedAt"] = common::json_or_null<OrderedJson>(result.received_at);
    return value;
}

std::expected<void, std::string> check_bug_report_upload(BugReportUpload const& upload)
{
    // Text of spaces only counts as missing. Trimming serves the test alone: the id and path are
    // used later exactly as given.
    if (common::trim_view(upload.report_id).empty())
        return std::unexpected(std::string("report_id is required"));
    if (common::trim_view(upload.zip_path).empty())
        return std::unexpected(std::string("zip_path is required"));
    return {};
}

namespace {

// Wraps a local file problem as a failed request, so that it reads like the transport errors of
// the same upload.
std::string request_error(std::string message)
{
    return backend::backend_request_error(backend::HttpError { backend::HttpError::Kind::Failed, std::move(message) }).text();
}

// The ZIP must be a regular file the bundle could have written: at most the
// bundle's size limit.
std::expected<void, std::string> check_zip_file(fs::path const& path)
{
    // stat follows a symbolic link, so type and size are those of the file it points to.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(fmt::format("{}: {}", path.string(), common::os_error_text(errno)));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(fmt::format("{}: not a regular file", path.string()));
    return check_bundle_size(static_cast<uint64_t>(info.st_size));
}

std::expected<BackendBugReportUploadResult, std::string> read_answer(backend::HttpResponse const& answer)
{
    // Only report_id is required. A missing or blank status becomes "received" and a missing time
    // stays empty: { "report_id": "r1", "status": " " } gives r1, "received" and no time.
    auto decoded = backend::decode_json_body(answer.body);
    if (!decoded)
        return std::unexpected(backend::backend_request_error(decoded.error()).text());
    auto report_id = common::json_member_string(*decoded, "report_id");
    if (!report_id || common::trim_view(*report_id).empty())
        return std::unexpected(std::string("Backend response missing report_id"));
    BackendBugReportUploadResult result { *report_id, "received", common::json_member_string(*decoded, "received_at") };
    if (auto status = common::json_member_string(*decoded, "status"); status && !common::trim_view(*status).empty())
        result.status = *status;
    return result;
}

}

std::expected<BackendBugReportUploadResult, std::string> upload_bug_report(backend::BackendClient const& client, BugReportUpload const& upload)
{
    fs::path zip_path = upload.zip_path;
    if (auto usable = check_zip_file(zip_path); !usable)
        return std::unexpected(request_error(usable.error()));
    std::string file_name = zip_path.filename().string();
    if (file_name.empty())
        file_name = "bug-report.zip";

    // The form is given the ZIP's path, and the file is streamed, so it has to stay in place until
    // backend_send returns. A blank title adds no part at all.
    backend::MultipartForm form;
    form.add_file("bundle_zip", zip_path, file_name, "application/zip");
    form.add_text("report_id", upload.report_id);
    if (upload.title && !common::trim_view(*upload.title).empty())
        form.add_text("title", common::trim(*upload.title));

    auto request = backend::backend_post(client, client.base_url + "/bug-reports");
    backend::apply_backend_headers(request, client);
    request.body = std::move(form);
    request.timeout = bug_report_upload_timeout;
    auto sent = backend::backend_send(client, std::move(request));
    if (!sent)
        return std::unexpected(backend::backend_request_error(sent.error()).text());
    if (!sent->is_success()) {
        // Logs the status and the length of the body but not its text, which goes only into the
        // error that is returned.
        logging::error(logging::Target::Backend, "Backend upload_bug_report failed status={} body_len={}", backend::status_with_reason(sent->status), sent->body.size());
        return std::unexpected(backend::backend_response_error(sent->status, sent->body, sent->headers).text());
    }
    return read_answer(*sent);
}

void register_bug_report_canned_answers(backend::CannedAnswers& answers)
{
    // The null time is read like a missing one: read_answer finds no text there, and the result
    // shows null again.
    answers.add(backend::HttpMethod::Post, "/bug-reports", [](backend::CannedRequest const&) {
        return backend::CannedAnswer::json(Json { { "received_at", nullptr }, { "report_id", "mock-bug-report" }, { "status", "received" } });
    });
}

}
