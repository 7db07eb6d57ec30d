/*
 * Builds and sends the multipart request for a picked audio file. The file is opened first, the
 * form then refers to that open descriptor, and the answer is decoded into JSON or a BackendError.
 * A failure to open takes the same error type as a failed request, so callers handle one kind of
 * error.
 */
#include "services/file_transcription_upload.h"

#include "backend/backend_request.h"
#include "backend/content_type.h"
#include "backend/multipart_form.h"
#include "common/log.h"
#include "common/regular_file.h"

#include <fmt/format.h>

#include <cmath>

namespace murmaline::services {

namespace {

backend::MultipartForm file_form(FileTranscriptionRequest const& request, common::OpenedRegularFile const& file, std::optional<double> duration_seconds)
{
    backend::MultipartForm form;
    // Streamed through the descriptor opened and checked here, so a path
    // changed after the check cannot swap in another file.
    form.add_file("file", file.descriptor_path(), upload_file_name(request), backend::guess_content_type(request.file_path));
    if (request.profile_id)
        form.add_text("profile_id", std::to_string(*request.profile_id));
    // An unknown or unusable duration leaves the field out of the form altogether; no placeholder
    // such as 0 is sent.
    if (duration_seconds && std::isfinite(*duration_seconds) && *duration_seconds > 0)
        form.add_text("duration_seconds", fmt::format("{}", *duration_seconds));
    return form;
}

}

std::expected<Json, backend::BackendError> upload_transcription_file(backend::BackendClient const& client, FileTranscriptionRequest const& request,
    std::string const& workflow_id, std::optional<double> duration_seconds)
{
    // Must stay in scope until backend_send returns: the form names the file by its descriptor
    // path and the content is read during the send.
    auto file = common::open_regular_file(request.file_path);
    if (!file)
        return std::unexpected(backend::backend_request_error({ backend::HttpError::Kind::Failed, file.error() }));
    backend::HttpRequest http = backend::backend_post(client, client.base_url + "/transcriptions");
    backend::apply_backend_headers(http, client, workflow_id);
    http.body = file_form(request, *file, duration_seconds);
    http.timeout = file_transcription_timeout;
    auto sent = backend::backend_send(client, std::move(http));
    // Logs the body's size, not its content; decode_backend_answer below still decides what the
    // caller gets.
    if (sent && !sent->is_success())
        logging::error(logging::Target::Backend, "Backend transcribe_file failed status={} body_len={}", sent->status, sent->body.size());
    return backend::decode_backend_answer(sent, backend::SendFailure::RequestError);
}

}
