#include "services/content_feed.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"
#include "backend/curl_handles.h"
#include "common/url_encoding.h"

#include <algorithm>

namespace murmaline::services {

namespace {

using backend::BackendClient;
using backend::HttpError;
using backend::HttpMethod;

// Keeps the order of the pairs and writes "=" even for an empty value: {channel, beta}, {locale,
// ""} becomes "channel=beta&locale=". No pairs give an empty string.
std::string encoded_query(QueryPairs const& pairs)
{
    std::string query;
    for (auto const& [name, value] : pairs) {
        if (!query.empty())
            query.push_back('&');
        query += common::form_urlencode(name) + "=" + common::form_urlencode(value);
    }
    return query;
}

// The form-encoded value of `name` in a query, decoded; empty when absent.
std::string query_value(std::string_view query, std::string_view name)
{
    size_t start = 0;
    // The "<=" lets a query that is empty or ends in "&" yield one last empty pair. With no
    // further "&", end is the query's size, so start passes it and the loop stops.
    while (start <= query.size()) {
        size_t end = std::min(query.find('&', start), query.size());
        std::string_view pair = query.substr(start, end - start);
        size_t equals = pair.find('=');
        // The name is compared undecoded and the first match wins. Without "=", substr(0, npos) is
        // the whole pair, so a bare name matches with an empty value.
        if (pair.substr(0, equals) == name) {
            std::string value(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
            // Plus signs must become spaces before percent-decoding, or an encoded plus would be
            // lost too: "a+b%2Bc" decodes to "a b+c".
            std::replace(value.begin(), value.end(), '+', ' ');
            int length = 0;
            // The decoded length is taken from libcurl because the result may hold a zero byte. An
            // input length of 0 makes libcurl measure the text itself, which works as the string
            // is terminated.
            backend::CurlText decoded(curl_easy_unescape(nullptr, value.data(), static_cast<int>(value.size()), &length));
            return decoded ? std::string(decoded.get(), static_cast<size_t>(length)) : value;
        }
        start = end + 1;
    }
    return {};
}

// "/content/items/intro" gives "intro"; a path without a slash is returned whole, and one ending
// in a slash gives an empty string.
std::string last_segment(std::string_view path)
{
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}

// Base and path are joined as they stand, with no slash added or removed between them. The curl
// handle only checks that the result parses; the returned address is assembled from the original
// text.
std::expected<std::string, std::string> content_request_url(std::string_view base, std::string_view path, QueryPairs const& pairs)
{
    backend::ensure_curl_initialized();
    backend::CurlUrl handle(curl_url());
    if (!handle)
        return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
    std::string joined = std::string(base) + std::string(path);
    // With flags of 0 libcurl does not guess a scheme, so a base address without one is an error
    // here.
    if (auto code = curl_url_set(handle.get(), CURLUPART_URL, joined.c_str(), 0); code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    if (pairs.empty())
        return joined;
    // The pairs are written into the address as given rather than through
    // libcurl, which would rewrite their percent-encoding in lower case. They
    // go after any query the address has, before any fragment.
    size_t fragment = std::min(joined.find('#'), joined.size());
    // This view points into `joined`, which must stay unchanged while it is in use. Searching only
    // this part keeps a "?" inside the fragment from being taken for a query.
    std::string_view before_fragment = std::string_view(joined).substr(0, fragment);
    std::string url(before_fragment);
    // Adding channel=x turns "/p" into "/p?channel=x" and "/p?a=1#top" into
    // "/p?a=1&channel=x#top". After "/p?" or "/p?a=1&" no separator is needed.
    size_t question = before_fragment.find('?');
    if (question == std::string_view::npos)
        url.push_back('?');
    else if (question + 1 < before_fragment.size() && !before_fragment.ends_with('&'))
        url.push_back('&');
    url += encoded_query(pairs);
    url += joined.substr(fragment);
    return url;
}

// Serves POST as well as GET, with the parameters in the query either way. A bad address is
// reported as a failed transport error, so callers handle one error type.
ContentAnswer content_get_request(BackendClient const& client, HttpMethod method, std::string_view path, QueryPairs const& pairs)
{
    auto url = content_request_url(client.base_url, path, pairs);
    if (!url)
        return std::unexpected(backend::backend_request_error(HttpError { HttpError::Kind::Failed, url.error() }));
    auto request = backend::backend_request(client, method, std::move(*url));
    // The canned transport answers by the path below the base address.
    request.service_path = std::string(path) + "?" + encoded_query(pairs);
    // Headers and service path have to be set before the request is moved into backend_send.
    backend::apply_backend_headers(request, client);
    return backend::decode_backend_answer(backend::backend_send(client, std::move(request)));
}

// The empty check is needed because all_of is true for an empty range. Slashes, dots and percent
// signs are refused, so a slug cannot alter the path around it.
bool is_valid_content_slug(std::string_view slug)
{
    return !slug.empty() && std::ranges::all_of(slug, [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Upper-case digits are refused, so "AB…" fails even at the right length.
bool is_valid_content_asset_id(std::string_view asset_id)
{
    return asset_id.size() == 64 && std::ranges::all_of(asset_id, [](unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

ContentAnswer get_content_feed(BackendClient const& client, std::string_view channel, std::string_view locale)
{
    return content_get_request(client, HttpMethod::Get, "/content/feed", { { "channel", std::string(channel) }, { "locale", std::string(locale) } });
}

ContentAnswer get_content_item(BackendClient const& client, std::string_view slug, std::string_view channel, std::string_view locale)
{
    // Callers check the slug; its bytes need no encoding in a path segment.
    return content_get_request(client, HttpMethod::Get, "/content/items/" + std::string(slug), { { "channel", std::string(channel) }, { "locale", std::string(locale) } });
}

// The asset id goes into the middle of the path unencoded, which relies on
// is_valid_content_asset_id having accepted it.
ContentAnswer request_content_asset_access(BackendClient const& client, std::string_view asset_id, std::string_view channel)
{
    return content_get_request(client, HttpMethod::Post, "/content/assets/" + std::string(asset_id) + "/access", { { "channel", std::string(channel) } });
}

Json mock_content_feed(std::string_view channel)
{
    return Json { { "channel", channel }, { "count", 0 }, { "items", Json::array() } };
}

Json mock_content_item(std::string_view slug, std::string_view channel, std::string_view locale)
{
    return Json {
        { "asset_ids", Json::array() },
        { "assets", Json::array() },
        { "body_markdown", "# Mock help" },
        { "channel", channel },
        { "expires_at", nullptr },
        { "kind", "help" },
        { "locale", locale },
        { "priority", "info" },
        { "publish_at", "2026-01-01T00:00:00Z" },
        { "revision_id", 1 },
        { "revision_number", 1 },
        { "slug", slug },
        { "summary", "" },
        { "title", "Mock help" },
    };
}

void register_content_feed_canned_answers(backend::CannedAnswers& answers)
{
    answers.add(HttpMethod::Get, "/content/feed", [](backend::CannedRequest const& request) {
        return backend::CannedAnswer::json(mock_content_feed(query_value(request.query, "channel")));
    });
    // The "*" takes the place of the slug, which last_segment recovers so that the mock item can
    // echo it.
    answers.add(HttpMethod::Get, "/content/items/*", [](backend::CannedRequest const& request) {
        return backend::CannedAnswer::json(mock_content_item(last_segment(request.path), query_value(request.query, "channel"), query_value(request.query, "locale")));
    });
    // Assets are never served without the real service.
    answers.add(HttpMethod::Post, "/content/assets/*/access", [](backend::CannedRequest const&) {
        // The 503 status makes the decoder report an error rather than hand this object on as
        // content.
        return backend::CannedAnswer::json(Json { { "detail", "Mock content assets are unavailable" } }, 503);
    });
}

}
