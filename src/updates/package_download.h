#pragma once

// Downloads an update package over the HTTP transport, handing each piece
// to the caller as it arrives.

#include "backend/http_transport.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::updater {

// The whole package may take a while on a slow line.
inline constexpr std::chrono::minutes package_download_timeout { 30 };

struct PackageSink {
    // One received piece and the announced total size; an error aborts.
    std::function<std::expected<void, std::string>(std::string_view piece, std::optional<uint64_t> total)> on_piece;
};

// Fails with the transport's text, "the package download answered status
// {}" for an answer outside 2xx, or the sink's own error.
std::expected<void, std::string> download_package(backend::HttpTransport& transport, std::string const& url, PackageSink const& sink);

}
