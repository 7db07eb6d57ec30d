#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmaline::lib {

// One built front-end file, Brotli-compressed, under its request path.
struct EmbeddedAsset {
    std::string_view path;
    std::span<unsigned char const> compressed;
    size_t original_size = 0;
};

namespace detail {
// Generated at build time from the front-end folder.
std::span<EmbeddedAsset const> embedded_asset_table();
}

std::span<EmbeddedAsset const> embedded_assets();
EmbeddedAsset const* find_embedded_asset(std::string_view path);
// The decompressed bytes of the file at `path`, or nothing.
std::optional<std::string> load_embedded_asset(std::string_view path);
// MIME type from the path's extension ("text/html", "text/javascript", ...).
std::string_view mime_type_for_path(std::string_view path);

}
