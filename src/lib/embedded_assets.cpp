/*
 * Serves the front-end files built into the program. A path is looked up in the generated table,
 * and its Brotli data is decompressed anew on each load, with nothing cached. The MIME type
 * depends on the path's text alone, so it can be asked for paths that are not in the table.
 */
#include "lib/embedded_assets.h"

#include "common/text.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace murmaline::lib {

std::span<EmbeddedAsset const> embedded_assets()
{
    auto table = detail::embedded_asset_table();
    return table;
}

EmbeddedAsset const* find_embedded_asset(std::string_view path)
{
    // Linear search by exact, case-sensitive path. The pointer refers to the table's own entry,
    // not to the temporary span.
    for (auto const& asset : embedded_assets())
        if (asset.path == path)
            return &asset;
    return nullptr;
}

std::optional<std::string> load_embedded_asset(std::string_view path)
{
    auto const* asset = find_embedded_asset(path);
    if (!asset)
        return std::nullopt;
    // The one-shot decoder cannot grow its output, so the buffer gets the full size up front.
    // `size` goes in as the capacity and comes out as the number of bytes written; data that would
    // not fit makes the call fail.
    std::string output(asset->original_size, '\0');
    size_t size = output.size();
    if (BrotliDecoderDecompress(asset->compressed.size(), asset->compressed.data(), &size, reinterpret_cast<uint8_t*>(output.data()))
        != BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    output.resize(size);
    return output;
}

std::string_view mime_type_for_path(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types { {
        { ".html", "text/html" },
        { ".htm", "text/html" },
        { ".js", "text/javascript" },
        { ".mjs", "text/javascript" },
        { ".css", "text/css" },
        { ".json", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".ico", "image/x-icon" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".wasm", "application/wasm" },
        { ".txt", "text/plain" },
    } };
    std::string lower = common::ascii_lower(path);
    // Only the text from the last dot counts: "app.min.JS" gives ".js". A dot in a folder name, as
    // in "a.b/c", gives ".b/c", which matches no entry and ends at the default type.
    auto dot = lower.rfind('.');
    if (dot != std::string::npos) {
        std::string_view extension = std::string_view(lower).substr(dot);
        for (auto const& [suffix, type] : types)
            if (extension == suffix)
                return type;
    }
    return "application/octet-stream";
}

}
