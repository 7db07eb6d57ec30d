/*
 * Sends one GET for a package and passes the body to the caller's sink, piece by piece when the
 * transport streams, otherwise in one call after the answer. The sink's return value steers the
 * transfer, and its error text is kept aside because the transport's callback can only return a
 * bool.
 */
#include "updates/package_download.h"

#include "backend/url_parts.h"

#include <fmt/format.h>

namespace murmaline::updater {

std::expected<void, std::string> download_package(backend::HttpTransport& transport, std::string const& url, PackageSink const& sink)
{
    std::optional<std::string> sink_error;
    bool streamed = false;
    backend::HttpRequest request;
    request.method = backend::HttpMethod::Get;
    request.url = url;
    if (auto parts = backend::parse_url(url))
        request.service_path = parts->path_and_query;
    request.headers.push_back({ "Accept", "application/octet-stream" });
    request.timeout = package_download_timeout;
    request.body_sink = [&](std::string_view piece, std::optional<uint64_t> total) {
        streamed = true;
        auto written = sink.on_piece(piece, total);
        if (!written)
            sink_error = written.error();
        return written.has_value();
    };

    auto response = transport.send(request);
    // Checked before the response, so a full disk is reported in the sink's own words and not as
    // whatever the transport makes of the refused piece.
    if (sink_error)
        return std::unexpected(*sink_error);
    if (!response)
        return std::unexpected(response.error().message);
    if (!response->is_success())
        return std::unexpected(fmt::format("the package download answered status {}", response->status));
    // A transport that cannot stream hands the whole body over at once.
    if (!streamed && !response->body.empty()) {
        std::optional<uint64_t> total = response->body.size();
        if (auto written = sink.on_piece(response->body, total); !written)
            return std::unexpected(written.error());
    }
    return {};
}

}
