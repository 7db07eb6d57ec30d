#include "services/file_transcription_upload.h"

#include "backend/backend_request.h"
#include "backend/content_type.h"
#include "backend/multipart_form.h"
#include "common/log.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace murmaline::services {

namespace {

backend::MultipartForm file_form(FileTranscriptionRequest const& request, std::optional<double> duration_seconds)
{
    backend::MultipartForm form;
    form.add_file("file", request.file_path, upload_file_name(request), backend::guess_content_type(request.file_path));
    if (request.profile_id)
        form.add_text("profile_id", std::to_string(*request.profile_id));
    if (duration_seconds && std::isfinite(*duration_seconds) && *duration_seconds > 0)
        form.add_text("duration_seconds", fmt::format("{}", *duration_seconds));
    return form;
}

}

std::expected<void, std::string> check_readable_regular_file(std::string const& file_path)
{
    std::error_code error;
    auto status = std::filesystem::status(file_path, error);
    if (error)
        return std::unexpected(error.message());
    if (!std::filesystem::is_regular_file(status))
        return std::unexpected(std::string("not a regular file"));
    std::ifstream file(file_path, std::ios::binary);
    if (!file)
        return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

std::expected<Json, backend::BackendError> upload_transcription_file(backend::BackendClient const& client, FileTranscriptionRequest const& request,
    std::string const& workflow_id, std::optional<double> duration_seconds)
{
    if (auto readable = check_readable_regular_file(request.file_path); !readable)
        return std::unexpected(backend::backend_request_error({ backend::HttpError::Kind::Failed, readable.error() }));
    backend::HttpRequest http = backend::backend_post(client, client.base_url + "/transcriptions");
    backend::apply_backend_headers(http, client, workflow_id);
    http.body = file_form(request, duration_seconds);
    http.timeout = file_transcription_timeout;
    auto sent = backend::backend_send(client, std::move(http));
    if (sent && !sent->is_success())
        logging::error(logging::Target::Backend, "Backend transcribe_file failed status={} body_len={}", sent->status, sent->body.size());
    return backend::decode_backend_answer(sent, backend::SendFailure::RequestError);
}

}
