/*
 * Answers the web view's requests for the application's scheme from the embedded assets.
 * `register_app_scheme` puts the loader and the policy into one heap object, which WebKit hands to
 * `serve` with each request. `serve` checks the origin, turns the path into a key and loads the
 * content. Refusals, misses and hits all end in `finish`, so each response carries the policy.
 */
#include "shell/app_scheme.h"

#include "common/log.h"
#include "lib/embedded_assets.h"
#include "platform/linux/glib_ptr.h"
#include "shell/app_origin.h"

#include <webkit2/webkit2.h>

namespace murmaline::shell {

using platform::linux_desktop::GObjectPtr;

namespace {

// Owned by the scheme's registration and only read while requests are served.
struct SchemeSource {
    AssetLoader assets;
    std::string policy;
};

void finish(WebKitURISchemeRequest* request, std::string body, int status, char const* reason, std::string_view mime, std::string const& policy)
{
    // The response is read after this function returns, so the body moves to the heap. The
    // `GBytes` points into that string without copying and deletes it when its last reference
    // goes.
    auto* bytes = new std::string(std::move(body));
    size_t const length = bytes->size();
    GBytes* data = g_bytes_new_with_free_func(bytes->data(), length, [](gpointer text) { delete static_cast<std::string*>(text); }, bytes);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
    // Drops only this function's reference; the stream holds its own.
    g_bytes_unref(data);

    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    std::string const content_type(mime);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // Headers given here replace the response's own, the type included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    // Stops the web view from guessing a type, so the one sent with the file decides how it is
    // treated.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& source = *static_cast<SchemeSource*>(data);
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_app_origin_url(uri)) {
        logging::warn(logging::Target::App, "Refused request outside the application origin: {}", uri ? uri : "");
        finish(request, "", 403, "Forbidden", "text/plain", source.policy);
        return;
    }
    // The path comes without the query, so "/app.js?v=1" looks up "/app.js". A null path counts as
    // empty and gives the entry page.
    char const* request_path = webkit_uri_scheme_request_get_path(request);
    auto path = asset_path_for_request(request_path ? request_path : "");
    std::optional<std::string> content = path ? source.assets(*path) : std::nullopt;
    // Covers both a path that names no file and a key the loader does not know.
    if (!content) {
        finish(request, "", 404, "Not Found", "text/plain", source.policy);
        return;
    }
    // `path` is set here, because content is loaded only for a path that was accepted.
    finish(request, std::move(*content), 200, "OK", lib::mime_type_for_path(*path), source.policy);
}

}

void register_app_scheme(WebKitWebContext* context, AssetLoader assets, std::string policy)
{
    std::string const scheme(app_scheme);
    auto* source = new SchemeSource { std::move(assets), std::move(policy) };
    // WebKit keeps the raw pointer for `serve` and frees it through the last argument, so nothing
    // here may delete it.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, source, [](gpointer data) { delete static_cast<SchemeSource*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // A secure scheme is treated like HTTPS, which keeps its pages from counting as insecure
    // content.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Allows CORS requests to addresses of this scheme.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}
